/*
 * Runs the page that opens, shows, repaints and saves one schematic. The import dialog, a drop,
 * the create dialog and the start-up variable all lead to openFile, which parses on a pool thread
 * and hands the result to loadFinished on the GUI thread. The canvas owns the model being edited,
 * while the page keeps the path it belongs to, the number of the latest load and whether the
 * original has been backed up. The path changes as soon as a load starts but the model only when
 * it ends, so saving is refused in between. Canvas signals drive the undo, redo and save buttons
 * and the size text.
 */
#include "tools/schematics/SchematicPage.h"

#include "foundation/EnvSwitches.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafeWrite.h"
#include "tools/schematics/CreateSchematicDialog.h"
#include "tools/schematics/IsoCanvas.h"
#include "ui/Card.h"
#include "ui/FlowRow.h"
#include "ui/LabelMaker.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

namespace {

const char kViewHint[] = "按住左键横向拖动旋转 · 右键拖动平移 · 滚轮缩放";
// A click repaints the block under the cursor with the brush; it never adds one.
const char kEditHint[] = "编辑态：左键重涂 / 拖动连续重涂 · 右键擦除 · 撤销可回退";
// Used both to join the facts line and to take it apart again in cutInfoText, so the parts
// themselves must not contain it.
const QString kSeparator = QStringLiteral("　·　");

// The first dropped or dragged file a schematic may be read from.
QString firstSchematicUrl(const QMimeData* mime)
{
    if (!mime || !mime->hasUrls())
        return QString();
    for (const QUrl& url : mime->urls()) {
        // toLocalFile gives an empty string for a URL that is not a local file, so such URLs fail
        // the suffix test and the search moves on to the next one.
        const QString path = url.toLocalFile();
        if (path.endsWith(QLatin1String(".litematic"), Qt::CaseInsensitive)
            || path.endsWith(QLatin1String(".nbt"), Qt::CaseInsensitive))
            return path;
    }
    return QString();
}

// The game folder's "schematics" folder when it exists, else the game folder.
QString schematicsStartFolder()
{
    const QString game = RiviviziConfig::instance().gameDir;
    const QString folder = GameFolderLayout(game).schematicsDir();
    // The folder is tested on each call, so a "schematics" folder made while the program runs is
    // picked up by the next dialog.
    return QFileInfo(folder).isDir() ? folder : game;
}

TesselButton* button(const QString& text, int kind, int height, QWidget* parent)
{
    auto* b = new TesselButton(text, kind, parent);
    b->setFixedHeight(height);
    return b;
}

} // namespace

