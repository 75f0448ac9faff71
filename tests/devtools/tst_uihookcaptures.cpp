// The capture hooks: page change frames, the page swap pictures, the hover
// samples and the documentation pictures, and links planted where they
// write; pictures go to <build>/screenshots per theme.
#include "app/MainWindow.h"
#include "devtools/CaptureHooks.h"
#include "devtools/StyleAudits.h"
#include "devtools/TestFolder.h"
#include "tests/devtools/UiHookRun.h"

#include <QFile>
#include <QFileInfo>

// Runs each capture hook by launching the real program through m_run with an environment variable,
// then judges the run by its exit code, its stderr lines and the files it left in its test folder.
// The hover test without a button and the last step of the link test call the hook code in this
// process instead. Tests with a _data partner run once per row, and a failed check leaves the test
// function at once, so later checks may rely on earlier ones. The link test needs its steps in
// order: each launch uses what the one before left in the shared cache folder.
class UiHookCapturesTest : public QObject {
    Q_OBJECT

    UiHookRunner m_run;

private slots:
    void initTestCase()
    {
        // By default Qt asks the application to quit when its last visible window closes, which
        // could end an event loop that a later test is still waiting in.
        QApplication::setQuitOnLastWindowClosed(false);
        m_run.prepare();
    }

    // --- captures -------------------------------------------------------

    void animationFramesAreEighteen()
    {
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_ANIM_TEST", "1"}});
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        // The message and the folder are checked separately: the hook could announce 18 frames
        // without having stored them all.
        QVERIFY(hooked.run.err.contains(QStringLiteral("[anim] captured 18 frames")));
        const QDir frames(hooked.testFolder + QStringLiteral("/anim2"));
        QStringList expected;
        for (int i = 0; i < 18; ++i)
            expected << QString::asprintf("f%02d.png", i);
        // The names have two digits, f00 to f17, so name order is also frame order. Comparing the
        // whole list catches a missing frame as well as a surplus one such as f18.
        QCOMPARE(frames.entryList({QStringLiteral("*.png")}, QDir::Files, QDir::Name), expected);
        // Reached once the list is known to be right, so the kept picture comes from a complete
        // series.
        QVERIFY(m_run.keep(frames.filePath(QStringLiteral("f09.png")), QStringLiteral("anim-f09")));
    }

    void swapBenchPicturesEveryPage_data()
    {
        QTest::addColumn<bool>("animations");
        QTest::newRow("animated") << true;
        QTest::newRow("animations off") << false;
    }
    void swapBenchPicturesEveryPage()
    {
        QFETCH(bool, animations);
        // The limit applies to the row without animations; the animated row runs on, as it is the
        // one that keeps a picture.
        if (!animations)
            VR_LIGHT_ONLY();
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_SWAP_BENCH", "1"}}, QJsonObject{{QStringLiteral("animations"), animations}});
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        const QDir folder(hooked.testFolder);
        QStringList full;
        // Pages 0 to 6, so seven pictures are expected, swap_full_0 to swap_full_6.
        for (int n = 0; n <= 6; ++n)
            full << QStringLiteral("swap_full_%1.png").arg(n);
        QCOMPARE(folder.entryList({QStringLiteral("swap_full_*.png")}, QDir::Files, QDir::Name), full);
        const QStringList mid = folder.entryList({QStringLiteral("swap_mid_*.png")}, QDir::Files);
        // Without animations there is no moment between two pages, so a single mid-swap picture
        // would show that the setting was ignored. The names found are printed on failure.
        if (!animations) {
            QVERIFY2(mid.isEmpty(), qPrintable(mid.join(QLatin1Char(' '))));
        } else {
            // The timings have to be present, but no limit is put on their values, so a slow
            // machine does not fail here.
            const QStringList timings = uihookrun::linesWith(hooked.run.err, QStringLiteral("[swap]"));
            QVERIFY(!timings.isEmpty());
            for (const QString& line : timings)   // the swap timings, for the log
                qInfo().noquote() << line;
            QVERIFY(m_run.keep(folder.filePath(QStringLiteral("swap_full_3.png")), QStringLiteral("swap_full_3")));
        }
    }

