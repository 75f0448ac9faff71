/*
 * Drives selfcheck::checkManifest() against a small real folder in a temporary directory and
 * compares the report text, counts and entry states it produces. Before each test the folder is
 * filled with four files and a matching SHA256SUMS.txt. A test then damages a file, replaces the
 * list or plants a special file, calls check() and reads the report back through lines(). The
 * messages are compared word for word, so changing a text in the checker means changing it here
 * too. The last test drives ReportFile alone, without a manifest.
 */
#include "selfcheck/ManifestCheck.h"
#include "selfcheck/ReportFile.h"
#include "selfcheck/Sha256.h"
#include "tests/selfcheck/SelfcheckFixtures.h"
#include "tests/support/TestMain.h"

#include <QTemporaryDir>

#include <sys/stat.h>

using namespace selfcheckfixtures;
using selfcheck::EntryState;

// Qt Test runs the private slots as tests, with init() and cleanup() around each test and around
// each data row. A slot ending in _data only supplies rows for the slot of the same name without
// that ending.
class ManifestCheckTest : public QObject {
    Q_OBJECT

    QTemporaryDir* m_dir = nullptr;
    QString m_folder;

    // The report lies beside the install folder, not in it, so it is never among the files that
    // the checksum list covers.
    QString reportPath() const { return m_dir->filePath(QStringLiteral("report.txt")); }
    QString inFolder(const QString& name) const { return m_folder + QLatin1Char('/') + name; }

    // Runs one check and returns its result. lines() reads the file this call leaves behind, so a
    // test must call check() first.
    selfcheck::ManifestResult check()
    {
        const selfcheck::ReportFile report(reportPath().toStdString());
        // Lines are appended to the report, so it is emptied first and lines() sees this check
        // alone.
        report.clear();
        return selfcheck::checkManifest(m_folder.toStdString(), report);
    }
    QStringList lines() const { return reportLines(selfcheckfixtures::readFile(reportPath())); }

    static QByteArray hexOf(const QByteArray& bytes)
    {
        return QByteArray::fromStdString(selfcheck::Sha256::hexOf(bytes.constData(), std::size_t(bytes.size())));
    }
    // Replaces the whole list that init() wrote. Files left out of the new list are no longer
    // entries, so entryCount then follows the new list and not the folder.
    void writeList(const QByteArray& list) { QVERIFY(writeFile(inFolder(QStringLiteral("SHA256SUMS.txt")), list)); }

private slots:
    // Each test gets a fresh folder, so damage done by one cannot reach the next. The files cover
    // a large binary, plain text, a subfolder, and a nested name with a space and non-ASCII
    // characters.
    void init()
    {
        m_dir = new QTemporaryDir;
        m_folder = m_dir->filePath(QStringLiteral("install"));
        QVERIFY(writeFile(inFolder(QStringLiteral("VelmarRivivizi")), QByteArray(70000, 'p')));
        QVERIFY(writeFile(inFolder(QStringLiteral("readme.txt")), "hello\n"));
        QVERIFY(writeFile(inFolder(QStringLiteral("platforms/libqxcb.so")), "plugin"));
        QVERIFY(writeFile(inFolder(QStringLiteral("data/deep/名字 with space.json")), "{}"));
        // The list is made last, once all four files exist. It does not count itself: the intact
        // folder gives an entryCount of 4, not 5.
        QString error;
        QVERIFY2(writeChecksumList(m_folder, &error), qPrintable(error));
    }
    void cleanup()
    {
        delete m_dir;
        m_dir = nullptr;
    }

    // A good file gets no report line of its own, only a Good state in the result. States are
    // keyed by the name as UTF-8 with forward slashes, relative to the folder.
    void intactFolderWritesOnlyTheEndLine()
    {
        const auto result = check();
        QCOMPARE(result.code(), 0);
        QCOMPARE(result.entryCount, 4);
        QCOMPARE(lines(), QStringList{QStringLiteral("清单校验：全部文件与 SHA256 一致")});
        QCOMPARE(int(result.states.size()), 4);
        QCOMPARE(result.states.at("data/deep/名字 with space.json"), EntryState::Good);
    }

