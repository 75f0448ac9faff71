/*
 * Builds a skin editor page: a library list of PNG files on the left, a paintable canvas with a
 * palette on the right, and actions that save a skin or put it on the current account. The current
 * path, the canvas image and the name label describe one skin and change together; an empty path
 * means the skin has no file yet. Selecting a row reads its file into the canvas, saving writes
 * the canvas out and rebuilds the list, and applying needs a file on disk, so it saves first when
 * there is none. Code that rebuilds or trims the list blocks its signals, because a change of row
 * by itself loads a skin.
 */
#include "tools/skins/SkinPage.h"

#include "formats/GameAssets.h"
#include "tools/GameDataFollow.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/SafeWrite.h"
#include "tools/skins/SkinCanvas.h"
#include "tools/skins/SkinFiles.h"
#include "tools/skins/SkinLayout.h"
#include "ui/GameDataNotice.h"
#include "ui/Card.h"
#include "ui/MessageBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"

#include <QColorDialog>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// How long a toast stays, in milliseconds; toast() passes it on so that every message of the page
// lasts equally long.
constexpr int kToastMs = 2800;
// This and the next string are more than captions. saveSkin compares the label with both and swaps
// either for a generated name, so a label set to anything else would become the file name as it
// stands.
const QString kUnnamed = QStringLiteral("未命名");
const QString kImported = QStringLiteral("导入的皮肤");

// asset is the id looked up in the game data; title is the file's base name in the library and so
// also the text of its row. Changing a title leaves the old file behind and writes a second one.
struct Preset {
    const char* asset;
    const char* title;
};

// Written once per marker version; a preset that later goes missing is put back.
const Preset kPresets[] = {
    {"steve", "Steve 史蒂夫"}, {"alex", "Alex 艾利克斯"}, {"ari", "Ari 阿里"},
    {"efe", "Efe 艾菲"},       {"kai", "Kai 凯"},         {"makena", "Makena 玛肯娜"},
    {"noor", "Noor 努尔"},     {"sunny", "Sunny 桑妮"},   {"zuri", "Zuri 祖莉"},
};

// The preset files of the set before this one, removed once.
const char* const kEarlierPresets[] = {"Steve", "Alex", "苦力怕", "末影人", "黄金骑士", "史莱姆"};

// The 24 entries fill four full rows of six in the palette grid. Each string serves as both the
// colour and the tool tip of its button.
const char* const kSwatches[] = {
    "#FFFFFF", "#C8C8C8", "#8A8A8A", "#3A3A3A", "#101010", "#C08A5F",
    "#F0C8A0", "#8B5A2B", "#3B2A1A", "#B02E26", "#F9801D", "#FED83D",
    "#80C71F", "#5E7C16", "#169C9C", "#3AB3DA", "#3C44AA", "#8932B8",
    "#C74EBD", "#F38BAA", "#835432", "#D9A05B", "#2E8B8B", "#4AEDD9",
};

// QColor::name() gives #rrggbb, so an alpha value in the theme's border colour does not reach the
// style sheets built here.
QString borderColour()
{
    return themeColor(ThemeRole::Border).name();
}

QString chipStyle(const QColor& c)
{
    // The chip shows the colour itself, in both themes.
    return QStringLiteral("background:%1;border-radius:8px;border:1px solid %2;").arg(fixedCssColour(c), borderColour());
}

// A QImage made from a size alone holds uninitialised pixels, so the fill is what makes the new
// skin transparent rather than random.
QImage blankSkin()
{
    QImage image(64, 64, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    return image;
}

QPushButton* ghostButton(const QString& text, int minHeight, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setProperty("kind", QStringLiteral("ghost"));
    b->setMinimumHeight(minHeight);
    return b;
}

// Qt does not re-evaluate style sheet selectors on a dynamic property when that property changes.
// Unpolishing and polishing again makes the new value count, and update() repaints the widget with
// it.
void repolish(QWidget* w)
{
    w->style()->unpolish(w);
    w->style()->polish(w);
    w->update();
}

} // namespace

