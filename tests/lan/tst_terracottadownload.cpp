/*
 * Downloads a release archive from three proxies and a code host, each a FixtureServer on its own
 * loopback address, and checks what the driver installs, logs and leaves behind. The archive and
 * its SHA-256 are made once and shared by most tests. A test creates its Sources, registers them
 * with pointAt(), gives them routes and sets the expected digest; only then does it call
 * downloadBinary() and wait for downloadDone. The order matters because the source addresses come
 * from the service settings and a download without a digest is refused at once.
 */
#include "lan/Terracotta.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QCryptographicHash>
#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QtTest>
#include <memory>

// Download and install of the outside LAN tool from four loopback sources
// (three proxies and the code host), with a release archive packed by GNU tar.
class TerracottaDownloadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void noDigestMeansNoRequest();
    void installsAndStarts();
    void allSourcesFailing();
    void stalledSourceIsResumedElsewhere();
    void wrongDigestIsNeverInstalled();
    void endlessSourceIsCutOff();
    void archiveWithoutExecutable();
    void hostileEntriesStayInside();

private:
    // Owns the four servers. Each test keeps it as a local, so the servers live through the
    // download and end with the test function.
    struct Sources {
        std::unique_ptr<FixtureServer> proxies[3];
        std::unique_ptr<FixtureServer> codeHost;
    };
    void pointAt(Sources& s);
    QString path() const;   // the archive's path on the code host
    bool waitDone(QSignalSpy& done, int ms = 60000);
    QByteArray pack(bool withExecutable);

    std::unique_ptr<TestEnv> m_env;
    std::unique_ptr<Terracotta> m_tc;
    QStringList m_log;
    QByteArray m_archive;
    QString m_digest;
    // Counts the tests and becomes the third number of the server addresses, which gives each test
    // hosts that the earlier ones did not use.
    int m_hostRound = 0;
};

namespace {

QByteArray randomBytes(int n)
{
    QByteArray b(n, Qt::Uninitialized);
    // Fills four bytes per step and fewer at the end: for n = 6 it copies 4 and then 2. Each byte
    // gets written, so the uninitialized buffer never shows.
    for (int i = 0; i < n; i += 4) {
        const quint32 v = QRandomGenerator::global()->generate();
        memcpy(b.data() + i, &v, size_t(qMin(4, n - i)));
    }
    return b;
}

} // namespace

QByteArray TerracottaDownloadTest::pack(bool withExecutable)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath("pkg");
    if (withExecutable)
        QFile::copy(QStringLiteral(VR_TERRACOTTA_STANDIN), dir.filePath("pkg/terracotta"));
    QFile data(dir.filePath("pkg/data.bin"));   // makes the archive larger than 3 MB
    data.open(QIODevice::WriteOnly);
    // Random data hardly compresses, so the archive stays above 5 MiB. The stall and resume test
    // needs that, since it breaks off after 3 MiB.
    data.write(randomBytes(5 * 1024 * 1024));
    data.close();
    QProcess tar;
    // With -C the entries are stored as pkg/..., so the program unpacks one folder below the tools
    // folder. The archive is written beside pkg and therefore does not include itself.
    tar.start("tar", {"-czf", dir.filePath("a.tar.gz"), "-C", dir.path(), "pkg"});
    tar.waitForFinished(60000);
    QFile f(dir.filePath("a.tar.gz"));
    f.open(QIODevice::ReadOnly);
    // The bytes are read into memory here because the temporary folder is deleted on return.
    return f.readAll();
}

void TerracottaDownloadTest::initTestCase()
{
    // A skip inside initTestCase makes QtTest skip the whole class, so no test runs with an empty
    // archive.
    if (QStandardPaths::findExecutable("tar").isEmpty())
        QSKIP("GNU tar is not installed");
    m_archive = pack(true);
    QVERIFY(m_archive.size() > 5 * 1024 * 1024);
    m_digest = QString::fromLatin1(QCryptographicHash::hash(m_archive, QCryptographicHash::Sha256).toHex());
}

void TerracottaDownloadTest::init()
{
    // The driver goes before the environment it works in, and the new environment is ready before
    // the new driver is made.
    m_tc.reset();
    m_env.reset();
    m_env = std::make_unique<TestEnv>();
    m_tc = std::make_unique<Terracotta>();
    m_log.clear();
    connect(m_tc.get(), &Terracotta::logLine, this, [this](const QString& l) { m_log << l; });
    ++m_hostRound;
}

