/*
 * Drives the tesselhttp transfer layer, feeding it header lines directly and running real requests
 * against a local HTTP server. A Transfer carries both the inputs of a request (output file, write
 * offset, cancel flag, byte counter) and its results, so resetForTransfer() comes before each
 * perform() or run of parsed lines. After the call the tests read the curl code, the HTTP status
 * and the received byte count separately, because a transfer can succeed while the server reports
 * an error. The handle pool and its counters belong to the process, which decides how the last two
 * tests measure them.
 */
#include "net/TesselTransport.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <atomic>
#include <thread>

class TestTesselTransport : public QObject {
    Q_OBJECT

private slots:
    void headerLines_data();
    void headerLines();
    void redirectHeadersDescribeTheLastResponse();
    void errorStatusAndErrorBody();
    void bodyLandsAtItsOffset();
    void cancelEndsStalledTransfer();
    void fullDiskFailsTheTransfer();
    void handlesAreReused();
    void withoutPoolEveryTransferHasItsOwnHandle();
};

// Numbers that are missing, unreadable or given as an asterisk come out as -1, and field names
// match in any letter case. The server value stays raw, with its leading space and line end, while
// Content-Length skips the spaces before its number.
void TestTesselTransport::headerLines_data()
{
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("acceptRanges");
    QTest::addColumn<qint64>("contentLength");
    QTest::addColumn<qint64>("rangeTotal");
    QTest::addColumn<QString>("server");
    QTest::newRow("plain") << QStringList{"HTTP/1.1 206 Partial\r\n", "Content-Length:   1\r\n",
                                          "Content-Range: bytes 0-0/12345\r\n", "Accept-Ranges: bytes\r\n",
                                          "Server: nginx/1.22\r\n"}
                           << "bytes" << qint64(1) << qint64(12345) << " nginx/1.22\r\n";
    QTest::newRow("unknown extent") << QStringList{"HTTP/1.1 206 x\r\n", "content-range: bytes */777\r\n"} << ""
                                    << qint64(-1) << qint64(777) << "";
    QTest::newRow("asterisk total") << QStringList{"HTTP/1.1 416 x\r\n", "Content-Range: bytes 0-9/*\r\n"} << ""
                                    << qint64(-1) << qint64(-1) << "";
    QTest::newRow("not a number") << QStringList{"HTTP/1.1 200 x\r\n", "Content-Length: lots\r\n"} << ""
                                  << qint64(-1) << qint64(-1) << "";
    // A new status line starts a new response: the 99 and the Accept-Ranges of the 302 must
    // vanish, leaving only the length 5 of the 200.
    QTest::newRow("redirect fields dropped")
        << QStringList{"HTTP/1.1 302 Found\r\n", "Content-Length: 99\r\n", "Accept-Ranges: bytes\r\n",
                       "HTTP/1.1 200 OK\r\n", "Content-Length: 5\r\n"}
        << "" << qint64(5) << qint64(-1) << "";
}

void TestTesselTransport::headerLines()
{
    QFETCH(QStringList, lines);
    tesselhttp::Transfer t;
    // Brings the fields to their "not told" values, which rows without a given header expect to
    // read back.
    t.resetForTransfer();
    for (const QString& line : lines)
        tesselhttp::parseHeaderLine(line.toStdString(), t);
    QTEST(QString::fromStdString(t.acceptRanges), "acceptRanges");
    QTEST(static_cast<qint64>(t.contentLength), "contentLength");
    QTEST(static_cast<qint64>(t.contentRangeTotal), "rangeTotal");
    QTEST(QString::fromStdString(t.server), "server");
}

void TestTesselTransport::redirectHeadersDescribeTheLastResponse()
{
    FixtureServer server;
    server.route("/file", FixtureRoute::bytes(QByteArray(1000, 'x')).ignoreRange());
    // Only the hop announces Accept-Ranges. If its headers leaked into the final result, a server
    // that ignores ranges would look as if it supported them.
    server.route("/hop", FixtureRoute::redirect(302, QStringLiteral("/file")).header("Accept-Ranges", "bytes"));
    tesselhttp::Transfer t;
    t.resetForTransfer();
    // The range asks for a single byte, but the target ignores it and answers 200 with the whole
    // body, so 1000 bytes are received. No output file is set; the body is only counted.
    tesselhttp::perform(server.url(QStringLiteral("/hop")).toStdString(), "0-0", t, tesselhttp::Options(), false, false);
    QCOMPARE(t.curlCode, 0);
    QCOMPARE(t.status, 200);
    QCOMPARE(static_cast<qint64>(t.contentLength), qint64(1000));
    QVERIFY(t.acceptRanges.empty());
    QCOMPARE(static_cast<qint64>(t.received), qint64(1000));
}