    void hoverShotSamplesFortyOneFrames_data()
    {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<bool>("styled");
        QTest::newRow("native, current page") << QByteArray("0") << false;
        QTest::newRow("styled, settings") << QByteArray("6") << true;
        // A page number that does not exist and a word that is no number must still give the full
        // series of samples, just as the two valid rows do.
        QTest::newRow("page out of range") << QByteArray("99") << true;
        QTest::newRow("not a number") << QByteArray("abc") << true;
    }
    void hoverShotSamplesFortyOneFrames()
    {
        if (!uihookrun::onRealScreen())
            QSKIP("the samples are read off a real screen");
        VR_LIGHT_ONLY();
        QFETCH(QByteArray, page);
        QFETCH(bool, styled);
        QList<QPair<QByteArray, QByteArray>> variables{{"MARROW_HOVER_SHOT", page}};
        // The variable is left out altogether for the native row, not set to 0.
        if (styled)
            variables.append(qMakePair(QByteArray("MARROW_HOVER_SHOT_TESSEL"), QByteArray("1")));
        const UiHookRunner::Hooked hooked = m_run.launch(variables);
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        const QStringList lines = uihookrun::linesWith(hooked.run.err, QStringLiteral("[hovershot]"));
        // The heading comes first and carries an @. The empty test stands before it because
        // first() may not be called on an empty list.
        QVERIFY2(!lines.isEmpty() && lines.first().contains(QLatin1Char('@')), qPrintable(hooked.run.err));
        QStringList frames;
        for (const QString& line : lines) {
            // Accepts sample lines alone: a two-digit frame, a colour of six lower-case hex digits
            // and a whole number at the end. The heading and the divider fall through and are not
            // counted among the 41.
            if (QRegularExpression(QStringLiteral("\\[hovershot\\] f\\d\\d #[0-9a-f]{6} Δ=-?\\d+$")).match(line).hasMatch())
                frames << line;
        }
        QCOMPARE(frames.size(), 41);
        // The first sample is the reason for the optional minus in the pattern above: its last
        // value is -1.
        QVERIFY(frames.first().endsWith(QStringLiteral("Δ=-1")));
        // indexOf compares whole lines and gives -1 when the divider is absent. Asking for more
        // than 0 rules that out and also makes leave - 1 a valid index below.
        const int leave = lines.indexOf(QStringLiteral("[hovershot] --- 移开 ---"));
        QVERIFY(leave > 0);
        QVERIFY2(lines.at(leave - 1).startsWith(QStringLiteral("[hovershot] f26 ")), qPrintable(lines.at(leave - 1)));
    }

    // A window with nothing to measure: the hook says so and quits.
    void hoverShotWithoutAButton()
    {
        VR_LIGHT_ONLY();
        MainWindow window;   // never shown: no button is visible
        // Both callbacks are emptied before the hook starts, because the hook ends by quitting and
        // would otherwise act on the process that runs the tests.
        window.startCloseWatchdog = [] {};
        window.quitApplication = [] {};
        StderrCapture capture;
        devmode::startHoverShots(window, 0);
        // qWait keeps the event loop turning, so work that the hook has put off can still run and
        // write its line before the capture is read.
        QTest::qWait(900);
        QVERIFY(capture.text().contains(QStringLiteral("[hovershot] 没有可测按钮")));
    }

    void extraShotsWriteTwoPictures()
    {
        VR_LIGHT_ONLY();
        QTemporaryDir work;
        // The last argument is the temporary folder in which docs/shots is looked for below. It is
        // removed together with the pictures when the test returns.
        const UiHookRunner::Hooked hooked = m_run.launch({{"MARROW_SHOT_EXTRA", "1"}, {"MARROW_MORE_TOOLS", "1"}}, QJsonObject(), 120000,
                                     work.path());
        QVERIFY2(hooked.run.finished, qPrintable(hooked.run.err));
        QCOMPARE(hooked.run.exitCode, 0);
        // QImage is null for a missing file and for one it cannot decode, so one check covers
        // both.
        QVERIFY(!QImage(work.filePath(QStringLiteral("docs/shots/fix-news-translate.png"))).isNull());
        QVERIFY(!QImage(work.filePath(QStringLiteral("docs/shots/cmdgen-28.png"))).isNull());
    }