SchematicPage::SchematicPage(QWidget* parent)
    : QWidget(parent)
{
    setObjectName(QStringLiteral("page"));
    // Without this the widget gets no drag events, and dragEnterEvent and dropEvent would not be
    // called.
    setAcceptDrops(true);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    m_editBarButton = button(QStringLiteral("投影编辑"), TesselButton::Ghost, 34, this);
    m_createButton = button(QStringLiteral("新建投影…"), TesselButton::Secondary, 34, this);
    m_importButton = button(QStringLiteral("导入投影…"), TesselButton::Primary, 34, this);
    top->addWidget(m_editBarButton);
    top->addStretch(1);
    top->addWidget(m_createButton, 0, Qt::AlignBottom);
    top->addWidget(m_importButton, 0, Qt::AlignBottom);
    layout->addLayout(top);

    auto* card = new Card(this);
    setElevated(card, true);
    auto* inner = new QVBoxLayout(card);
    inner->setContentsMargins(16, 14, 16, 14);
    inner->setSpacing(10);

    auto* header = new QHBoxLayout;
    header->setSpacing(12);
    m_titleLabel = makeLabel(QStringLiteral("未载入投影"), 14, 63, themeColor(ThemeRole::TextPrimary).name(), LabelPlainText | LabelTransparent | LabelSheetFont, this);
    m_infoLabel = makeLabel(QString(), 11, 50, themeColor(ThemeRole::TextMuted).name(), LabelPlainText | LabelTransparent | LabelSheetFont, this);
    m_sizeLabel = makeLabel(QString(), 11, 63, themeColor(ThemeRole::TextDim).name(), LabelPlainText | LabelTransparent | LabelSheetFont, this);
    // The facts line takes the room the title and the size leave and
    // elides there (the whole line in its tool tip): at its full width it
    // ran under the size beside it.
    m_infoLabel->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    // The label's width changes with the layout, not with its text, so the text is fitted again in
    // eventFilter on each resize and on show.
    m_infoLabel->installEventFilter(this);
    header->addWidget(m_titleLabel);
    header->addWidget(m_infoLabel, 1);
    header->addWidget(m_sizeLabel);
    inner->addLayout(header);

    m_canvas = new IsoCanvas(card);
    inner->addWidget(m_canvas, 1);

    // The hint moves below the buttons on a narrow page.
    auto* turns = new FlowRow(nullptr, 8, 6);
    TesselButton* turnLeft = button(QStringLiteral("左转 90°"), TesselButton::Ghost, 30, card);
    TesselButton* turnRight = button(QStringLiteral("右转 90°"), TesselButton::Ghost, 30, card);
    TesselButton* reset = button(QStringLiteral("复位视图"), TesselButton::Ghost, 30, card);
    turns->addLeading(turnLeft);
    turns->addLeading(turnRight);
    turns->addLeading(reset);
    m_hintLabel = makeLabel(QString::fromUtf8(kViewHint), 11, 50, themeColor(ThemeRole::TextMuted).name(), LabelPlainText | LabelTransparent | LabelSheetFont, this);
    turns->addTrailing(m_hintLabel);
    inner->addLayout(turns);

    m_editBar = new QWidget(card);
    m_editBar->setObjectName(QStringLiteral("editBar"));
    auto* bar = new FlowRow(m_editBar, 8, 8);
    bar->setContentsMargins(0, 6, 0, 0);
    m_editToggle = button(QStringLiteral("编辑投影"), TesselButton::Secondary, 30, m_editBar);
    m_editToggle->setCheckable(true);
    m_paletteCombo = new QComboBox(m_editBar);
    m_paletteCombo->setFixedHeight(30);
    // The sheet's 30-pixel content height plus padding would not fit in 30.
    m_paletteCombo->setStyleSheet(QStringLiteral("min-height:20px;"));
    m_paletteCombo->setMinimumWidth(180);
    m_undoButton = button(QStringLiteral("撤销"), TesselButton::Ghost, 30, m_editBar);
    m_redoButton = button(QStringLiteral("重做"), TesselButton::Ghost, 30, m_editBar);
    m_saveButton = button(QStringLiteral("保存投影"), TesselButton::Primary, 30, m_editBar);
    bar->addLeading(m_editToggle);
    auto* brush = new QHBoxLayout;
    brush->setSpacing(8);
    brush->addWidget(makeLabel(QStringLiteral("画笔"), 11, 50, themeColor(ThemeRole::TextMuted).name(), LabelPlainText | LabelTransparent | LabelSheetFont, this));
    brush->addWidget(m_paletteCombo);
    bar->addLeading(brush);
    bar->addLeading(m_undoButton);
    bar->addLeading(m_redoButton);
    bar->addLeading(m_saveButton);
    m_editBar->hide();
    // Nothing is loaded yet. Later, editChanged enables these three buttons and a finished load
    // disables them again.
    m_undoButton->setEnabled(false);
    m_redoButton->setEnabled(false);
    m_saveButton->setEnabled(false);
    inner->addWidget(m_editBar);

    layout->addWidget(card, 1);

    connect(m_createButton, &QPushButton::clicked, this, [this] { openCreateDialog(); });
    connect(m_importButton, &QPushButton::clicked, this, [this] { openImportDialog(); });
    connect(m_editBarButton, &QPushButton::clicked, this, [this] {
        // Hiding the bar leaves the edit mode as it is.
        const bool show = m_editBar->isHidden();
        // isHidden tells whether the bar itself was hidden, even while the whole page is not on
        // screen; isVisible would be false in both cases.
        m_editBar->setVisible(show);
        // The click goes through the toggled signal to setEditMode, so the button's state and the
        // canvas's mode change together.
        if (show && !m_editToggle->isChecked())
            m_editToggle->click();
    });
    // setRotation keeps the low two bits, so turning left from 0 passes -1 and lands on 3, and
    // turning right from 3 passes 4 and lands on 0.
    connect(turnLeft, &QPushButton::clicked, this, [this] { m_canvas->setRotation(m_canvas->rotation() - 1); });
    connect(turnRight, &QPushButton::clicked, this, [this] { m_canvas->setRotation(m_canvas->rotation() + 1); });
    connect(reset, &QPushButton::clicked, this, [this] { m_canvas->resetView(); });
    connect(m_editToggle, &QPushButton::toggled, this, [this](bool on) { setEditMode(on); });
    // Cell value 0 is an empty cell, so palette entry i is stored in the blocks as i + 1: the
    // first combo entry paints 1. An index of -1 means nothing is selected and leaves the brush
    // alone.
    connect(m_paletteCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this](int i) {
        if (i >= 0)
            m_canvas->setPaintValue(quint16(i + 1));
    });
    connect(m_undoButton, &QPushButton::clicked, this, [this] { m_canvas->undo(); });
    connect(m_redoButton, &QPushButton::clicked, this, [this] { m_canvas->redo(); });
    connect(m_saveButton, &QPushButton::clicked, this, [this] { saveSchematic(); });
    // The canvas emits this for a new edit, an undo and a redo, after both stacks are up to date.
    // Undo counts as a change to save as well. An edit made on the old model while a load runs
    // also enables saving, which is why saveSchematic checks for a pending load itself.
    connect(m_canvas, &IsoCanvas::editChanged, this, [this] {
        m_undoButton->setEnabled(m_canvas->canUndo());
        m_redoButton->setEnabled(m_canvas->canRedo());
        m_saveButton->setEnabled(true);
    });
    // Sent when the canvas redraws a non-empty picture. It replaces the plain size set by showInfo
    // with the visible block count and the size as turned, so X and Z swap places at odd
    // rotations.
    connect(m_canvas, &IsoCanvas::stats, this, [this](const QString& text) { m_sizeLabel->setText(text); });

    const QString startFile = qEnvironmentVariable(envswitch::kSchematicFile);
    // The delay lets the constructor return before the load starts. With the page as context
    // object, the timer's call is dropped if the page is destroyed first.
    if (!startFile.isEmpty())
        QTimer::singleShot(60, this, [this, startFile] { openFile(startFile); });
}

