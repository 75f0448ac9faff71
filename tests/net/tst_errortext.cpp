/*
 * Checks that network, HTTP, socket and file failures turn into short Chinese sentences for the
 * player. One table feeds single failure causes to failureSentence() and compares the whole text,
 * while loops run through the numeric codes of libcurl, Qt and errno looking for English words.
 * Further tests provoke failures on real loopback sockets, and one reads the engine's source files
 * to examine the literals in them. Nothing is shared between the tests.
 */
#include "foundation/ErrorText.h"
#include "net/Http.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/TestMain.h"

#include <QFile>
#include <QRegularExpression>
#include <QTcpServer>
#include <QUdpSocket>
#include <cerrno>
#include <curl/curl.h>

// Lets QVariant hold a FailureCause, which Qt Test needs for a data column of that type.
Q_DECLARE_METATYPE(util::FailureCause)

// Every kind of transfer or file failure becomes one short Chinese sentence;
// the raw English of Qt or libcurl never reaches it.
class ErrorTextTest : public QObject {
    Q_OBJECT

    static util::FailureCause curl(int code, const QString& host = QStringLiteral("api.example"))
    {
        // Leaves the subject empty. A row that needs one, or an HTTP status, changes the returned
        // copy.
        util::FailureCause c;
        c.curlCode = code;
        c.host = host;
        return c;
    }
    static util::FailureCause qt(QNetworkReply::NetworkError error, int status = 0)
    {
        // Sets both host and subject, so the rows show which of the two a sentence picks: 404
        // names the subject, 500 and 503 name the host.
        util::FailureCause c;
        c.qtError = error;
        c.httpStatus = status;
        c.host = QStringLiteral("api.example");
        c.subject = QStringLiteral("sodium");
        return c;
    }
    static util::FailureCause file(int value)
    {
        // No host is set; a file failure has just the path to name.
        util::FailureCause c;
        c.errnoValue = value;
        c.subject = QStringLiteral("/tmp/x.jar");
        return c;
    }

private slots:
    void sentence_data()
    {
        QTest::addColumn<util::FailureCause>("cause");
        QTest::addColumn<QString>("text");
        QTest::newRow("curl refused") << curl(CURLE_COULDNT_CONNECT) << QStringLiteral("无法连接 api.example：连接被拒绝");
        QTest::newRow("curl unknown host") << curl(CURLE_COULDNT_RESOLVE_HOST) << QStringLiteral("找不到服务器 api.example");
        QTest::newRow("curl time-out") << curl(CURLE_OPERATION_TIMEDOUT) << QStringLiteral("连接 api.example 超时，请检查网络后重试");
        QTest::newRow("curl certificate") << curl(CURLE_PEER_FAILED_VERIFICATION) << QStringLiteral("证书校验失败：api.example");
        // A pinned key that does not match reads the same as a failed certificate, while the
        // general handshake error below gets a sentence of its own.
        QTest::newRow("curl pinned key") << curl(CURLE_SSL_PINNEDPUBKEYNOTMATCH) << QStringLiteral("证书校验失败：api.example");
        QTest::newRow("curl handshake") << curl(CURLE_SSL_CONNECT_ERROR) << QStringLiteral("与 api.example 的加密连接失败");
        QTest::newRow("curl cut off") << curl(CURLE_RECV_ERROR) << QStringLiteral("与 api.example 的连接中断，请重试");
        QTest::newRow("curl proxy") << curl(CURLE_PROXY) << QStringLiteral("代理服务器出错，请检查代理设置");
        // With no host the general word for server takes its place, so the sentence has no gap.
        QTest::newRow("curl no host known") << curl(CURLE_COULDNT_CONNECT, QString()) << QStringLiteral("无法连接 服务器：连接被拒绝");
        QTest::newRow("qt refused") << qt(QNetworkReply::ConnectionRefusedError) << QStringLiteral("无法连接 api.example：连接被拒绝");
        QTest::newRow("qt unknown host") << qt(QNetworkReply::HostNotFoundError) << QStringLiteral("找不到服务器 api.example");
        QTest::newRow("qt time-out") << qt(QNetworkReply::TimeoutError) << QStringLiteral("连接 api.example 超时，请检查网络后重试");
        // Qt reports an aborted reply as cancelled, and a deadline that aborts it looks the same.
        // The sentence therefore speaks of a time-out.
        QTest::newRow("qt own deadline") << qt(QNetworkReply::OperationCanceledError) << QStringLiteral("连接 api.example 超时，请检查网络后重试");
        QTest::newRow("qt tls") << qt(QNetworkReply::SslHandshakeFailedError) << QStringLiteral("证书校验失败：api.example");
        QTest::newRow("qt proxy refused") << qt(QNetworkReply::ProxyConnectionRefusedError) << QStringLiteral("无法连接代理服务器：连接被拒绝");
        QTest::newRow("http 404") << qt(QNetworkReply::ContentNotFoundError, 404) << QStringLiteral("服务器返回 404：找不到 sodium");
        QTest::newRow("http 500") << qt(QNetworkReply::InternalServerError, 500) << QStringLiteral("服务器返回 500：api.example 内部出错，请稍后重试");
        QTest::newRow("http 503") << qt(QNetworkReply::ServiceUnavailableError, 503) << QStringLiteral("服务器返回 503：api.example 暂时不可用，请稍后重试");
        QTest::newRow("http 429") << qt(QNetworkReply::UnknownContentError, 429) << QStringLiteral("服务器返回 429：请求过于频繁，请稍后重试");
        // libcurl's code says merely that the server answered with an error, so the sentence is
        // built from the status. The lambda is called on the spot because curl() takes no status.
        QTest::newRow("curl http error uses status") << [] { auto c = curl(CURLE_HTTP_RETURNED_ERROR); c.httpStatus = 404; c.subject = QStringLiteral("a.jar"); return c; }()
                                                     << QStringLiteral("服务器返回 404：找不到 a.jar");
        QTest::newRow("quota refused") << [] { util::FailureCause c; c.quotaRefused = true; c.host = QStringLiteral("MyMemory"); return c; }()
                                       << QStringLiteral("MyMemory 的免费额度已用完，暂时拒绝请求，请稍后再试或换用其它引擎");
        // The same cause without quotaRefused would give the general 429 sentence. Clearing the
        // host also shows the form without a service name in front.
        QTest::newRow("quota refusal wins over its 429") << [] { auto c = qt(QNetworkReply::UnknownContentError, 429); c.quotaRefused = true; c.host.clear(); return c; }()
                                                         << QStringLiteral("免费额度已用完，暂时拒绝请求，请稍后再试或换用其它引擎");
        QTest::newRow("disk full") << file(ENOSPC) << QStringLiteral("磁盘空间不足");
        QTest::newRow("quota") << file(EDQUOT) << QStringLiteral("磁盘空间不足");
        QTest::newRow("no permission") << file(EACCES) << QStringLiteral("没有权限访问 /tmp/x.jar");
        QTest::newRow("read-only") << file(EROFS) << QStringLiteral("/tmp/x.jar 所在的磁盘是只读的");
        // libcurl reports just that writing failed; errno holds the reason, a full disk, so it is
        // looked at first.
        QTest::newRow("errno wins over a curl write error") << [] { auto c = file(ENOSPC); c.curlCode = CURLE_WRITE_ERROR; return c; }()
                                                           << QStringLiteral("磁盘空间不足");
    }
    void sentence()
    {
        QFETCH(util::FailureCause, cause);
        QFETCH(QString, text);
        QCOMPARE(util::failureSentence(cause), text);
    }

