#pragma once

#include <QProcess>
#include <QString>
#include <QStringList>

#include <sched.h>
#include <unistd.h>

// Moves the calling thread (and every process and thread it starts later)
// into a network namespace of its own with only the loopback interface, up
// and able to carry multicast. Nothing sent in it can reach another
// machine; the namespace goes away with the test process. Needs root:
// returns false with the reason otherwise, and the test must skip.
//
//   QString why;
//   if (!enterPrivateNetwork(&why))
//       QSKIP(qPrintable(why));
//   runIp({"addr", "add", "192.168.1.20/32", "dev", "lo"});
inline bool runIp(const QStringList& arguments, QString* error = nullptr)
{
    QProcess ip;
    ip.start(QStringLiteral("ip"), arguments);
    const bool ok = ip.waitForFinished(15000) && ip.exitStatus() == QProcess::NormalExit && ip.exitCode() == 0;
    if (!ok && error)
        *error = QStringLiteral("ip %1: %2").arg(arguments.join(QLatin1Char(' ')),
                                                  QString::fromLocal8Bit(ip.readAllStandardError()).trimmed());
    return ok;
}

inline bool enterPrivateNetwork(QString* why)
{
    if (geteuid() != 0) {
        *why = QStringLiteral("needs root for a network namespace of its own");
        return false;
    }
    if (unshare(CLONE_NEWNET) != 0) {
        *why = QStringLiteral("unshare(CLONE_NEWNET) failed");
        return false;
    }
    return runIp({QStringLiteral("link"), QStringLiteral("set"), QStringLiteral("lo"), QStringLiteral("up"),
                  QStringLiteral("multicast"), QStringLiteral("on")}, why)
        && runIp({QStringLiteral("route"), QStringLiteral("add"), QStringLiteral("224.0.0.0/4"),
                  QStringLiteral("dev"), QStringLiteral("lo")}, why);
}
