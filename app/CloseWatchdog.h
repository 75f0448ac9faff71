#pragma once

// Starts a detached thread that ends the process with code 0 3.5 s later,
// whatever the event loop, the destructors and other threads are doing; a
// process that ended normally before takes the thread with it.
void startDetachedCloseWatchdog();
