/*
 * Tests the check for a usable display in two ways. displaycheck::problem() is called on inputs
 * whose environment and arguments come from a data row, and the launcher program is run once
 * without display variables. Listening sockets play the servers: one X socket is bound in
 * initTestCase(), before the rows are built from its number, and a Wayland socket is bound afresh
 * for each row. An empty result means a usable display, otherwise there is a Chinese line followed
 * by an English one.
 */
#include "app/DisplayCheck.h"
#include "tests/support/TestMain.h"

#include <QMap>
#include <array>
#include <memory>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

namespace {

// A listening local socket: at a path, or in the abstract namespace for a
// name starting with "@" (as the X server's "@/tmp/.X11-unix/X<n>").
class ListeningSocket {
public:
    explicit ListeningSocket(const QByteArray& name)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::memcpy(address.sun_path, name.constData(), size_t(name.size()));
        // An abstract name is exactly as long as the length says, so "@/tmp/.X11-unix/X6000"
        // counts 21 bytes, its "@" replaced by a null byte. A path counts its closing null as
        // well, hence the one added below.
        socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name.size()));
        if (name.startsWith('@'))
            address.sun_path[0] = '\0';
        else
            length += 1;
        m_fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        // Nothing ever calls accept(): a client's connect() already succeeds once the socket
        // listens and has room in its queue.
        m_ok = m_fd >= 0 && ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), length) == 0
               && ::listen(m_fd, 4) == 0;
    }
    // Closing frees an abstract name, but the file of a path socket stays on disk; displays()
    // removes it before binding again.
    ~ListeningSocket()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool ok() const { return m_ok; }

private:
    int m_fd = -1;
    bool m_ok = false;
};

} // namespace

class DisplayCheckTest : public QObject {
    Q_OBJECT

private:
    QTemporaryDir m_dir;
    // An X display number served by an abstract socket of this test, and
    // one that no test serves (live numbers stay below 9000).
    int m_xNumber = 0;
    // Process id 12345 gives 9345 here, while the search for a live number starts at 6745.
    int m_deadNumber = 9000 + int(::getpid() % 3000);
    std::unique_ptr<ListeningSocket> m_x;

private slots:
    void initTestCase()
    {
        // Starting from the process id keeps parallel runs apart; a number already taken fails to
        // bind and the next one is tried.
        for (int n = 6000 + int(::getpid() % 2900); !m_x && n < 9000; ++n) {
            auto socket = std::make_unique<ListeningSocket>(QByteArray("@/tmp/.X11-unix/X") + QByteArray::number(n));
            if (socket->ok()) {
                m_x = std::move(socket);
                m_xNumber = n;
            }
        }
        QVERIFY(m_x);
    }

    void displays_data()
    {
        QTest::addColumn<QString>("platform");
        QTest::addColumn<QString>("argument");   // "-platform" value, empty for none
        QTest::addColumn<QString>("display");
        QTest::addColumn<QString>("wayland");
        QTest::addColumn<QString>("problem");    // start of the first line, empty when usable
        const QString live = QStringLiteral(":%1").arg(m_xNumber);
        const QString dead = QStringLiteral(":%1").arg(m_deadNumber);
        const QString notSet = QStringLiteral("未找到可用的图形显示（DISPLAY 未设置）");
        QTest::newRow("nothing set") << "" << "" << "" << "" << notSet;
        QTest::newRow("display reachable") << "" << "" << live << "" << "";
        QTest::newRow("display with screen") << "xcb" << "" << live + ".0" << "" << "";
        QTest::newRow("unix display") << "" << "" << "unix" + live << "" << "";
        QTest::newRow("display gone") << "" << "" << dead << ""
                                      << QStringLiteral("未找到可用的图形显示（无法连接 %1）").arg(dead);
        QTest::newRow("malformed display") << "" << "" << "nonsense" << "" << "未找到可用的图形显示（无法连接 nonsense）";
        // No socket of this test serves this display, yet it must pass: a display on a named host
        // is not reported as unreachable.
        QTest::newRow("forwarded over ssh") << "" << "" << "localhost:10.0" << "" << "";
        QTest::newRow("offscreen needs none") << "offscreen" << "" << "" << "" << "";
        QTest::newRow("argument wins") << "xcb" << "offscreen" << "" << "" << "";
        QTest::newRow("argument asks for x") << "offscreen" << "xcb" << "" << "" << notSet;
        QTest::newRow("wayland socket") << "wayland" << "" << "" << "live-wayland" << "";
        // The X display is live here, but a platform that names Wayland must not fall back to it.
        QTest::newRow("wayland absent") << "wayland" << "" << live << "wayland-9"
                                        << "未找到可用的图形显示（无法连接 wayland-9）";
        QTest::newRow("wayland unset") << "wayland-egl" << "" << "" << ""
                                       << "未找到可用的图形显示（WAYLAND_DISPLAY 未设置）";
    }