// An HTTP error is not a transport error: curlCode stays 0, and the failure shows in status and
// errorText. The error page's text must not reach the output file or the received count.
void TestTesselTransport::errorStatusAndErrorBody()
{
    QTemporaryDir dir;
    FixtureServer server;
    server.route("/missing-page", FixtureRoute::status(404, "not here\n"));
    tesselhttp::OutputFile file;
    QVERIFY(file.open(dir.filePath(QStringLiteral("out")).toStdString()));
    // Four zero bytes give the final comparison something to detect: any part of the error body
    // written here would change the content or the length.
    QVERIFY(file.resize(4));
    tesselhttp::Transfer t;
    t.file = &file;
    t.resetForTransfer();
    tesselhttp::perform(server.url(QStringLiteral("/missing-page")).toStdString(), "", t, tesselhttp::Options(), false,
                        false);
    file.close();
    QCOMPARE(t.curlCode, 0);
    QCOMPARE(t.status, 404);
    QCOMPARE(QString::fromStdString(t.errorText), QStringLiteral("HTTP 404"));
    QCOMPARE(static_cast<qint64>(t.received), qint64(0));
    QFile out(dir.filePath(QStringLiteral("out")));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), QByteArray(4, '\0'));
}

// The byte pattern repeats every 256 positions, but 300000 is not a multiple of 256: position 0
// holds 0 and position 300000 holds 32. Swapped halves would therefore fail the comparison.
void TestTesselTransport::bodyLandsAtItsOffset()
{
    QTemporaryDir dir;
    QByteArray data(600000, Qt::Uninitialized);
    for (int i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 7);
    FixtureServer server;
    server.route("/f", FixtureRoute::bytes(data));
    tesselhttp::OutputFile file;
    const std::string path = dir.filePath(QStringLiteral("out")).toStdString();
    QVERIFY(file.open(path));
    QVERIFY(file.resize(data.size()));
    std::atomic<int64_t> counter{0};
    tesselhttp::Transfer t;
    t.file = &file;
    t.counter = &counter;
    // File, counter and this flag are set once and must survive resetForTransfer(), which runs
    // again for each range.
    t.rangedRequest = true;
    // Two ranges, the later one first, each written where it belongs.
    for (const auto& r : {std::make_pair(300000, 599999), std::make_pair(0, 299999)}) {
        t.resetForTransfer();
        // Ties the body to its place in the file: the first byte received for the range
        // 300000-599999 goes to position 300000.
        t.writeOffset = r.first;
        tesselhttp::perform(server.url(QStringLiteral("/f")).toStdString(),
                            std::to_string(r.first) + "-" + std::to_string(r.second), t, tesselhttp::Options(), false,
                            false);
        QCOMPARE(t.curlCode, 0);
        QCOMPARE(t.status, 206);
        QCOMPARE(static_cast<qint64>(t.received), qint64(300000));
    }
    file.close();
    // The shared counter adds up over both transfers, 300000 + 300000, while received starts again
    // with each one.
    QCOMPARE(static_cast<qint64>(counter.load()), qint64(data.size()));
    QFile out(QString::fromStdString(path));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QVERIFY(out.readAll() == data);
}

void TestTesselTransport::cancelEndsStalledTransfer()
{
    FixtureServer server;
    server.route("/stall", FixtureRoute::bytes(QByteArray(100000, 'y')).stall(10, -1));
    std::atomic<bool> cancel{false};
    tesselhttp::Transfer t;
    t.resetForTransfer();
    // The flag is polled from inside the running transfer and set by another thread, hence the
    // atomic.
    t.cancelFlag = &cancel;
    std::thread canceller([&] {
        QVERIFY(server.waitForRequests(1));
        // The pause after the request has arrived lets the ten bytes through, so the cancel hits a
        // transfer that is waiting for data.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        cancel.store(true);
    });
    tesselhttp::perform(server.url(QStringLiteral("/stall")).toStdString(), "", t, tesselhttp::Options(), false, false);
    // The thread uses the server and the flag by reference, so it must end before they go out of
    // scope.
    canceller.join();
    QVERIFY(t.curlCode != 0);
    QVERIFY(t.received <= 10);
}