// The order matters: the presets must be on disk before the list is read, and buildUi must have
// made the list and its connections before refreshList picks a row, since that pick is what puts
// the first skin on the canvas.
SkinPage::SkinPage(QWidget* parent)
    : QWidget(parent)
{
    ensurePresets();
    buildUi();
    refreshList();
    // Data that arrives while the library is empty brings the presets; the
    // canvas keeps what is drawn on it.
    followGameData(this, [this] {
        // Once the library has a row there is nothing left to bring in, so later notifications
        // leave the list, the selection and the canvas alone.
        if (!m_dataNotice || m_list->count() > 0)
            return;
        const GameDataNotice::DataState state = gameDataState();
        m_dataNotice->showState(state);
        // Ready data can still hold no skins. Going on then would rebuild an empty list, which
        // ends in newSkin and wipes the canvas.
        if (state != GameDataNotice::DataState::Ready || GameAssets::instance()->skins.isEmpty())
            return;
        ensurePresets();
        // refreshList has a blocker of its own, but that one restores the state it found, which is
        // blocked here. Its final choice of a row therefore stays silent and loads nothing over
        // the drawing.
        const QSignalBlocker quiet(m_list);
        refreshList();
        // With no current row, a click on any row counts as a change and loads that skin. Had row
        // 0 stayed current, clicking it would emit nothing.
        m_list->setCurrentRow(-1);
    });
}

// The first pass, without the marker, removes the earlier set and writes every preset it can get,
// even over a file of the same name. Later passes fill gaps only: with the marker present, an
// edited preset stays as it is and a deleted one returns.
void SkinPage::ensurePresets()
{
    const QString folder = skinfiles::skinsDir();
    const QString marker = folder + QStringLiteral("/.presets-v3");
    const bool marked = QFileInfo::exists(marker);
    if (!marked) {
        for (const char* old : kEarlierPresets)
            QFile::remove(folder + QLatin1Char('/') + QString::fromUtf8(old) + QStringLiteral(".png"));
    }
    GameAssets* assets = GameAssets::instance();
    assets->ensureLoaded();
    for (const Preset& preset : kPresets) {
        const QString target = folder + QLatin1Char('/') + QString::fromUtf8(preset.title) + QStringLiteral(".png");
        // The check is made for each preset, so one whose image was not available on the first
        // pass is still added later, although the marker already exists.
        if (marked && QFileInfo::exists(target))
            continue;
        const QString id = QString::fromLatin1(preset.asset);
        // The wide model is preferred and the slim one is only the fallback. If neither has an
        // image the preset is skipped without a message, and the next call tries it again.
        QImage image = assets->skinImage(QStringLiteral("wide"), id);
        if (image.isNull())
            image = assets->skinImage(QStringLiteral("slim"), id);
        if (!image.isNull())
            skinfiles::writePng(target, image);
    }
    // A failed marker only means the next construction does all this again.
    if (!marked)
        util::writeFileAtomically(marker, QByteArrayLiteral("3"),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                      QFileDevice::ReadOther);
}

