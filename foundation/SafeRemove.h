#pragma once

#include <QString>

namespace util {

// Removes a file or a folder tree the launcher owns. Symbolic links are
// removed as links and never followed, at the top or anywhere inside, so a
// folder that is (or holds) a link to somewhere else never costs the files
// it points to. The walk goes by folder handles, so a folder swapped for a
// link while it runs is not entered either. A missing path counts as
// removed. False (with the first failure in error) when something stayed.
bool removeTree(const QString& path, QString* error = nullptr);

} // namespace util
