/*
 * Packs that a Python script writes into the per-user data folder are read by file name into slot
 * 0 or 1 of a store, and the tests compare the store's name list, index, raw bytes and decoded
 * pictures with what each pack should give. The initial setup has to succeed first, since the pack
 * tests read the files it leaves. Each pack test starts with a new GameAssets, so no slot or
 * cached picture carries over between rows. The repository test uses no store: it runs a shell
 * script over a small temporary tree and judges its exit code and output.
 */
#include "formats/GameAssets.h"
#include "formats/GameDataPath.h"
#include "tests/formats/PythonFixture.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

// The pack reader against packs written by an independent Python script,
// hostile ones included, and the repository check that keeps game data out.
class TestAssetPack : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the other slots and skips them all if it fails, so a script
    // error shows up once and not as a failure in every row.
    void initTestCase()
    {
        QDir().mkpath(gamedata::userDataFolder());
        const pythonfixture::Run made = pythonfixture::run(QStringLiteral("make_packs.py"), {gamedata::userDataFolder()});
        // The output holds standard output and error together, so a Python traceback becomes the
        // failure text. The exit code is -1 when python3 is not found or does not finish.
        QVERIFY2(made.exitCode == 0, qPrintable(made.output));
    }

    // `names` is the exact list expected, in pack order and with repeats; `absent` holds names
    // that must not reach the index.
    void table_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("absent");
        QTest::newRow("count 0 indexes nothing") << "count0.pak" << QStringList() << QStringList{"item/hidden"};
        QTest::newRow("count beyond the entries") << "overcount.pak" << QStringList{"item/a", "item/b"}
                                                  << QStringList{"item/c"};
        // The count is 4294967295 unsigned and -1 as a signed 32-bit number. The pack must still
        // be accepted, as an empty one.
        QTest::newRow("count 0xFFFFFFFF in 20 bytes") << "hugecount.pak" << QStringList() << QStringList();
        // A bad entry is passed over without ending the read, so item/last still arrives. Offset
        // plus size has to be compared without 32-bit wrap: 0xFFFFFFF0 + 0x20 would give 0x10 and
        // seem to lie inside the file.
        QTest::newRow("past the end and 32-bit wrap skipped, later kept")
            << "pastend.pak" << QStringList{"item/first", "item/last"} << QStringList{"item/past", "item/wrap"};
        QTest::newRow("duplicate listed twice") << "duplicate.pak" << QStringList{"item/twice", "item/other", "item/twice"}
                                                << QStringList();
    }

    // None of these packs counts as an error: readPack returns true and leaves `error` empty even
    // where entries were skipped.
    void table()
    {
        QFETCH(QString, file);
        QFETCH(QStringList, names);
        QFETCH(QStringList, absent);
        GameAssets store;
        QVERIFY(store.readPack(file, 0));
        QCOMPARE(store.error, QString());
        QCOMPARE(store.packNames[0], names);
        for (const QString& name : names)
            QVERIFY2(!store.image(name).isNull(), qPrintable(name));
        // The index is checked as well as the picture, because image() also gives null for an
        // entry that is listed but cannot be decoded.
        for (const QString& name : absent) {
            QVERIFY2(!store.packIndex[0].contains(name), qPrintable(name));
            QVERIFY(store.image(name).isNull());
        }
        // The slot keeps as many bytes as the file has, skipped entries included.
        QCOMPARE(store.packData[0].size(), int(QFileInfo(gameDataPath(file)).size()));
    }

    // The name list keeps both entries of item/twice, but a lookup by name has one answer, the
    // blue picture of the later entry.
    void laterDuplicateWins()
    {
        GameAssets store;
        QVERIFY(store.readPack(QStringLiteral("duplicate.pak"), 0));
        QCOMPARE(store.image(QStringLiteral("item/twice")).pixelColor(0, 0), QColor(Qt::blue));
    }

    // A failed read of slot 0 leaves a message for the user; the same failure in slot 1 leaves
    // `error` empty, so there only the return value tells.
    void problems_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<int>("slot");
        QTest::addColumn<QString>("error");
        QTest::newRow("slot 0 missing") << "mcassets.pak" << 0 << QStringLiteral("缺少 mcassets.pak");
        QTest::newRow("slot 0 wrong magic") << "badmagic.pak" << 0 << QStringLiteral("badmagic.pak 格式不正确");
        QTest::newRow("slot 0 under 16 bytes") << "short.pak" << 0 << QStringLiteral("short.pak 格式不正确");
        QTest::newRow("slot 1 missing is silent") << "textures.pak" << 1 << QString();
        QTest::newRow("slot 1 wrong magic is silent") << "badmagic.pak" << 1 << QString();
    }

    void problems()
    {
        QFETCH(QString, file);
        QFETCH(int, slot);
        QFETCH(QString, error);
        GameAssets store;
        // A good pack goes into the slot first, so that the failing read has something it could
        // damage.
        QVERIFY(store.readPack(QStringLiteral("slot0.pak"), slot));
        const QStringList before = store.packNames[slot];
        QVERIFY(!store.readPack(file, slot));
        QCOMPARE(store.error, error);
        QCOMPARE(store.packNames[slot], before); // nothing of the slot changed
        QVERIFY(!store.image(QStringLiteral("item/both")).isNull());
    }

    // The colour tells which slot answered. An invalid QColor stands for no picture at all.
    void twoSlots_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("in both: slot 0") << "item/both" << QColor(Qt::red);
        // The entry exists in slot 0 but does not decode, and the lookup then goes on to slot 1
        // instead of giving up.
        QTest::newRow("not a PNG in slot 0: slot 1") << "item/notpng" << QColor(Qt::blue);
        QTest::newRow("only in slot 1") << "item/onlyone" << QColor(Qt::white);
        QTest::newRow("in neither") << "item/nowhere" << QColor();
    }

    void twoSlots()
    {
        QFETCH(QString, path);
        QFETCH(QColor, colour);
        GameAssets store;
        QVERIFY(store.readPack(QStringLiteral("slot0.pak"), 0));
        QVERIFY(store.readPack(QStringLiteral("slot1.pak"), 1));
        const QImage picture = store.image(path);
        // Both directions in one comparison: a picture where a colour is expected, null where none
        // is.
        QCOMPARE(picture.isNull(), !colour.isValid());
        if (colour.isValid())
            QCOMPARE(picture.pixelColor(1, 1), colour);
        QCOMPARE(store.imageCache.contains(path), colour.isValid()); // misses are not cached
    }

    // A slim skin that the pack lacks is replaced by the wide one of the same name; only when both
    // are absent is the result null.
    void skins_data()
    {
        QTest::addColumn<QString>("variant");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QColor>("colour");
        QTest::newRow("slim present") << "slim" << "alex" << QColor(Qt::green);
        QTest::newRow("slim falls back to wide") << "slim" << "steve" << QColor(Qt::white);
        QTest::newRow("wide") << "wide" << "zuri" << QColor(Qt::blue);
        QTest::newRow("neither") << "slim" << "nobody" << QColor();
    }

    void skins()
    {
        QFETCH(QString, variant);
        QFETCH(QString, name);
        QFETCH(QColor, colour);
        GameAssets store;
        QVERIFY(store.readPack(QStringLiteral("slot0.pak"), 0));
        const QImage picture = store.skinImage(variant, name);
        QCOMPARE(picture.isNull(), !colour.isValid());
        if (colour.isValid())
            QCOMPARE(picture.pixelColor(0, 0), colour);
    }

    // A pack read again over a slot replaces entries by name and lists the
    // repeated names again.
    void readAgain()
    {
        GameAssets store;
        QVERIFY(store.readPack(QStringLiteral("slot1.pak"), 0));
        // Both packs hold item/both, so after this second read the name is listed twice while the
        // index points at the entry of slot0.pak, the red one.
        QVERIFY(store.readPack(QStringLiteral("slot0.pak"), 0));
        QCOMPARE(store.packNames[0].count(QStringLiteral("item/both")), 2);
        QCOMPARE(store.image(QStringLiteral("item/both")).pixelColor(0, 0), QColor(Qt::red));
    }

    // `path` is relative to the temporary root. The refused rows cover known names, extensions and
    // folders, and one file known only by its content.
    void repositoryCheck_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("refused");
        QTest::newRow("a pack") << "data/mcassets.pak" << QByteArray("x") << true;
        QTest::newRow("recipes") << "data/recipes.json" << QByteArray("{}") << true;
        // The explicit length keeps the eight zero bytes after the letters; built from the literal
        // alone, the array would end at the first zero and hold 8 bytes, not 16.
        QTest::newRow("a renamed pack") << "res/icons.bin" << QByteArray("MTEXPACK\0\0\0\0\0\0\0\0", 16) << true;
        QTest::newRow("a texture") << "res/assets/minecraft/textures/item/apple.png" << QByteArray("png") << true;
        QTest::newRow("a language file") << "i18n/zh_cn.json" << QByteArray("{}") << true;
        QTest::newRow("a structure template") << "data/structures/1.21.4/igloo.nbt" << QByteArray("x") << true;
        QTest::newRow("a client jar") << "versions/1.21.4/1.21.4.jar" << QByteArray("PK") << true;
        QTest::newRow("an animation") << "art/magma.png.mcmeta" << QByteArray("{}") << true;
        // An .nbt file is not refused for its extension alone: this one lies under the fixtures
        // and must pass.
        QTest::newRow("source and fixtures pass") << "tests/fixtures/formats/all_tags.nbt" << QByteArray("\x0a") << false;
    }

    // Each row gets its own root with a copy of the script, one harmless source file and the file
    // under test.
    void repositoryCheck()
    {
        QFETCH(QString, path);
        QFETCH(QByteArray, content);
        QFETCH(bool, refused);
        QTemporaryDir root;
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("scripts"))));
        QVERIFY(QFile::copy(QStringLiteral(VR_FIXTURES_DIR "/../../scripts/check_game_data.sh"),
                            root.filePath(QStringLiteral("scripts/check_game_data.sh"))));
        QFile plain(root.filePath(QStringLiteral("src/main.cpp")));
        // The folder has to exist before the open; && keeps that order, and the QFile above only
        // stores the path until then.
        QVERIFY(QDir().mkpath(root.filePath(QStringLiteral("src"))) && plain.open(QIODevice::WriteOnly));
        // The pack's magic word stands inside the text, not at its start. In the passing row, exit
        // code 0 shows that such a file is not taken for a pack.
        plain.write("// MTEXPACK is a word in source files too\n");
        plain.close();
        const QString target = root.filePath(path);
        QVERIFY(QDir().mkpath(QFileInfo(target).path()));
        QFile file(target);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
        // Closing flushes the buffered bytes, so the script reads the whole content.
        file.close();
        QProcess check;
        check.setProcessChannelMode(QProcess::MergedChannels);
        check.start(QStringLiteral("bash"), {root.filePath(QStringLiteral("scripts/check_game_data.sh"))});
        QVERIFY(check.waitForFinished(60000));
        const QString output = QString::fromUtf8(check.readAll());
        QCOMPARE(check.exitCode() != 0, refused);
        // The refusal has to name the file, so a script that fails for some other reason does not
        // pass as a refusal.
        if (refused)
            QVERIFY2(output.contains(path), qPrintable(output));
    }
};

// The moc include follows the class because Q_OBJECT is used in a .cpp file, and the generated
// code needs the full class definition.
VR_TEST_MAIN(TestAssetPack)
#include "tst_assetpack.moc"
