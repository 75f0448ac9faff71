/*
 * Checks modlang::scan, which gives one ModLangEntry per jar with the path of its en_us.json, the
 * mod id taken from that path, the strings and, where something is amiss, the reason. entry writes
 * a single jar per table row and compares the fields; folder checks which files are scanned and in
 * which order. A language file that inflates far past the limit is scanned in a memory-limited
 * child.
 */
#include "mods/ModLangEntry.h"
#include "tests/mods/PythonJars.h"
#include "tests/support/HandZip.h"
#include "tests/support/LimitedChild.h"
#include "tests/support/TestMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

using pyjars::Entry;
// Lets QtTest store the entry lists of entry_data in its table.
Q_DECLARE_METATYPE(QList<Entry>)

class ModLangScanTest : public QObject {
    Q_OBJECT

private slots:
    // A language file that inflates to 510 MiB (and says so) is left out
    // with its reason, unread; the jar is still listed. Run in a child that
    // may map only 768 MiB more, so a reader that took it all fails there.
    void oversizedLanguageFileIsSkipped()
    {
        QTemporaryDir box;
        const QString mods = box.filePath(QStringLiteral("mods"));
        QVERIFY(QDir().mkpath(mods));
        // Blanks aren't a JSON document, but that never matters here: the size has to stop the
        // reader before any parsing.
        const QByteArray jar =
            handzip::build({handzip::repeated("assets/big/lang/en_us.json", QByteArray(1 << 20, ' '), 510)});
        QFile file(mods + QStringLiteral("/big.jar"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(jar), qint64(jar.size()));
        // Closing writes out what QFile still buffers; the child opens the jar by its path and
        // would otherwise see a cut file.
        file.close();
        const testsupport::ChildEnd end = testsupport::runLimited([&mods] {
            const QList<ModLangEntry> entries = modlang::scan(mods);
            if (entries.size() != 1)
                return 1;
            // The message must name both the 8 MiB limit and the entry. Exit code 2 means another
            // message or none, 1 a wrong number of entries.
            return entries.first().error == QStringLiteral("条目超过 8 MiB，已跳过: assets/big/lang/en_us.json") ? 0 : 2;
        }, 768LL * 1024 * 1024);
        QVERIFY2(end.exited && end.code == 0, qPrintable(end.text()));
    }

    void entry_data()
    {
        QTest::addColumn<QList<Entry>>("entries");
        QTest::addColumn<QString>("langPath");
        QTest::addColumn<QString>("modId");
        QTest::addColumn<int>("keyCount");
        QTest::addColumn<QString>("error");

        // The second value is empty and still counts, hence the 2 in the rows that use this text.
        const QByteArray two = "{\"item.a.x\":\"X\",\"item.a.y\":\"\"}";
        // The second file has three keys; the expected 2 shows that files are neither merged nor
        // chosen by size.
        QTest::newRow("first match only")
            << QList<Entry>{{QStringLiteral("assets/a/lang/en_us.json"), two},
                            {QStringLiteral("assets/b/lang/en_us.json"), "{\"k\":\"v\",\"l\":\"w\",\"m\":\"n\"}"}}
            << "assets/a/lang/en_us.json" << "a" << 2 << "";
        // The mod id is the segment right after assets, "a", however deep the lang folder lies.
        QTest::newRow("sub folder") << QList<Entry>{{QStringLiteral("assets/a/sub/lang/en_us.json"), two}}
                                    << "assets/a/sub/lang/en_us.json" << "a" << 2 << "";
        // Each name differs from the pattern in the case of one part only, so every part of the
        // path is shown to be case-sensitive.
        QTest::newRow("case mismatches")
            << QList<Entry>{{QStringLiteral("Assets/a/lang/en_us.json"), two},
                            {QStringLiteral("assets/a/lang/EN_US.json"), two},
                            {QStringLiteral("assets/a/Lang/en_us.json"), two}}
            << "" << "" << 0 << QStringLiteral("没有 en_us.json");
        // Six keys, of which only two hold strings: the blank text, number, array, object and null
        // count as well.
        QTest::newRow("keys of every kind counted")
            << QList<Entry>{{QStringLiteral("assets/m/lang/en_us.json"),
                             "{\"a\":\"A\",\"b\":\"  \",\"c\":3,\"d\":[1],\"e\":{},\"f\":null}"}}
            << "assets/m/lang/en_us.json" << "m" << 6 << "";
        // This row and the next two share one message. Path and mod id are still filled in, as the
        // file was found and merely gave no keys.
        QTest::newRow("empty object") << QList<Entry>{{QStringLiteral("assets/e/lang/en_us.json"), "{}"}}
                                      << "assets/e/lang/en_us.json" << "e" << 0 << QStringLiteral("语言文件为空");
        QTest::newRow("array") << QList<Entry>{{QStringLiteral("assets/e/lang/en_us.json"), "[\"a\",\"b\"]"}}
                               << "assets/e/lang/en_us.json" << "e" << 0 << QStringLiteral("语言文件为空");
        QTest::newRow("invalid json") << QList<Entry>{{QStringLiteral("assets/e/lang/en_us.json"), "{\"a\":"}}
                                      << "assets/e/lang/en_us.json" << "e" << 0 << QStringLiteral("语言文件为空");
        // A namespace of ".." or an empty one is passed over, and the search goes on to the next
        // entry instead of giving up on the jar.
        QTest::newRow("namespace that leaves assets")
            << QList<Entry>{{QStringLiteral("assets/../lang/en_us.json"), two},
                            {QStringLiteral("assets//lang/en_us.json"), two},
                            {QStringLiteral("assets/ok/lang/en_us.json"), "{\"k\":\"v\"}"}}
            << "assets/ok/lang/en_us.json" << "ok" << 1 << "";
        QTest::newRow("only a namespace that leaves assets")
            << QList<Entry>{{QStringLiteral("assets/../lang/en_us.json"), two}} << "" << "" << 0
            << QStringLiteral("没有 en_us.json");
        // 12 is a zip method the reader doesn't support. Its own message is passed on, with the
        // path set but the mod id left empty.
        QTest::newRow("reader error")
            << QList<Entry>{{QStringLiteral("assets/z/lang/en_us.json"), two, 12}} << "assets/z/lang/en_us.json" << ""
            << 0 << QStringLiteral("不支持的压缩方式 12");
    }

    void entry()
    {
        QFETCH(QList<Entry>, entries);
        QTemporaryDir dir;
        QString error;
        QVERIFY2(pyjars::write(dir.filePath(QStringLiteral("mod.jar")), entries, &error), qPrintable(error));
        const QList<ModLangEntry> found = modlang::scan(dir.path());
        QCOMPARE(found.size(), 1);
        const ModLangEntry& e = found.first();
        QCOMPARE(e.jarName, QStringLiteral("mod.jar"));
        QTEST(e.langPath, "langPath");
        QTEST(e.modId, "modId");
        QTEST(int(e.keyCount), "keyCount");
        QTEST(e.error, "error");
        // usable() has to agree with the error text in every row, whichever way the row ends.
        QCOMPARE(e.usable(), e.error.isEmpty());
        // Keys whose values aren't strings are kept in strings too; otherwise the row with six
        // kinds of value would differ here.
        QCOMPARE(e.strings.size(), int(e.keyCount));
    }

    void folder()
    {
        QTemporaryDir dir;
        const QList<Entry> lang{{QStringLiteral("assets/x/lang/en_us.json"), "{\"k\":\"v\"}"}};
        QString error;
        // b.jar and B.JAR differ only in case, so this needs a file system that tells them apart.
        // The hidden and the disabled jar must not show up.
        QVERIFY2(pyjars::write({{dir.filePath(QStringLiteral("b.jar")), lang},
                                {dir.filePath(QStringLiteral("B.JAR")), lang},
                                {dir.filePath(QStringLiteral("a.jar")), lang},
                                {dir.filePath(QStringLiteral(".hidden.jar")), lang},
                                {dir.filePath(QStringLiteral("off.jar.disabled")), lang}},
                               &error),
                 qPrintable(error));
        // A .jar that isn't a zip gets the same message as one without a language file, not a
        // separate one.
        QFile text(dir.filePath(QStringLiteral("c.jar")));
        QVERIFY(text.open(QIODevice::WriteOnly));
        text.write("not a zip");
        text.close();
        QVERIFY(QDir(dir.path()).mkdir(QStringLiteral("d.jar")));

        const QList<ModLangEntry> found = modlang::scan(dir.path());
        QStringList rows;
        for (const ModLangEntry& e : found)
            rows << e.jarName + QLatin1Char(':') + (e.usable() ? e.modId : e.error);
        // Capitals sort before small letters, so B.JAR comes ahead of a.jar; its ending is
        // accepted in either case. The folder d.jar is missing.
        QCOMPARE(rows, (QStringList{QStringLiteral("B.JAR:x"), QStringLiteral("a.jar:x"), QStringLiteral("b.jar:x"),
                                    QStringLiteral("c.jar:没有 en_us.json")}));

        QVERIFY(modlang::scan(dir.filePath(QStringLiteral("missing"))).isEmpty());
        QVERIFY(modlang::scan(QString()).isEmpty());
    }
};

VR_TEST_MAIN(ModLangScanTest)
#include "tst_modlangscan.moc"