SchematicPage::~SchematicPage() = default;

// The lead (the author) is remembered apart from the full line, so that cutInfoText can shorten it
// without touching the counts.
void SchematicPage::setInfoText(const QString& text, const QString& lead)
{
    m_infoLead = lead;
    m_infoText = lead.isEmpty() ? text : lead + kSeparator + text;
    fitInfoText();
}

void SchematicPage::fitInfoText()
{
    const QFontMetrics metrics(m_infoLabel->font());
    const int room = m_infoLabel->contentsRect().width();
    // A label that is not visible may not have its final width yet, so it gets the whole text; the
    // Show event then brings it back here to be fitted.
    const bool fits = !m_infoLabel->isVisible() || metrics.horizontalAdvance(m_infoText) <= room;
    QString shown = m_infoText;
    if (!fits)
        shown = cutInfoText(metrics, room);
    m_infoLabel->setText(shown);
    m_infoLabel->setToolTip(fits ? QString() : m_infoText);
}

QString SchematicPage::cutInfoText(const QFontMetrics& metrics, int room) const
{
    // The counts stay whole ("1…" of a block count says nothing): the lead
    // gives way first, then the counts from the front, the block count last.
    const QString ellipsis(QChar(0x2026));
    // Skips the lead and the separator after it. With the lead "作者 Bob" (6 characters) and a
    // separator of 3, the counts start at index 9.
    const QString counts = m_infoText.mid(m_infoLead.isEmpty() ? 0 : m_infoLead.size() + kSeparator.size());
    const int leadRoom = room - metrics.horizontalAdvance(kSeparator + counts);
    // The lead is kept only if at least its first two characters and an ellipsis fit in front of
    // the whole counts; otherwise it is dropped altogether.
    if (!m_infoLead.isEmpty() && leadRoom >= metrics.horizontalAdvance(m_infoLead.left(2) + ellipsis))
        return metrics.elidedText(m_infoLead, Qt::ElideRight, leadRoom) + kSeparator + counts;
    const QStringList parts = counts.split(kSeparator);
    // With a lead, step 0 puts the ellipsis in its place and keeps all counts. Without one, step 0
    // would drop nothing, so the loop starts at 1: counts A, B, C are tried as "…, B, C" and then
    // "…, C".
    for (int first = m_infoLead.isEmpty() ? 1 : 0; first < parts.size(); ++first) {
        const QString tail = ellipsis + kSeparator + parts.mid(first).join(kSeparator);
        if (metrics.horizontalAdvance(tail) <= room)
            return tail;
    }
    // Reached when not even the last part fits, and for a text of one part without a lead, such as
    // an error message, where the loop has nothing to try.
    return metrics.elidedText(m_infoText, Qt::ElideRight, room);
}

