#pragma once

// The crash log "rivivizi-crash.log" beside the configuration file: a line at
// every start and one when std::terminate ends the process. Written with
// raw, unbuffered calls and synced, so a line reaches the disk even when the
// process dies right after.

// Opens the log for appending, writes the start line and installs the
// terminate handler (also when the log cannot be opened).
void openCrashLog();

// Appends raw bytes (one write and one sync; errors are ignored).
void crashLogWrite(const char* data, int length);

// Writes the terminate line and aborts; only async-signal-safe calls.
[[noreturn]] void terminateHandler();
