// The mod translation dialog over a temporary game folder with jars written
// by Python's zipfile: the rows the scan gives, the summary and the
// selection, the engine label and mode lines, pack names, whole runs with
// the built-in glossary, the free-engine stand-ins and an OpenAI-compatible
// stand-in, stopping, closing mid-run, the start-up run, and packs that
// cannot be written.
#include "net/TranslationTransport.h"
#include "tests/mods/ChatStandIn.h"
#include "tests/mods/TranslateDialogKit.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/support/DesktopOpenRecorder.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/FreeEngineStandIns.h"
#include "tests/support/ToastProbe.h"
#include "ui/Toast.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"

#include <QCheckBox>
#include <QDir>
#include <QLocale>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>

using namespace translatekit;

namespace {

// Upper bound in milliseconds for the long waits on a run. The waits return as soon as their
// condition holds, so a passing test never sits out the full time.
constexpr int kRunMs = 120000;
const char kKey[] = "sk-dialog-secret-91c4";

// A file that cannot be opened gives the same empty result as an empty file, so callers compare
// with bytes they know are not empty.
QByteArray fileBytes(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Makes the parent folders first and replaces what the file held. A failed QVERIFY here marks the
// test as failed but leaves only this helper; the calling test goes on.
void writeBytes(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
}

// Ticks or unticks row i the way a player does with the keyboard.
void pressSpaceOn(QListWidget* list, int row)
{
    // Space acts on the current row of the focused list. The list has no selection at all, so the
    // current row is what decides which tick changes.
    list->setFocus();
    list->setCurrentRow(row);
    QTest::keyClick(list, Qt::Key_Space);
}

// Waiting runs the event loop, which lets the worker's queued reports reach the dialog. It returns
// true at once when nothing is running, so call it only after the click has started the run; false
// means the run outlasted kRunMs.
bool waitIdle(ModTranslateDialog& d)
{
    return QTest::qWaitFor([&] { return !d.running(); }, kRunMs);
}

} // namespace

// Each test builds its own dialog over the game folder of m_env. Anything a test changes outside
// its dialog (folders, settings, engine routes, the environment variable) outlives it, so init()
// must put it back before the next test or data row.
class ModTranslateDialogTest : public QObject {
    Q_OBJECT

    TestEnv m_env;
    // One set for the whole class, made in initTestCase() and reset by init(). It is built on
    // m_env and declared after it, so it is destroyed first.
    std::unique_ptr<FreeEngineStandIns> m_engines;
    // Made anew for each test, so seen() holds the requests of the current test alone. It must
    // exist before settings() is called, which reads its endpoint.
    std::unique_ptr<ChatStandIn> m_chat;

    QString modsDir() const { return m_env.gameDir() + QStringLiteral("/mods"); }
    // init() leaves this folder absent, so a test that finds a pack here also shows that the run
    // made the folder.
    QString packDir() const { return m_env.gameDir() + QStringLiteral("/resourcepacks"); }

    // Takes the whole list in one call and shows the writer's own error on failure. Like
    // writeBytes(), a failure does not end the calling test.
    void writeJars(const QList<pyjars::Jar>& jars)
    {
        QString error;
        QVERIFY2(pyjars::write(jars, &error), qPrintable(error));
    }

    // Ten texts in all, 6 in alpha and 4 in beta, with words the built-in glossary knows: a
    // glossary run reports 6 and 4 glossary translations and leaves none in English.
    void twoMods()
    {
        writeJars({langJar(modsDir() + QStringLiteral("/alpha.jar"), QStringLiteral("alpha"), texts(6)),
                   langJar(modsDir() + QStringLiteral("/beta.jar"), QStringLiteral("beta"), texts(4, QStringLiteral("Energy Cable")))});
    }

    // With machine off the glossary is used whatever the backend says. With it on, backend 0 means
    // the free engines and a higher number picks an AI preset. The endpoint and key are filled in
    // for every mode, so a key that leaks into view shows up in any of them.
    Settings settings(bool machine, int backend = 0)
    {
        Settings s;
        s.machine = machine;
        s.backend = backend;
        s.endpoint = m_chat->endpoint();
        s.key = QString::fromLatin1(kKey);
        return s;
    }

private slots:
    // Qt Test calls this once before the first test. The transport has to be in place before any
    // dialog sends a request.
    void initTestCase()
    {
        net::installTranslationTransport();
        m_engines = std::make_unique<FreeEngineStandIns>(m_env);
    }

    void init()
    {
        m_engines->freshStart();
        m_chat = std::make_unique<ChatStandIn>(QStringLiteral("127.0.0.3"));
        apply(settings(false), m_env.gameDir());
        QDir(modsDir()).removeRecursively();
        QDir(packDir()).removeRecursively();
        // One row of packsThatCannotBeWritten() leaves a plain file under the folder's name.
        // Removing a folder does nothing to a file, so it needs this separate call.
        QFile::remove(packDir());
        QVERIFY(QDir().mkpath(modsDir()));
        // startupRun() sets this variable and clears it on its last line, which a failed check
        // would skip. Left set, it would make the dialogs of later tests start a run by
        // themselves.
        qunsetenv("MARROW_TRANSLATE_RUN");
    }

