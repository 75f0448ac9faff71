/*
 * Runs crash analyses through CrashDialog and compares its labels, text box, clipboard and opened
 * targets with the analysis it was given. The analysis comes from a fixture report, from a few
 * output lines, or is filled in by hand. Widgets are mostly found by their visible text, so a
 * changed caption shows up as a missing label or a null button. The tests share one report folder,
 * named in initTestCase(), and one recorder of desktop opens; init() empties both before each test
 * and each data row.
 */
#include "app/CrashDialog.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/GameStandIn.h"
#include "tests/support/DesktopOpenRecorder.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselButton.h"

#include <QClipboard>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPlainTextEdit>
#include <QTimer>
#include <QUrl>

namespace {

// findChildren() searches all levels and ignores visibility, so a label that is merely hidden
// still counts. The checks that a heading is absent rely on this.
QStringList labelTexts(const QWidget* w)
{
    QStringList out;
    for (const QLabel* l : w->findChildren<QLabel*>())
        out.append(l->text());
    return out;
}

// Matches the caption a button has at this moment and gives null when none fits. A button whose
// caption changes must be kept by pointer, as withReport() does with the copy button.
TesselButton* button(const QWidget* w, const QString& text)
{
    for (TesselButton* b : w->findChildren<TesselButton*>())
        if (b->text() == text)
            return b;
    return nullptr;
}

// The copied text without its time line, which names the moment of copying.
QString withoutTime(const QString& text)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    // For example, three lines "a", "时间：x", "b" come back as "a" and "b". Both sides of a
    // comparison must pass through here.
    lines.erase(std::remove_if(lines.begin(), lines.end(),
                               [](const QString& l) { return l.startsWith(QStringLiteral("时间：")); }),
                lines.end());
    return lines.join(QLatin1Char('\n'));
}

} // namespace

class CrashDialogTest : public QObject {
    Q_OBJECT

    DesktopOpenRecorder m_recorder;
    QString m_reports;

    CrashAnalysis analyzeFixture(const QString& file)
    {
        RiviviziConfig& config = RiviviziConfig::instance();
        const QDateTime launch = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() - 3600);
        QFile in(gamestub::fixturesDir() + QStringLiteral("/crash/") + file);
        if (!in.open(QIODevice::ReadOnly))
            return {};
        QDir().mkpath(m_reports);
        const QString path = m_reports + QStringLiteral("/crash-") + file;
        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            return {};
        out.write(in.readAll());
        // The data must reach the file before its time is set: a later write of buffered bytes
        // would move the modification time back to now.
        out.flush();
        out.setFileTime(launch.addSecs(5), QFileDevice::FileModificationTime);
        out.close();
        return CrashAnalysis::analyze(config, QStringLiteral("1.20.1"), launch, 1,
                                      QStringLiteral("/usr/lib/jvm/java-17/bin/java"), {QStringLiteral("some output")});
    }