bool SchematicPage::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == m_infoLabel && (event->type() == QEvent::Resize || event->type() == QEvent::Show))
        fitInfoText();
    // The label's events are only observed here, not consumed, so it still handles its own resize
    // and show.
    return QWidget::eventFilter(watched, event);
}

// Returns at once, with the parsing still running. A second call does not stop the first one; it
// only makes its result outdated.
void SchematicPage::openFile(const QString& path)
{
    m_currentPath = path;
    m_titleLabel->setText(QStringLiteral("正在解析 ") + QFileInfo(path).fileName() + QStringLiteral(" …"));
    setInfoText(QString());
    m_sizeLabel->clear();
    // Until this load is in, the model on the canvas belongs to another file.
    m_saveButton->setEnabled(false);
    // Override cursors stack up, so each call pushes one and its finished handler pops one, also
    // when the result is outdated or the page is gone. Skipping one of those pops would leave the
    // wait cursor on.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const int generation = ++m_loadGeneration;

    // Parented to the application and not to the page, so that a page closed during a load still
    // leaves someone to restore the cursor and delete the watcher.
    auto* watcher = new QFutureWatcher<litematic::Loaded>(qApp);
    QPointer<SchematicPage> self(this);
    // Connected before setFuture, so that a load that ends very quickly is not missed. The context
    // object qApp has the handler run on the GUI thread.
    connect(watcher, &QFutureWatcherBase::finished, qApp, [watcher, self, generation] {
        QApplication::restoreOverrideCursor();
        const litematic::Loaded result = watcher->result();
        watcher->deleteLater();
        if (self)
            self->loadFinished(result, generation);
    });
    // The worker gets its own copy of the path and touches no member of the page. A failure
    // travels back in the model's error field.
    watcher->setFuture(QtConcurrent::run([path] {
        litematic::Loaded model;
        litematic::load(path, &model);
        return model;
    }));
}

