#pragma once

#include "net/TransferFigures.h"

#include <QString>

// The words every progress display uses for the same figures, so the
// download page, the bubble, the install toast and the launch overlay read
// alike.
namespace transfertext {

// "24 已存在 · 1 待下载", "24 已存在 · 1 已下载 · 2 个失败"; "0 个文件" for none.
QString files(const TransferFigures& figures);
// "402 KB / 541 KB": the bytes fetched of the bytes that need fetching.
QString bytes(const TransferFigures& figures);
// "74%", the percentage a bar at figures.permille() shows.
QString percent(const TransferFigures& figures);

} // namespace transfertext