// Only creates and connects widgets; no skin is read here. The canvas has to exist before the
// palette, whose colour chip starts with the canvas's pen colour.
void SkinPage::buildUi()
{
    const QString accent = accentRef().name();
    const QString accentHover = accentRef().lighter(115).name();
    // Disabled ("应用到当前账户" without an account) the accent fades into the
    // window and the text greys, as the launcher's own buttons do.
    const QString faded = fixedCssColour(lerpColor(accentRef(), windowBackgroundColor(), 0.72));
    // The disabled rule stands last because rules of equal weight are settled by order: a disabled
    // button under the mouse must look disabled, not hovered.
    const QString strongButton =
        QStringLiteral("QPushButton{background:%1;border:1px solid %1;border-radius:15px;color:#FFFFFF;font-weight:700;"
                       "padding:6px 18px;}QPushButton:hover{background:%2;}"
                       "QPushButton:disabled{background:%3;border-color:%3;color:%4;}")
            .arg(accent, accentHover, faded, fixedCssColour(themeColor(ThemeRole::TextDisabled)));

    auto* root = new QVBoxLayout(this);
    root->setContentsMargins(18, 14, 18, 14);
    root->setSpacing(10);

    auto* header = new Card(this);
    auto* headerRow = new QHBoxLayout(header);
    headerRow->setContentsMargins(18, 12, 18, 12);
    headerRow->setSpacing(8);
    auto* titles = new QVBoxLayout;
    titles->setSpacing(2);
    auto* title = new QLabel(QStringLiteral("皮肤"), header);
    title->setObjectName(QStringLiteral("h1"));
    auto* hint = new QLabel(QStringLiteral("64×64 展开图编辑 · 左键绘制 / 右键擦除 / Alt+左键取色"), header);
    hint->setObjectName(QStringLiteral("tiny"));
    // Beside the buttons of a narrow window the hint wraps onto a second line.
    hint->setWordWrap(true);
    titles->addWidget(title);
    titles->addWidget(hint);
    headerRow->addLayout(titles, 1);
    QPushButton* newButton = ghostButton(QStringLiteral("新建"), 32, header);
    QPushButton* importButton = ghostButton(QStringLiteral("导入 PNG"), 32, header);
    auto* saveButton = new QPushButton(QStringLiteral("保存"), header);
    saveButton->setMinimumHeight(32);
    saveButton->setStyleSheet(strongButton);
    m_applyButton = new QPushButton(QStringLiteral("应用到当前账户"), header);
    m_applyButton->setMinimumHeight(32);
    m_applyButton->setStyleSheet(strongButton);
    headerRow->addWidget(newButton);
    headerRow->addWidget(importButton);
    headerRow->addWidget(saveButton);
    headerRow->addWidget(m_applyButton);
    root->addWidget(header);

    auto* body = new QHBoxLayout;
    body->setSpacing(10);
    root->addLayout(body, 1);

    auto* libraryCard = new Card(this);
    libraryCard->setFixedWidth(238);
    auto* libraryColumn = new QVBoxLayout(libraryCard);
    libraryColumn->setContentsMargins(12, 12, 12, 12);
    libraryColumn->setSpacing(8);
    auto* libraryTitle = new QLabel(QStringLiteral("皮肤库"), libraryCard);
    libraryTitle->setObjectName(QStringLiteral("h2"));
    libraryColumn->addWidget(libraryTitle);
    m_list = new QListWidget(libraryCard);
    m_list->setFrameShape(QFrame::NoFrame);
    m_list->setIconSize(QSize(40, 40));
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    m_list->setStyleSheet(
        QStringLiteral("QListWidget{background:transparent;border:none;outline:none;}"
                       "QListWidget::item{padding:6px;border-radius:8px;color:%1;}"
                       "QListWidget::item:selected{background:%2;color:%3;}")
            .arg(themeColor(ThemeRole::TextDim).name(), QStringLiteral("#E3ECFD"), QStringLiteral("#1D5BD6")));
    libraryColumn->addWidget(m_list, 1);
    // The preset skins come from the game data; without it the library
    // would be empty without a word.
    m_dataNotice = new GameDataNotice(libraryCard);
    // Hidden until refreshList has counted the files, as it is the one to decide whether the
    // library is empty for lack of game data.
    m_dataNotice->hide();
    libraryColumn->addWidget(m_dataNotice);
    QPushButton* deleteButton = ghostButton(QStringLiteral("删除选中皮肤"), 30, libraryCard);
    libraryColumn->addWidget(deleteButton);
    body->addWidget(libraryCard);

    auto* editorCard = new Card(this);
    auto* editorColumn = new QVBoxLayout(editorCard);
    editorColumn->setContentsMargins(16, 12, 16, 14);
    editorColumn->setSpacing(8);
    auto* editorHeader = new QHBoxLayout;
    m_nameLabel = new QLabel(kUnnamed, editorCard);
    m_nameLabel->setObjectName(QStringLiteral("h2"));
    // The label shows file names, and plain text keeps one that contains markup, such as a<b>c,
    // from being rendered as rich text.
    m_nameLabel->setTextFormat(Qt::PlainText);
    editorHeader->addWidget(m_nameLabel);
    editorHeader->addStretch();
    const QString toolStyle =
        QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:14px;color:%2;"
                       "padding:4px 16px;}QPushButton:checked{background:%3;border-color:%3;color:#FFFFFF;"
                       "font-weight:700;}")
            .arg(borderColour(), themeColor(ThemeRole::TextDim).name(), accent);
    m_penButton = new QPushButton(QStringLiteral("画笔"), editorCard);
    m_eraserButton = new QPushButton(QStringLiteral("橡皮"), editorCard);
    // The two buttons are checkable but form no exclusive group, so a click on the checked one
    // would uncheck it. chooseTool sets both states after each click and so keeps exactly one
    // checked.
    for (QPushButton* b : {m_penButton, m_eraserButton}) {
        b->setCheckable(true);
        b->setFixedHeight(28);
        b->setStyleSheet(toolStyle);
        editorHeader->addWidget(b);
    }
    m_penButton->setChecked(true);
    editorColumn->addLayout(editorHeader);

    auto* editorRow = new QHBoxLayout;
    editorRow->setSpacing(12);
    auto* scroll = new QScrollArea(editorCard);
    scroll->setWidgetResizable(true);
    scroll->setAlignment(Qt::AlignCenter);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(QStringLiteral("QScrollArea{background:transparent;border:none;}"));
    // Created without a parent; setWidget below hands it to the scroll area, which then owns and
    // deletes it. As the area resizes its widget, the canvas grows with the viewport but stops
    // shrinking at 256 by 256 and scrolls from there.
    m_canvas = new SkinCanvas;
    m_canvas->setMinimumSize(256, 256);
    scroll->setWidget(m_canvas);
    editorRow->addWidget(scroll, 1);

    auto* palette = new QWidget(editorCard);
    // Six swatches of 28 px and their gaps of 4 px.
    palette->setFixedWidth(6 * 28 + 5 * 4);
    auto* paletteColumn = new QVBoxLayout(palette);
    paletteColumn->setContentsMargins(0, 0, 0, 0);
    paletteColumn->setSpacing(6);
    auto* paletteTitle = new QLabel(QStringLiteral("调色板"), palette);
    paletteTitle->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(themeColor(ThemeRole::TextMuted).name()));
    paletteColumn->addWidget(paletteTitle);
    auto* grid = new QGridLayout;
    grid->setSpacing(4);
    int index = 0;
    for (const char* swatch : kSwatches) {
        const QColor colour = QColor(QLatin1String(swatch));
        auto* b = new QPushButton(palette);
        b->setFixedSize(28, 28);
        b->setCursor(Qt::PointingHandCursor);
        b->setToolTip(QString::fromLatin1(swatch));
        b->setStyleSheet(QStringLiteral("QPushButton{background:%1;border:1px solid %2;border-radius:5px;}"
                                        "QPushButton:hover{border:2px solid %3;}")
                             .arg(fixedCssColour(colour), borderColour(), accent));
        connect(b, &QPushButton::clicked, this, [this, colour] { setPen(colour); });
        // Fills the grid row by row: index 7 goes to row 1, column 1, and the last swatch, index
        // 23, to row 3, column 5.
        grid->addWidget(b, index / 6, index % 6);
        ++index;
    }
    paletteColumn->addLayout(grid);
    QPushButton* customButton = ghostButton(QStringLiteral("自定义颜色…"), 30, palette);
    paletteColumn->addWidget(customButton);
    m_colorChip = new QWidget(palette);
    m_colorChip->setObjectName(QStringLiteral("colorChip"));
    m_colorChip->setFixedHeight(44);
    m_colorChip->setAttribute(Qt::WA_StyledBackground, true);
    m_colorChip->setStyleSheet(chipStyle(m_canvas->penColor()));
    auto* chipLayout = new QVBoxLayout(m_colorChip);
    chipLayout->setContentsMargins(0, 0, 0, 0);
    // The chip's style sheet has no selector and therefore also reaches this child, which is why
    // the label sets a transparent background of its own.
    m_colorLabel = new QLabel(QStringLiteral("当前颜色"), m_colorChip);
    m_colorLabel->setAlignment(Qt::AlignCenter);
    // Black on the chip's own colour in both themes.
    m_colorLabel->setStyleSheet(
        QStringLiteral("background:transparent;color:%1;font-size:11px;").arg(fixedCssColour(Qt::black)));
    chipLayout->addWidget(m_colorLabel);
    paletteColumn->addWidget(m_colorChip);
    paletteColumn->addStretch();
    editorRow->addWidget(palette);
    editorColumn->addLayout(editorRow, 1);
    body->addWidget(editorCard, 1);

    connect(newButton, &QPushButton::clicked, this, &SkinPage::newSkin);
    connect(importButton, &QPushButton::clicked, this, &SkinPage::importPng);
    connect(saveButton, &QPushButton::clicked, this, &SkinPage::saveSkin);
    connect(m_applyButton, &QPushButton::clicked, this, &SkinPage::applySkin);
    connect(deleteButton, &QPushButton::clicked, this, &SkinPage::deleteSelected);
    connect(m_list, &QListWidget::customContextMenuRequested, this, &SkinPage::openListMenu);
    connect(customButton, &QPushButton::clicked, this, &SkinPage::chooseCustomColour);
    connect(m_canvas, &SkinCanvas::colorPicked, this, &SkinPage::showPicked);
    // newSkin disables the apply button, as an untouched blank skin is not worth applying; the
    // first edit on the canvas turns it on again.
    connect(m_canvas, &SkinCanvas::edited, this, [this] { m_applyButton->setEnabled(true); });
    connect(m_penButton, &QPushButton::clicked, this, [this] { chooseTool(false); });
    connect(m_eraserButton, &QPushButton::clicked, this, [this] { chooseTool(true); });
    // The one way from the list to the canvas, for mouse, keyboard and setCurrentRow alike. Row
    // -1, which means no current item, gives an empty path and leaves the canvas as it is.
    connect(m_list, &QListWidget::currentRowChanged, this, [this](int row) {
        QListWidgetItem* item = row >= 0 ? m_list->item(row) : nullptr;
        const QString path = item ? item->data(Qt::UserRole).toString() : QString();
        if (!path.isEmpty())
            loadSkin(path);
    });
}

