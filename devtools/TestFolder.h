#pragma once

#include <QString>

namespace devmode {

// The per-user private folder of the test modes (created 0700, checked to be
// ours). Its path is printed once per process as "[test] 目录: …" on standard
// error. Empty, with a line on standard error, when it cannot be had.
QString testFolder();

} // namespace devmode
