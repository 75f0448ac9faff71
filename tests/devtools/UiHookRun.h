#pragma once

// Runs the real launcher with start-up UI hooks switched on, on a temporary
// configuration with the news feed, the translation engines and the item
// tools' data played by local stand-ins; catches this process's standard
// error for the hooks that run in-process.
#include "tests/formats/PythonFixture.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/support/LauncherRun.h"
#include "tests/support/StderrCapture.h"
#include "tests/ui/UiTestMain.h"
#include "formats/GameDataPath.h"

#include <QDate>
#include <QDir>
#include <QGuiApplication>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QSet>
#include <QTemporaryDir>

#include <cstdio>
#include <memory>
#include <unistd.h>
#include <vector>

#ifndef VR_BUILD_DIR
#define VR_BUILD_DIR "."
#endif

// The hooks' lines do not depend on the theme; the dark run only takes the
// pictures.
#define VR_LIGHT_ONLY()                                                          \
    do {                                                                         \
        if (themeDark)                                                           \
            QSKIP("checked in the light run; the dark run takes the pictures"); \
    } while (false)

namespace uihookrun {
inline QStringList linesWith(const QString& text, const QString& tag)
{
    QStringList out;
    for (const QString& line : text.split(QLatin1Char('\n'))) {
        if (line.contains(tag))
            out << line;
    }
    return out;
}

inline QJsonObject newsEntry(int i)
{
    return QJsonObject{{QStringLiteral("id"), QStringLiteral("hook-%1").arg(i)},
                       {QStringLiteral("title"), QStringLiteral("Headline number %1").arg(i)},
                       {QStringLiteral("text"), QStringLiteral("The update brings new blocks and mobs, entry %1.").arg(i)},
                       {QStringLiteral("date"), QDate(2024, 6, 30).addDays(-i).toString(Qt::ISODate)
                                                    + QStringLiteral("T09:00:00Z")},
                       {QStringLiteral("tag"), QStringLiteral("news")}};
}

inline bool onRealScreen()
{
    return QGuiApplication::platformName() == QLatin1String("xcb");
}

} // namespace uihookrun

class UiHookRunner {
public:
    UiHookRunner() = default;

    TestEnv env;
    std::vector<std::unique_ptr<QTemporaryDir>> m_caches;
    FixtureServer content{QStringLiteral("127.0.0.2")};
    std::unique_ptr<FreeEngineStandIns> engines;
    QString shots;

    QString theme() const { return themeDark ? QStringLiteral("dark") : QStringLiteral("light"); }

    // The launcher's own data folder, where the item tools find their data.
    QString launcherDataFolder() const
    {
        return env.dataHome() + QStringLiteral("/VelmarRivivizi/VelmarRivivizi/data");
    }

public:
    struct Hooked {
        LauncherRun run;
        QString testFolder;
    };

    // One launcher run with the hook variables; the window shows at once
    // (no splash) on the current platform.
    // Each run gets a cache folder of its own (and so a test folder of its
    // own) unless one is given.
    Hooked launch(const QList<QPair<QByteArray, QByteArray>>& variables, QJsonObject config = QJsonObject(),
                  int timeoutMs = 90000, const QString& workingDirectory = QString(), QString cacheHome = QString())
    {
        if (cacheHome.isEmpty()) {
            m_caches.push_back(std::make_unique<QTemporaryDir>());
            cacheHome = m_caches.back()->path();
        }
        config.insert(QStringLiteral("splashAnim"), false);
        config.insert(QStringLiteral("darkTheme"), themeDark);
        if (!config.contains(QStringLiteral("animations")))
            config.insert(QStringLiteral("animations"), true);
        writeLauncherConfig(env, config);
        QProcessEnvironment extra;
        extra.insert(QStringLiteral("QT_QPA_PLATFORM"), QGuiApplication::platformName());
        extra.insert(QStringLiteral("MARROW_WIN_SIZE"), QStringLiteral("1200x780"));
        extra.insert(QStringLiteral("XDG_CACHE_HOME"), cacheHome);
        for (const auto& variable : variables)
            extra.insert(QString::fromLatin1(variable.first), QString::fromUtf8(variable.second));
        Hooked hooked;
        hooked.run = runLauncherProgram({}, timeoutMs, extra, workingDirectory);
        const QRegularExpressionMatch folder =
            QRegularExpression(QStringLiteral("\\[test\\] 目录: (.+)")).match(hooked.run.err);
        if (folder.hasMatch())
            hooked.testFolder = folder.captured(1).trimmed();
        return hooked;
    }

    // Copies a picture to the screenshots folder; false when it is blank.
    bool keep(const QString& path, const QString& name)
    {
        const QImage image(path);
        if (image.isNull())
            return false;
        QSet<QRgb> colours;
        for (int y = 0; y < image.height() && colours.size() <= 40; y += 3)
            for (int x = 0; x < image.width() && colours.size() <= 40; x += 3)
                colours.insert(image.pixel(x, y));
        if (colours.size() <= 40) {
            qWarning("%s is blank", qPrintable(path));
            return false;
        }
        // The dark run's picture must differ from the light run's.
        const QImage light(shots + QStringLiteral("/ui-hooks-%1-light.png").arg(name));
        if (themeDark && !light.isNull() && light == image) {
            qWarning("%s is the same in both themes", qPrintable(name));
            return false;
        }
        return image.save(shots + QStringLiteral("/ui-hooks-%1-%2.png").arg(name, theme()));
    }


    // The stand-ins and the data, once per test process.
    void prepare()
    {
        env.fenceServices();
        engines = std::make_unique<FreeEngineStandIns>(env);
        QJsonArray entries;
        for (int i = 0; i < 6; ++i)
            entries.append(uihookrun::newsEntry(i));
        content.route(QStringLiteral("/v2/news.json"),
                        FixtureRoute::json(QJsonDocument(QJsonObject{{QStringLiteral("entries"), entries}}).toJson()));
        content.route(QStringLiteral("/v2/javaPatchNotes.json"), FixtureRoute::json("{\"entries\":[]}"));
        const QString origin = engines->server.origin();
        env.pointServices(QJsonObject{{QStringLiteral("launcherContent"), content.origin()},
                                        {QStringLiteral("googleTranslate"), origin},
                                        {QStringLiteral("bingAuth"), origin},
                                        {QStringLiteral("bingTranslate"), origin},
                                        {QStringLiteral("myMemory"), origin},
                                        {QStringLiteral("youdao"), origin}});
        QVERIFY(QDir().mkpath(launcherDataFolder()));
        QVERIFY(QDir().mkpath(gamedata::userDataFolder()));
        const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_item_tools.py"), {launcherDataFolder()});
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
        // The same data for dialogs built in this process.
        const pythonfixture::Run here = pythonfixture::run(QStringLiteral("make_item_tools.py"), {gamedata::userDataFolder()});
        QVERIFY2(here.exitCode == 0, qPrintable(here.output));
        shots = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
        QVERIFY(QDir().mkpath(shots));
    }

};
