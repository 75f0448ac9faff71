/*
 * Drives the multiplayer page through a timetable of one-shot timers, where each step builds on
 * the state the earlier ones left: the hosted room supplies the code and the port that the guest
 * link needs. The window is the context of the timers, so pending steps are dropped if it is
 * destroyed. The hooks sit in one process-wide slot where the free step functions can reach them.
 */
#include "devtools/LanShot.h"

#include "app/MainWindow.h"
#include "lan/LanPage.h"
#include "lan/RoomCode.h"
#include "lan/RoomManager.h"
#include "lan/Tunnel.h"

#include <QApplication>
#include <QDir>
#include <QHostAddress>
#include <QPixmap>
#include <QTimer>

namespace devmode {

namespace {

LanShotHooks& activeHooks()
{
    static LanShotHooks hooks;
    return hooks;
}

void picture(MainWindow& window, const QString& folder, const QString& name)
{
    window.grab().save(QDir(folder).filePath(name), "PNG");   // a failed save is not reported
    if (activeHooks().afterPicture)
        activeHooks().afterPicture(name);
}

} // namespace

Tunnel* lanShotGuest()
{
    static Tunnel* guest = new Tunnel;   // ends with the process
    return guest;
}

void wireLanShotStart()
{
    RoomManager::instance().host(QStringLiteral("房间"), 25599);   // a failure shows on the page
}

void lanShotHost(MainWindow& window, const QString& folder)
{
    picture(window, folder, QStringLiteral("lan_host.png"));
}

void wireLanShotTunnels()
{
    RoomManager& rooms = RoomManager::instance();
    Tunnel* guest = lanShotGuest();
    // A local port of 0 is taken as "not open yet", so a repeated call links again without opening
    // the guest a second time.
    if (guest->localPort() == 0)
        guest->open(1, 0);
    // Both ends get the same token, the first 8 bytes of the key derived from the room code, so
    // the room has to be hosted before this step.
    const QByteArray token = roomcode::roomKey(rooms.roomCode()).left(8);
    const QHostAddress loopback(QHostAddress::LocalHost);
    guest->connectPeer(loopback, rooms.tunnel()->localPort(), token);
    rooms.tunnel()->connectPeer(loopback, guest->localPort(), token);
}

void lanShotLinked(MainWindow& window, const QString& folder)
{
    picture(window, folder, QStringLiteral("lan_linked.png"));
}

void wireLanShotFinish(MainWindow& window)
{
    if (LanPage* page = window.lan())
        page->setMode(1, false);
}

void lanShotTerracotta(MainWindow& window, const QString& folder)
{
    picture(window, folder, QStringLiteral("lan_terracotta.png"));
    if (activeHooks().quit)
        activeHooks().quit();
    else
        QApplication::quit();
}

void armLanShot(MainWindow& window, const QString& folder, const LanShotHooks& hooks)
{
    // Replaces the hooks of an earlier call; the steps read them when their timers fire.
    activeHooks() = hooks;
    const QString dir = folder.isEmpty() ? QStringLiteral(".") : folder;
    QDir().mkpath(dir);
    window.switchPage(4);
    if (LanPage* page = window.lan())
        page->setMode(0, false);
    MainWindow* w = &window;
    QTimer::singleShot(1200, Qt::PreciseTimer, w, [] { wireLanShotStart(); });
    QTimer::singleShot(3600, w, [w, dir] { lanShotHost(*w, dir); });
    QTimer::singleShot(3800, w, [] { wireLanShotTunnels(); });
    QTimer::singleShot(6200, w, [w, dir] { lanShotLinked(*w, dir); });
    QTimer::singleShot(6500, w, [w] { wireLanShotFinish(*w); });
    QTimer::singleShot(7600, w, [w, dir] { lanShotTerracotta(*w, dir); });
}

} // namespace devmode