    void damagedAndMissingFilesAreNamed()
    {
        QByteArray bytes = selfcheckfixtures::readFile(inFolder(QStringLiteral("VelmarRivivizi")));
        // The file has 70000 bytes, so offset 65536 is the first byte after 64 KiB. The length
        // stays the same, so only a digest over the whole file can show the change.
        bytes[65536] = char(bytes[65536] ^ 1);
        QVERIFY(writeFile(inFolder(QStringLiteral("VelmarRivivizi")), bytes));
        QVERIFY(QFile::remove(inFolder(QStringLiteral("platforms/libqxcb.so"))));

        const auto result = check();
        // code() is 2 here for one damaged and one missing file. An intact folder gives 0, and a
        // list that cannot be read gives -1.
        QCOMPARE(result.code(), 2);
        QCOMPARE(result.states.at("VelmarRivivizi"), EntryState::Damaged);
        QCOMPARE(result.states.at("platforms/libqxcb.so"), EntryState::Missing);
        // sha256sum lists names sorted: platforms/… comes after VelmarRivivizi.
        QCOMPARE(lines(), (QStringList{
                              QStringLiteral("[损坏] VelmarRivivizi（SHA256 不符，文件被截断或篡改）"),
                              QStringLiteral("[缺失] platforms/libqxcb.so（包内清单里有，但磁盘上没有）"),
                              QStringLiteral("—— 清单校验：4 个文件中 2 个损坏/缺失，包在解压或传输环节被破坏 ——"),
                          }));
        // The summary is the short form for the user: one line for each bad entry, with the name
        // and its state, each ended by a newline.
        QCOMPARE(QString::fromStdString(result.summary),
                 QStringLiteral("VelmarRivivizi（损坏）\nplatforms/libqxcb.so（缺失）\n"));
    }

    void onlyTheFirstThreeBadEntriesAreSummarised()
    {
        QByteArray list;
        for (int i = 1; i <= 5; ++i) {
            const QString name = QStringLiteral("bad%1.bin").arg(i);
            QVERIFY(writeFile(inFolder(name), "now"));
            // Each file holds "now" but is listed with the digest of "before", so all five exist
            // and all five are damaged.
            list += hexOf("before") + "  " + name.toUtf8() + "\n";
        }
        writeList(list);
        const auto result = check();
        QCOMPARE(result.badCount, 5);
        QCOMPARE(lines().filter(QStringLiteral("[损坏]")).size(), 5);
        // The report names all five bad entries, while the summary stops after three; badCount
        // still gives the full number.
        QCOMPARE(QString::fromStdString(result.summary),
                 QStringLiteral("bad1.bin（损坏）\nbad2.bin（损坏）\nbad3.bin（损坏）\n"));
    }

    // Each row is a list with a single entry, so badCount is 0 when the line is understood and the
    // file matches, and 1 otherwise.
    void lineForms_data()
    {
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("badCount");
        const QByteArray hello = hexOf("hello\n");
        QTest::newRow("single space") << hello + " readme.txt\n" << 0;
        QTest::newRow("binary mark, crlf") << hello + " *readme.txt\r\n" << 0;
        // The mark must be skipped before the first line is parsed, or it would count as part of
        // the digest.
        QTest::newRow("byte-order mark") << "\xEF\xBB\xBF" + hello + "  readme.txt\n" << 0;
        QTest::newRow("windows separators") << hexOf("plugin") + "  platforms\\libqxcb.so\n" << 0;
        // An uppercase digest still counts as an entry, since entryCount is 1 for each row, but it
        // is not accepted as a match.
        QTest::newRow("uppercase hash") << hello.toUpper() + "  readme.txt\n" << 1;
        QTest::newRow("folder listed as a file") << hello + "  platforms\n" << 1;
    }
    void lineForms()
    {
        QFETCH(QByteArray, list);
        QFETCH(int, badCount);
        writeList(list);
        const auto result = check();
        QCOMPARE(result.entryCount, 1);
        QCOMPARE(result.badCount, badCount);
    }