void SkinPage::toast(const QString& text, int kind)
{
    showToast(this, text, kind, kToastMs);
}

// Rebuilds the list from the folder, most recently changed file first, and tries to return to the
// skin being edited. The closing choice of a row is made with signals on, so it reads that file
// into the canvas again; unsaved strokes do not survive unless the caller blocks the list's
// signals.
void SkinPage::refreshList()
{
    const QString keep = m_currentPath;
    int keepRow = -1;
    {
        const QSignalBlocker quiet(m_list);
        m_list->clear();
        const QFileInfoList files = QDir(skinfiles::skinsDir())
                                        .entryInfoList({QStringLiteral("*.png")}, QDir::Files, QDir::Time);
        for (const QFileInfo& file : files) {
            // Every file is decoded in full, and one that cannot be read gets no row. The row
            // count can thus be lower than the number of PNG files, and a folder of unreadable
            // ones counts as empty.
            const skinfiles::Picture picture = skinfiles::readFile(file.absoluteFilePath());
            if (picture.image.isNull())
                continue;
            // The 8 by 8 block at (8, 8) is the front of the head in the Minecraft skin layout.
            // Scaling by exactly five without smoothing keeps its pixels square and sharp in the
            // 40 px icon.
            const QImage face = picture.image.copy(8, 8, 8, 8).scaled(40, 40, Qt::KeepAspectRatio,
                                                                      Qt::FastTransformation);
            auto* item = new QListWidgetItem(QIcon(QPixmap::fromImage(face)), file.completeBaseName(), m_list);
            item->setData(Qt::UserRole, file.absoluteFilePath());
            if (file.absoluteFilePath() == keep)
                keepRow = m_list->count() - 1;
        }
        // Leaves no row current, so the choice below is a real change even when it lands on row 0,
        // and currentRowChanged fires.
        m_list->setCurrentRow(-1);
    }
    if (m_dataNotice) {
        m_dataNotice->showState(gameDataState());
        // Comes after showState so that it has the last word on visibility: the notice appears
        // only while the library is empty and the game data is not ready.
        m_dataNotice->setVisible(m_list->count() == 0 && !GameAssets::instance()->ready);
    }
    // With no row to select, nothing would reset the editor, so it is done directly. newSkin does
    // not call back into refreshList, so there is no loop.
    if (m_list->count() == 0) {
        newSkin();
        return;
    }
    // A file that has vanished or can no longer be read leaves keepRow at -1, and the newest skin
    // takes its place.
    m_list->setCurrentRow(keepRow >= 0 ? keepRow : 0);
}