void TerracottaDownloadTest::cleanup()
{
    if (m_tc && m_tc->isRunning()) {
        m_tc->stop();
        QTest::qWaitFor([&] { return !m_tc->isRunning(); }, 6000);
    }
    m_tc.reset();
}

void TerracottaDownloadTest::pointAt(Sources& s)
{
    // Fresh hosts for every test: the speed ranking remembers hosts.
    QJsonArray proxies;
    for (int i = 0; i < 3; ++i) {
        s.proxies[i] = std::make_unique<FixtureServer>(QStringLiteral("127.0.%1.%2").arg(m_hostRound).arg(2 + i));
        proxies.append(s.proxies[i]->origin());
    }
    s.codeHost = std::make_unique<FixtureServer>(QStringLiteral("127.0.%1.5").arg(m_hostRound));
    m_env->pointServices({{"downloadProxies", proxies}, {"codeHost", s.codeHost->origin()}});
}

QString TerracottaDownloadTest::path() const
{
    // The code host serves this exact path. A proxy gets the full code host address appended to
    // its own, so the proxies are given a route for the prefix "/" instead.
    return QStringLiteral("/burningtnt/Terracotta/releases/download/v0.4.2/") + Terracotta::archiveName();
}

bool TerracottaDownloadTest::waitDone(QSignalSpy& done, int ms)
{
    // The count is tested before any waiting, so a download that finished inside downloadBinary()
    // is seen too.
    return QTest::qWaitFor([&] { return done.size() > 0; }, ms);
}

void TerracottaDownloadTest::noDigestMeansNoRequest()
{
    Sources s;
    pointAt(s);
    // The archive is on offer, so a request sent by mistake would be answered and counted.
    s.codeHost->route(path(), FixtureRoute::bytes(m_archive));
    QSignalSpy done(m_tc.get(), &Terracotta::downloadDone);
    m_tc->downloadBinary();
    // Checked without waiting: the refusal comes from inside downloadBinary().
    QCOMPARE(done.size(), 1);
    QCOMPARE(done.first().at(0).toBool(), false);
    QCOMPARE(done.first().at(1).toString(),
             QStringLiteral("未配置陶瓦发行包的校验值，无法自动安装；可手动解压到 ") + Terracotta::toolsDir());
    // Gives a stray request time to arrive before the count is taken.
    QTest::qWait(500);
    QCOMPARE(s.codeHost->requestCount(), 0);
    QVERIFY(!m_tc->isDownloading());
}

void TerracottaDownloadTest::installsAndStarts()
{
    Sources s;
    pointAt(s);
    for (auto& p : s.proxies)
        p->routePrefix("/", FixtureRoute::bytes(m_archive));
    s.codeHost->route(path(), FixtureRoute::bytes(m_archive));
    // The direct address comes last in the list and the proxies come first, each in front of the
    // full code host address.
    QCOMPARE(Terracotta::downloadSources().last(), s.codeHost->url(path()));
    QCOMPARE(Terracotta::downloadSources().first(), s.proxies[0]->origin() + "/" + s.codeHost->url(path()));
    m_tc->setExpectedSha256(m_digest);
    QSignalSpy done(m_tc.get(), &Terracotta::downloadDone);
    QSignalSpy changed(m_tc.get(), &Terracotta::changed);
    m_tc->downloadBinary();
    // Noted while the download runs, to check later that exactly this folder was removed.
    const QString folder = m_tc->downloadFolder();
    QVERIFY(QFileInfo(folder).isDir());
    m_tc->downloadBinary();   // a second call while one runs: ignored
    QVERIFY(waitDone(done));
    QCOMPARE(done.size(), 1);
    QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
    QCOMPARE(done.first().at(1).toString(), QStringLiteral("陶瓦 0.4.2 已就绪"));
    // The whole install gives a single changed signal, not one for each stage.
    QCOMPARE(changed.size(), 1);
    QCOMPARE(Terracotta::exePath(), QDir(Terracotta::toolsDir()).filePath("pkg/terracotta"));
    QVERIFY(m_log.contains(QStringLiteral("陶瓦已安装：") + Terracotta::exePath()));
    QVERIFY(!QFileInfo::exists(folder));   // nothing of the download is left
    m_tc->start();
    // Starting the installed program shows that it was unpacked with the right content and is
    // executable.
    QVERIFY(QTest::qWaitFor([&] { return m_tc->controlPort() > 0; }, 10000));
    QVERIFY(m_log.contains(QStringLiteral("陶瓦控制端口 %1 已就绪").arg(m_tc->controlPort())));
}