    // Puts eleven entries in the mods folder, each for one case of the scan, and expects nine
    // rows: the disabled jar and the folder with a jar's name are passed over.
    void windowAndRows()
    {
        QList<pyjars::Jar> jars;
        const QString m = modsDir() + QLatin1Char('/');
        // Two language files in one jar: the row shows the 3 texts of the first, neither the 9 of
        // the second nor the sum of 12.
        jars << pyjars::Jar{m + QStringLiteral("a-first.jar"),
                            {{QStringLiteral("assets/a/lang/en_us.json"), QJsonDocument(texts(3)).toJson()},
                             {QStringLiteral("assets/b/lang/en_us.json"), QJsonDocument(texts(9)).toJson()}}};
        // A folder between the mod id and lang is accepted, and the id is still the part right
        // after assets, here "a".
        jars << pyjars::Jar{m + QStringLiteral("b-sub.jar"),
                            {{QStringLiteral("assets/a/sub/lang/en_us.json"), QJsonDocument(texts(2)).toJson()}}};
        // Paths inside a jar are matched by exact case. Both entries differ only in case, so the
        // jar counts as having no en_us.json.
        jars << pyjars::Jar{m + QStringLiteral("c-case.jar"),
                            {{QStringLiteral("Assets/a/lang/en_us.json"), "{\"k\":\"v\"}"},
                             {QStringLiteral("assets/a/lang/EN_US.json"), "{\"k\":\"v\"}"}}};
        // An empty object, an array and broken JSON, in this jar and the next two, all end in the
        // same "语言文件为空" row, not in an error.
        jars << pyjars::Jar{m + QStringLiteral("d-empty.jar"), {{QStringLiteral("assets/d/lang/en_us.json"), "{}"}}};
        jars << pyjars::Jar{m + QStringLiteral("e-array.jar"), {{QStringLiteral("assets/e/lang/en_us.json"), "[\"x\"]"}}};
        jars << pyjars::Jar{m + QStringLiteral("f-invalid.jar"), {{QStringLiteral("assets/f/lang/en_us.json"), "{oops"}}};
        // The jar extension is matched in any case, but it must come last: the next jar's name
        // ends in .disabled and gets no row.
        jars << langJar(m + QStringLiteral("Z-upper.JAR"), QStringLiteral("z"), texts(1));
        jars << langJar(m + QStringLiteral("h.jar.disabled"), QStringLiteral("h"), texts(1));
        // A name that looks like markup has to appear in the row letter for letter.
        jars << langJar(m + QStringLiteral("<b>bold.jar"), QStringLiteral("bold"), texts(2));
        writeJars(jars);
        // Begins with the signature of a zip entry but has no archive behind it, so opening it
        // fails and the row carries the scan's error.
        writeBytes(m + QStringLiteral("g-broken.jar"), "PK\x03\x04 not really a zip");
        QVERIFY(QDir().mkpath(m + QStringLiteral("i-folder.jar")));

        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QCOMPARE(dialog.size(), QSize(880, 640));
        QCOMPARE(dialog.minimumSize(), QSize(760, 540));
        QVERIFY(dialog.stopButton()->isHidden());
        QVERIFY(dialog.progressBar()->isHidden());
        QVERIFY(!dialog.folderButton()->isEnabled());
        QCOMPARE(dialog.modList()->selectionMode(), QAbstractItemView::NoSelection);
        QCOMPARE(dialog.modList()->frameShape(), QFrame::NoFrame);

        const QList<ModLangEntry>& e = dialog.entries();
        QCOMPARE(e.size(), 9);
        // The wording of the error is the scanner's own, so it is taken from the entry and not
        // spelled out here. It must not be empty, or the expected row below would accept a missing
        // reason.
        QString brokenError;
        for (const ModLangEntry& entry : e)
            if (entry.jarName == QLatin1String("g-broken.jar"))
                brokenError = entry.error;
        QVERIFY(!brokenError.isEmpty());
        // The order is by character code, not by alphabet: "<" comes before "Z", and capitals come
        // before small letters, which puts Z-upper ahead of a-first.
        const QStringList expected = {
            QStringLiteral("<b>bold.jar    2 条"),
            QStringLiteral("Z-upper.JAR    1 条"),
            QStringLiteral("a-first.jar    3 条"),
            QStringLiteral("b-sub.jar    2 条"),
            QStringLiteral("c-case.jar    没有 en_us.json"),
            QStringLiteral("d-empty.jar    语言文件为空"),
            QStringLiteral("e-array.jar    语言文件为空"),
            QStringLiteral("f-invalid.jar    语言文件为空"),
            QStringLiteral("g-broken.jar    ") + brokenError,
        };
        QCOMPARE(rowTexts(dialog), expected);
        // Rows with usable texts start ticked, the other five start unticked.
        QCOMPARE(ticks(dialog), (QList<bool>{true, true, true, true, false, false, false, false, false}));
        // Indexes follow the sorted order above: 2 is a-first.jar and 3 is b-sub.jar.
        QCOMPARE(e[2].modId, QStringLiteral("a"));
        QCOMPARE(e[3].modId, QStringLiteral("a"));
        QCOMPARE(dialog.modList()->item(2)->toolTip(), QStringLiteral("assets/a/lang/en_us.json · 3 条可翻译文本"));
        QCOMPARE(dialog.modList()->item(4)->toolTip(), QStringLiteral("没有 en_us.json"));
        // Comparing the whole list also shows that the scan writes a single line.
        QCOMPARE(logLines(dialog), QStringList{QStringLiteral("扫描完成：9 个 jar，其中 4 个含英文语言文件")});
        // logLines() gives the lines without their time, so the time stamp is checked on the raw
        // first block of the view.
        QVERIFY(QRegularExpression(QStringLiteral("^\\[\\d\\d:\\d\\d:\\d\\d\\] "))
                    .match(dialog.logView()->document()->firstBlock().text())
                    .hasMatch());
        // 2 + 1 + 3 + 2 = 8 texts from the four ticked rows.
        QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("已选 4 个模组 · 共 8 条文本"));
        QVERIFY(dialog.startButton()->isEnabled());
        // The digits depend on the clock, so only their shape is checked here; packNames() checks
        // the values with a fixed time.
        QVERIFY(QRegularExpression(QStringLiteral("^汉化-\\d{4}-\\d{4}$")).match(dialog.packNameEdit()->text()).hasMatch());
        QCOMPARE(dialog.packNameEdit()->placeholderText(), QStringLiteral("自动加 .zip"));
        QVERIFY(!dialog.onlyMissingBox()->isChecked());
    }