void TestTesselTransport::fullDiskFailsTheTransfer()
{
    // This Linux device accepts being opened but fails each write for lack of space, which
    // imitates a full disk without filling one.
    if (!QFile::exists(QStringLiteral("/dev/full")))
        QSKIP("no /dev/full here");
    FixtureServer server;
    server.route("/f", FixtureRoute::bytes(QByteArray(70000, 'z')));
    tesselhttp::OutputFile file;
    QVERIFY(file.open("/dev/full"));
    tesselhttp::Transfer t;
    t.file = &file;
    t.resetForTransfer();
    tesselhttp::perform(server.url(QStringLiteral("/f")).toStdString(), "", t, tesselhttp::Options(), false, false);
    file.close();
    // 23 is libcurl's code for a failed write: the error comes from the receiving side, not from
    // the network.
    QCOMPARE(t.curlCode, 23);
    QVERIFY(!t.writeOk);
    QCOMPARE(QString::fromStdString(t.errorText), QStringLiteral("磁盘空间不足"));
}

void TestTesselTransport::handlesAreReused()
{
    FixtureServer server;
    server.route("/f", FixtureRoute::bytes("abc"));
    tesselhttp::Transfer t;
    t.resetForTransfer();
    // A first transfer fills the pool, so that the three counted below can all take an idle
    // handle.
    tesselhttp::perform(server.url(QStringLiteral("/f")).toStdString(), "", t, tesselhttp::Options(), false, false);
    // Earlier tests in this process have already moved the counters, so only the differences from
    // this snapshot mean anything.
    const tesselhttp::HandleCounters before = tesselhttp::handleCounters();
    QVERIFY(before.idle >= 1);
    for (int i = 0; i < 3; ++i) {
        t.resetForTransfer();
        tesselhttp::perform(server.url(QStringLiteral("/f")).toStdString(), "", t, tesselhttp::Options(), false, false);
        QCOMPARE(t.status, 200);
    }
    const tesselhttp::HandleCounters after = tesselhttp::handleCounters();
    QCOMPARE(after.created, before.created);
    QCOMPARE(after.reused, before.reused + 3);
    // The connection itself was kept as well.
    QCOMPARE(server.connectionCount(), 1);
}

// The pool switch is read once per process, so the check runs in a child.
void TestTesselTransport::withoutPoolEveryTransferHasItsOwnHandle()
{
    // Without the variable this is the parent: it starts the same program again with the variable
    // set and with only this test named. The child then skips this block and does the real check.
    if (!qEnvironmentVariableIsSet("TESSEL_DL_NO_POOL")) {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("TESSEL_DL_NO_POOL"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::ForwardedChannels);
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("withoutPoolEveryTransferHasItsOwnHandle")});
        QVERIFY(child.waitForFinished(60000));
        QCOMPARE(child.exitStatus(), QProcess::NormalExit);
        // A failed check in the child gives a non-zero exit code, which is how its result reaches
        // the parent.
        QCOMPARE(child.exitCode(), 0);
        return;
    }
    FixtureServer server;
    server.route("/f", FixtureRoute::bytes("abc"));
    tesselhttp::Transfer t;
    for (int i = 0; i < 3; ++i) {
        t.resetForTransfer();
        tesselhttp::perform(server.url(QStringLiteral("/f")).toStdString(), "", t, tesselhttp::Options(), false, false);
        QCOMPARE(t.status, 200);
    }
    const tesselhttp::HandleCounters c = tesselhttp::handleCounters();
    // Exact totals work here because the child runs no other test: three transfers, three handles,
    // and none kept idle afterwards.
    QCOMPARE(c.created, int64_t(3));
    QCOMPARE(c.reused, int64_t(0));
    QCOMPARE(c.idle, int64_t(0));
}

VR_TEST_MAIN(TestTesselTransport)
#include "tst_tesseltransport.moc"