    // Names that leave the folder are reported and never opened: here the
    // files they point at exist and match, so opening them would pass.
    void namesOutsideTheFolderAreInvalid()
    {
        const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
        QVERIFY(writeFile(outside, "secret"));
        // The first name climbs out of the folder and the second is an absolute path to the same
        // file. The third is a good entry, which shows that the check goes on after invalid ones:
        // 3 entries, 2 bad.
        writeList(hexOf("secret") + "  ../outside.txt\n" + hexOf("secret") + "  " + outside.toUtf8() + "\n"
                  + hexOf("hello\n") + "  readme.txt\n");
        const auto result = check();
        QCOMPARE(result.entryCount, 3);
        QCOMPARE(result.badCount, 2);
        QCOMPARE(result.states.at("../outside.txt"), EntryState::Invalid);
        QCOMPARE(result.states.at(outside.toStdString()), EntryState::Invalid);
        QCOMPARE(lines().first(), QStringLiteral("[无效] ../outside.txt（清单里的路径不在目录内，未检查）"));
        QVERIFY(QString::fromStdString(result.summary).startsWith(QStringLiteral("../outside.txt（无效）\n")));
    }

    // Names whose file is no regular file inside the folder: never opened,
    // so nothing blocks on a FIFO, streams a device or reads another
    // folder's file; each is reported as what it is.
    void specialAndOutsideEntriesAreNeverOpened_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("fifo") << QStringLiteral("fifo") << QStringLiteral("[无效] entry（不是普通文件，未检查）");
        QTest::newRow("link to a fifo inside") << QStringLiteral("fifo-link")
                                               << QStringLiteral("[无效] entry（不是普通文件，未检查）");
        QTest::newRow("link to /dev/zero") << QStringLiteral("dev-zero")
                                           << QStringLiteral("[无效] entry（链接指向目录之外，未检查）");
        QTest::newRow("link to a file outside") << QStringLiteral("outside")
                                                << QStringLiteral("[无效] entry（链接指向目录之外，未检查）");
        QTest::newRow("link to a folder outside") << QStringLiteral("outside-folder")
                                                  << QStringLiteral("[无效] entry（链接指向目录之外，未检查）");
        QTest::newRow("folder named as a file") << QStringLiteral("folder")
                                                << QStringLiteral("[无效] entry（不是普通文件，未检查）");
        QTest::newRow("dangling link") << QStringLiteral("dangling")
                                       << QStringLiteral("[缺失] entry（包内清单里有，但磁盘上没有）");
    }

    void specialAndOutsideEntriesAreNeverOpened()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        const QString entry = inFolder(QStringLiteral("entry"));
        const QString outside = m_dir->filePath(QStringLiteral("outside.txt"));
        QVERIFY(writeFile(outside, "secret"));
        // The last branch takes whatever kind is left, which is "dangling" in the rows above, so a
        // new kind needs its own branch here.
        if (kind == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(entry).constData(), 0600), 0);
        else if (kind == QLatin1String("fifo-link"))
            QVERIFY(::mkfifo(QFile::encodeName(inFolder(QStringLiteral("p"))).constData(), 0600) == 0
                    && QFile::link(inFolder(QStringLiteral("p")), entry));
        else if (kind == QLatin1String("dev-zero"))
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), entry));
        else if (kind == QLatin1String("outside"))
            QVERIFY(QFile::link(outside, entry));
        else if (kind == QLatin1String("outside-folder"))
            QVERIFY(QFile::link(m_dir->path(), entry));
        else if (kind == QLatin1String("folder"))
            QVERIFY(QDir().mkpath(entry));
        else
            QVERIFY(QFile::link(inFolder(QStringLiteral("nowhere")), entry));
        // The digest matches what an opened outside file would give.
        writeList(hexOf("secret") + "  entry\n" + hexOf("hello\n") + "  ./readme.txt\n");
        const auto result = check();
        QCOMPARE(result.entryCount, 2);
        QCOMPARE(result.badCount, 1);
        // The list says "./readme.txt" but the state is stored under "readme.txt": the leading
        // "./" is dropped from the key.
        QCOMPARE(result.states.at("readme.txt"), EntryState::Good);
        QCOMPARE(lines().first(), line);
        // A digest mismatch in the report would mean that the entry had been read and hashed.
        QVERIFY(!lines().join(QLatin1Char('\n')).contains(QStringLiteral("SHA256 不符")));
    }

    void listThatIsNoRegularFileIsRefusedAtOnce_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("line");
        QTest::newRow("fifo") << QStringLiteral("fifo")
                              << QStringLiteral("清单校验：无法读取 SHA256SUMS.txt（它不是普通文件），未做文件校验");
        QTest::newRow("link to /dev/zero") << QStringLiteral("dev-zero")
                                           << QStringLiteral("清单校验：无法读取 SHA256SUMS.txt（它不是普通文件），未做文件校验");
        QTest::newRow("far too large") << QStringLiteral("large")
                                       << QStringLiteral("清单校验：无法读取 SHA256SUMS.txt（文件过大，不是本程序的清单），未做文件校验");
    }

    // Opening a FIFO for reading waits for a writer, and /dev/zero has no end, so the kind of file
    // must be known before the list is read. No entry is checked and the report holds a single
    // line.
    void listThatIsNoRegularFileIsRefusedAtOnce()
    {
        QFETCH(QString, kind);
        QFETCH(QString, line);
        const QString list = inFolder(QStringLiteral("SHA256SUMS.txt"));
        // init() has already written a list, and neither mkfifo() nor QFile::link() replaces an
        // existing file.
        QVERIFY(QFile::remove(list));
        if (kind == QLatin1String("fifo")) {
            QCOMPARE(::mkfifo(QFile::encodeName(list).constData(), 0600), 0);
        } else if (kind == QLatin1String("dev-zero")) {
            QVERIFY(QFile::link(QStringLiteral("/dev/zero"), list));
        } else {
            // The list begins with a valid line, so its size of 64 MiB is the reason for refusing
            // it.
            QVERIFY(writeFile(list, hexOf("hello\n") + "  readme.txt\n"));
            QVERIFY(QFile::resize(list, 64LL * 1024 * 1024)); // sparse
        }
        const auto result = check();
        QCOMPARE(result.code(), -1);
        QCOMPARE(lines(), QStringList{line});
    }

    void missingOrEmptyListsHaveTheirOwnLine_data()
    {
        QTest::addColumn<bool>("present");
        QTest::addColumn<QByteArray>("list");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("line");
        QTest::newRow("missing") << false << QByteArray() << -1
                                 << QStringLiteral("清单校验：目录里没有 SHA256SUMS.txt，未做文件校验");
        const QString empty = QStringLiteral("清单校验：SHA256SUMS.txt 是空的（没有可识别的条目），未做文件校验");
        QTest::newRow("empty") << true << QByteArray() << 0 << empty;
        // Blank lines and lines starting with # are not entries, so this list is reported just
        // like an empty one. Both give code 0, while a missing list gives -1.
        QTest::newRow("nothing that counts") << true << QByteArray("\r\n# made by hand\n\n") << 0 << empty;
    }
    void missingOrEmptyListsHaveTheirOwnLine()
    {
        QFETCH(bool, present);
        QFETCH(QByteArray, list);
        QFETCH(int, code);
        QFETCH(QString, line);
        if (present)
            writeList(list);
        else
            QVERIFY(QFile::remove(inFolder(QStringLiteral("SHA256SUMS.txt"))));
        // check() has to run before lines(), because it writes the report that the next line
        // reads.
        QCOMPARE(check().code(), code);
        QCOMPARE(lines(), QStringList{line});
    }

    void reportHasMarkAndCrLfAndIsCleared()
    {
        const selfcheck::ReportFile report(reportPath().toStdString());
        report.appendLine("第一行");
        report.appendLine("second");
        // The byte-order mark is written once, before the first line, and each line ends in CR LF.
        // The second append must not add another mark.
        QCOMPARE(selfcheckfixtures::readFile(reportPath()), QByteArray("\xEF\xBB\xBF第一行\r\nsecond\r\n"));
        report.clear();
        QVERIFY(!QFile::exists(reportPath()));
        // A report that cannot be written loses its lines quietly.
        const selfcheck::ReportFile nowhere(m_dir->filePath(QStringLiteral("no/such/folder/r.txt")).toStdString());
        nowhere.appendLine("lost");
        nowhere.clear();
    }
};

VR_TEST_MAIN(ManifestCheckTest)
#include "tst_manifestcheck.moc"