    // Starts from one usable and one unusable jar and changes the ticks by key and button,
    // checking after each change that the summary and the start button count usable rows alone.
    void summaryFollowsTheTicks()
    {
        writeJars({langJar(modsDir() + QStringLiteral("/big.jar"), QStringLiteral("big"), texts(12345)),
                   {modsDir() + QStringLiteral("/none.jar"), {{QStringLiteral("readme.txt"), "x"}}}});
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        // Large counts are written with the system's digit grouping, which differs between
        // machines (12,345 on some), so the expected text is made with the same locale.
        const QString many = QLocale::system().toString(12345);
        QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("已选 1 个模组 · 共 %1 条文本").arg(many));
        QCOMPARE(rowTexts(dialog).first(), QStringLiteral("big.jar    %1 条").arg(many));

        // The unusable row ticked alone counts for nothing.
        pressSpaceOn(dialog.modList(), 0);
        QCOMPARE(ticks(dialog), (QList<bool>{false, false}));
        QVERIFY(!dialog.startButton()->isEnabled());
        // A row without texts can be ticked all the same; what counts is that it adds neither a
        // mod nor a text.
        pressSpaceOn(dialog.modList(), 1);
        QCOMPARE(ticks(dialog), (QList<bool>{false, true}));
        QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("已选 0 个模组 · 共 0 条文本"));
        QVERIFY(!dialog.startButton()->isEnabled());

        // Not all ticked: tick all; all ticked: untick all, unusable included.
        QTest::mouseClick(dialog.toggleButton(), Qt::LeftButton);
        // The rows stood at off and on, so not all were ticked and the button ticks them all. The
        // next press finds all ticked and clears them.
        QCOMPARE(ticks(dialog), (QList<bool>{true, true}));
        QVERIFY(dialog.startButton()->isEnabled());
        QTest::mouseClick(dialog.toggleButton(), Qt::LeftButton);
        QCOMPARE(ticks(dialog), (QList<bool>{false, false}));
        QVERIFY(!dialog.startButton()->isEnabled());
        QTest::mouseClick(dialog.toggleButton(), Qt::LeftButton);
        QCOMPARE(ticks(dialog), (QList<bool>{true, true}));
        QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("已选 1 个模组 · 共 %1 条文本").arg(many));
    }

    // A folder that does not exist is treated as an empty one: no error, a scan line with zeros,
    // and a start button that stays off.
    void emptyFolder()
    {
        // The window is never shown here, and the rows and log are read straight away, so the scan
        // has to be finished when the constructor returns.
        ModTranslateDialog dialog(modsDir() + QStringLiteral("/missing"));
        QCOMPARE(dialog.modList()->count(), 0);
        QCOMPARE(dialog.summaryLabel()->text(), QStringLiteral("已选 0 个模组 · 共 0 条文本"));
        QVERIFY(!dialog.startButton()->isEnabled());
        QCOMPARE(logLines(dialog), QStringList{QStringLiteral("扫描完成：0 个 jar，其中 0 个含英文语言文件")});
        // "Select all" on an empty list changes nothing.
        QTest::mouseClick(dialog.toggleButton(), Qt::LeftButton);
        QVERIFY(!dialog.startButton()->isEnabled());
    }

    void engineAndMode_data()
    {
        QTest::addColumn<bool>("machine");
        QTest::addColumn<int>("backend");
        QTest::addColumn<int>("freeEngine");
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("mode");
        // Preset numbers run up to the count minus one. Backend 99 is beyond that and must fall
        // back to this last preset, not fail.
        const QString last = xlate::aiPreset(xlate::aiPresetCount() - 1).displayName();
        const QString second = xlate::aiPreset(2).displayName();
        // Backend 3 and free engine 1 are set as well, to show that both are ignored while machine
        // translation is off.
        QTest::newRow("glossary") << false << 3 << 1 << QStringLiteral("内置术语表")
                                  << QStringLiteral("翻译模式：用内置术语表（设置里能开模组汉化）");
        // Backend 0 takes its name from the free engine number, here 2. In the two AI rows that
        // number has no effect, and the mode line adds the model.
        QTest::newRow("free engine") << true << 0 << 2 << xlate::freeEngineName(2)
                                     << QStringLiteral("翻译模式：自带免费（%1）").arg(xlate::freeEngineName(2));
        QTest::newRow("ai preset") << true << 2 << 0 << second
                                   << QStringLiteral("翻译模式：%1（model-x）").arg(second);
        QTest::newRow("backend 99 clamped") << true << 99 << 0 << last
                                            << QStringLiteral("翻译模式：%1（model-x）").arg(last);
    }

    void engineAndMode()
    {
        QFETCH(bool, machine);
        QFETCH(int, backend);
        QFETCH(int, freeEngine);
        QFETCH(QString, engine);
        QFETCH(QString, mode);
        Settings s = settings(machine, backend);
        s.freeEngine = freeEngine;
        // The settings must be applied before the dialog is built, since the label is read right
        // after construction.
        apply(s, m_env.gameDir());
        ModTranslateDialog dialog(modsDir());
        QCOMPARE(dialog.engineLabel()->text(), QStringLiteral("引擎 · ") + engine);
        // modeLine() is static: it answers from the applied settings and needs no dialog.
        QCOMPARE(ModTranslateDialog::modeLine(), mode);
        QVERIFY(!dialog.engineLabel()->text().contains(QLatin1String(kKey)));
    }

    void packNames_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("name");
        // Spaces around the name go, those inside would stay, and .zip is added. The next row
        // shows that an ending in capitals counts as present and is kept as typed.
        QTest::newRow("trimmed, zip added") << QStringLiteral(" 我的包 ") << QStringLiteral("我的包.zip");
        QTest::newRow("any case of zip") << QStringLiteral("X.ZIP") << QStringLiteral("X.ZIP");
        // Spaces alone count as no name, just like the empty row below: both get the default name
        // with month, day, hour and minute from the clock.
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("VelmarRivivizi-汉化-0307-0905.zip");
        QTest::newRow("empty") << QString() << QStringLiteral("VelmarRivivizi-汉化-0307-0905.zip");
    }

    void packNames()
    {
        QFETCH(QString, typed);
        QFETCH(QString, name);
        // A fixed time makes the default name predictable: 7 March, 09:05:41 gives 0307-0905. Year
        // and seconds are left out, so two runs within one minute get the same name, the clash
        // existingPackAsks() deals with.
        const QDateTime clock(QDate(2026, 3, 7), QTime(9, 5, 41));
        QCOMPARE(ModTranslateDialog::packFileName(typed, clock), name);
    }

    // Follows one run from click to opened folder: the locked controls while it works, then the
    // log, status, toast, rows and file it leaves.
    void glossaryRunWritesThePack()
    {
        twoMods();
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        // The field already holds a suggested name; selecting it makes the typed text replace it.
        // The spaces around MyPack check that trimming also applies to a real run.
        dialog.packNameEdit()->selectAll();
        QTest::keyClicks(dialog.packNameEdit(), QStringLiteral(" MyPack "));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        // The dialog counts as running as soon as the click returns. These checks stand before
        // waitIdle(), which would let the reports that end the run come in.
        QVERIFY(dialog.running());
        QCOMPARE(dialog.startButton()->text(), QStringLiteral("翻译中…"));
        QVERIFY(!dialog.startButton()->isEnabled());
        QVERIFY(dialog.stopButton()->isVisible());
        QVERIFY(dialog.progressBar()->isVisible());
        QVERIFY(!dialog.modList()->isEnabled());
        QVERIFY(waitIdle(dialog));

        const QStringList log = logLines(dialog);
        QVERIFY2(log.contains(QStringLiteral("翻译模式：用内置术语表（设置里能开模组汉化）")), qPrintable(log.join('\n')));
        QVERIFY2(log.contains(QStringLiteral("已生成 MyPack.zip（2 个模组）")), qPrintable(log.join('\n')));
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("完成 · 2 个模组"));
        // The hidden bar keeps its final value, so it can still be read after the run.
        QCOMPARE(dialog.progressBar()->value(), 100);
        QVERIFY(dialog.progressBar()->isHidden());
        QVERIFY(dialog.stopButton()->isHidden());
        QCOMPARE(dialog.startButton()->text(), QStringLiteral("开始翻译"));
        QVERIFY(dialog.startButton()->isEnabled());
        // The folder button comes on once a pack was written; the stopped and failed runs further
        // down leave it off.
        QVERIFY(dialog.folderButton()->isEnabled());
        QVERIFY(toastTexts(&dialog).contains(QStringLiteral("汉化资源包已生成：2 个模组")));
        QVERIFY(QFileInfo(packDir() + QStringLiteral("/MyPack.zip")).isFile());
        // The counts in a finished row add up to the mod's texts: 0 + 6 + 0 for alpha and 0 + 4 +
        // 0 for beta. The ticks stay, so the same choice can be run again.
        QCOMPARE(rowTexts(dialog), (QStringList{QStringLiteral("alpha.jar    ✓ 引擎译 0 · 术语表 6 · 原文 0 条"),
                                               QStringLiteral("beta.jar    ✓ 引擎译 0 · 术语表 4 · 原文 0 条")}));
        QCOMPARE(ticks(dialog), (QList<bool>{true, true}));

        // Must exist before the click to catch the request. The exact list also shows that the
        // folder is opened once.
        DesktopOpenRecorder desktop;
        QTest::mouseClick(dialog.folderButton(), Qt::LeftButton);
        QCOMPARE(desktop.opened, QStringList{packDir()});
    }

    // The run's end tells what really happened: translated by the engine, or
    // (engine unreachable) only the glossary's word swaps, which is a
    // warning, never "完成" with a success toast; rows count the three
    // outcomes apart.
    void outcomeFollowsTheEngine_data()
    {
        // Says how the engines behave in the row; the test turns the word into failing routes or
        // dead service addresses. A plain string literal streamed into a row becomes a QString,
        // which fits the column type.
        QTest::addColumn<QString>("engines");   // "answer", "youdao down", "busy", "off"
        QTest::addColumn<QString>("status");
        QTest::addColumn<int>("toastKind");
        QTest::addColumn<QStringList>("rows");
        QTest::addColumn<QString>("logLine");
        const QStringList engineRows{QStringLiteral("alpha.jar    ✓ 引擎译 6 · 术语表 0 · 原文 0 条"),
                                     QStringLiteral("beta.jar    ✓ 引擎译 4 · 术语表 0 · 原文 0 条")};
        // The automatic choice tries engine 4 first, so its name stands in the log line. In the
        // next row that engine fails and the line must name engine 3.
        QTest::newRow("engines answer") << "answer" << QStringLiteral("完成 · 2 个模组") << int(ToastSuccess) << engineRows
                                        << QStringLiteral("链路可用（%1），8 路并行翻译").arg(xlate::freeEngineName(4));
        // The automatic choice goes on to the next engine that answers.
        QTest::newRow("first engine down") << "youdao down" << QStringLiteral("完成 · 2 个模组") << int(ToastSuccess)
                                           << engineRows
                                           << QStringLiteral("链路可用（%1），8 路并行翻译").arg(xlate::freeEngineName(3));
        // Every engine tried, each named with what it answered; a mod whose
        // texts all stayed English gets no tick.
        const QStringList glossaryRows{QStringLiteral("alpha.jar    ✓ 引擎译 0 · 术语表 6 · 原文 0 条"),
                                       QStringLiteral("beta.jar    ✗ 未翻译 · 原文 4 条")};
        // Builds the expected status: one note per engine, made of its name and the reason, joined
        // by "；".
        const auto everyEngine = [](const QString& reason) {
            QStringList notes;
            // The order in which the automatic choice tries the engines. The notes are compared as
            // one text, so a changed order there must be changed here too.
            for (int e : {4, 3, 1, 2})
                notes << xlate::freeEngineName(e) + QStringLiteral("：") + reason;
            return QStringLiteral("翻译引擎不可用：") + notes.join(QStringLiteral("；"));
        };
        // A server that answers with 503 and one that refuses the connection give different
        // reasons, but both end in the glossary, the same rows and a warning.
        QTest::newRow("engines busy") << "busy" << everyEngine(QStringLiteral("服务器返回 503：127.0.0.2 暂时不可用，请稍后重试"))
                                      << int(ToastWarning) << glossaryRows
                                      << QStringLiteral("链路不可用，本次改用内置术语表（可在设置里换引擎）");
        QTest::newRow("engines switched off") << "off" << everyEngine(QStringLiteral("无法连接 127.0.0.1：连接被拒绝"))
                                              << int(ToastWarning) << glossaryRows
                                              << QStringLiteral("链路不可用，本次改用内置术语表（可在设置里换引擎）");
    }
    void outcomeFollowsTheEngine()
    {
        QFETCH(QString, engines);
        QFETCH(QString, status);
        QFETCH(int, toastKind);
        QFETCH(QStringList, rows);
        QFETCH(QString, logLine);
        // The second mod's words are none the glossary knows.
        writeJars({langJar(modsDir() + QStringLiteral("/alpha.jar"), QStringLiteral("alpha"), texts(6)),
                   langJar(modsDir() + QStringLiteral("/beta.jar"), QStringLiteral("beta"), texts(4, QStringLiteral("Quux Florp")))});
        // Backend 0 with the free engine left at its default, the automatic choice, which may move
        // on from one engine to the next.
        apply(settings(true, 0), m_env.gameDir());
        if (engines == QLatin1String("busy"))
            m_engines->failAll();
        if (engines == QLatin1String("youdao down"))
            m_engines->fail(FreeEngineStandIns::Youdao);
        if (engines == QLatin1String("off"))
            m_env.pointServices(QJsonObject{{QStringLiteral("googleTranslate"), QStringLiteral("http://127.0.0.1:9")},
                                            {QStringLiteral("bingAuth"), QStringLiteral("http://127.0.0.1:9")},
                                            {QStringLiteral("bingTranslate"), QStringLiteral("http://127.0.0.1:9")},
                                            {QStringLiteral("myMemory"), QStringLiteral("http://127.0.0.1:9")},
                                            {QStringLiteral("youdao"), QStringLiteral("http://127.0.0.1:9")}});
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(waitIdle(dialog));
        // Done before the result checks, because a failed QCOMPARE leaves the test at once and
        // would leave the services pointing away.
        m_engines->point(m_env);
        QCOMPARE(dialog.statusLabel()->text(), status);
        const ShownToast toast = lastToast(&dialog);
        QCOMPARE(toast.kind, toastKind);
        // A success toast has its own wording, so only a warning has to begin with the status
        // text.
        QVERIFY2(toastKind == ToastSuccess || toast.text.startsWith(status), qPrintable(toast.text));
        QCOMPARE(rowTexts(dialog), rows);
        QVERIFY2(logLines(dialog).contains(logLine), qPrintable(logLines(dialog).join('\n')));
        QVERIFY(QFileInfo(packDir()).isDir());
        // A pack is written even when no engine can be used, since the glossary still translated
        // one mod.
        QCOMPARE(QDir(packDir()).entryList(QDir::Files).size(), 1);
    }

    // The chosen engine's free allowance is spent: the player reads that,
    // not that it did not answer, nor its English notice.
    void quotaRefusalIsShown_data()
    {
        QTest::addColumn<bool>("httpStatus");
        QTest::newRow("429 in the body") << false;
        QTest::newRow("http 429") << true;
    }
    void quotaRefusalIsShown()
    {
        QFETCH(bool, httpStatus);
        twoMods();
        Settings s = settings(true, 0);
        // A named engine in place of the automatic choice: no other engine is tried, so the status
        // names this one alone.
        s.freeEngine = FreeEngineStandIns::MyMemory;
        apply(s, m_env.gameDir());
        // Replaces the engine's normal route. Depending on the row, the refusal comes as HTTP
        // status 429 or as a 429 inside the body, and both must read the same to the player.
        m_engines->server.route(FreeEngineStandIns::path(FreeEngineStandIns::MyMemory),
                                FreeEngineStandIns::quotaSpent(httpStatus));
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(waitIdle(dialog));
        const QString status = QStringLiteral("翻译引擎不可用：MyMemory：免费额度已用完，暂时拒绝请求，请稍后再试或换用其它引擎");
        QCOMPARE(dialog.statusLabel()->text(), status);
        const ShownToast toast = lastToast(&dialog);
        QCOMPARE(toast.kind, int(ToastWarning));
        QVERIFY2(toast.text.startsWith(status), qPrintable(toast.text));
        // The service's notice spells its name in capitals while the status has "MyMemory". The
        // search minds case, so it finds the notice and not the status.
        for (const QString& text : everyText(&dialog))
            QVERIFY2(!text.contains(QLatin1String("MYMEMORY")), qPrintable(text));
    }

    // Engine answers that give the English text back are no translations.
    void englishLeftIsNotCounted()
    {
        // Words the glossary does not know, so a text the engine leaves in English cannot be
        // counted as a glossary translation.
        writeJars({langJar(modsDir() + QStringLiteral("/alpha.jar"), QStringLiteral("alpha"), texts(5, QStringLiteral("Qwx")))});
        apply(settings(true, 0), m_env.gameDir());
        m_engines->server.route(FreeEngineStandIns::path(FreeEngineStandIns::Youdao),
                                FixtureRoute::handler([](const FixtureRequest& r) {
                                    // Two source texts come back with "译" in front, all others
                                    // unchanged. "Iron Block" is answered properly but adds
                                    // nothing to the mod's count; of the mod's five texts only
                                    // "Qwx 0" is translated.
                                    const QString q = FreeEngineStandIns::sourceText(r);
                                    const bool translates = q == QLatin1String("Iron Block") || q == QLatin1String("Qwx 0");
                                    return FixtureResponse::json(FreeEngineStandIns::compact(QJsonObject{
                                        {QStringLiteral("translation"), QJsonArray{translates ? QStringLiteral("译") + q : q}},
                                        {QStringLiteral("errorCode"), QStringLiteral("0")}}));
                                }));
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(waitIdle(dialog));
        // 1 translated and 4 left in English make up the 5 texts of the jar; the row below must
        // give the same split.
        QVERIFY2(logLines(dialog).contains(QStringLiteral("已翻译 alpha.jar（1 条，4 条仍是英文）")),
                 qPrintable(logLines(dialog).join('\n')));
        QCOMPARE(rowTexts(dialog), QStringList{QStringLiteral("alpha.jar    ✓ 引擎译 1 · 术语表 0 · 原文 4 条")});
    }

    // A pack of the same name is there (a run a minute ago, with the
    // engine's translations): the player is asked, and only "替换" replaces it.
    void existingPackAsks_data()
    {
        QTest::addColumn<QString>("answer");     // a button's text, or "Escape"
        QTest::addColumn<QStringList>("files");  // the folder afterwards
        QTest::addColumn<bool>("firstKept");
        QTest::addColumn<bool>("ran");
        const QString first = QStringLiteral("汉化-same.zip");
        QTest::newRow("replace") << QStringLiteral("替换") << QStringList{first} << false << true;
        // The new pack gets "-2" before the extension. It is listed first because "-" sorts before
        // ".".
        QTest::newRow("keep both") << QStringLiteral("都保留") << QStringList{QStringLiteral("汉化-same-2.zip"), first}
                                   << true << true;
        QTest::newRow("stop") << QStringLiteral("取消") << QStringList{first} << true << false;
        QTest::newRow("escape") << QStringLiteral("Escape") << QStringList{first} << true << false;
    }
    // Runs twice under one name. The first pack holds engine translations and the second run has
    // only the glossary, so comparing bytes tells which of the two the file on disk is.
    void existingPackAsks()
    {
        QFETCH(QString, answer);
        QFETCH(QStringList, files);
        QFETCH(bool, firstKept);
        QFETCH(bool, ran);
        twoMods();
        apply(settings(true, 0), m_env.gameDir());
        const QString first = packDir() + QStringLiteral("/汉化-same.zip");
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        // A name set by hand makes both runs meet on the same file, even if the minute changes
        // between them.
        dialog.packNameEdit()->setText(QStringLiteral("汉化-same"));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(waitIdle(dialog));
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("完成 · 2 个模组"));
        const QByteArray engineTranslated = fileBytes(first);
        // Shows that the engine's text is in the pack, and also that the file could be read, since
        // fileBytes() gives nothing for a missing one.
        QVERIFY(engineTranslated.contains("译"));

        // Within the same minute, with the engines refusing.
        m_engines->failAll();
        // Forgets the first run's requests, so a count above zero later means that the second run
        // really started.
        m_engines->server.clearLog();
        QString asked;
        // Has to be set before the click that brings up the question, so that an answer is ready
        // when the box opens. The texts of the box are taken before it is closed.
        whenModal([&](QWidget* box) {
            asked = boxTexts(box);
            if (answer == QLatin1String("Escape")) {
                QTest::keyClick(box, Qt::Key_Escape);
            } else if (QAbstractButton* b = buttonNamed(box, answer)) {
                QTest::mouseClick(b, Qt::LeftButton);
            }
        });
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(QTest::qWaitFor([&] { return !asked.isEmpty(); }, 5000));
        QVERIFY2(asked.contains(QStringLiteral("resourcepacks 里已经有 汉化-same.zip。")), qPrintable(asked));
        QVERIFY2(asked.contains(QStringLiteral("汉化-same-2.zip")), qPrintable(asked));
        QVERIFY(waitIdle(dialog));
        // A little more time, so that anything a cancelled run still did would show in the folder
        // or in the request count.
        QTest::qWait(100);

        // Hidden files are listed too, so a leftover temporary file would fail the comparison.
        QCOMPARE(QDir(packDir()).entryList(QDir::Files | QDir::Hidden, QDir::Name), files);
        QCOMPARE(fileBytes(first) == engineTranslated, firstKept);
        QCOMPARE(m_engines->server.requestCount() > 0, ran);
        const QStringList log = logLines(dialog);
        // After "取消" or Escape the log ends with the reason and there is no new pack to look at,
        // so the test stops here.
        if (!ran) {
            QVERIFY2(log.last() == QStringLiteral("已取消：汉化-same.zip 已存在，没有开始翻译"), qPrintable(log.join('\n')));
            return;
        }
        const QString written = files.contains(QStringLiteral("汉化-same-2.zip")) ? QStringLiteral("汉化-same-2.zip")
                                                                                 : QStringLiteral("汉化-same.zip");
        QVERIFY2(log.contains(QStringLiteral("已生成 %1（2 个模组）").arg(written)), qPrintable(log.join('\n')));
        QVERIFY(fileBytes(packDir() + QLatin1Char('/') + written).startsWith("PK"));
    }

    void freeEnginesReportProgress()
    {
        twoMods();
        apply(settings(true, 0), m_env.gameDir());
        // Answers held back by 150 ms keep the run going long enough for the second press and for
        // progress to be reported on the way.
        for (int e : {FreeEngineStandIns::Google, FreeEngineStandIns::Bing, FreeEngineStandIns::MyMemory,
                      FreeEngineStandIns::Youdao})
            m_engines->server.route(FreeEngineStandIns::path(e), FreeEngineStandIns::answering(e).delayHeaders(150));
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        auto* reports = dialog.findChild<ModTranslateReports*>();
        QVERIFY(reports);
        QStringList statuses;
        // Slots run in the order they were connected. This one is added after the dialog was
        // built, so it reads the status label after the dialog's own handling of the report.
        connect(reports, &ModTranslateReports::progress, &dialog,
                [&] { statuses << dialog.statusLabel()->text(); });
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        // Pressed again during the run: nothing starts.
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        // The click above meets a disabled button, so start() is also called directly to check
        // that it refuses by itself. The single mode line in the log shows that only one run took
        // place.
        dialog.start();
        QVERIFY(waitIdle(dialog));
        const QStringList log = logLines(dialog);
        QCOMPARE(log.filter(QStringLiteral("翻译模式：")).size(), 1);
        QVERIFY(log.contains(QStringLiteral("翻译模式：自带免费（%1）").arg(xlate::freeEngineName(0))));
        // With no reports at all the loop below would check nothing and pass.
        QVERIFY(!statuses.isEmpty());
        const QRegularExpression shape(QStringLiteral("^翻译中 (\\d+) / (\\d+) 条（(\\d+)%）$"));
        for (const QString& s : statuses)
            QVERIFY2(shape.match(s).hasMatch(), qPrintable(s));
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("完成 · 2 个模组"));
        QVERIFY(QFileInfo(packDir()).isDir());
        QCOMPARE(QDir(packDir()).entryList(QDir::Files).size(), 1);
    }

    void stopDuringFreeEngines()
    {
        twoMods();
        apply(settings(true, 0), m_env.gameDir());
        // Four seconds per answer leave requests open when the stop button is pressed, so the test
        // covers breaking off a request and not just stopping between two.
        for (int e : {FreeEngineStandIns::Google, FreeEngineStandIns::Bing, FreeEngineStandIns::MyMemory,
                      FreeEngineStandIns::Youdao})
            m_engines->server.route(FreeEngineStandIns::path(e), FreeEngineStandIns::answering(e).delayHeaders(4000));
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        // Stopping before the first request would only test a run that had not begun its work.
        QVERIFY(QTest::qWaitFor([&] { return !m_engines->server.requests().isEmpty(); }, kRunMs));
        QTest::mouseClick(dialog.stopButton(), Qt::LeftButton);
        // This line is there as soon as the click returns, while the end of the run has to wait
        // for the worker's report.
        QVERIFY(logLines(dialog).contains(QStringLiteral("正在停止…（进行中的请求会立即中断）")));
        QVERIFY(dialog.running()); // until the worker says so
        QVERIFY(waitIdle(dialog));
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("已停止"));
        // The pack folder may or may not have been made by then; what matters is that no file is
        // left in it.
        QVERIFY(!QFileInfo::exists(packDir()) || QDir(packDir()).entryList(QDir::Files).isEmpty());
        QVERIFY(dialog.startButton()->isEnabled());
        QVERIFY(!dialog.folderButton()->isEnabled());
    }

    void aiRunKeepsTheKeyOutOfSight()
    {
        twoMods();
        // Backend 99 is clamped to the last preset here as well, so a run must work with the
        // corrected number and not only show it.
        apply(settings(true, 99), m_env.gameDir());
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        auto* reports = dialog.findChild<ModTranslateReports*>();
        QStringList statuses;
        connect(reports, &ModTranslateReports::aiProgress, &dialog, [&] { statuses << dialog.statusLabel()->text(); });
        QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
        QVERIFY(waitIdle(dialog));
        QVERIFY(!m_chat->seen().isEmpty());
        QCOMPARE(m_chat->seen().first().authorization, QByteArray("Bearer ") + kKey);
        QVERIFY(!statuses.isEmpty());
        for (const QString& s : statuses)
            QVERIFY2(QRegularExpression(QStringLiteral("^AI 翻译中… \\d+%$")).match(s).hasMatch(), qPrintable(s));
        const QString last = xlate::aiPreset(xlate::aiPresetCount() - 1).displayName();
        QVERIFY(logLines(dialog).contains(QStringLiteral("翻译模式：%1（model-x）").arg(last)));
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("完成 · 2 个模组"));
        // Checked after the run, when the log and the final status are filled in.
        for (const QString& text : everyText(&dialog))
            QVERIFY2(!text.contains(QLatin1String(kKey)), qPrintable(text));
    }

    // Closing the window must not lose the work: the worker finishes without its dialog and still
    // writes the pack.
    void closedMidRun()
    {
        twoMods();
        apply(settings(true, 99), m_env.gameDir());
        // Replies are held back until release(), which fixes the order: request sent, dialog
        // destroyed, reply given.
        m_chat->hold();
        auto* dialog = new ModTranslateDialog(modsDir());
        // The dialog deletes itself on closing, so it lives on the heap and is watched through a
        // QPointer, which turns null when the object is gone.
        dialog->setAttribute(Qt::WA_DeleteOnClose);
        QPointer<ModTranslateDialog> guard(dialog);
        QVERIFY(uitest::showWindow(dialog, QSize(880, 640)));
        dialog->packNameEdit()->setText(QStringLiteral("closed"));
        QTest::mouseClick(dialog->startButton(), Qt::LeftButton);
        // The one batch is on its way: the run is past its last check.
        QVERIFY(QTest::qWaitFor([&] { return !m_chat->seen().isEmpty(); }, kRunMs));
        QAbstractButton* close = buttonNamed(dialog, QStringLiteral("✕"));
        QVERIFY(close);
        QTest::mouseClick(close, Qt::LeftButton);
        // Deletion on close waits for the event loop, so this has to retry and cannot be checked
        // straight after the click.
        QTRY_VERIFY(!guard);
        // Only now may the answer arrive; from here on any report of the worker has no dialog to
        // go to.
        m_chat->release();
        const QString pack = packDir() + QStringLiteral("/closed.zip");
        QVERIFY(QTest::qWaitFor([&] { return QFileInfo(pack).isFile(); }, kRunMs));
        QTest::qWait(200); // reports queued for the dead dialog are dropped
    }

    void logKeepsFourHundredLines()
    {
        ModTranslateDialog dialog(modsDir());
        for (int i = 1; i <= 401; ++i)
            dialog.appendLog(QStringLiteral("line %1").arg(i));
        // 1 scan line + 401: the two oldest went.
        QStringList log = logLines(dialog);
        QCOMPARE(log.size(), ModTranslateDialog::kLogLines);
        QCOMPARE(log.first(), QStringLiteral("line 2"));
        QCOMPARE(log.last(), QStringLiteral("line 401"));
        dialog.appendLog(QStringLiteral("<b>plain</b>"));
        log = logLines(dialog);
        QCOMPARE(log.first(), QStringLiteral("line 3"));
        QCOMPARE(log.last(), QStringLiteral("<b>plain</b>"));
    }

    void startupRun()
    {
        twoMods();
        // Must be set before the dialog is built. The run does not start in the constructor but
        // once the event loop turns, hence the check that nothing is running yet.
        qputenv("MARROW_TRANSLATE_RUN", "1");
        ModTranslateDialog dialog(modsDir());
        QVERIFY(!dialog.running());
        // A short run can be over between two looks at running(), so a pack folder that has
        // appeared also counts as a start.
        QVERIFY(QTest::qWaitFor([&] { return dialog.running() || QFileInfo(packDir()).isDir(); }, 5000));
        QVERIFY(waitIdle(dialog));
        // Leaves time for a second automatic start to show itself; the single mode line and single
        // pack below rule it out.
        QTest::qWait(700);
        QCOMPARE(logLines(dialog).filter(QStringLiteral("翻译模式：")).size(), 1);
        QCOMPARE(QDir(packDir()).entryList(QDir::Files).size(), 1);

        // With nothing ticked it only warns.
        QDir(modsDir()).removeRecursively();
        // The variable is still set, so this dialog tries to start as well, but without jars there
        // is nothing to tick.
        ModTranslateDialog empty(modsDir());
        QVERIFY(uitest::showWindow(&empty, QSize(880, 640)));
        QVERIFY(QTest::qWaitFor([&] { return toastTexts(&empty).contains(QStringLiteral("先勾选要翻译的模组")); }, 5000));
        QVERIFY(!empty.running());
        qunsetenv("MARROW_TRANSLATE_RUN");
    }

    void packsThatCannotBeWritten_data()
    {
        QTest::addColumn<QString>("how");
        QTest::newRow("resourcepacks is a file") << QStringLiteral("file");
        QTest::newRow("write cut short") << QStringLiteral("short");
        QTest::newRow("name leaves the folder") << QStringLiteral("name");
    }

    // Three ways for packing to fail, with one expected result: one line with a reason, the failed
    // status, a toast, and nothing already on disk harmed.
    void packsThatCannotBeWritten()
    {
        QFETCH(QString, how);
        twoMods();
        const QByteArray old = "an old pack";
        QString name = QStringLiteral("kept");
        // A plain file where the pack folder should be means that the folder cannot be made.
        if (how == QLatin1String("file"))
            writeBytes(packDir(), old);
        else if (how == QLatin1String("short"))
            writeBytes(packDir() + QStringLiteral("/kept.zip"), old);
        else
            name = QStringLiteral("../x");
        ModTranslateDialog dialog(modsDir());
        QVERIFY(uitest::showWindow(&dialog, QSize(880, 640)));
        dialog.packNameEdit()->setText(name);
        {
            // Lives only in this block, so the limit is lifted before the checks below and covers
            // just the run.
            std::unique_ptr<testsupport::FileSizeLimit> limit;
            if (how == QLatin1String("short")) {
                // 64 bytes are fewer than the pack needs, so writing breaks off partway.
                limit = std::make_unique<testsupport::FileSizeLimit>(64);
                // The old pack is there: the player chooses to replace it.
                whenModal([](QWidget* box) {
                    if (QAbstractButton* b = buttonNamed(box, QStringLiteral("替换")))
                        QTest::mouseClick(b, Qt::LeftButton);
                });
            }
            QTest::mouseClick(dialog.startButton(), Qt::LeftButton);
            QVERIFY(waitIdle(dialog));
        }
        const QStringList failed = logLines(dialog).filter(QStringLiteral("打包失败："));
        QCOMPARE(failed.size(), 1);
        // Something must follow the prefix, so that the player learns why it failed. Only the
        // refused name has a fixed wording to compare with.
        QVERIFY(failed.first().size() > QStringLiteral("打包失败：").size());
        if (how == QLatin1String("name"))
            QCOMPARE(failed.first(), QStringLiteral("打包失败：资源包名无效：../x.zip"));
        QCOMPARE(dialog.statusLabel()->text(), QStringLiteral("打包失败"));
        QVERIFY(toastTexts(&dialog).contains(QStringLiteral("资源包写入失败")));
        QVERIFY(!dialog.folderButton()->isEnabled());
        QVERIFY(dialog.startButton()->isEnabled());
        if (how == QLatin1String("file"))
            QCOMPARE(fileBytes(packDir()), old);
        if (how == QLatin1String("short")) {
            // The player agreed to the replacement, yet the old pack must survive a failed write:
            // it may be given up only once the new one is complete.
            QCOMPARE(fileBytes(packDir() + QStringLiteral("/kept.zip")), old);
            // Listing hidden files as well shows that no half-written file stays behind.
            QCOMPARE(QDir(packDir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("kept.zip")});
        }
        // Checked for each way of failing, though only the name "../x" aims at this path.
        QVERIFY(!QFileInfo::exists(m_env.gameDir() + QStringLiteral("/x.zip")));
    }
};

// Supplies the program's main(). The .moc include after it is needed because the Q_OBJECT class is
// declared in a .cpp file.
VR_UI_TEST_MAIN(ModTranslateDialogTest)
#include "tst_modtranslatedialog.moc"