void TerracottaDownloadTest::allSourcesFailing()
{
    Sources s;
    pointAt(s);
    // Four kinds of failure, one for each source. The second answers with success but sends a
    // short page, which must count as a failed source and not as the archive.
    s.proxies[0]->routePrefix("/", FixtureRoute::status(502));
    s.proxies[1]->routePrefix("/", FixtureRoute::bytes(QByteArray(40, 'x'), "text/html"));   // a 40-byte page
    s.proxies[2]->routePrefix("/", FixtureRoute::status(404));
    s.codeHost->route(path(), FixtureRoute::status(403));
    m_tc->setExpectedSha256(m_digest);
    QSignalSpy done(m_tc.get(), &Terracotta::downloadDone);
    m_tc->downloadBinary();
    const QString folder = m_tc->downloadFolder();
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(waitDone(done));
    QVERIFY(!QFileInfo::exists(folder));   // no file of the download stays
    QCOMPARE(done.first().at(0).toBool(), false);
    const QString message = done.first().at(1).toString();
    QVERIFY(message.startsWith(QStringLiteral("下载失败：所有加速源都没通。")));
    // The message ends with the tools folder, so the user knows where to unpack an archive by
    // hand.
    QVERIFY(message.endsWith(QDir(Terracotta::toolsDir()).absolutePath()));
    // Four attempts and four failures mean that each source was tried once and none was repeated.
    QCOMPARE(m_log.filter(QStringLiteral("这个源没通：")).size(), 4);
    QCOMPARE(m_log.filter(QStringLiteral("下载陶瓦（源 ")).size(), 4);
    QVERIFY(!Terracotta::isInstalled());
}

void TerracottaDownloadTest::stalledSourceIsResumedElsewhere()
{
    Sources s;
    pointAt(s);
    const qint64 sent = 3 * 1024 * 1024;
    // Only the code host ranks (it stalls after 3 MB); the first proxy fails
    // its speed test, then ignores Range; the other two are missing.
    s.codeHost->route(path(), FixtureRoute::bytes(m_archive).stall(sent, -1));
    // failFirst uses up the speed test, which leaves this proxy unranked. Its later answers send
    // the whole archive even when a range was asked for.
    s.proxies[0]->routePrefix("/", FixtureRoute::bytes(m_archive).ignoreRange().failFirst(1, 503));
    s.proxies[1]->routePrefix("/", FixtureRoute::status(404));
    s.proxies[2]->routePrefix("/", FixtureRoute::status(404));
    m_tc->setExpectedSha256(m_digest);
    QSignalSpy done(m_tc.get(), &Terracotta::downloadDone);
    QSignalSpy progress(m_tc.get(), &Terracotta::progress);
    m_tc->downloadBinary();
    const QString folder = m_tc->downloadFolder();
    QVERIFY(QFileInfo(folder).isDir());
    // The stalled source has to run into its time limit before the next one is tried, so this wait
    // is longer than usual.
    QVERIFY(waitDone(done, 120000));
    QVERIFY(!QFileInfo::exists(folder));   // no file of the download stays
    QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString() + " / " + m_log.join(" / ")));
    // Ranked first, then the unranked in their own order; the ignored Range
    // sends the same source again.
    const QStringList tries = m_log.filter(QStringLiteral("下载陶瓦（源 "));
    const QString proxyHost = QStringLiteral("127.0.%1.2").arg(m_hostRound);
    // The code host is tried first although it is last in the source list, because it alone passed
    // the speed test. The counter stays at 2/4 for the repeat, as the source has not changed.
    QCOMPARE(tries, (QStringList{QStringLiteral("下载陶瓦（源 1/4 · 127.0.%1.5）").arg(m_hostRound),
                                 QStringLiteral("下载陶瓦（源 2/4 · %1）").arg(proxyHost),
                                 QStringLiteral("下载陶瓦（源 2/4 · %1）").arg(proxyHost)}));
    const QList<FixtureRequest> proxied = s.proxies[0]->requests();
    QCOMPARE(proxied.size(), 3);   // the speed test, the ranged request, the full one
    const QByteArray range = proxied.at(1).header("Range");
    QVERIFY2(range.startsWith("bytes=") && range.endsWith("-"), range.constData());
    // Cuts off the 6 characters of "bytes=" and the closing dash: "bytes=3145728-" gives 3145728.
    const qint64 from = range.mid(6).chopped(1).toLongLong();
    // The resume point may lie a little below the 3 MiB sent, since the last bytes need not have
    // been stored, but never above it. Less than 1 MiB may be lost.
    QVERIFY2(from > sent - 1024 * 1024 && from <= sent, range.constData());
    // After the full answer to a ranged request the download starts over without a range.
    // Appending that answer to the stored part would give a file with a doubled beginning.
    QVERIFY(!proxied.at(2).hasHeader("Range"));
    // The total must remain the size of the whole archive and not shrink to the rest that was
    // still to fetch after the break.
    QCOMPARE(progress.last().at(1).toLongLong(), qint64(m_archive.size()));   // the first total stays
    QVERIFY(Terracotta::isInstalled());
}