// An unreadable file changes nothing: path, canvas and label keep describing the previous skin.
// They are set only after the read has succeeded.
void SkinPage::loadSkin(const QString& path)
{
    const skinfiles::Picture picture = skinfiles::readFile(path);
    if (picture.image.isNull())
        return;
    m_currentPath = path;
    m_canvas->setImage(picture.image);
    m_nameLabel->setText(QFileInfo(path).completeBaseName());
    m_applyButton->setEnabled(true);
}

// Clearing the path detaches the canvas from the file edited before, so the next save creates a
// new file instead of overwriting that one.
void SkinPage::newSkin()
{
    m_canvas->setImage(blankSkin());
    m_currentPath.clear();
    m_nameLabel->setText(kUnnamed);
    m_applyButton->setEnabled(false);
    m_list->clearSelection();
}

// Brings a picture onto the canvas as an unsaved skin; the library gets a file only when it is
// saved. Whatever its size, the picture ends up as 64 by 64 or is refused with a toast.
void SkinPage::importPng()
{
    const QString path = QFileDialog::getOpenFileName(this, QStringLiteral("导入皮肤"), QString(),
                                                      QStringLiteral("Minecraft 皮肤 (*.png)"));
    if (path.isEmpty())
        return;
    const skinfiles::Picture picture = skinfiles::readFile(path);
    // Checked before the null image so that an oversized picture gets the message with its
    // dimensions and not the general one about an unreadable PNG.
    if (picture.tooLarge) {
        toast(QStringLiteral("图片太大（%1×%2），皮肤的边长不能超过 %3")
                  .arg(picture.declared.width())
                  .arg(picture.declared.height())
                  .arg(skinfiles::kMaxSide),
              ToastError);
        return;
    }
    if (picture.image.isNull()) {
        toast(QStringLiteral("这个 PNG 读不出来"), ToastError);
        return;
    }
    if (picture.image.size() == QSize(64, 64)) {
        m_canvas->setImage(picture.image);
    } else if (picture.image.size() == QSize(64, 32)) {
        // The old half-height layout needs its parts placed anew. Stretching it like other sizes
        // would double every height and move the faces off their places.
        m_canvas->setImage(skinlayout::toModern(picture.image));
        toast(QStringLiteral("旧版 64×32 皮肤已按游戏的方式转换为 64×64"), ToastWarning);
    } else {
        // Both sides are forced to 64 without keeping the ratio: 128×128 is halved, while 100×50
        // shrinks in width and grows in height. Smooth scaling may return another pixel format,
        // hence the conversion back to ARGB32.
        m_canvas->setImage(picture.image.scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                               .convertToFormat(QImage::Format_ARGB32));
        toast(QStringLiteral("已缩放为 64×64"), ToastWarning);
    }
    m_currentPath.clear();
    m_nameLabel->setText(kImported);
    m_applyButton->setEnabled(true);
}

