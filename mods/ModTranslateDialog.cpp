/*
 * Runs the window that scans a mods folder for language files, lets the user tick mods, and hands
 * the ticked ones to a translation run that writes a resource pack. The scan fills the entry list
 * and the list widget in the same order, so one index serves both. Starting gathers the ticked
 * usable rows, settles the pack's name, switches the controls to running and passes on a shared
 * cancel flag. Progress and results come back as signals of the reports object, and the handlers
 * for nothing to do, stopped and finished return the controls to idle.
 */
#include "mods/ModTranslateDialog.h"

#include "foundation/AiTranslate.h"
#include "foundation/EnvSwitches.h"
#include "foundation/FreeTranslate.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "mods/ModTranslateRun.h"
#include "ui/DesktopOpen.h"
#include "ui/MessageBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QLocale>
#include <QProgressBar>
#include <QPushButton>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QString colour(const char* dark, const char* light)
{
    // Style sheets take colours as text, so the theme's pick is turned into its "#rrggbb" name
    // here.
    return themePick(dark, light).name();
}

QLabel* plainLabel(const QString& text, const QString& css, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    // Log and status texts can hold file names or an engine's answer; as plain text, any tags in
    // them show literally instead of being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(css);
    return label;
}

QPushButton* ghostButton(const QString& text, int minHeight, QWidget* parent)
{
    auto* button = new QPushButton(text, parent);
    // Set before the button is first shown, so a style sheet rule that selects on this property
    // matches without a repolish.
    button->setProperty("kind", QStringLiteral("ghost"));
    button->setMinimumHeight(minHeight);
    return button;
}

// A sized indicator is no longer drawn by the base style (and its checked
// box lost its frame in the dark theme), so every check box of the dialog,
// the option and the list's rows, gets a box of its own: outlined when off,
// filled with the accent when on.
QString indicatorCss(const QString& indicator, const QString& field)
{
    const QString on = accent().name();
    // The indicator selector fills both rules: "QCheckBox::indicator" gives one block for the box
    // and one for "QCheckBox::indicator:checked". The single arg call replaces all places in one
    // pass, so a value put in is not searched again for markers.
    return QStringLiteral("%1{width:14px;height:14px;border:1px solid %2;border-radius:4px;background:%3;}"
                          "%1:checked{background:%4;border:1px solid %4;}")
        .arg(indicator, colour("#4A5568", "#B9C6DA"), field, on);
}

// Groups digits the way the system locale does: 12345 becomes "12,345" under US English.
QString countText(qint64 n)
{
    return QLocale::system().toString(n);
}

} // namespace

