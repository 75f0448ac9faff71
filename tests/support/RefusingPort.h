#pragma once

#include <QHostAddress>
#include <QString>
#include <QTcpServer>

// "http://address:port" for a loopback port nothing listens on, so that a
// connection to it is refused at once; empty when no port could be had.
// The port was free a moment ago: another listener taking it in between is
// possible but unlikely on a test's private loopback address.
inline QString refusingOrigin(const QString& address)
{
    QTcpServer listener;
    if (!listener.listen(QHostAddress(address)))
        return QString();
    const QString origin = QStringLiteral("http://%1:%2").arg(address).arg(listener.serverPort());
    listener.close();
    return origin;
}
