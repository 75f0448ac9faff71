#pragma once

// The body of a detached shutdown watchdog thread: sleeps 2.5 s (again for
// the remainder when a signal interrupts it) and then ends the process at
// once with the exit code, without destructors or exit handlers.
void exitWatchdog(int exitCode);

// The bounded end of a run after its event loop returned: drops the pool
// tasks that have not started, waits up to 1200 ms for the running ones and
// starts the exit watchdog, so a hanging destructor or worker cannot keep the
// process alive more than 2.5 s longer.
void startBoundedShutdown(int exitCode);

// The exit watchdog alone, without waiting for the pool.
void startExitWatchdog(int exitCode);