void SchematicPage::loadFinished(const litematic::Loaded& result, int generation)
{
    // If file A starts as load 1 and file B as load 2, A's result arrives with 1 while the counter
    // says 2 and is dropped, whichever of them finishes first.
    if (generation != m_loadGeneration)
        return; // a newer load was started
    // Set before the error check, so that a failed load is recorded as dealt with too.
    m_appliedGeneration = generation;
    if (!result.error.isEmpty()) {
        m_titleLabel->setText(QStringLiteral("载入失败"));
        setInfoText(result.error);
        m_sizeLabel->clear();
        // Leaves the canvas without blocks, so the previous file's model cannot be saved under the
        // path that failed to load.
        m_canvas->clear();
        m_undoButton->setEnabled(false);
        m_redoButton->setEnabled(false);
        showToast(this, result.error, ToastError, 2800);
        return;
    }
    // Must come before setModel, whose stats signal then overwrites the size text. A model without
    // visible blocks sends no such signal and keeps the text set here.
    showInfo(result);
    m_canvas->setModel(result);
    refreshPalette();
    // setModel empties both undo stacks without emitting editChanged, so the buttons have to be
    // reset by hand.
    m_saveButton->setEnabled(false);
    m_undoButton->setEnabled(false);
    m_redoButton->setEnabled(false);
    // The flag belongs to the file just opened, which has no backup from this session yet.
    m_originalBackedUp = false;
}

// Takes a model already in memory through the same steps as a successful load. The path is set
// first because showInfo falls back to the file name for the title.
void SchematicPage::applyLoaded(const litematic::Loaded& model, const QString& path)
{
    m_currentPath = path;
    showInfo(model);
    m_canvas->setModel(model);
    refreshPalette();
    m_saveButton->setEnabled(false);
    m_undoButton->setEnabled(false);
    m_redoButton->setEnabled(false);
    m_originalBackedUp = false;
}

void SchematicPage::showInfo(const litematic::Loaded& m)
{
    // A model without a name is titled with its file name up to the first dot:
    // "castle.v2.litematic" becomes "castle".
    m_titleLabel->setText(m.name.isEmpty() ? QFileInfo(m_currentPath).fileName().section(QLatin1Char('.'), 0, 0)
                                           : m.name);
    QStringList parts;
    parts.append(QStringLiteral("%1 个区域").arg(m.regionCount));
    parts.append(QStringLiteral("调色板 %1 种方块").arg(m.palette.size()));
    parts.append(QStringLiteral("%1 格非空气").arg(m.nonAir));
    setInfoText(parts.join(kSeparator), m.author.isEmpty() ? QString() : QStringLiteral("作者 ") + m.author);
    m_sizeLabel->setText(QStringLiteral("%1×%2×%3").arg(m.sizeX).arg(m.sizeY).arg(m.sizeZ));
}

void SchematicPage::refreshPalette()
{
    {
        // Clearing and refilling the combo moves its current index, and each move would otherwise
        // change the canvas's brush.
        const QSignalBlocker blocker(m_paletteCombo);
        m_paletteCombo->clear();
        for (const QString& id : m_canvas->model().palette)
            m_paletteCombo->addItem(id);
    }
    if (m_paletteCombo->count() > 0) {
        m_paletteCombo->setCurrentIndex(0);
        // Set directly because the refilled combo already stands at index 0, so setCurrentIndex
        // emits nothing and the brush would keep a value from the old palette.
        m_canvas->setPaintValue(1);
    } else {
        m_canvas->setPaintValue(0); // the brush then erases
    }
}

// Reached through the edit button's toggled signal. Turning the mode on refills the palette and so
// puts the brush back on its first block.
void SchematicPage::setEditMode(bool on)
{
    m_canvas->setEditMode(on);
    m_hintLabel->setText(QString::fromUtf8(on ? kEditHint : kViewHint));
    if (on)
        refreshPalette();
}

