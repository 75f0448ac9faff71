/*
 * Ends the process through _exit, so no destructor or exit handler can hold up the shutdown.
 */
#include "app/CloseWatchdog.h"

#include <chrono>
#include <thread>
#include <unistd.h>

void startDetachedCloseWatchdog()
{
    std::thread([] {
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(3500);
        std::this_thread::sleep_until(deadline);
        _exit(0);
    }).detach();
}