    void displays()
    {
        QFETCH(QString, platform);
        QFETCH(QString, argument);
        QFETCH(QString, display);
        QFETCH(QString, wayland);
        QFETCH(QString, problem);
        QVERIFY(m_dir.isValid());
        // A socket file left by the previous row would make bind() fail.
        QFile::remove(m_dir.filePath(QStringLiteral("live-wayland")));
        ListeningSocket w(QFile::encodeName(m_dir.filePath(QStringLiteral("live-wayland"))));
        QVERIFY(w.ok());

        // The Wayland rows give bare socket names, which are looked up in XDG_RUNTIME_DIR.
        const QMap<QString, QString> env{{"QT_QPA_PLATFORM", platform},
                                         {"DISPLAY", display},
                                         {"WAYLAND_DISPLAY", wayland},
                                         {"XDG_RUNTIME_DIR", m_dir.path()}};
        char program[] = "VelmarRivivizi";
        displaycheck::Inputs in = displaycheck::thisProcess(1, std::array<char*, 1>{program}.data());
        // An unknown name yields an empty string, so the rows treat an empty variable as one that
        // is not set.
        in.env = [&env](const char* name) { return env.value(QString::fromLatin1(name)); };
        if (!argument.isEmpty())
            in.arguments << QStringLiteral("-platform") << argument;
        const QString found = displaycheck::problem(in);
        if (problem.isEmpty()) {
            QVERIFY2(found.isEmpty(), qPrintable(found));
            return;
        }
        const QStringList lines = found.split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.at(0).startsWith(problem), qPrintable(lines.at(0)));
        QVERIFY(lines.at(0).endsWith(QStringLiteral("xvfb-run -a bash scripts/run.sh")));
        QVERIFY(lines.at(1).startsWith(QStringLiteral("No usable display found (")));
        QVERIFY(lines.at(1).endsWith(QStringLiteral("xvfb-run -a bash scripts/run.sh")));
    }

    // The launcher itself, started with no display, says so and ends with 1
    // before Qt gets to abort.
    void launcherWithoutDisplayExitsWithTheMessage()
    {
        QProcess launcher;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        // An inherited "offscreen" would need no display, and the launcher would not stop with the
        // message.
        env.remove(QStringLiteral("QT_QPA_PLATFORM"));
        launcher.setProcessEnvironment(env);
        launcher.start(QStringLiteral(VR_LAUNCHER_EXE), QStringList());
        QVERIFY(launcher.waitForFinished(120000));
        // waitForFinished() also succeeds after a crash, so an abort is told apart from a regular
        // exit here.
        QCOMPARE(launcher.exitStatus(), QProcess::NormalExit);
        QCOMPARE(launcher.exitCode(), 1);
        const QString err = QString::fromUtf8(launcher.readAllStandardError());
        QVERIFY2(err.startsWith(QStringLiteral("未找到可用的图形显示（DISPLAY 未设置）")), qPrintable(err));
        QVERIFY2(err.contains(QStringLiteral("\nNo usable display found (DISPLAY is not set)")), qPrintable(err));
    }
};

VR_TEST_MAIN(DisplayCheckTest)
#include "tst_displaycheck.moc"