    // No libcurl code and no Qt error, known or not, comes out in English.
    void everyCodeIsChinese()
    {
        // Three Latin letters in a row count as an English word; shorter runs pass. The host and
        // subject arguments below stay empty, since a name such as api.example would match as
        // well.
        const QRegularExpression englishWord(QStringLiteral("[A-Za-z]{3,}"));
        // Starts at 1 because 0 is success. CURL_LAST is one past the highest code, so a newer
        // libcurl widens the loop by itself.
        for (int code = 1; code < CURL_LAST; ++code) {
            const QString text = util::curlFailureText(code, 0, QString());
            QVERIFY2(!text.contains(englishWord), qPrintable(QString::number(code) + QLatin1Char(' ') + text));
        }
        // Qt's error numbers have gaps. Casting every number up to 499 also tests values without
        // an enumerator, which must fall back to Chinese too.
        for (int code = 1; code < 500; ++code) {
            const QString text = util::networkFailureText(QNetworkReply::NetworkError(code), 0, QString());
            QVERIFY2(!text.contains(englishWord), qPrintable(QString::number(code) + QLatin1Char(' ') + text));
        }
        for (int value = 1; value < 134; ++value) {
            const QString text = util::fileFailureText(value, QString());
            QVERIFY2(!text.contains(englishWord), qPrintable(QString::number(value) + QLatin1Char(' ') + text));
        }
    }