// Builds the widgets first, then the connections, then scans, because the scan writes to the list,
// the log, the summary and the start button. The cancel flag is held by shared pointer so that it
// can outlive the dialog while a worker still reads it.
ModTranslateDialog::ModTranslateDialog(const QString& modsDir, QWidget* parent)
    : ToolDialog(QStringLiteral("模组汉化"), parent)
    , m_modsDir(modsDir)
    , m_cancel(std::make_shared<std::atomic<bool>>(false))
{
    setMinimumSize(760, 540);
    resize(880, 640);
    // The run gets a pointer to this object and reports by its signals, so the translation code
    // needs no knowledge of the widgets.
    m_reports = new ModTranslateReports(this);

    const QString muted = themeColorName(ThemeRole::TextMuted);
    const QString dim = themeColorName(ThemeRole::TextDim);
    const QString field = themeColorName(ThemeRole::HoverFill);
    const QString border = themeColorName(ThemeRole::Border);

    auto* body = new QVBoxLayout(content());
    body->setContentsMargins(0, 4, 0, 0);
    body->setSpacing(10);

    QLabel* intro = plainLabel(QStringLiteral("把每个模组 jar 里 assets/<id>/lang/en_us.json 的文本翻成简体中文，打包成资源包放进 "
                                              "resourcepacks/。不改动模组本体，停用资源包即可还原。"),
                               QStringLiteral("color:%1;font-size:11.5px;").arg(muted), content());
    intro->setWordWrap(true);
    body->addWidget(intro);

    auto* summaryRow = new QHBoxLayout;
    summaryRow->setSpacing(8);
    m_summaryLabel = plainLabel(QString(),
                                QStringLiteral("color:%1;").arg(themeColorName(ThemeRole::TextPrimary)) + cssFont(12, 63),
                                content());
    m_summaryLabel->setFont(uiFont(12, 63));
    m_engineLabel = plainLabel(QStringLiteral("引擎 · %1").arg(engineText()),
                               QStringLiteral("color:%1;font-size:11px;").arg(muted), content());
    summaryRow->addWidget(m_summaryLabel);
    summaryRow->addStretch(1);
    summaryRow->addWidget(m_engineLabel);
    body->addLayout(summaryRow);

    auto* listRow = new QHBoxLayout;
    listRow->setSpacing(12);
    m_list = new QListWidget(content());
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setSelectionMode(QAbstractItemView::NoSelection);
    m_list->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
    m_list->setStyleSheet(QStringLiteral("QListWidget{background:%1;border:1px solid %2;border-radius:10px;outline:none;"
                                         "padding:4px;}QListWidget::item{padding:7px 6px;border-radius:7px;color:%3;}"
                                         "QListWidget::item:hover{background:%4;}")
                              .arg(field, border, dim, themeColorName(ThemeRole::RowHover))
                          + indicatorCss(QStringLiteral("QListWidget::indicator"), field));
    listRow->addWidget(m_list, 1);

    auto* buttons = new QVBoxLayout;
    buttons->setSpacing(8);
    m_startButton = new QPushButton(QStringLiteral("开始翻译"), content());
    m_startButton->setMinimumHeight(40);
    m_startButton->setCursor(Qt::PointingHandCursor);
    const QColor accentColour = accent();
    m_startButton->setStyleSheet(
        QStringLiteral("QPushButton{background:%1;color:#FFFFFF;border:none;border-radius:10px;font-size:13px;"
                       "font-weight:600;}QPushButton:hover{background:%2;}QPushButton:pressed{background:%3;}"
                       "QPushButton:disabled{background:%4;color:%5;}")
            .arg(accentColour.name(), accentColour.lighter(115).name(), accentColour.darker(150).name(), field, muted));
    m_stopButton = ghostButton(QStringLiteral("取消"), 34, content());
    // Shown by setRunning only while a run is going, together with the progress bar.
    m_stopButton->hide();
    m_toggleButton = ghostButton(QStringLiteral("全选 / 全不选"), 30, content());
    m_folderButton = ghostButton(QStringLiteral("打开资源包目录"), 30, content());
    // Stays disabled until onFinished reports a pack that was written.
    m_folderButton->setEnabled(false);
    buttons->addWidget(m_startButton);
    buttons->addWidget(m_stopButton);
    buttons->addWidget(m_toggleButton);
    buttons->addWidget(m_folderButton);
    buttons->addStretch(1);
    listRow->addLayout(buttons);
    body->addLayout(listRow, 1);

    m_statusLabel = plainLabel(QString(), QStringLiteral("color:%1;font-size:11.5px;").arg(dim), content());
    // What each engine answered can be long; it wraps rather than widening the window.
    m_statusLabel->setWordWrap(true);
    body->addWidget(m_statusLabel);

    m_progress = new QProgressBar(content());
    m_progress->setTextVisible(false);
    m_progress->setFixedHeight(8);
    m_progress->setRange(0, 100);
    m_progress->hide();
    body->addWidget(m_progress);

    auto* optionRow = new QHBoxLayout;
    optionRow->setSpacing(8);
    m_onlyMissing = new QCheckBox(QStringLiteral("只补缺失的键（jar 里已有 zh_cn 时）"), content());
    m_onlyMissing->setStyleSheet(QStringLiteral("QCheckBox{color:%1;font-size:11.5px;}").arg(dim)
                                 + indicatorCss(QStringLiteral("QCheckBox::indicator"), field));
    optionRow->addWidget(m_onlyMissing);
    optionRow->addStretch(1);
    optionRow->addWidget(plainLabel(QStringLiteral("资源包名"), QStringLiteral("color:%1;font-size:11.5px;").arg(muted),
                                    content()));
    // The name carries the time the dialog was opened, not the time of the run. If the user
    // empties the field, packFileName makes a new one with the time of the start.
    m_packName = new QLineEdit(QStringLiteral("汉化-%1").arg(QDateTime::currentDateTime().toString(QStringLiteral("MMdd-HHmm"))),
                               content());
    m_packName->setFixedWidth(230);
    m_packName->setPlaceholderText(QStringLiteral("自动加 .zip"));
    optionRow->addWidget(m_packName);
    body->addLayout(optionRow);

    m_log = new QTextEdit(content());
    m_log->setReadOnly(true);
    m_log->setAcceptRichText(false);
    m_log->setFixedHeight(110);
    m_log->setStyleSheet(QStringLiteral("QTextEdit{background:%1;border:1px solid %2;border-radius:8px;padding:8px;"
                                        "color:%3;font-size:11.5px;}")
                             .arg(field, border, dim));
    body->addWidget(m_log);

    connect(m_startButton, &QPushButton::clicked, this, [this] { start(); });
    connect(m_stopButton, &QPushButton::clicked, this, [this] { requestStop(); });
    connect(m_toggleButton, &QPushButton::clicked, this, [this] { toggleAll(); });
    connect(m_folderButton, &QPushButton::clicked, this, [this] { openPackFolder(); });

    // The dialog is the context of these connections: a report emitted on another thread is queued
    // and handled on the dialog's own thread, where touching widgets is allowed, and no handler is
    // called once the dialog is gone.
    connect(m_reports, &ModTranslateReports::logLine, this, [this](const QString& line) { appendLog(line); });
    connect(m_reports, &ModTranslateReports::progress, this,
            [this](int done, int total, int percent) { onProgress(done, total, percent); });
    connect(m_reports, &ModTranslateReports::aiProgress, this, [this](int percent) { onAiProgress(percent); });
    connect(m_reports, &ModTranslateReports::modCounted, this,
            [this](int row, int machine, int glossary, int unchanged, const QString& jar) {
                onModPacked(row, machine, glossary, unchanged, jar);
            });
    connect(m_reports, &ModTranslateReports::nothingToTranslate, this, [this] { onNothingToTranslate(); });
    connect(m_reports, &ModTranslateReports::stopped, this, [this] { onStopped(); });
    connect(m_reports, &ModTranslateReports::finished, this,
            [this](const modlang::PackResult& result) { onFinished(result); });

    scanMods();

    // Presence of the variable is enough, even with an empty value. The delay lets the window come
    // up first, and the timer is dropped if the dialog is destroyed before it fires. The run then
    // goes through the same checks as a click.
    if (qEnvironmentVariableIsSet(envswitch::kTranslateRun))
        QTimer::singleShot(500, this, [this] { start(); });
}

