#pragma once

#include <QFile>
#include <QSet>
#include <QString>

// The folder that one archive is unpacked into. Entry names are rewritten to
// clean relative paths, joined through safepath::join, and nothing is ever
// written through a symbolic link below the folder: a link where a folder is
// expected refuses the entry, a link where the file goes is replaced by the
// file. Folders known to be real are remembered, so large archives do not
// test the same folder again for every entry.
class ArchiveTarget {
public:
    enum class Result { Ok, Refused, Failed };

    explicit ArchiveTarget(const QString& folder);

    const QString& root() const { return m_root; }
    // Creates the folder itself with its parents.
    bool create();

    // Rewrites an archive entry name: "\" counts as "/", leading "/" are
    // dropped, empty and "." parts are dropped. Refused (false): a NUL, a ":"
    // anywhere, a ".." part, or nothing left. `relative` gets the name as far
    // as it was rewritten, also on refusal.
    static bool cleanName(const QString& name, QString* relative);

    // Creates the folder `relative` (clean) and its parents.
    Result makeFolder(const QString& relative);
    // Creates the parents of `relative` (clean) and opens it for writing,
    // truncated. `absolutePath` gets the joined path.
    Result openFile(const QString& relative, QFile* file, QString* absolutePath);
    // Creates a symbolic link at `relative` (clean) pointing at `linkTarget`,
    // only when the target stays inside the folder; anything else is refused.
    Result makeLink(const QString& relative, const QString& linkTarget);

    // Gives an opened file the permission bits `mode`, masked to 0777.
    static void applyMode(QFile* file, uint mode);
    // Writes all of `size` bytes; false on a short or failed write.
    static bool writeAll(QFile* file, const char* data, qint64 size);

private:
    Result ensureFolders(const QString& relative, int partCount);
    static bool linkStaysInside(const QString& relative, const QString& linkTarget);

    QString m_root;
    QSet<QString> m_folders;   // relative paths known to be real folders
};
