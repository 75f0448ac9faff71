#pragma once

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QString>

#include <sys/stat.h>
#include <unistd.h>

// An unprivileged user for the steps of a test that need permission bits to
// count: tests often run as root, who reads and writes any file. When the
// process runs as root, AsOtherUser switches the effective user and group to
// "nobody" (65534) for its lifetime; otherwise it changes nothing.
namespace otheruser {

constexpr uid_t kId = 65534;

inline bool runningAsRoot() { return geteuid() == 0; }

class AsOtherUser {
public:
    AsOtherUser()
    {
        if (!runningAsRoot())
            return;
        if (setegid(kId) != 0)
            return;
        m_switched = seteuid(kId) == 0;
        if (!m_switched && setegid(0) != 0)
            qFatal("cannot return to the root group");
    }
    ~AsOtherUser()
    {
        if (m_switched && (seteuid(0) != 0 || setegid(0) != 0))
            qFatal("cannot return to root");
    }
    AsOtherUser(const AsOtherUser&) = delete;
    AsOtherUser& operator=(const AsOtherUser&) = delete;

    // False when running as root and the switch failed.
    bool ok() const { return m_switched || !runningAsRoot(); }

private:
    bool m_switched = false;
};

// Lets the other user pass through every folder above `path` that this
// process owns (the test's own temporary folders), adding only the search bit.
inline void openWayTo(const QString& path)
{
    QString dir = QFileInfo(path).absolutePath();
    while (!dir.isEmpty() && dir != QLatin1String("/")) {
        struct stat st{};
        if (::stat(QFile::encodeName(dir).constData(), &st) == 0 && st.st_uid == geteuid())
            QFile::setPermissions(dir, QFile::permissions(dir) | QFileDevice::ExeOther);
        dir = QFileInfo(dir).absolutePath();
    }
}

// Gives a file or folder to the other user when running as root.
inline bool giveToOther(const QString& path)
{
    return !runningAsRoot() || ::chown(QFile::encodeName(path).constData(), kId, kId) == 0;
}

} // namespace otheruser
