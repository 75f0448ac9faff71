#pragma once

#include <QtGlobal>

#include <functional>

// Measures the launcher's own memory and hands freed heap back to the
// system on request (the home page's memory clean-up). Stateless.
namespace memtrim {

// Resident set size of this process in bytes; 0 when it cannot be read.
qint64 workingSetBytes();
// Memory the system could still give out, in bytes; 0 when unknown.
qint64 availablePhysical();
// Returns freed heap pages to the system; the bytes the resident set shrank
// by, never negative, and 0 when the second measurement fails.
qint64 trimWorkingSet();
// The same with the measurement supplied by the caller (bytes, or -1 when
// it fails); tests use it to stand in a failing measurement.
qint64 trimWorkingSet(const std::function<qint64()>& measure);
// GUI thread only: deletes objects whose deletion is pending, drops the
// pixmap cache and processes pending events, then trims like
// trimWorkingSet and returns what the trim itself released.
qint64 deepTrim();

// Caps the heap at a few arenas for the whole process; call once, first
// thing in main. Downloads run on many short-lived threads, and glibc would
// give each its own arena (up to eight per core), where freed memory is
// seldom handed back: an install held over twice the memory it used.
void limitHeapArenas();

} // namespace memtrim