void TerracottaDownloadTest::wrongDigestIsNeverInstalled()
{
    Sources s;
    pointAt(s);
    for (auto& p : s.proxies)
        p->routePrefix("/", FixtureRoute::bytes(m_archive));
    s.codeHost->route(path(), FixtureRoute::bytes(m_archive));
    // Sixty-four characters, the length of a SHA-256 in hex, so the value has the right form and
    // the comparison itself is what fails.
    m_tc->setExpectedSha256(QString(64, QLatin1Char('0')));
    QSignalSpy done(m_tc.get(), &Terracotta::downloadDone);
    m_tc->downloadBinary();
    const QString folder = m_tc->downloadFolder();
    QVERIFY(QFileInfo(folder).isDir());
    QVERIFY(waitDone(done));
    QVERIFY(!QFileInfo::exists(folder));   // no file of the download stays
    QCOMPARE(done.first().at(0).toBool(), false);
    // An empty tools folder shows that the digest is compared before anything is unpacked there.
    QCOMPARE(QDir(Terracotta::toolsDir()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    // A mismatch is held against the source and the next one is tried, so all four appear in the
    // log.
    QCOMPARE(m_log.filter(QStringLiteral("校验不符")).size(), 4);
}

// A source that keeps sending (a sparse 1 GiB file, far past any release) is
// stopped once it passes the cap, its partial file removed, and the next
// source brings the release. The test process may write no file past 100 MiB
// while it runs, so a download without the stop neither fills the disk nor
// grows its temporary file without end.
void TerracottaDownloadTest::endlessSourceIsCutOff()
{
    QTemporaryDir box;
    const QString endless = box.filePath("endless.bin");
    {
        // Made before the file size limit is set, because growing a file to 1 GiB would fail under
        // it. The inner block closes the file before the server uses it.
        QFile f(endless);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(1024LL * 1024 * 1024));
    }
    Sources s;
    pointAt(s);
    // Only the code host ranks; the first proxy fails its speed test and then
    // serves the release; the other two are missing.
    s.codeHost->route(path(), FixtureRoute::file(endless));
    s.proxies[0]->routePrefix("/", FixtureRoute::bytes(m_archive).failFirst(1, 503));
    s.proxies[1]->routePrefix("/", FixtureRoute::status(404));
    s.proxies[2]->routePrefix("/", FixtureRoute::status(404));
    m_tc->setExpectedSha256(m_digest);

    // Held by pointer so that it can be lifted as soon as the download ends; an early return would
    // release it as well.
    auto limit = std::make_unique<testsupport::FileSizeLimit>(100u * 1024 * 1024);
    QSignalSpy done(m_tc.get(), &Terracotta::downloadDone);
    QSignalSpy progress(m_tc.get(), &Terracotta::progress);
    m_tc->downloadBinary();
    const QString folder = m_tc->downloadFolder();
    qint64 largestPart = 0;
    // The folder is looked at on each pass of the wait, and the largest file seen is kept. The
    // result is stored and checked only after the limit is lifted, so a failure is not reported
    // under it.
    const bool finished = QTest::qWaitFor([&] {
        for (const QFileInfo& part : QDir(folder).entryInfoList(QDir::Files))
            largestPart = qMax(largestPart, part.size());
        return done.size() > 0;
    }, 120000);
    limit.reset();

    QVERIFY(finished);
    QVERIFY2(m_log.contains(QStringLiteral("这个源发来的数据超过 64 MiB，不是陶瓦发行包，换下一个")),
             qPrintable(m_log.join(" / ")));
    // One MiB above the 64 MiB cap, as data that arrives together with the crossing may still be
    // written.
    QVERIFY2(largestPart <= 65LL * 1024 * 1024, qPrintable(QString::number(largestPart)));
    QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString() + " / " + m_log.join(" / ")));
    QVERIFY(!QFileInfo::exists(folder));
    QVERIFY(Terracotta::isInstalled());
}