// The label decides the target. Either placeholder becomes skin_ plus month, day and time from
// m_clock; the label then takes that name, so a second save goes to the same file rather than
// making another.
void SkinPage::saveSkin()
{
    QString name = m_nameLabel->text().trimmed();
    if (name.isEmpty() || name == kUnnamed || name == kImported)
        name = QStringLiteral("skin_") + m_clock().toString(QStringLiteral("MMdd_hhmmss"));
    // A loaded skin goes back into its own file, whatever the case of its suffix.
    const bool own = !m_currentPath.isEmpty() && QFileInfo(m_currentPath).completeBaseName() == name;
    // For a loaded Fox.PNG the base name Fox equals the label and the path is reused; composing it
    // anew would give Fox.png, a second file where case matters. A name that differs from the
    // loaded file's goes to a new path in the library folder.
    const QString path = own ? m_currentPath : safepath::join(skinfiles::skinsDir(), name + QStringLiteral(".png"));
    if (!skinfiles::writePng(path, m_canvas->image())) {
        toast(QStringLiteral("保存失败，检查目录权限"), ToastError);
        return;
    }
    // Set before refreshList, which looks for this path to find the row to return to; otherwise
    // the list would fall back to its first row.
    m_currentPath = path;
    m_nameLabel->setText(name);
    refreshList();
    for (int row = 0; row < m_list->count(); ++row) {
        if (m_list->item(row)->data(Qt::UserRole).toString() == path) {
            m_list->setCurrentRow(row);
            break;
        }
    }
    toast(QStringLiteral("皮肤已保存：") + name, ToastSuccess);
}

// The account is given the path of a file, so a skin without one, or whose file has since
// disappeared, is saved first. skinApplied is emitted only after the account accepted the path.
void SkinPage::applySkin()
{
    if (m_currentPath.isEmpty() || !QFileInfo(m_currentPath).isFile())
        saveSkin();
    // Nothing is applied that is not on disk: the save's error toast has been shown.
    if (m_currentPath.isEmpty() || !QFileInfo(m_currentPath).isFile())
        return;
    RiviviziConfig& config = RiviviziConfig::instance();
    const QString name = config.currentAccount().name;
    if (!skinfiles::setAccountSkin(config.currentAccountIndex, m_currentPath)) {
        toast(QStringLiteral("保存失败"), ToastError);
        return;
    }
    emit skinApplied(m_currentPath);
    toast(QStringLiteral("已应用到 ") + name, ToastSuccess);
}