void SchematicPage::openImportDialog()
{
    QFileDialog dialog(this, QStringLiteral("选择投影文件"), schematicsStartFolder(),
                       QStringLiteral("Litematica 投影 (*.litematic *.nbt);;所有文件 (*)"));
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString path = dialog.selectedFiles().constFirst();
    if (!path.isEmpty())
        openFile(path);
}

void SchematicPage::openCreateDialog()
{
    auto* dialog = new CreateSchematicDialog(this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    // A new schematic is read back from the file just saved, so it takes the same route as an
    // imported one.
    connect(dialog, &CreateSchematicDialog::created, this, [this](const QString& path) { openFile(path); });
    dialog->show();
}

bool SchematicPage::backUpOriginal(QString* error)
{
    // The suffix is added to the whole name: "castle.litematic" is copied to
    // "castle.litematic.bak" beside it.
    return util::copyFileAtomically(m_currentPath, m_currentPath + QStringLiteral(".bak"), error);
}

void SchematicPage::saveSchematic()
{
    if (m_canvas->model().blocks.isEmpty()) {
        showToast(this, QStringLiteral("没有可保存的投影"), ToastWarning, 2800);
        return;
    }
    // The canvas still holds the model of an older file while a load runs.
    if (loadPending())
        return;

    const QFileInfo current(m_currentPath);
    // Only a writable ".litematic" file is replaced in place. A model opened from an ".nbt" file,
    // or one whose file has since gone, asks for a new name instead.
    const bool overwrite = m_currentPath.endsWith(QLatin1String(".litematic"), Qt::CaseInsensitive)
                           && current.isFile() && current.isWritable();
    QString target;
    if (overwrite) {
        target = m_currentPath;
    } else {
        QFileDialog dialog(this, QStringLiteral("保存投影"), schematicsStartFolder(),
                           QStringLiteral("Litematica 投影 (*.litematic)"));
        dialog.setOption(QFileDialog::DontUseNativeDialog, true);
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.setFileMode(QFileDialog::AnyFile);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return;
        target = dialog.selectedFiles().constFirst();
        if (target.isEmpty())
            return;
    }
    // A name typed as "house" is saved as "house.litematic"; one that ends in ".LITEMATIC" stays
    // as it is.
    if (!target.endsWith(QLatin1String(".litematic"), Qt::CaseInsensitive))
        target += QStringLiteral(".litematic");

    // The model holds block names only, so the file as opened is kept once
    // before it is first replaced.
    QString error;
    if (overwrite && !m_originalBackedUp) {
        // A failed copy ends the save, so the original is not replaced while it has no backup.
        if (!backUpOriginal(&error)) {
            showToast(this, QStringLiteral("保存失败：") + error, ToastError, 2800);
            return;
        }
        // Set before the save is tried, so that another attempt after a failed save does not copy
        // the file a second time.
        m_originalBackedUp = true;
    }
    if (!litematic::save(target, m_canvas->model(), &error)) {
        showToast(this, QStringLiteral("保存失败：") + error, ToastError, 2800);
        return;
    }
    // After a save under a new name the page works on that file, and the next save replaces it
    // without asking.
    m_currentPath = target;
    // The file now holds what this page wrote, so later saves make no backup of it.
    m_originalBackedUp = true;
    // The undo history survives a save, so an undo after it emits editChanged and enables the
    // button again.
    m_saveButton->setEnabled(false);
    showToast(this, QStringLiteral("已保存 ") + QFileInfo(target).fileName(), ToastSuccess, 2800);
}

void SchematicPage::dragEnterEvent(QDragEnterEvent* event)
{
    // A drag that is not accepted here brings no drop event, so files of other types are turned
    // away before they are released.
    if (!firstSchematicUrl(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void SchematicPage::dropEvent(QDropEvent* event)
{
    const QString path = firstSchematicUrl(event->mimeData());
    if (path.isEmpty())
        return;
    // Only starts the load, so the drop is answered without waiting for the file to be parsed.
    openFile(path);
    event->acceptProposedAction();
}
