#pragma once

namespace net {

// libcurl's global initialisation (all features), run once per process by
// whichever engine starts a transfer first; later calls return at once.
// Thread-safe; its result is not examined, as a failure shows in the
// transfers themselves.
void ensureCurl();

} // namespace net
