#pragma once

#include <functional>

namespace util {

// Runs work on the application's thread and returns when it is done: at once
// when called there (or before the application object exists), otherwise by
// a blocking queued call, so the work may use the caller's locals. The
// application's thread must therefore never wait for a thread that may be
// inside this call.
void runOnAppThread(const std::function<void()>& work);

} // namespace util
