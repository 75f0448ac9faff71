#pragma once

// Helpers of the multiplayer page tests: the page inside a real main window
// whose close only records what it would end with, loopback stand-ins of
// the relay, STUN and the home router, the outside tool's stand-in, and
// finders for the page's widgets.

#include "app/MainWindow.h"
#include "foundation/RiviviziConfig.h"
#include "lan/LanPage.h"
#include "lan/RoomManager.h"
#include "lan/Terracotta.h"
#include "lan/Tunnel.h"
#include "lan/UpnpMapper.h"
#include "tests/support/FakeGateway.h"
#include "tests/support/NtfyRelay.h"
#include "tests/support/StunResponder.h"
#include "tests/support/TestEnv.h"
#include "ui/TesselButton.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTest>

#include <functional>
#include <memory>

inline bool waitFor(const std::function<bool()>& condition, int timeoutMs = 15000)
{
    return QTest::qWaitFor(condition, timeoutMs);
}

// The room services on loopback: every tunnel and room manager of the test
// process asks these, never a public host. Made before the first window so
// the room manager never sees the configured relay.
struct RoomServices {
    NtfyRelay relay;
    StunResponder stun;
    FakeGateway gateway;

    explicit RoomServices(TestEnv& env)
    {
        gateway.setExternalAddress("127.0.0.1");
        env.pointServices({{"signalRelay", relay.origin()},
                           {"stunServers", QJsonArray{stun.hostPort()}},
                           {"upnpDiscovery", gateway.ssdpHostPort()}});
        RiviviziConfig::instance().signalServer = relay.origin();
        RoomManager::instance().setSignalServer(relay.origin());
        RoomManager::instance().mapper()->setInternalClient(QHostAddress(QHostAddress::LocalHost));
    }

    // Before a test: settings as new (the game folder kept), no motion, this relay.
    void freshSettings() const
    {
        RiviviziConfig fresh;
        fresh.gameDir = RiviviziConfig::instance().gameDir;
        fresh.signalServer = relay.origin();
        RiviviziConfig::instance() = fresh;
        RiviviziConfig::instance().animations = false;
        RoomManager::instance().setSignalServer(relay.origin());
    }
    // After a test: out of the room, the tunnel at its own pace.
    static void leaveRoom()
    {
        RoomManager::instance().leave();
        RoomManager::instance().tunnel()->setTimeScale(1.0);
    }
};

// The main window with the page at index 4; its close records instead of
// ending the process.
struct LanWindow {
    std::unique_ptr<MainWindow> window;
    int watchdogs = 0;
    int quits = 0;

    LanWindow()
        : window(std::make_unique<MainWindow>())
    {
        window->startCloseWatchdog = [this] { ++watchdogs; };
        window->quitApplication = [this] { ++quits; };
        window->resize(1200, 780);
        window->show();
        QTest::qWaitForWindowExposed(window.get());
        window->switchPage(4);
    }
    LanPage* page() const { return window->lan(); }
    template <typename T>
    T* find(const QString& name) const
    {
        return page()->findChild<T*>(name);
    }
    QLabel* label(const QString& name) const { return find<QLabel>(name); }
    TesselButton* button(const QString& name) const { return find<TesselButton>(name); }
    QLineEdit* edit(const QString& name) const { return find<QLineEdit>(name); }
    QStackedWidget* stack() const { return find<QStackedWidget>(QStringLiteral("lanStack")); }
    QWidget* part(const QString& name) const
    {
        for (QWidget* w : page()->findChildren<QWidget*>()) {
            if (w->property("lanPart").toString() == name)
                return w;
        }
        return nullptr;
    }
    QStringList log(const QString& name) const
    {
        return find<QPlainTextEdit>(name)->toPlainText().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
    QStringList toasts() const
    {
        QStringList out;
        for (QLabel* l : window->findChildren<QLabel*>(QStringLiteral("toastText")))
            out.append(l->property("toastPlain").toString().isEmpty() ? l->text() : l->property("toastPlain").toString());
        return out;
    }
    void click(const QString& name) const
    {
        TesselButton* b = button(name);
        QVERIFY2(b, qPrintable(name));
        QTest::mouseClick(b, Qt::LeftButton);
    }
};

// The colour a label's own sheet sets ("color:#rrggbb;…").
inline QString sheetColour(const QWidget* w)
{
    const QString sheet = w->styleSheet();
    const int at = sheet.indexOf(QStringLiteral("color:"));
    return at < 0 ? QString() : sheet.mid(at + 6, 7).toLower();
}

// The outside tool's stand-in, installed into the tools folder, serving the
// given state documents in turn (each one kept for `repeat` polls).
struct ToolStandIn {
    QString statesPath;
    QString requestLog;

    ToolStandIn()
    {
        const QString target = QDir(Terracotta::toolsDir()).filePath(QStringLiteral("terracotta"));
        QFile::remove(target);
        QFile::copy(QStringLiteral(VR_TERRACOTTA_STANDIN), target);
        statesPath = QDir(Terracotta::toolsDir()).filePath(QStringLiteral("../states.json"));
        requestLog = QDir(Terracotta::toolsDir()).filePath(QStringLiteral("../requests.log"));
        QFile::remove(requestLog);
        qputenv("FAKE_TC_LOG", requestLog.toLocal8Bit());
    }
    ~ToolStandIn()
    {
        Terracotta& tool = Terracotta::instance();
        if (tool.isRunning())
            tool.stopNow(1000);
        qunsetenv("FAKE_TC_STATES");
        qunsetenv("FAKE_TC_LOG");
        QDir(Terracotta::toolsDir()).removeRecursively();
    }
    void serve(const QJsonArray& states, int repeat = 1)
    {
        QJsonArray all;
        for (const QJsonValue& s : states) {
            for (int i = 0; i < repeat; ++i)
                all.append(s);
        }
        QFile f(statesPath);
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate))
            f.write(QJsonDocument(all).toJson());
        qputenv("FAKE_TC_STATES", statesPath.toLocal8Bit());
    }
    QStringList requests() const
    {
        QFile f(requestLog);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    }
};
