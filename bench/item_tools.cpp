// Per-keystroke cost of the crafting browser's list over 1,300 recipes (a
// game's worth) and over 20,000 recipes in a recipes.json of about 10 MB,
// and the time of the dye finder's search over its 696 dye sets.
//
// Each recipe count runs in a child process of its own, since the asset
// store loads once per process. Aims: a keystroke under 50 ms at 1,300
// recipes; the dye search under 5 ms.

#include "bench/BestTime.h"
#include "formats/GameAssets.h"
#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/TestEnv.h"
#include "tools/items/CraftDialog.h"
#include "tools/items/DyeMixing.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QProcess>
#include <QTest>
#include <QThreadPool>

#include <algorithm>
#include <cstdio>

namespace {

QString itemId(int i)
{
    return QStringLiteral("minecraft:generated_item_number_%1").arg(i);
}

// recipes recipes over recipes × 3 / 4 items; every id has a name, every
// recipe a padded note so that 20,000 recipes come to about 10 MB.
qint64 writeRecipes(int recipes)
{
    const int items = std::max(1, recipes * 3 / 4);
    QJsonObject names;
    for (int i = 0; i < items; ++i)
        names.insert(itemId(i), QStringLiteral("物品%1号").arg(i));
    const QString types[] = {QStringLiteral("shaped"), QStringLiteral("shapeless"), QStringLiteral("smelting"),
                             QStringLiteral("stonecutting"), QStringLiteral("smithing_transform")};
    QJsonArray list;
    for (int r = 0; r < recipes; ++r) {
        QJsonArray grid;
        for (int c = 0; c < 9; ++c)
            grid.append((r + c) % 4 == 0 ? QString() : itemId((r * 7 + c * 13) % items));
        QJsonObject o;
        o.insert(QStringLiteral("t"), types[r % 5]);
        o.insert(QStringLiteral("r"), itemId(r % items));
        o.insert(QStringLiteral("g"), grid);
        o.insert(QStringLiteral("note"), QString(110, QLatin1Char('n')));
        list.append(o);
    }
    QJsonObject root;
    root.insert(QStringLiteral("version"), QStringLiteral("bench"));
    root.insert(QStringLiteral("names"), names);
    root.insert(QStringLiteral("recipes"), list);
    QDir().mkpath(gamedata::userDataFolder());
    QFile file(gamedata::userDataFolder() + QStringLiteral("recipes.json"));
    if (!file.open(QIODevice::WriteOnly))
        return -1;
    file.write(QJsonDocument(root).toJson(QJsonDocument::Compact));
    return file.size();
}

int runCraft(int recipes)
{
    RiviviziConfig::instance().gameDir.clear();
    const qint64 size = writeRecipes(recipes);
    if (size < 0) {
        std::fprintf(stderr, "could not write recipes.json\n");
        return 1;
    }
    QElapsedTimer t;
    t.start();
    CraftDialog dialog;
    const double openMs = t.nsecsElapsed() / 1e6;
    dialog.resize(1040, 700);
    dialog.show();
    QApplication::processEvents();
    auto* search = dialog.findChild<QLineEdit*>(QStringLiteral("craftSearch"));
    const QString query = QStringLiteral("品12号");
    double worst = 0, total = 0;
    std::printf("recipes %d (%.1f MB): open %.1f ms; per keystroke:", recipes, size / 1048576.0, openMs);
    for (int round = 0; round < 3; ++round) {
        search->clear();
        QApplication::processEvents();
        for (const QChar ch : query) {
            t.restart();
            QTest::sendKeyEvent(QTest::Click, search, Qt::Key_unknown, QString(ch), Qt::NoModifier);
            const double ms = t.nsecsElapsed() / 1e6;
            QApplication::processEvents();
            if (round == 2)
                std::printf(" %.1f", ms);
            worst = std::max(worst, ms);
            total += ms;
        }
    }
    std::printf(" ms\nrecipes %d: worst keystroke %.1f ms, mean %.1f ms\n", recipes, worst,
                total / (3.0 * query.size()));
    QThreadPool::globalInstance()->waitForDone();
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnv env; // never the real home
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    if (args.size() == 3 && args.at(1) == QStringLiteral("--craft"))
        return runCraft(args.at(2).toInt());

    for (const char* count : {"1300", "20000"}) {
        QProcess child;
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(app.applicationFilePath(), {QStringLiteral("--craft"), QString::fromLatin1(count)});
        if (!child.waitForFinished(600000) || child.exitCode() != 0) {
            std::fprintf(stderr, "the %s-recipe run failed\n", count);
            return 1;
        }
    }

    const QColor target(0x12, 0x9A, 0x7C);
    int guard = 0;
    const double search = bestSeconds([&] { guard += dyeCombinations(target).size(); }, 50);
    std::printf("dye search over 696 sets: %.3f ms (aim: under 5 ms)%s\n", search * 1e3, guard ? "" : " ");
    return 0;
}