ModTranslateDialog::~ModTranslateDialog()
{
    // The worker keeps its own share of the flag and stops at its next check.
    m_cancel->store(true);
}

// Picks the name in the order the settings take effect: translation switched off means the
// glossary, a backend other than 0 means its preset, and 0 means the chosen free engine. The
// constructor puts the result in the label, while start reads the settings afresh.
QString ModTranslateDialog::engineText()
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    if (!config.aiTranslate)
        return QStringLiteral("内置术语表");
    if (config.aiBackend != 0)
        return xlate::aiPreset(config.aiBackend).displayName();
    return xlate::freeEngineName(config.freeEngine);
}

QString ModTranslateDialog::modeLine()
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    if (!config.aiTranslate)
        return QStringLiteral("翻译模式：用内置术语表（设置里能开模组汉化）");
    // Caps a saved index that is past the preset table: with 5 presets, 9 becomes 4. Zero and
    // below mean the free engines. The start method applies the same cap and the same test, so the
    // logged mode agrees with what the run is given.
    const int backend = std::min(config.aiBackend, xlate::aiPresetCount() - 1);
    if (backend <= 0)
        return QStringLiteral("翻译模式：自带免费（") + xlate::freeEngineName(config.freeEngine) + QStringLiteral("）");
    return QStringLiteral("翻译模式：") + xlate::aiPreset(backend).displayName() + QStringLiteral("（") + config.aiModel
           + QStringLiteral("）");
}

// Trims the typed name, falls back to a dated one when nothing is left, and adds the extension
// unless it is there in any case: "abc" becomes "abc.zip", while "abc.ZIP" stays as it is. The
// time is passed in, so the result depends on the arguments alone.
QString ModTranslateDialog::packFileName(const QString& typed, const QDateTime& now)
{
    QString name = typed.trimmed();
    if (name.isEmpty())
        name = QStringLiteral("VelmarRivivizi-汉化-%1").arg(now.toString(QStringLiteral("MMdd-hhmm")));
    if (!name.endsWith(QLatin1String(".zip"), Qt::CaseInsensitive))
        name += QStringLiteral(".zip");
    return name;
}

