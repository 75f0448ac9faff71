#pragma once

#include <QFile>
#include <QString>

#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

// A hosts file of the test's own: the calling thread (and every thread and
// process it starts later) moves into a mount namespace of its own, where a
// file in `folder` lies over /etc/hosts. The test rewrites it at any moment
// with setPrivateHosts, so a name can answer one address to one look-up
// and another to the next; names it lists never reach a name server. The
// namespace goes away with the test process. Needs root: returns false with
// the reason otherwise, and the test must skip.
//
//   QString why;
//   if (!enterPrivateHosts(m_env.tempDir(), &why))
//       QSKIP(qPrintable(why));
//   setPrivateHosts("127.0.0.2 localhost\n");
inline QString& privateHostsFile()
{
    static QString path;
    return path;
}

// Rewrites the file in place: the mount holds its inode, so it is never
// replaced by another file.
inline bool setPrivateHosts(const QByteArray& lines)
{
    QFile file(privateHostsFile());
    return !privateHostsFile().isEmpty() && file.open(QIODevice::ReadWrite | QIODevice::Truncate)
        && file.write(lines) == lines.size();
}

inline bool enterPrivateHosts(const QString& folder, QString* why)
{
    if (geteuid() != 0) {
        *why = QStringLiteral("needs root for a mount namespace of its own");
        return false;
    }
    privateHostsFile() = folder + QStringLiteral("/hosts");
    if (!setPrivateHosts("127.0.0.1 localhost\n")) {
        *why = QStringLiteral("cannot write %1").arg(privateHostsFile());
        return false;
    }
    if (unshare(CLONE_NEWNS) != 0) {
        *why = QStringLiteral("unshare(CLONE_NEWNS) failed");
        return false;
    }
    // Private first, so the mount below never shows outside the namespace.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0
        || mount(QFile::encodeName(privateHostsFile()).constData(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
        *why = QStringLiteral("cannot mount a hosts file of its own");
        return false;
    }
    return true;
}