// The file goes first and the row follows only when that worked, so a failed removal leaves list
// and canvas unchanged.
void SkinPage::deleteSelected()
{
    QListWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    const QString path = item->data(Qt::UserRole).toString();
    if (path.isEmpty() || !QFileInfo::exists(path))
        return;
    if (!msg::confirm(this, QStringLiteral("删除皮肤"), QStringLiteral("确定删除「%1」？此操作不可撤销。").arg(item->text()),
                      QString(), QStringLiteral("删除"), QStringLiteral("取消"), true))
        return;
    if (!QFile::remove(path)) {
        msg::info(this, QStringLiteral("删除失败"), QStringLiteral("无法删除文件，请检查文件是否被占用。"), QString(), 0);
        return;
    }
    // Taken now because loadSkin below replaces m_currentPath, after which the comparison would
    // say nothing about the deleted file.
    const bool wasEditing = path == m_currentPath;
    const int row = m_list->row(item);
    {
        // Taking out the current row makes the list pick another and would load it in passing.
        // Blocked, the choice is made here and loaded once below.
        const QSignalBlocker quiet(m_list);
        // takeItem gives up the list's ownership, so the item has to be deleted by hand. item and
        // its text must not be used after this.
        delete m_list->takeItem(row);
        // The row that moves up takes the place of the deleted one. Deleting row 4 of five leaves
        // four rows, and min(4, 3) selects the new last one.
        if (m_list->count() > 0)
            m_list->setCurrentRow(std::min(row, m_list->count() - 1));
    }
    if (m_list->count() > 0) {
        loadSkin(m_list->currentItem()->data(Qt::UserRole).toString());
        return;
    }
    // The library is now empty. The canvas is cleared only if it showed the deleted skin; a new or
    // imported one stays.
    if (wasEditing)
        newSkin();
}

void SkinPage::openListMenu(const QPoint& pos)
{
    QListWidgetItem* item = m_list->itemAt(pos);
    if (!item)
        return;
    // deleteSelected works on the current item, so the row under the pointer is made current
    // first. That also loads its skin into the canvas, even if the menu is then dismissed.
    m_list->setCurrentItem(item);
    QMenu menu(this);
    QAction* remove = menu.addAction(QStringLiteral("删除「%1」").arg(item->text()));
    // exec returns null when the menu is closed without a choice, which never equals the action.
    // The position is relative to the list's viewport, not its frame, so the viewport does the
    // mapping.
    if (menu.exec(m_list->viewport()->mapToGlobal(pos)) == remove)
        deleteSelected();
}

// Keeps the buttons and the canvas in step. It is connected to clicked, which setChecked does not
// emit, so setting the states here does not call it again.
void SkinPage::chooseTool(bool eraser)
{
    m_penButton->setChecked(!eraser);
    m_eraserButton->setChecked(eraser);
    m_penButton->setProperty("kind", eraser ? QStringLiteral("seg") : QStringLiteral("segOn"));
    m_eraserButton->setProperty("kind", eraser ? QStringLiteral("segOn") : QStringLiteral("seg"));
    repolish(m_penButton);
    repolish(m_eraserButton);
    m_canvas->setErasing(eraser);
}

void SkinPage::chooseCustomColour()
{
    const QColor chosen = QColorDialog::getColor(m_canvas->penColor(), this, QStringLiteral("选择画笔颜色"));
    // A cancelled dialog returns an invalid colour, and the pen then keeps the one it has.
    if (chosen.isValid())
        setPen(chosen);
}

// The chip shows the pen's colour whichever way it was chosen.
void SkinPage::setPen(const QColor& c)
{
    m_canvas->setPenColor(c);
    m_colorChip->setStyleSheet(chipStyle(c));
    m_colorLabel->setText(QStringLiteral("当前颜色"));
}

// Answers a colour picked on the canvas, so only the chip and its caption change and nothing is
// sent back to the canvas. The caption carries the colour in capitals, such as #C08A5F, until the
// next setPen restores the usual text.
void SkinPage::showPicked(const QColor& c)
{
    m_colorChip->setStyleSheet(chipStyle(c));
    m_colorLabel->setText(QStringLiteral("%1 已取色").arg(c.name().toUpper()));
}