void TerracottaDownloadTest::archiveWithoutExecutable()
{
    const QByteArray bare = pack(false);
    Sources s;
    pointAt(s);
    for (auto& p : s.proxies)
        p->routePrefix("/", FixtureRoute::bytes(bare));
    s.codeHost->route(path(), FixtureRoute::bytes(bare));
    // The digest belongs to this archive, so the check passes and the failure comes from the later
    // search for the program.
    m_tc->setExpectedSha256(QString::fromLatin1(QCryptographicHash::hash(bare, QCryptographicHash::Sha256).toHex()));
    QSignalSpy done(m_tc.get(), &Terracotta::downloadDone);
    m_tc->downloadBinary();
    QVERIFY(waitDone(done));
    QCOMPARE(done.first().at(1).toString(), QStringLiteral("发行包里没有找到 terracotta 可执行文件"));
    QVERIFY(!Terracotta::isInstalled());
}

void TerracottaDownloadTest::hostileEntriesStayInside()
{
    const QString python = QStandardPaths::findExecutable("python3");
    if (python.isEmpty())
        QSKIP("python3 is not installed");
    // Entries that climb out with "..", an absolute path, and a link that
    // points outside followed by a file through it; then the tool itself.
    QTemporaryDir dir;
    const QString outside = QDir(m_env->root()).filePath("outside");
    // The folder must exist, so that the link leads somewhere and a file that escaped would really
    // appear in it.
    QDir().mkpath(outside);
    // Python writes the archive because tarfile stores these names as they are given. The
    // arguments are the output file, the outside folder and the program. The program is added
    // last, so the installer has to get past the other entries to reach it.
    const char* script =
        "import io, os, sys, tarfile\n"
        "out, outside, exe = sys.argv[1], sys.argv[2], sys.argv[3]\n"
        "with tarfile.open(out, 'w:gz') as t:\n"
        "    def add(name, data):\n"
        "        i = tarfile.TarInfo(name); i.size = len(data); t.addfile(i, io.BytesIO(data))\n"
        "    add('../climbed.txt', b'x')\n"
        "    add(outside + '/absolute.txt', b'x')\n"
        "    l = tarfile.TarInfo('pkg/out'); l.type = tarfile.SYMTYPE; l.linkname = outside; t.addfile(l)\n"
        "    add('pkg/out/through-link.txt', b'x')\n"
        "    add('pkg/data.bin', os.urandom(70000))\n"
        "    t.add(exe, 'pkg/terracotta')\n";
    QProcess p;
    p.start(python, {"-c", QString::fromLatin1(script), dir.filePath("evil.tar.gz"), outside,
                     QStringLiteral(VR_TERRACOTTA_STANDIN)});
    QVERIFY(p.waitForFinished(30000));
    // A script that failed halfway would leave a partial archive, and the checks below could then
    // pass without having tested anything.
    QCOMPARE(p.exitCode(), 0);
    QFile f(dir.filePath("evil.tar.gz"));
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray evil = f.readAll();
    Sources s;
    pointAt(s);
    for (auto& proxy : s.proxies)
        proxy->routePrefix("/", FixtureRoute::bytes(evil));
    s.codeHost->route(path(), FixtureRoute::bytes(evil));
    // The digest matches, so the archive reaches the unpacking step, where the entries have to be
    // contained.
    m_tc->setExpectedSha256(QString::fromLatin1(QCryptographicHash::hash(evil, QCryptographicHash::Sha256).toHex()));
    QSignalSpy done(m_tc.get(), &Terracotta::downloadDone);
    m_tc->downloadBinary();
    QVERIFY(waitDone(done));
    // Covers both the absolute path and the file written through the link; the next check covers
    // the climb with "..".
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList());
    QVERIFY(!QFileInfo::exists(QDir(Terracotta::toolsDir()).filePath("../climbed.txt")));
    // Such entries do not make the install fail: the program from the same archive is still put in
    // place.
    QVERIFY2(done.first().at(0).toBool(), qPrintable(done.first().at(1).toString()));
    QCOMPARE(Terracotta::exePath(), QDir(Terracotta::toolsDir()).filePath("pkg/terracotta"));
}

VR_TEST_MAIN(TerracottaDownloadTest)
#include "tst_terracottadownload.moc"
