// The main window's close with the outside LAN tool running: a tool that
// ignores SIGTERM is killed before the window goes, and the process still
// ends through the close watchdog. The close runs in a child process (this
// test program again, in its child role), since the watchdog ends the
// process it runs in.
#include "app/MainWindow.h"
#include "tests/support/TestEnv.h"
#include "foundation/RiviviziConfig.h"
#include "lan/Terracotta.h"
#include "tests/ui/UiTestMain.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <csignal>
#include <unistd.h>

namespace {

const char kChildEnv[] = "VR_LANCLOSE_CHILD";

qint64 nowMs()
{
    return QDateTime::currentMSecsSinceEpoch();
}

void note(const QString& file, const QString& line)
{
    QFile f(file);
    if (f.open(QIODevice::Append))
        f.write(line.toUtf8() + '\n');
}

// The pid of this process's child program of that name; 0 when none.
qint64 childNamed(const QString& name)
{
    const QStringList entries = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs);
    for (const QString& entry : entries) {
        bool number = false;
        const qint64 pid = entry.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLocal8Bit(stat.readAll());
        const int open = text.indexOf(QLatin1Char('('));
        const int close = text.lastIndexOf(QLatin1Char(')'));
        const QStringList rest = text.mid(close + 2).split(QLatin1Char(' '));
        if (text.mid(open + 1, close - open - 1) == name && rest.value(1).toLongLong() == getpid())
            return pid;
    }
    return 0;
}

// Alive and not a zombie.
bool running(qint64 pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QString text = QString::fromLocal8Bit(stat.readAll());
    return text.mid(text.lastIndexOf(QLatin1Char(')')) + 2, 1) != QLatin1String("Z");
}

} // namespace

class LanCloseTest : public QObject {
    Q_OBJECT
private slots:
    void stubbornToolIsKilledAtClose();
    void childClosesWithAStubbornTool();
};

void LanCloseTest::stubbornToolIsKilledAtClose()
{
    if (qEnvironmentVariableIsSet(kChildEnv))
        QSKIP("the child role runs only the close");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString notes = dir.filePath(QStringLiteral("notes.txt"));
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(kChildEnv), notes);
    env.insert(QStringLiteral("FAKE_TC_IGNORE_TERM"), QStringLiteral("1"));
    env.insert(QStringLiteral("FAKE_TC_IGNORE_PANIC"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::ForwardedChannels);
    child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("childClosesWithAStubbornTool")});
    QVERIFY(child.waitForStarted(20000));
    QVERIFY(child.waitForFinished(120000));
    const qint64 ended = nowMs();
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);

    QFile f(notes);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
    QString closing, gone, tool;
    for (const QString& l : lines) {
        if (l.startsWith(QLatin1String("closing ")))
            closing = l.mid(8);
        else if (l.startsWith(QLatin1String("tool-gone ")))
            gone = l.mid(10);
        else if (l.startsWith(QLatin1String("tool ")))
            tool = l.mid(5);
    }
    QVERIFY2(!closing.isEmpty() && !tool.isEmpty(), qPrintable(lines.join(QLatin1Char('|'))));
    QVERIFY2(!gone.isEmpty(), "the tool outlived the window's close");
    // Terminate, wait, kill: inside the watchdog's 3.5 s.
    QVERIFY2(gone.toLongLong() - closing.toLongLong() < 3500, qPrintable(gone + " - " + closing));
    QVERIFY(!running(tool.toLongLong()));
    // The watchdog ended the process a few seconds after the close, not the
    // test's own 30 s wait.
    QVERIFY2(ended - closing.toLongLong() < 12000, qPrintable(QString::number(ended - closing.toLongLong())));
}

void LanCloseTest::childClosesWithAStubbornTool()
{
    const QString notes = qEnvironmentVariable(kChildEnv);
    if (notes.isEmpty())
        QSKIP("run by stubbornToolIsKilledAtClose");
    const QString target = QDir(Terracotta::toolsDir()).filePath(QStringLiteral("terracotta"));
    QVERIFY(QFile::copy(QStringLiteral(VR_TERRACOTTA_STANDIN), target));
    Terracotta& tool = Terracotta::instance();
    tool.start();
    QVERIFY(QTest::qWaitFor([&] { return tool.controlPort() > 0; }, 20000));
    const qint64 pid = childNamed(QStringLiteral("terracotta"));
    QVERIFY(pid > 0);
    note(notes, QStringLiteral("tool %1").arg(pid));

    RiviviziConfig::instance().animations = true;
    TestEnv::outermost()->fenceServices();   // the window's other pages may ask any service
    MainWindow window;
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    note(notes, QStringLiteral("closing %1").arg(nowMs()));
    window.close();
    if (!running(pid))
        note(notes, QStringLiteral("tool-gone %1").arg(nowMs()));
    // The close watchdog ends this process; the wait never completes.
    QTest::qWait(30000);
    QFAIL("the close watchdog did not end the process");
}

VR_UI_TEST_MAIN(LanCloseTest)
#include "tst_lanclose.moc"