    // A local port already taken, on a real socket.
    void boundPortIsTold()
    {
        QUdpSocket first;
        // Port 0 lets the system choose a free port. DontShareAddress on both sockets makes the
        // second bind fail, and the first socket stays in scope to hold the port.
        QVERIFY(first.bind(QHostAddress::LocalHost, 0, QAbstractSocket::DontShareAddress));
        QUdpSocket second;
        QVERIFY(!second.bind(QHostAddress::LocalHost, first.localPort(), QAbstractSocket::DontShareAddress));
        QCOMPARE(util::socketFailureText(second.error()), QStringLiteral("端口已被占用"));
    }

    // The download engine's one-argument failure calls and the transport's error texts serve the same text
    // as the raw error and as the player's sentence, so a literal there must
    // be Chinese; English belongs only in the two-argument form's raw part.
    void engineLiteralsForThePlayerAreChinese_data()
    {
        QTest::addColumn<QString>("source");
        QTest::newRow("task") << QStringLiteral("net/DownloadTask.cpp");
        QTest::newRow("transport") << QStringLiteral("net/TesselTransport.cpp");
    }

    void engineLiteralsForThePlayerAreChinese()
    {
        QFETCH(QString, source);
        // Goes up two levels from the fixtures directory, so the source tree must be present where
        // the test runs.
        QFile file(QStringLiteral(VR_FIXTURES_DIR "/../../") + source);
        QVERIFY2(file.open(QIODevice::ReadOnly), qPrintable(file.fileName()));
        const QString code = QString::fromUtf8(file.readAll());
        // The closing bracket or semicolon must follow the literal directly. fail("x") is
        // therefore caught, while fail("x", y) is not, because a comma comes next.
        const QRegularExpression oneLiteral(QStringLiteral("(?:\\b(?:setError|fail)\\(\\s*|errorText\\s*=\\s*)\"([^\"]*)\"\\s*[);]"));
        // The block of common CJK ideographs. One such character is enough, so a literal may still
        // contain a Latin name or a number.
        const QRegularExpression chinese(QStringLiteral("[\\x{4e00}-\\x{9fff}]"));
        int seen = 0;
        for (auto it = oneLiteral.globalMatch(code); it.hasNext();) {
            const QString literal = it.next().captured(1);
            QVERIFY2(literal.contains(chinese), qPrintable(source + QStringLiteral(": ") + literal));
            ++seen;
        }
        QVERIFY(seen > 0);   // the pattern still finds the calls it guards
    }

    // The blocking helper carries the sentence beside the raw text, for a
    // refused port and a missing file on a real loopback server.
    void replyCarriesSentence()
    {
        QTcpServer closed;
        // Listening and closing again yields a port that was free a moment ago and now has no
        // listener, so the connection is refused.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        const quint16 port = closed.serverPort();
        closed.close();
        const net::Reply refused = net::get(QUrl(QStringLiteral("http://127.0.0.1:%1/x").arg(port)), 5000, 0);
        QVERIFY(!refused.ok);
        QCOMPARE(refused.message, QStringLiteral("无法连接 127.0.0.1：连接被拒绝"));
        // The raw text varies with the library, so it is only required to be present.
        QVERIFY(!refused.error.isEmpty());

        FixtureServer server;
        QVERIFY(server.isListening());
        server.route(QStringLiteral("/nothing"), FixtureRoute::status(404, "not found"));
        const net::Reply missing = net::get(QUrl(server.url(QStringLiteral("/nothing"))), 5000, 0);
        QCOMPARE(missing.status, 404);
        QCOMPARE(missing.error, QStringLiteral("HTTP 404"));
        // The call passes no subject, so the host fills the place of the thing not found.
        QCOMPARE(missing.message, QStringLiteral("服务器返回 404：找不到 127.0.0.1"));
    }
};

VR_TEST_MAIN(ErrorTextTest)
#include "tst_errortext.moc"
