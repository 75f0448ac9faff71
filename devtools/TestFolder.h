#pragma once

#include <QString>

namespace devmode {

// The per-user private folder of the test modes (created 0700, checked to be
// ours). Its path is printed once per process as "[test] 目录: …" on standard
// error. Empty, with a line on standard error, when it cannot be had.
QString testFolder();

// A folder of that name inside the test folder, created when missing; empty,
// with a line on standard error, when either cannot be had (or the name is
// taken by something that is not a folder).
QString testSubfolder(const QString& name);

// Removes the numbered test files ("f0.bin", "f1.bin", …) an earlier run
// left in the folder, and nothing else.
void removeNumberedTestFiles(const QString& folder);

} // namespace devmode