// Gives each scanned jar one row, unusable ones included, with its error as the text. Leaving
// those out would shift the rows against m_entries, and ticks would then pick the wrong mods.
void ModTranslateDialog::scanMods()
{
    {
        const QSignalBlocker blocker(m_list);
        m_list->clear();
    }
    m_entries = modlang::scan(m_modsDir);
    int usable = 0;
    {
        // The item belongs to the list from its creation, so each text, tick and tooltip set below
        // would emit itemChanged and recount a half-filled list. One updateSummary at the end does
        // that work instead.
        const QSignalBlocker blocker(m_list);
        for (const ModLangEntry& e : m_entries) {
            auto* item = new QListWidgetItem(m_list);
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            if (e.usable()) {
                ++usable;
                item->setText(QStringLiteral("%1    %2 条").arg(e.jarName, countText(e.keyCount)));
                item->setCheckState(Qt::Checked);
                item->setToolTip(QStringLiteral("%1 · %2 条可翻译文本").arg(e.langPath).arg(e.keyCount));
            } else {
                item->setText(QStringLiteral("%1    %2").arg(e.jarName, e.error));
                item->setCheckState(Qt::Unchecked);
                item->setToolTip(e.error);
            }
        }
    }
    connect(m_list, &QListWidget::itemChanged, this, [this] { updateSummary(); }, Qt::UniqueConnection);
    appendLog(QStringLiteral("扫描完成：%1 个 jar，其中 %2 个含英文语言文件").arg(m_entries.size()).arg(usable));
    updateSummary();
}

// Counts the rows that are both ticked and usable, the same test start applies, so the summary
// matches what a run would take. Ticked rows of 120 and 80 texts plus a ticked unusable one give 2
// mods and 200 texts.
void ModTranslateDialog::updateSummary()
{
    // The smaller of the two sizes bounds the index, since it is used on the list and on the
    // entries alike.
    const int rows = std::min(m_list->count(), int(m_entries.size()));
    int mods = 0;
    qint64 texts = 0;
    for (int i = 0; i < rows; ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked && m_entries[i].usable()) {
            ++mods;
            texts += m_entries[i].keyCount;
        }
    }
    m_summaryLabel->setText(QStringLiteral("已选 %1 个模组 · 共 %2 条文本").arg(mods).arg(countText(texts)));
    // During a run the start button is setRunning's to control; ticks changing then must not
    // enable it.
    if (!m_running)
        m_startButton->setEnabled(mods > 0);
}

void ModTranslateDialog::toggleAll()
{
    // One unticked row is enough to make the click tick everything; only a fully ticked list is
    // cleared. Unusable rows count here and start unticked, so with one present the first click
    // ticks all and the second clears all. Ticking them is harmless, as both the summary and the
    // start skip unusable entries.
    bool allTicked = true;
    for (int i = 0; i < m_list->count(); ++i)
        allTicked = allTicked && m_list->item(i)->checkState() == Qt::Checked;
    {
        // Without the blocker each changed row would trigger a full recount; the single call after
        // this block replaces them.
        const QSignalBlocker blocker(m_list);
        for (int i = 0; i < m_list->count(); ++i)
            m_list->item(i)->setCheckState(allTicked ? Qt::Unchecked : Qt::Checked);
    }
    updateSummary();
}

// Switches the controls between idle and running in one place. It leaves the status text alone, so
// the callers write that themselves.
void ModTranslateDialog::setRunning(bool running)
{
    // Has to be set before updateSummary is called below, which reads it to decide whether it may
    // touch the start button.
    m_running = running;
    m_startButton->setText(running ? QStringLiteral("翻译中…") : QStringLiteral("开始翻译"));
    m_startButton->setEnabled(!running);
    m_stopButton->setVisible(running);
    m_progress->setVisible(running);
    m_list->setEnabled(!running);
    // The line above enabled the button regardless; this recount disables it again if no usable
    // mod is ticked.
    if (!running)
        updateSummary();
}