private slots:
    void initTestCase()
    {
        // init() deletes the report folder below this directory with everything in it, so it must
        // be a place the tests may clear.
        RiviviziConfig::instance().gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        m_reports = RiviviziConfig::instance().gameDir + QStringLiteral("/crash-reports");
    }

    void init()
    {
        QDir(m_reports).removeRecursively();
        // Tests compare the whole list of opened targets, so an entry kept from an earlier row
        // would fail the next one.
        m_recorder.opened.clear();
    }

    void withReport()
    {
        const CrashAnalysis analysis = analyzeFixture(QStringLiteral("lwjgl-stack.txt"));
        QVERIFY(!analysis.reportPath.isEmpty());
        QVERIFY(!analysis.advice.isEmpty());
        QWidget parent;
        parent.resize(1000, 700);
        parent.move(100, 50);
        CrashDialog dialog(analysis, &parent);
        // The shadow margin lies on both sides: a margin of 20 would give 700 by 580.
        QCOMPARE(dialog.size(), QSize(660 + 2 * dialog.shadowMargin, 540 + 2 * dialog.shadowMargin));
        const QStringList texts = labelTexts(&dialog);
        QVERIFY(texts.contains(QStringLiteral("游戏异常退出")));
        QVERIFY(texts.contains(QStringLiteral("错误报告")));
        QVERIFY(!texts.contains(QStringLiteral("日志片段")));
        QVERIFY(texts.contains(QStringLiteral("处理建议")));
        QVERIFY(texts.contains(QFileInfo(analysis.reportPath).fileName()));
        for (const QString& entry : analysis.advice)
            QVERIFY(texts.contains(QStringLiteral("\u00B7  ") + entry));
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("crashVerdict"))->text(), analysis.title);
        QCOMPARE(dialog.findChild<QLabel*>(QStringLiteral("crashSummary"))->text(), analysis.summary);
        // QLabel guesses the format by default, so each label has to set plain text itself;
        // otherwise markup in a report would be rendered.
        for (const QLabel* l : dialog.findChildren<QLabel*>())
            QCOMPARE(l->textFormat(), Qt::PlainText);
        QCOMPARE(dialog.findChild<QPlainTextEdit*>()->toPlainText(), analysis.details.trimmed());
        QVERIFY(button(&dialog, QStringLiteral("打开错误报告")));

        // Centred on its parent.
        const QPoint centre = parent.mapToGlobal(QPoint(500, 350));
        // The parent at (100, 50) has its centre at (600, 400). The dialog has not been shown yet,
        // so its constructor must already have placed it.
        QCOMPARE(dialog.pos(), QPoint(centre.x() - dialog.width() / 2, centre.y() - dialog.height() / 2));

        // Text left on the clipboard by an earlier copy must not satisfy the checks below.
        QApplication::clipboard()->clear();
        TesselButton* copy = button(&dialog, QStringLiteral("复制分析"));
        QTest::mouseClick(copy, Qt::LeftButton);
        const QString copied = QApplication::clipboard()->text();
        QCOMPARE(withoutTime(copied), withoutTime(CrashAnalysis::toText(analysis)));
        for (const QString& entry : analysis.advice)
            QVERIFY(copied.contains(entry));
        // The copy is confirmed on the button, which then offers it again.
        QCOMPARE(copy->text(), QStringLiteral("已复制"));
        QTRY_COMPARE_WITH_TIMEOUT(copy->text(), QStringLiteral("复制分析"), 5000);

        QTest::mouseClick(button(&dialog, QStringLiteral("打开错误报告")), Qt::LeftButton);
        QCOMPARE(m_recorder.opened, QStringList{QFileInfo(analysis.reportPath).canonicalFilePath()});

        // exec() blocks until the dialog closes, so the click is queued first and runs inside the
        // dialog's own event loop.
        QTimer::singleShot(0, &dialog, [&dialog] { QTest::mouseClick(button(&dialog, QStringLiteral("关闭")), Qt::LeftButton); });
        QCOMPARE(dialog.exec(), int(QDialog::Accepted));
    }

    // The verdict line is cut short; the copy still carries the whole
    // reason, in the lines it was read from.
    void copyHoldsTheWholeReason()
    {
        // The sentence has 60 characters, so the reason has 120, long enough for the title to be
        // cut.
        const QString reason = QStringLiteral("Cannot invoke \"Object.getClass()\" because \"<local1>\" is null")
                                   .repeated(2);
        const CrashAnalysis analysis = CrashAnalysis::analyze(
            RiviviziConfig::instance(), QStringLiteral("1.20.1"), QDateTime::currentDateTime(), 1, QString(),
            {QStringLiteral("java.lang.NullPointerException: ") + reason, QStringLiteral("\tat a.b.C.d(C.java:1)")});
        QVERIFY(analysis.title.endsWith(QStringLiteral("…")));
        CrashDialog dialog(analysis);
        QApplication::clipboard()->clear();
        QTest::mouseClick(button(&dialog, QStringLiteral("复制分析")), Qt::LeftButton);
        QVERIFY(QApplication::clipboard()->text().contains(reason));
    }

    void withoutReport()
    {
        // The blank outer lines and the leading spaces test the trimming, the tags test that the
        // text box shows them literally.
        CrashAnalysis analysis = CrashAnalysis::analyze(RiviviziConfig::instance(), QStringLiteral("1.20.1"),
                                                        QDateTime::currentDateTime(), 1, QString(),
                                                        {QString(), QStringLiteral("  <b>line one</b>"),
                                                         QStringLiteral("line two"), QString()});
        QVERIFY(analysis.reportPath.isEmpty());
        // Without advice the dialog must leave out the advice heading too.
        analysis.advice.clear();
        CrashDialog dialog(analysis);
        const QStringList texts = labelTexts(&dialog);
        QVERIFY(texts.contains(QStringLiteral("日志片段")));
        QVERIFY(!texts.contains(QStringLiteral("错误报告")));
        QVERIFY(!texts.contains(QStringLiteral("处理建议")));
        QVERIFY(texts.contains(QStringLiteral("未生成崩溃报告，已保留日志片段")));
        QVERIFY(!button(&dialog, QStringLiteral("打开错误报告")));
        QCOMPARE(dialog.findChild<QPlainTextEdit*>()->toPlainText(), QStringLiteral("<b>line one</b>\nline two"));
        // Escape ends the dialog as Rejected, while the close button in withReport() ends it as
        // Accepted.
        QTimer::singleShot(0, &dialog, [&dialog] { QTest::keyClick(&dialog, Qt::Key_Escape); });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }

    // Only a regular .txt file directly inside crash-reports may be opened itself; for the other
    // rows the button falls back to the folder.
    void reportTargetStaysInCrashReports_data()
    {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<bool>("opensReport");
        QTest::newRow("report in crash-reports") << "good" << true;
        QTest::newRow("not .txt") << "log" << false;
        QTest::newRow("outside the folder") << "outside" << false;
        QTest::newRow("dot-dot path") << "dotdot" << false;
        QTest::newRow("link out of the folder") << "link" << false;
        QTest::newRow("missing") << "missing" << false;
        QTest::newRow("a folder named .txt") << "folder" << false;
        QTest::newRow("in a sub-folder") << "nested" << false;
    }

    void reportTargetStaysInCrashReports()
    {
        QFETCH(QString, kind);
        QFETCH(bool, opensReport);
        const QString gameDir = RiviviziConfig::instance().gameDir;
        // init() has removed the report folder, and opening a file for writing does not create its
        // parent folders.
        QDir().mkpath(m_reports + QStringLiteral("/sub"));
        auto write = [](const QString& path) {
            QFile f(path);
            return f.open(QIODevice::WriteOnly) && f.write("report") > 0;
        };
        QString path;
        if (kind == QLatin1String("good")) {
            path = m_reports + QStringLiteral("/crash-1.txt");
            QVERIFY(write(path));
        } else if (kind == QLatin1String("log")) {
            path = m_reports + QStringLiteral("/crash-1.log");
            QVERIFY(write(path));
        } else if (kind == QLatin1String("outside")) {
            path = gameDir + QStringLiteral("/options.txt");
            QVERIFY(write(path));
        } else if (kind == QLatin1String("dotdot")) {
            QVERIFY(write(gameDir + QStringLiteral("/secret.txt")));
            // As plain text this path begins with the report folder and ends in .txt, and the file
            // exists; only resolving the ".." shows that it lies outside.
            path = m_reports + QStringLiteral("/../secret.txt");
        } else if (kind == QLatin1String("link")) {
            QVERIFY(write(gameDir + QStringLiteral("/target.txt")));
            // The link's own name and place would pass; its target is what lies outside the
            // folder.
            path = m_reports + QStringLiteral("/link.txt");
            QVERIFY(QFile::link(gameDir + QStringLiteral("/target.txt"), path));
        } else if (kind == QLatin1String("missing")) {
            path = m_reports + QStringLiteral("/gone.txt");
        } else if (kind == QLatin1String("folder")) {
            path = m_reports + QStringLiteral("/dir.txt");
            QVERIFY(QDir().mkpath(path));
        } else if (kind == QLatin1String("nested")) {
            path = m_reports + QStringLiteral("/sub/crash.txt");
            QVERIFY(write(path));
        }
        const QString target = CrashDialog::reportTarget(path, gameDir);
        if (opensReport)
            QCOMPARE(target, QFileInfo(path).canonicalFilePath());
        else
            QCOMPARE(target, QDir(gameDir).filePath(QStringLiteral("crash-reports")));

        // Through the dialog's button: the same target reaches the desktop.
        CrashAnalysis analysis;
        // Filled in by hand, since the dialog must cope with a reportPath that analyze() might not
        // produce.
        analysis.crashed = true;
        analysis.title = QStringLiteral("测试");
        analysis.reportPath = path;
        CrashDialog dialog(analysis);
        QTest::mouseClick(button(&dialog, QStringLiteral("打开错误报告")), Qt::LeftButton);
        // A refused path still leads to exactly one open, that of the folder.
        QCOMPARE(m_recorder.opened, QStringList{target});
    }
};

VR_UI_TEST_MAIN(CrashDialogTest)
#include "tst_crashdialog.moc"