    // --- hostile files --------------------------------------------------

    // Links planted in the test folder are replaced or refused, never
    // written through.
    void plantedLinksAreNeverFollowed()
    {
        VR_LIGHT_ONLY();
        // One cache folder, and so one test folder, for all runs here.
        QTemporaryDir cache;
        // This run makes the test folder and tells its path, which is needed before links can be
        // planted in it.
        const UiHookRunner::Hooked first = m_run.launch({{"MARROW_ANIM_TEST", "1"}}, QJsonObject(), 90000, QString(), cache.path());
        QVERIFY(!first.testFolder.isEmpty());
        QTemporaryDir outside;
        const QString victim = outside.filePath(QStringLiteral("victim"));
        QFile file(victim);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep me");
        // Closing writes the buffered text out, so the victim is complete on disk before a link
        // points to it.
        file.close();
        const QDir folder(first.testFolder);
        // QFile::link fails when the name is already taken, so what the first run left has to go.
        // anim2 is a real folder at this point and needs the recursive removal.
        QDir(first.testFolder + QStringLiteral("/anim2")).removeRecursively();
        QFile::remove(folder.filePath(QStringLiteral("swap_full_0.png")));
        QFile::remove(folder.filePath(QStringLiteral("combo_test.log")));
        // This link leads to the whole outside folder: frames written through it would appear
        // beside the victim, which the listing below would show.
        QVERIFY(QFile::link(outside.path(), folder.filePath(QStringLiteral("anim2"))));
        QVERIFY(QFile::link(victim, folder.filePath(QStringLiteral("swap_full_0.png"))));

        const UiHookRunner::Hooked anim = m_run.launch({{"MARROW_ANIM_TEST", "1"}}, QJsonObject(), 90000, QString(), cache.path());
        QVERIFY(anim.run.finished);
        QVERIFY(anim.run.err.contains(QStringLiteral("无法使用测试目录")));
        // No frame arrived next to the victim. Its content is compared at the very end.
        QCOMPARE(QDir(outside.path()).entryList(QDir::Files), QStringList{QStringLiteral("victim")});

        const UiHookRunner::Hooked swap = m_run.launch({{"MARROW_SWAP_BENCH", "1"}}, QJsonObject{{QStringLiteral("animations"), false}},
                                                       90000, QString(), cache.path());
        QVERIFY(swap.run.finished);
        // Both checks are needed: isSymLink looks at the entry itself, while QImage would read
        // through a link. Together they show that a real picture has taken the link's place.
        QVERIFY(!QFileInfo(folder.filePath(QStringLiteral("swap_full_0.png"))).isSymLink());
        QVERIFY(!QImage(folder.filePath(QStringLiteral("swap_full_0.png"))).isNull());

        // The drop-down check's log and screen picture.
        QFile::remove(folder.filePath(QStringLiteral("anim2")));
        QVERIFY(QFile::link(victim, folder.filePath(QStringLiteral("combo_test.log"))));
        QVERIFY(QFile::link(victim, folder.filePath(QStringLiteral("combo_win.png"))));
        // The same cache folder again, so this run meets the two links just planted. Its exit code
        // is not compared, because the point here is what became of the links.
        const UiHookRunner::Hooked combo =
            m_run.launch({{"MARROW_COMBO_TEST", "1"}}, QJsonObject(), 120000, QString(), cache.path());
        QVERIFY(combo.run.finished);
        QVERIFY(!QFileInfo(folder.filePath(QStringLiteral("combo_test.log"))).isSymLink());

        // The log is appended to in place: a link planted after the start
        // is not followed either (this process's own test folder).
        const QString ownLog = devmode::testFolder() + QStringLiteral("/combo_test.log");
        // A log from an earlier run would occupy the name and make the link fail.
        QFile::remove(ownLog);
        QVERIFY(QFile::link(victim, ownLog));
        devmode::comboLog(QStringLiteral("进程内"));

        // Read last on purpose: the swap picture, the drop-down log, its window picture and the
        // log line written in this process all had a link to this file, so one comparison covers
        // the four.
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("keep me"));
    }
};

VR_UI_TEST_MAIN(UiHookCapturesTest)
#include "tst_uihookcaptures.moc"
