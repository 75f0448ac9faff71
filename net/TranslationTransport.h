#pragma once

// Hands machine translation (foundation/TranslateTransport.h) its blocking
// GET and POST over net::get / net::post. Called once at start-up, before any
// translation runs; calling it again is harmless.
namespace net {

void installTranslationTransport();

} // namespace net
