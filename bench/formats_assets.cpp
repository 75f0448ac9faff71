// Builds the game data from a synthetic client jar of realistic size (3,000
// textures, 1,300 recipes, 2,000 models) and compares the build with
// `unzip -q` of the same jar; then reads the pack, decodes every image, and
// measures the longest GUI-thread gap of a 20 ms timer while a build started
// by GameAssets::ensureLoaded runs.

#include "formats/GameAssets.h"
#include "formats/GameDataBuilder.h"
#include "formats/GameDataPath.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QBuffer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>

#include <cstdio>

namespace {

// Random colours hardly compress, so each picture keeps a substantial size. The alpha byte is
// fixed at 0xff, which makes every pixel opaque.
QByteArray noisePng(QRandomGenerator& rng, int height)
{
    QImage image(16, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < 16; ++x)
            image.setPixel(x, y, 0xff000000u | (rng.generate() & 0xffffff));
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return out;
}

QByteArray json(const QJsonObject& o)
{
    return QJsonDocument(o).toJson(QJsonDocument::Compact);
}

// Writes a game folder with one version, "bench": the jar and its description. The fixed seed
// makes the textures the same on every run. False means that the jar or the description could not
// be written.
bool makeGame(const QString& game)
{
    QRandomGenerator rng(7);
    QList<QPair<QString, QByteArray>> entries;
    for (int i = 0; i < 3000; ++i) {
        // Every hundredth texture, 30 in all, is 64 pixels high instead of 16: four square frames
        // stacked, with the .mcmeta entry beside it that marks an animation.
        const bool animated = i % 100 == 0;
        // Numbers 0 to 1399 are item textures and 1400 to 2999 block textures; the models below
        // rely on this split.
        const QString folder = i < 1400 ? QStringLiteral("item/") : QStringLiteral("block/");
        const QString name = QStringLiteral("assets/minecraft/textures/") + folder + QStringLiteral("t%1.png").arg(i);
        entries.append({name, noisePng(rng, animated ? 64 : 16)});
        if (animated)
            entries.append({name + QStringLiteral(".mcmeta"), QByteArray("{\"animation\":{}}")});
    }
    for (int i = 0; i < 1300; ++i) {
        QJsonObject recipe;
        recipe.insert("type", "minecraft:crafting_shaped");
        recipe.insert("pattern", QJsonArray{"AB", "BA"});
        // Each recipe mixes a direct item id with a tag, so both kinds of ingredient occur in the
        // data.
        recipe.insert("key", QJsonObject{{"A", QStringLiteral("minecraft:t%1").arg(i)}, {"B", "#minecraft:planks"}});
        recipe.insert("result", QJsonObject{{"id", QStringLiteral("minecraft:r%1").arg(i)}, {"count", 2}});
        entries.append({QStringLiteral("data/minecraft/recipe/r%1.json").arg(i), json(recipe)});
    }
    for (int i = 0; i < 2000; ++i) {
        // The modulo keeps each reference within the 1,400 item textures: model 1400 points to t0
        // again, so 600 textures serve two models.
        const QJsonObject model{{"parent", "minecraft:item/generated"},
                                {"textures", QJsonObject{{"layer0", QStringLiteral("minecraft:item/t%1").arg(i % 1400)}}}};
        entries.append({QStringLiteral("assets/minecraft/models/item/m%1.json").arg(i), json(model)});
    }
    // Defines the tag that the "B" ingredient of every recipe above refers to.
    entries.append({QStringLiteral("data/minecraft/tags/item/planks.json"), QByteArray("{\"values\":[\"minecraft:oak_planks\"]}")});
    QDir().mkpath(game + "/versions/bench");
    const QString jar = game + "/versions/bench/bench.jar";
    if (!zip::writeStored(jar, entries))
        return false;
    // The description carries the SHA-1 and size of the jar, so it can only be made once the jar
    // is completely written.
    const QJsonObject description{
        {"id", "bench"}, {"releaseTime", "2024-12-03T10:12:57+00:00"},
        {"downloads", QJsonObject{{"client", QJsonObject{{"sha1", util::fileSha1(jar)}, {"size", QFileInfo(jar).size()}}}}}};
    QFile file(game + "/versions/bench/bench.json");
    return file.open(QIODevice::WriteOnly) && file.write(json(description)) > 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Qt picks its platform plugin while QApplication is constructed, so the variable has to be
    // set before that.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    TestEnv env; // never the real home
    QApplication app(argc, argv);
    QTemporaryDir root;
    const QString game = root.filePath("game");
    if (!makeGame(game)) {
        std::fprintf(stderr, "could not write the synthetic jar\n");
        return 1;
    }
    const QString jar = game + "/versions/bench/bench.jar";
    std::printf("jar: %.1f MB\n", QFileInfo(jar).size() / 1048576.0);

    QElapsedTimer t;
    t.start();
    // execute() blocks until unzip ends, so the reference time includes starting the process and
    // writing the extracted files.
    QProcess::execute("unzip", {"-q", "-o", jar, "-d", root.filePath("unzipped")});
    const double unzipSeconds = t.nsecsElapsed() / 1e9;

    const QString data = gamedata::userDataFolder();
    t.restart();
    const gamedata::BuildResult built = gamedata::buildPacks(game, data);
    const double buildSeconds = t.nsecsElapsed() / 1e9;
    // Any outcome other than Built ends the run, since the figures below need a freshly written
    // pack.
    if (built.outcome != gamedata::BuildResult::Outcome::Built) {
        std::fprintf(stderr, "build failed: %s\n", qPrintable(built.error));
        return 1;
    }
    std::printf("build: %.3f s, unzip -q: %.3f s (%.2fx)\n", buildSeconds, unzipSeconds, buildSeconds / unzipSeconds);

    GameAssets store;
    t.restart();
    store.readPack("mcassets.pak", 0);
    const double readMs = t.nsecsElapsed() / 1e6;
    t.restart();
    int decoded = 0;
    // Null images are left out of the count, but the time spent on them stays in the rate.
    for (const QString& name : store.packNames[0])
        decoded += store.image(name).isNull() ? 0 : 1;
    const double decodeRate = decoded / (t.nsecsElapsed() / 1e9);
    std::printf("readPack: %.2f ms for %d entries; decode: %.0f images/s\n", readMs, int(store.packNames[0].size()),
                decodeRate);

    // A build started by the first ensureLoaded while a 20 ms timer ticks.
    QDir(data).removeRecursively();
    // The new store must find this game folder when it loads; with the data folder just removed,
    // there is no earlier pack to read.
    RiviviziConfig::instance().gameDir = game;
    GameAssets fresh;
    QElapsedTimer gap;
    qint64 longestGap = 0;
    QTimer ticker;
    ticker.setInterval(20);
    // restart() returns the milliseconds since the previous tick and begins the next interval. An
    // undisturbed loop gives about 20; a GUI thread blocked for longer shows up as a
    // correspondingly larger value.
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = qMax(longestGap, gap.restart());
    });
    double firstLoadMs = 0;
    // The zero timer runs this inside the event loop. Gap clock and ticker start before
    // ensureLoaded, so time that the call itself blocks the thread also counts as a gap.
    QTimer::singleShot(0, [&] {
        gap.start();
        ticker.start();
        QElapsedTimer first;
        first.start();
        fresh.ensureLoaded();
        firstLoadMs = first.nsecsElapsed() / 1e6;
    });
    QTimer done;
    // Polls every 50 ms for an idle global thread pool. The check on firstLoadMs keeps the loop
    // from ending before the first load was measured, when the pool is idle as well.
    QObject::connect(&done, &QTimer::timeout, [&] {
        if (QThreadPool::globalInstance()->activeThreadCount() == 0 && firstLoadMs > 0)
            app.quit();
    });
    done.start(50);
    app.exec();
    // Called again after the pool has gone idle, so that the store can take up the finished build
    // before ok is printed.
    fresh.ensureLoaded();
    std::printf("first ensureLoaded: %.2f ms; longest GUI gap during the build: %lld ms; loaded afterwards: %s\n",
                firstLoadMs, longestGap, fresh.ok ? "yes" : "no");
    // The ratio divides build time by unzip time: 0.9 s against 0.6 s prints 1.50x.
    std::printf("build %.2fx unzip (aim <= 2), first ensureLoaded %.1f ms (aim < 100), GUI gap %lld ms (aim <= 100)\n",
                buildSeconds / unzipSeconds, firstLoadMs, longestGap);
    // Missing an aim does not change the exit code; only a failed set-up or build returns 1.
    return 0;
}