void ModTranslateDialog::start()
{
    // Also covers a run that was asked to stop but has not reported back: starting then would
    // clear the shared flag and undo the stop.
    if (m_running)
        return;
    modlang::TranslateRun run;
    const int rows = std::min(m_list->count(), int(m_entries.size()));
    for (int i = 0; i < rows; ++i) {
        if (m_list->item(i)->checkState() == Qt::Checked && m_entries[i].usable()) {
            run.entries.append(m_entries[i]);
            // Keeps the list row beside each entry, because the two part ways once a row is
            // skipped: with rows 0 and 2 ticked, the second entry has position 1 but row 2. The
            // entries are copied, so later ticks do not alter the run.
            run.rows.append(i);
        }
    }
    if (run.entries.isEmpty()) {
        showToast(this, QStringLiteral("先勾选要翻译的模组"), ToastWarning, 2800);
        return;
    }

    // The name is settled before anything switches to running, so a cancelled question leaves the
    // dialog idle with nothing to undo.
    QString packName = packFileName(m_packName->text(), QDateTime::currentDateTime());
    bool replace = false;
    if (!settleExistingPack(&packName, &replace))
        return;

    setRunning(true);
    // An earlier stop leaves the flag set; it must be cleared before the run begins, or the new
    // run would see itself cancelled at once.
    m_cancel->store(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_statusLabel->setText(QStringLiteral("准备中…"));

    const RiviviziConfig& config = RiviviziConfig::instance();
    const int backend = std::min(config.aiBackend, xlate::aiPresetCount() - 1);
    run.reports = m_reports;
    run.modsDir = m_modsDir;
    run.machine = config.aiTranslate;
    // Only tells which kind of engine is selected; whether one is wanted at all is in the machine
    // field, set from its own setting.
    run.freeEngines = backend <= 0;
    run.onlyMissing = m_onlyMissing->isChecked();
    run.packName = packName;
    run.replaceExisting = replace;
    run.cancel = m_cancel;
    appendLog(modeLine());
    modlang::startTranslation(run);
}

// Decides what happens when the pack's name is taken. False means the user cancelled and nothing
// may start. The name changes only when both packs are kept, and replace is only ever set to true,
// so the caller must pass it in as false.
bool ModTranslateDialog::settleExistingPack(QString* packName, bool* replace)
{
    const QString gameDir = RiviviziConfig::instance().gameDir;
    if (gameDir.trimmed().isEmpty())
        return true; // the run says that no pack can be written
    // A name that comes back unchanged is free; a different one is both the sign of a clash and
    // the name offered for keeping both.
    const QString freeName = modlang::freePackName(modlang::packFolder(gameDir), *packName);
    if (freeName == *packName)
        return true;
    // The answer is the index of the button: 0 replaces, 1 keeps both, and anything else falls
    // through to the cancel path.
    const int choice = msg::box(this, QStringLiteral("资源包已存在"),
                                QStringLiteral("resourcepacks 里已经有 %1。").arg(*packName),
                                QStringLiteral("替换会丢掉它原有的译文；都保留则新的资源包存为 %1。").arg(freeName),
                                {QStringLiteral("替换"), QStringLiteral("都保留"), QStringLiteral("取消")}, 1, 2, 1);
    if (choice == 0) {
        *replace = true;
        return true;
    }
    if (choice == 1) {
        *packName = freeName;
        return true;
    }
    appendLog(QStringLiteral("已取消：%1 已存在，没有开始翻译").arg(*packName));
    return false;
}

// Only raises the flag. The controls stay in the running state until the run reports its end,
// which keeps a second run from starting beside one that is still winding down.
void ModTranslateDialog::requestStop()
{
    m_cancel->store(true);
    appendLog(QStringLiteral("正在停止…（进行中的请求会立即中断）"));
}

void ModTranslateDialog::openPackFolder()
{
    const QString folder = GameFolderLayout(RiviviziConfig::instance().gameDir).resourcePacksDir();
    // The folder may not exist yet, or no longer; mkpath creates missing parents too and leaves an
    // existing folder as it is.
    QDir().mkpath(folder);
    openWithDesktop(folder, this);
}

// Adds one timestamped line as plain text at the end and keeps the log to kLogLines blocks by
// dropping the oldest.
void ModTranslateDialog::appendLog(const QString& line)
{
    QTextCursor cursor(m_log->document());
    cursor.movePosition(QTextCursor::End);
    // An empty document already has one empty block; inserting another before the first line would
    // leave a blank line on top.
    if (!m_log->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(QStringLiteral("[%1] %2").arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")), line));
    if (m_log->document()->blockCount() > kLogLines) {
        QTextCursor first(m_log->document()->firstBlock());
        // The selection runs to the start of the second block, so it takes the line break along
        // with the text; removing the text alone would leave an empty line and the block count
        // unchanged.
        first.movePosition(QTextCursor::NextBlock, QTextCursor::KeepAnchor);
        first.removeSelectedText();
    }
    m_log->moveCursor(QTextCursor::End);
}

void ModTranslateDialog::onProgress(int done, int total, int percent)
{
    m_progress->setValue(percent);
    m_statusLabel->setText(QStringLiteral("翻译中 %1 / %2 条（%3%）").arg(done).arg(total).arg(percent));
}

// Drives the same bar as onProgress, but this report carries no text counts, so the status shows
// the percentage alone.
void ModTranslateDialog::onAiProgress(int percent)
{
    m_progress->setValue(percent);
    m_statusLabel->setText(QStringLiteral("AI 翻译中… %1%").arg(percent));
}

// Rewrites the row of a packed mod with its result; the tick stays as it was. The row must be the
// list index, not the mod's position within the run, and one outside the list or the entries is
// ignored.
void ModTranslateDialog::onModPacked(int row, int machine, int glossary, int unchanged, const QString& jarName)
{
    if (row < 0 || row >= m_list->count() || row >= m_entries.size())
        return;
    // Setting the text would emit itemChanged and recount the summary, though neither ticks nor
    // text counts have changed.
    const QSignalBlocker blocker(m_list);
    // The three ways a text can come out, apart: a glossary word swap or an
    // English text left as it was is no translation, and a mod whose texts
    // all stayed English gets no tick.
    if (machine + glossary == 0) {
        m_list->item(row)->setText(QStringLiteral("%1    ✗ 未翻译 · 原文 %2 条").arg(jarName, countText(unchanged)));
        return;
    }
    m_list->item(row)->setText(QStringLiteral("%1    ✓ 引擎译 %2 · 术语表 %3 · 原文 %4 条")
                                   .arg(jarName, countText(machine), countText(glossary), countText(unchanged)));
}

void ModTranslateDialog::onNothingToTranslate()
{
    appendLog(QStringLiteral("没有需要翻译的文本（可能已全部存在）"));
    setRunning(false);
}

void ModTranslateDialog::onStopped()
{
    // Returning to idle here, rather than at the click on cancel, means the start button comes
    // back only once the run has said it stopped.
    setRunning(false);
    m_statusLabel->setText(QStringLiteral("已停止"));
}

// Takes one of three endings: a pack as asked for, a pack written despite an engine problem, or no
// pack. The folder button is enabled for the first two, since both leave a file to look at, and a
// failure does not disable it again, so a pack from an earlier run stays reachable.
void ModTranslateDialog::onFinished(const modlang::PackResult& result)
{
    m_progress->setValue(100);
    setRunning(false);
    if (result.ok) {
        m_folderButton->setEnabled(true);
        appendLog(QStringLiteral("已生成 %1（%2 个模组）").arg(QFileInfo(result.path).fileName()).arg(result.modCount));
        appendLog(QStringLiteral("引擎译 %1 条 · 术语表替换 %2 条 · 保留原文 %3 条")
                      .arg(result.machineCount)
                      .arg(result.glossaryCount)
                      .arg(result.unchangedCount));
        if (!result.engineProblem.isEmpty()) {
            // The pack was written, but not with what was asked for: a
            // warning, never "完成" with a success toast.
            const QString warning = QStringLiteral("翻译引擎不可用：") + result.engineProblem;
            m_statusLabel->setText(warning);
            showToast(this,
                      warning + QStringLiteral("，资源包只含术语表替换（%1 个模组）").arg(result.modCount),
                      ToastWarning, 4000);
        } else {
            m_statusLabel->setText(QStringLiteral("完成 · %1 个模组").arg(result.modCount));
            showToast(this, QStringLiteral("汉化资源包已生成：%1 个模组").arg(result.modCount), ToastSuccess, 2800);
        }
    } else {
        appendLog(QStringLiteral("打包失败：") + result.error);
        m_statusLabel->setText(QStringLiteral("打包失败"));
        showToast(this, QStringLiteral("资源包写入失败"), ToastError, 2800);
    }
}

void ModTranslateDialog::closeEvent(QCloseEvent* event)
{
    // A closed dialog has nobody waiting for the pack, so the run is told to stop. The destructor
    // sets the flag as well, for a dialog destroyed without a close event.
    m_cancel->store(true);
    ToolDialog::closeEvent(event);
}
