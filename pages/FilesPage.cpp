/*
 * Lists the entries of one category folder in a table and lets the user open, enable or disable,
 * back up, import and delete them. selectKind picks the category and refresh rebuilds the table
 * from disk, so the table holds no state that outlives a refresh. Sizes of files are read while
 * the rows are added; those of folders are summed on a worker thread and posted back to
 * onFolderMeasured. A serial number and a shared stop flag tie each measurement to the listing
 * that started it. Actions that change the disk do not edit rows but queue a new refresh. Batch
 * mode swaps the name items for check boxes, and entryOfRow reads either form.
 */
#include "pages/FilesPage.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafeRemove.h"
#include "pages/FilesPageTools.h"
#include "pages/ImportDialog.h"
#include "ui/Card.h"
#include "ui/MessageBox.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/Toast.h"
#include "ui/ToggleSwitch.h"

#include <QApplication>
#include <QCheckBox>
#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>

namespace {

// The position of a text is its kind number, which folderFor, refresh and addRow switch on. A new
// category needs the same position in folderFor and a matching kKindCount.
const char* const kSegmentTexts[] = {"游戏版本", "模组", "光影", "资源包", "存档", "下载缓存", "服务端"};
constexpr int kKindCount = 7;
// The index of "存档" in the list above; it turns on the backup buttons and the folders-only
// listing.
constexpr int kSaves = 4;

QColor dimText() { return themeColor(ThemeRole::TextMuted); }
QColor mainText() { return themeColor(ThemeRole::TextPrimary); }

// Only one note is added, and the disabled suffix is looked at first. "a.jar.disabled" gets the
// disabled note, "a.zip.part" the unfinished one, and other names come back unchanged.
QString displayText(const QString& name)
{
    if (name.endsWith(QLatin1String(".disabled")))
        return name + QStringLiteral("   （已禁用）");
    if (name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".tdl-part")))
        return name + QStringLiteral("   （未完成）");
    return name;
}

// Row widgets take the whole cell: the item padding of the table's style
// sheet would otherwise squeeze the action buttons into each other.
class FullCellDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Item views place cell widgets through this editor hook too, so it works for the action
    // buttons although they are no editors.
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option, const QModelIndex&) const override
    {
        editor->setGeometry(option.rect);
    }
};

// A copy of what a row stands for. It stays valid when the table is rebuilt while a menu or a
// question is open.
struct Entry {
    QString path;
    bool isDir = false;
    QString text;
};

// The entry a row stands for, from its check box in batch mode or its item.
Entry entryOfRow(QTableWidget* table, int row)
{
    Entry e;
    if (auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0))) {
        e.path = box->property("absPath").toString();
        e.isDir = box->property("isDir").toBool();
        e.text = box->text();
    } else if (QTableWidgetItem* item = table->item(row, 0)) {
        e.path = item->data(Qt::UserRole).toString();
        e.isDir = item->data(Qt::UserRole + 1).toBool();
        e.text = item->text();
    }
    return e;
}

QString backupStamp()
{
    return QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
}

} // namespace

// The table is still empty when selectKind(0) runs, so its early return for an unchanged kind does
// not apply and the first listing is loaded.
FilesPage::FilesPage(QWidget* parent)
    : QWidget(parent), m_stopMeasuring(std::make_shared<std::atomic<bool>>(false))
{
    setObjectName(QStringLiteral("page"));
    buildUi();
    selectKind(0);
}

// Tells a running measurement to end. The worker shares ownership of the flag, so it can still
// read it after the page is gone.
FilesPage::~FilesPage()
{
    m_stopMeasuring->store(true);
}

void FilesPage::buildUi()
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(24, 20, 24, 18);
    layout->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addStretch();
    // The buttons appear from left to right in the order of these calls.
    const auto topButton = [this, top](const QString& text, int buttonKind) {
        auto* b = new TesselButton(text, buttonKind, this);
        b->setFixedHeight(32);
        top->addWidget(b, 0, Qt::AlignBottom);
        return b;
    };
    // This button and the next one stay hidden until toggleBatch shows them.
    deleteSelectedButton = topButton(QStringLiteral("删除所选"), TesselButton::Primary);
    deleteSelectedButton->hide();
    selectAllButton = topButton(QStringLiteral("全选"), TesselButton::Ghost);
    // The property remembers which way the next click goes. It is set by setAllChecked and reset
    // by toggleBatch, and does not follow single check boxes.
    selectAllButton->setProperty("allChecked", false);
    selectAllButton->hide();
    batchButton = topButton(QStringLiteral("批量管理"), TesselButton::Ghost);
    batchButton->setCheckable(true);
    importButton = topButton(QStringLiteral("导入…"), TesselButton::Primary);
    gameDirButton = topButton(QStringLiteral("游戏目录"), TesselButton::Ghost);
    downloadDirButton = topButton(QStringLiteral("下载目录"), TesselButton::Ghost);
    layout->addLayout(top);

    auto* segments = new QHBoxLayout;
    segments->setSpacing(4);
    for (int k = 0; k < kKindCount; ++k) {
        auto* b = new TesselButton(QString::fromUtf8(kSegmentTexts[k]), TesselButton::Seg, this);
        b->setCheckable(true);
        b->setFixedHeight(34);
        b->setMinimumWidth(84);
        b->setObjectName(QStringLiteral("fileSeg%1").arg(k));
        // k is captured by value, so each button keeps its own kind after the loop has moved on.
        connect(b, &QAbstractButton::clicked, this, [this, k] { selectKind(k); });
        segments->addWidget(b);
        segmentButtons.append(b);
    }
    segments->addStretch();
    layout->addLayout(segments);

    auto* pathCard = new Card(this);
    setElevated(pathCard, true);
    auto* pathRow = new QHBoxLayout(pathCard);
    pathRow->setContentsMargins(16, 8, 10, 8);
    pathRow->setSpacing(10);
    pathLabel = new QLabel(pathCard);
    // A folder name may contain characters that look like markup; as plain text the path is shown
    // exactly as it is.
    pathLabel->setTextFormat(Qt::PlainText);
    pathLabel->setFont(uiFont(12, 50));
    pathLabel->setStyleSheet(QStringLiteral("color:%1;").arg(themedTextColor(QStringLiteral("#B9B9B9"))));
    pathLabel->setTextInteractionFlags(Qt::TextSelectableByMouse);
    pathRow->addWidget(pathLabel, 1);
    pathRow->addSpacing(6);
    countLabel = new QLabel(pathCard);
    countLabel->setFont(uiFont(11, 63));
    countLabel->setStyleSheet(QStringLiteral("QLabel{background:%1;border-radius:10px;padding:4px 11px;color:%2;}")
                                  .arg(fixedCssColour(tonalFill()), fixedCssColour(tonalText())));
    pathRow->addWidget(countLabel, 0, Qt::AlignVCenter);
    backupFolderButton = new TesselButton(QStringLiteral("备份目录"), TesselButton::Ghost, pathCard);
    backupFolderButton->setFixedSize(84, 30);
    backupFolderButton->hide();
    pathRow->addWidget(backupFolderButton);
    openButton = new TesselButton(QStringLiteral("打开"), TesselButton::Secondary, pathCard);
    openButton->setFixedSize(64, 30);
    pathRow->addWidget(openButton);
    layout->addWidget(pathCard);

    tableCard = new Card(this);
    setElevated(tableCard, true);
    auto* tableLayout = new QVBoxLayout(tableCard);
    tableLayout->setContentsMargins(6, 6, 6, 6);
    tableLayout->setSpacing(0);
    table = new QTableWidget(0, 4, tableCard);
    table->setHorizontalHeaderLabels({QStringLiteral("名称"), QStringLiteral("大小"), QStringLiteral("修改时间"),
                                      QStringLiteral("操作")});
    table->verticalHeader()->hide();
    table->setShowGrid(false);
    // Rows are never selected. Batch mode works on the check boxes, and the context menu finds its
    // row from the mouse position.
    table->setSelectionMode(QAbstractItemView::NoSelection);
    table->setFocusPolicy(Qt::NoFocus);
    table->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table->setAlternatingRowColors(false);
    table->setFrameShape(QFrame::NoFrame);
    table->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(table, &QWidget::customContextMenuRequested, this, &FilesPage::showContextMenu);
    QHeaderView* header = table->horizontalHeader();
    // The name column takes whatever width the three fixed columns leave.
    header->setSectionResizeMode(0, QHeaderView::Stretch);
    for (int c = 1; c < 4; ++c)
        header->setSectionResizeMode(c, QHeaderView::Fixed);
    header->setHighlightSections(false);
    header->setFixedHeight(40);
    table->setColumnWidth(1, sizeColumnWidth());
    table->setColumnWidth(2, 132);
    // Fits the widest set of row actions: two buttons of 58, a spacing of 8 and side margins of 6
    // each make 136.
    table->setColumnWidth(3, 140);
    const Qt::Alignment headerAlign[] = {Qt::AlignLeft, Qt::AlignRight, Qt::AlignLeft, Qt::AlignHCenter};
    for (int c = 0; c < 4; ++c)
        table->horizontalHeaderItem(c)->setTextAlignment(headerAlign[c] | Qt::AlignVCenter);
    table->verticalHeader()->setDefaultSectionSize(52);
    table->setItemDelegateForColumn(3, new FullCellDelegate(table));
    const QString text = mainText().name().toUpper();
    const QString rule = themeColor(ThemeRole::Border).name().toUpper();
    const QString hover = themeColor(ThemeRole::RowHover).name().toUpper();
    const QString headerText = dimText().name().toUpper();
    // sizeColumnWidth counts the item padding of 14 px on each side, so the two have to change
    // together.
    table->setStyleSheet(
        QStringLiteral("QTableWidget{background:transparent;border:none;color:%1;font-size:13px;"
                       "gridline-color:transparent;alternate-background-color:transparent;}"
                       "QTableWidget::item{padding:0 14px;border-bottom:1px solid %2;}"
                       "QTableWidget::item:hover{background:%3;}"
                       "QTableWidget::item:selected{background:transparent;}"
                       "QHeaderView{background:transparent;}"
                       "QHeaderView::section{background:transparent;color:%4;border:none;border-bottom:1px solid %2;"
                       "padding:0 14px;font-size:11px;font-weight:600;}"
                       "QTableCornerButton::section{background:transparent;border:none;}")
            .arg(text, rule, hover, headerText));
    tableLayout->addWidget(table);
    layout->addWidget(tableCard, 1);

    connect(batchButton, &QAbstractButton::clicked, this, &FilesPage::toggleBatch);
    // Asks for the opposite of the remembered state.
    connect(selectAllButton, &QAbstractButton::clicked, this,
            [this] { setAllChecked(!selectAllButton->property("allChecked").toBool()); });
    connect(deleteSelectedButton, &QAbstractButton::clicked, this, &FilesPage::deleteSelected);
    connect(importButton, &QAbstractButton::clicked, this, &FilesPage::openImportDialog);
    connect(gameDirButton, &QAbstractButton::clicked, this,
            [this] { filestools::openFolder(this, RiviviziConfig::instance().gameDir); });
    connect(downloadDirButton, &QAbstractButton::clicked, this, [this] {
        // The same fallback as kind 5 in folderFor: an empty setting means the default folder
        // below the game directory.
        const RiviviziConfig& config = RiviviziConfig::instance();
        filestools::openFolder(this, config.downloadDir.isEmpty() ? GameFolderLayout(config.gameDir).downloadsDir()
                                                                  : config.downloadDir);
    });
    // The kind is read at the click, so the button follows the current category.
    connect(openButton, &QAbstractButton::clicked, this, [this] { filestools::openFolder(this, folderFor(kind)); });
    connect(backupFolderButton, &QAbstractButton::clicked, this, [this] {
        const QString backups = GameFolderLayout(RiviviziConfig::instance().gameDir).backupsDir();
        // The folder may not exist before the first backup, so it is created before it is opened.
        QDir().mkpath(backups);
        filestools::openFolder(this, backups);
    });
}

// The configuration is read on each call, so a changed game directory takes effect at the next
// refresh without anything being reset here. The case numbers follow the order of kSegmentTexts.
QString FilesPage::folderFor(int k) const
{
    const RiviviziConfig& config = RiviviziConfig::instance();
    const GameFolderLayout layout(config.gameDir);
    switch (k) {
    case 0: return layout.versionsDir();
    case 1: return layout.modsDir();
    case 2: return layout.shaderPacksDir();
    case 3: return layout.resourcePacksDir();
    case 4: return layout.savesDir();
    case 5: return config.downloadDir.isEmpty() ? layout.downloadsDir() : config.downloadDir;
    case 6: return layout.serversDir();
    default: return layout.downloadsDir();
    }
}

// The result is the text width plus 28 for the padding and 12 spare, but at least 96. A widest
// sample of 80 px gives 120, one of 50 px gives 96.
int FilesPage::sizeColumnWidth()
{
    // Wide enough for the widest size on one line: in 96 px the 12 pt
    // sizes wrapped ("135.5 KB" on two lines). The cells' padding is 14 on
    // each side, and the style keeps a few pixels more.
    const QFontMetrics metrics(uiFont(12, 50));
    int widest = 0;
    // The samples are the longest texts fileSizeText produces for each unit. Rounding is why they
    // reach 1024.0: 1048575 bytes are still below the MB limit and print as "1024.0 KB".
    for (const char* sample : {"1024.0 KB", "1024.0 MB", "1023.99 GB"})
        widest = std::max(widest, metrics.horizontalAdvance(QString::fromLatin1(sample)));
    return std::max(96, widest + 2 * 14 + 12);
}

// Each unit starts exactly at its power of 1024: 1023 gives "1023 B", 1536 gives "1.5 KB", 1048576
// gives "1.0 MB" and 1073741824 gives "1.00 GB". Gigabytes get two decimals, since one step of the
// first decimal is already about 100 MB.
QString FilesPage::fileSizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    if (bytes < 1048576)
        return QStringLiteral("%1 KB").arg(double(bytes) / 1024.0, 0, 'f', 1);
    if (bytes > 1073741823)
        return QStringLiteral("%1 GB").arg(double(bytes) / 1073741824.0, 0, 'f', 2);
    return QStringLiteral("%1 MB").arg(double(bytes) / 1048576.0, 0, 'f', 1);
}

// A folder counts 0 unless recursive is set, which keeps the slow walk out of the listing. The
// recursive form runs on the worker thread and therefore must not touch the page or its widgets.
qint64 FilesPage::pathBytes(const QString& path, bool recursive)
{
    const QFileInfo info(path);
    if (!info.isDir())
        return recursive || info.exists() ? info.size() : 0;
    if (!recursive)
        return 0;
    qint64 total = 0;
    // Hidden files count as well. Linked subfolders are not entered, because the iterator follows
    // links only when told to.
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        total += it.fileInfo().size();
    }
    return total;
}

// Choosing the current category again does nothing once it has rows. A refresh leaves at least the
// placeholder row, so an empty table means that nothing has been loaded yet.
void FilesPage::selectKind(int k)
{
    if (k == kind && table->rowCount() > 0)
        return;
    kind = k;
    for (int i = 0; i < segmentButtons.size(); ++i) {
        // Goes over all segments, so exactly the chosen one ends up highlighted and checked,
        // whatever the click did to the button's own state.
        segmentButtons[i]->setKind(i == k ? TesselButton::SegOn : TesselButton::Seg);
        segmentButtons[i]->setChecked(i == k);
    }
    backupFolderButton->setVisible(k == kSaves);
    if (tableCard)
        Motion::contentSwap(tableCard, [this] { refresh(); }, themeColor(ThemeRole::CardBackground), 200);
    else
        refresh();
}

void FilesPage::refresh()
{
    const QString folder = folderFor(kind);
    pathLabel->setText(folder);
    // Whatever the previous listing still had to measure is dropped.
    ++m_serial;
    m_stopMeasuring->store(true);
    // A new flag replaces the old one instead of being set back to false. The old worker still
    // holds the old flag, and clearing that would let it carry on.
    m_stopMeasuring = std::make_shared<std::atomic<bool>>(false);
    pendingSizes.clear();
    nextPending = 0;

    // Read before the rows go, since clearing the table loses the position.
    const int scroll = table->verticalScrollBar()->value();
    table->setRowCount(0);
    // A placeholder row spans all four columns; real rows need their columns apart.
    table->clearSpans();

    if (!QFileInfo(folder).isDir()) {
        countLabel->setText(QStringLiteral("目录不存在"));
        showPlaceholderRow(QStringLiteral("这个目录还不存在，运行一次对应操作后会自动创建"));
        entryCount = 0;
        totalBytes = 0;
        return;
    }
    // Versions and saves are folders, so loose files beside them are not listed. The other
    // categories show both.
    const QDir::Filters filter = (kind == 0 || kind == kSaves) ? QDir::Dirs | QDir::NoDotAndDotDot
                                                               : QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot;
    QFileInfoList entries = QDir(folder).entryInfoList(filter, QDir::NoSort);
    // Newest first. Entries with equal times keep the order in which the directory delivered them.
    std::stable_sort(entries.begin(), entries.end(),
                     [](const QFileInfo& a, const QFileInfo& b) { return a.lastModified() > b.lastModified(); });
    totalBytes = 0;
    // Rows are added in sorted order and not moved afterwards, so the row numbers noted in
    // pendingSizes stay right until the next refresh.
    for (const QFileInfo& info : entries)
        addRow(info);
    entryCount = entries.size();
    // At this point the total covers the files alone. If folders are waiting to be measured, the
    // text is replaced below, and onFolderMeasured writes the full total at the end.
    countLabel->setText(QStringLiteral("共 %1 项 · %2").arg(entryCount).arg(fileSizeText(totalBytes)));
    if (entries.isEmpty())
        showPlaceholderRow(QStringLiteral("这个分类下还没有文件"));
    // Keeps the reader's place when a list is rebuilt, for example after a deletion.
    if (scroll > 0)
        table->verticalScrollBar()->setValue(scroll);
    if (!pendingSizes.isEmpty()) {
        countLabel->setText(QStringLiteral("共 %1 项 · 正在统计体积…").arg(entryCount));
        startMeasuring();
    }
}

void FilesPage::addRow(const QFileInfo& info)
{
    const int row = table->rowCount();
    table->insertRow(row);
    table->setRowHeight(row, 52);
    const QString path = info.absoluteFilePath();
    const QString name = info.fileName();
    const bool isDir = info.isDir();
    // The disabled suffix wins over an unfinished one, in line with displayText.
    const bool disabled = name.endsWith(QLatin1String(".disabled"));
    const bool unfinished = !disabled && (name.endsWith(QLatin1String(".part")) || name.endsWith(QLatin1String(".tdl-part")));
    // Only plain files among the mods and shader packs can be switched, because switching means
    // renaming the file.
    const bool switchable = (kind == 1 || kind == 2) && info.isFile();
    const QString text = displayText(name);

    // entryOfRow reads exactly these values back, so both forms have to store the path and the
    // folder flag: the check box as properties, the item under UserRole and the role after it.
    if (batchMode) {
        auto* box = new QCheckBox(text);
        box->setObjectName(QStringLiteral("fileBatchCheck"));
        box->setFont(uiFont(13, 63));
        box->setToolTip(path.toHtmlEscaped());
        box->setProperty("absPath", path);
        box->setProperty("isDir", isDir);
        table->setCellWidget(row, 0, box);
    } else {
        auto* item = new QTableWidgetItem(text);
        item->setFont(uiFont(13, 63));
        item->setForeground(disabled || unfinished ? dimText() : mainText());
        item->setData(Qt::ToolTipRole, path.toHtmlEscaped());
        item->setData(Qt::UserRole, path);
        item->setData(Qt::UserRole + 1, isDir);
        table->setItem(row, 0, item);
    }

    auto* size = new QTableWidgetItem;
    if (isDir) {
        size->setText(QStringLiteral("…"));
        // The row shows "…" until the worker delivers the size for this row number.
        pendingSizes.append({row, path});
    } else {
        const qint64 bytes = pathBytes(path, false);
        totalBytes += bytes;
        size->setText(fileSizeText(bytes));
    }
    size->setTextAlignment(Qt::AlignRight | Qt::AlignVCenter);
    size->setForeground(themeColor(ThemeRole::TextDim));
    size->setFont(uiFont(12, 50));
    table->setItem(row, 1, size);

    const QDateTime modified = info.lastModified();
    // Entries of the current year show month, day and time; others give up the time for the year.
    // The tool tip has the full value in either case.
    auto* time = new QTableWidgetItem(modified.toString(modified.date().year() == QDate::currentDate().year()
                                                            ? QStringLiteral("MM-dd HH:mm")
                                                            : QStringLiteral("yyyy-MM-dd")));
    time->setToolTip(modified.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    time->setForeground(dimText());
    time->setFont(uiFont(12, 50));
    table->setItem(row, 2, time);

    auto* actions = new QWidget;
    auto* actionRow = new QHBoxLayout(actions);
    // Side margins of 6 leave room for "备份" and "删除" side by side.
    actionRow->setContentsMargins(6, 6, 6, 6);
    actionRow->setSpacing(8);
    if (kind == kSaves && isDir) {
        auto* backup = new QPushButton(QStringLiteral("备份"), actions);
        backup->setObjectName(QStringLiteral("rowBak"));
        backup->setCursor(Qt::PointingHandCursor);
        backup->setFixedSize(58, 28);
        // The lambda takes copies of path and name, so it depends on neither the row number nor
        // the items.
        connect(backup, &QPushButton::clicked, this, [this, path, name] { backupSave(path, name); });
        actionRow->addWidget(backup);
    }
    if (switchable) {
        auto* toggle = new ToggleSwitch(actions);
        toggle->setObjectName(QStringLiteral("fileToggle"));
        // Set before the signal is connected; otherwise filling the row would already rename the
        // file.
        toggle->setChecked(!disabled);
        toggle->setToolTip(disabled ? QStringLiteral("当前已禁用，打开即启用") : QStringLiteral("当前已启用，关闭即禁用"));
        toggle->setVisible(!batchMode);
        connect(toggle, &QAbstractButton::toggled, this,
                [this, path, toggle](bool on) { setFileEnabled(path, toggle, on); });
        actionRow->addWidget(toggle);
    }
    auto* remove = new QPushButton(QStringLiteral("删除"), actions);
    remove->setObjectName(QStringLiteral("rowDel"));
    remove->setCursor(Qt::PointingHandCursor);
    remove->setFixedSize(58, 28);
    // In batch mode deletion goes through the check boxes, so the button of the single row is
    // hidden.
    remove->setVisible(!batchMode);
    connect(remove, &QPushButton::clicked, this, [this, path, isDir, name] { deleteEntry(path, isDir, name); });
    actionRow->addWidget(remove);
    table->setCellWidget(row, 3, actions);
}

// The worker gets copies of all it needs, because refresh may change the members while it runs. It
// checks the stop flag between folders, so a folder already begun is measured to its end, and the
// serial number then sorts out the late result.
void FilesPage::startMeasuring()
{
    const int serial = m_serial;
    const std::shared_ptr<std::atomic<bool>> stop = m_stopMeasuring;
    const QVector<QPair<int, QString>> folders = pendingSizes;
    const QPointer<FilesPage> guard(this);
    QtConcurrent::run([guard, serial, stop, folders]() {
        for (const auto& folder : folders) {
            if (stop->load())
                return;
            const qint64 bytes = pathBytes(folder.second, true);
            const int row = folder.first;
            // The call is queued on the application object, so it runs on the main thread, where
            // the widgets may be touched. The page could not serve as the target, since it may be
            // destroyed during the measurement; the guard is tested once the call arrives.
            QMetaObject::invokeMethod(
                qApp,
                [guard, serial, row, bytes]() {
                    if (guard)
                        guard->onFolderMeasured(serial, row, bytes);
                },
                Qt::QueuedConnection);
        }
    });
}

// nextPending counts the sizes received, not rows. With 7 folders the label changes after the 3rd
// and the 6th, and the 7th puts the final total in place of the progress.
void FilesPage::onFolderMeasured(int serial, int row, qint64 bytes)
{
    if (serial != m_serial || nextPending >= pendingSizes.size())
        return;   // a size of an older listing
    ++nextPending;
    totalBytes += bytes;
    // The item is looked up by row, which is valid because the serial number has shown that the
    // listing is still the same.
    if (QTableWidgetItem* item = table->item(row, 1))
        item->setText(fileSizeText(bytes));
    if (nextPending >= pendingSizes.size())
        countLabel->setText(QStringLiteral("共 %1 项 · %2").arg(entryCount).arg(fileSizeText(totalBytes)));
    else if (nextPending % 3 == 0)
        countLabel->setText(QStringLiteral("共 %1 项 · 正在统计体积 %2/%3")
                                .arg(entryCount)
                                .arg(nextPending)
                                .arg(pendingSizes.size()));
}

// Expects an empty table, as the text goes into row 0. The item carries no path, so the context
// menu does not open on it, and without a check box batch deletion passes it over.
void FilesPage::showPlaceholderRow(const QString& text)
{
    table->insertRow(0);
    auto* item = new QTableWidgetItem(text);
    item->setForeground(dimText());
    item->setFont(uiFont(12, 50));
    item->setTextAlignment(Qt::AlignCenter);
    table->setItem(0, 0, item);
    table->setSpan(0, 0, 1, 4);
    table->setRowHeight(0, 132);
}

// Waits until control is back in the event loop. The row buttons and switches call this from their
// own signal handlers, and a direct refresh would remove the sender while its signal is still
// being delivered. The page is the timer's context, so nothing runs once it is destroyed.
void FilesPage::queueRefresh()
{
    QTimer::singleShot(0, this, &FilesPage::refresh);
}

// The file name is the only record of the state. Switching "a.jar" off renames it to
// "a.jar.disabled", and switching it on cuts the suffix off again. If the name already matches the
// wanted state, nothing happens.
void FilesPage::setFileEnabled(const QString& path, QAbstractButton* toggle, bool on)
{
    const QString suffix = QStringLiteral(".disabled");
    QString target = path;
    if (on && path.endsWith(suffix))
        target.chop(suffix.size());
    else if (!on && !path.endsWith(suffix))
        target += suffix;
    if (target == path)
        return;
    const auto snapBack = [toggle, on] {
        // Without the blocker, putting the switch back would emit toggled and enter this method
        // again.
        const QSignalBlocker block(toggle);
        toggle->setChecked(!on);
    };
    // exists() follows links and is false for one whose target is gone, so the link itself is
    // tested too.
    if (QFileInfo::exists(target) || QFileInfo(target).isSymLink()) {
        // Put back before the message comes up, so the switch already shows the real state of the
        // file.
        snapBack();
        msg::info(this, QStringLiteral("无法切换"), QStringLiteral("目标文件已存在。"),
                  QStringLiteral("同名模组已存在，请先删除其中一个再切换。"), 2);
        return;
    }
    if (!QFile::rename(path, target)) {
        snapBack();
        msg::info(this, QStringLiteral("改名失败"), QStringLiteral("文件可能正被游戏或其他程序占用。"),
                  QStringLiteral("关掉占用它的程序后再试一次。"), 2);
        return;
    }
    // The row's path and handlers still hold the old name; only a rebuilt row knows the new one.
    queueRefresh();
}

// For a folder, success also means that nothing is left at the path, not even a dangling link,
// which exists() alone would miss.
bool FilesPage::removeEntry(const QString& path, bool isDir)
{
    // The tree helper removes a link as a link and never follows one, at the
    // top or inside: a save linked from elsewhere costs none of its files.
    if (isDir)
        return util::removeTree(path) && !QFileInfo::exists(path) && !QFileInfo(path).isSymLink();
    return QFile::remove(path);
}

void FilesPage::deleteEntry(const QString& path, bool isDir, const QString& name)
{
    if (!msg::confirm(this, QStringLiteral("删除确认"), QStringLiteral("确定删除「%1」？").arg(name),
                      QStringLiteral("文件会直接移出磁盘，不进回收站，此操作不可撤销。"), QStringLiteral("删除"),
                      QStringLiteral("取消"), true))
        return;
    if (!removeEntry(path, isDir))
        msg::info(this, QStringLiteral("删除失败"), QStringLiteral("文件被占用或没有权限。"),
                  QStringLiteral("关掉正在使用它的程序（游戏 / 资源管理器预览）后再试。"), 2);
    // Runs after a failure as well, so the list shows what is really left on disk.
    queueRefresh();
}

// Copies the files of a save into a new folder named after the save and the current time. Folders
// are created as their files need them, so empty ones do not appear in the backup. A partly failed
// backup is kept and reported with both counts.
void FilesPage::backupSave(const QString& path, const QString& name)
{
    const QDir backups(GameFolderLayout(RiviviziConfig::instance().gameDir).backupsDir());
    // A second backup within the same second gets its own folder.
    const QString base = QStringLiteral("%1-%2").arg(name, backupStamp());
    QString destination = backups.filePath(base);
    // The names tried are base, base-2, base-3 and so on, until one is free. A dangling link also
    // counts as taken.
    for (int n = 2; QFileInfo::exists(destination) || QFileInfo(destination).isSymLink(); ++n)
        destination = backups.filePath(QStringLiteral("%1-%2").arg(base).arg(n));
    if (!QDir().mkpath(destination)) {
        showToast(this, QStringLiteral("备份失败：没有可复制的文件"), ToastError, 2800);
        return;
    }
    int copied = 0;
    int failed = 0;
    // Cutting this prefix off gives the path inside the save: for "/saves/w", the file
    // "/saves/w/region/a" becomes "region/a".
    const QString prefix = path + QLatin1Char('/');
    QDirIterator it(path, QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString file = it.next();
        const QString relative = file.mid(prefix.size());
        // The lock belongs to a session using the save, not to its content. It is skipped before
        // the counting, so it makes a backup neither succeed nor fail.
        if (relative.endsWith(QLatin1String("session.lock")))
            continue;
        const QString target = destination + QLatin1Char('/') + relative;
        QDir().mkpath(QFileInfo(target).absolutePath());
        if (QFile::copy(file, target))
            ++copied;
        else
            ++failed;
    }
    if (copied > 0 && failed == 0) {
        showToast(this, QStringLiteral("已备份 %1 个文件到 %2").arg(copied).arg(QFileInfo(destination).fileName()),
                  ToastSuccess, 2800);
    } else if (copied > 0) {
        // Reached only with at least one failure, since the case without one is handled above.
        showToast(this, QStringLiteral("已备份 %1 个文件（%2 个失败）").arg(copied).arg(failed), ToastWarning, 2800);
    } else {
        util::removeTree(destination);   // only the folder this backup made
        showToast(this, QStringLiteral("备份失败：没有可复制的文件"), ToastError, 2800);
    }
}

void FilesPage::showContextMenu(const QPoint& pos)
{
    const int row = table->rowAt(pos.y());
    if (row < 0)
        return;
    // Taken before the menu opens, because the table may be rebuilt while the menu waits for a
    // choice.
    const Entry entry = entryOfRow(table, row);
    if (entry.path.isEmpty())
        return;
    QMenu menu(this);
    QAction* open = menu.addAction(QStringLiteral("打开"));
    QAction* reveal = menu.addAction(QStringLiteral("打开所在文件夹"));
    menu.addSeparator();
    QAction* remove = menu.addAction(QStringLiteral("删除"));
    // The position is relative to the viewport, not to the table with its header, so it has to be
    // mapped from there. A dismissed menu returns null, which matches none of the actions.
    QAction* chosen = menu.exec(table->viewport()->mapToGlobal(pos));
    if (chosen == open) {
        filestools::openFolder(this, entry.path);
    } else if (chosen == reveal) {
        // A folder is opened itself, a file through the folder that contains it.
        filestools::openFolder(this, entry.isDir ? entry.path : QFileInfo(entry.path).absolutePath());
    } else if (chosen == remove) {
        if (!msg::confirm(this, QStringLiteral("删除确认"), QStringLiteral("确定删除「%1」？").arg(entry.text),
                          QStringLiteral("文件会直接移出磁盘，不进回收站。"), QStringLiteral("删除"),
                          QStringLiteral("取消"), true))
            return;
        if (removeEntry(entry.path, entry.isDir)) {
            showToast(this, QStringLiteral("已删除"), ToastSuccess, 2800);
            queueRefresh();
        } else {
            showToast(this, QStringLiteral("删除失败，可能被占用"), ToastError, 2800);
        }
    }
}

// The rows have to be rebuilt, because the first column holds check boxes in one mode and items in
// the other. For the same reason no check mark survives the change, and the select-all button
// starts over.
void FilesPage::toggleBatch()
{
    batchMode = !batchMode;
    batchButton->setText(batchMode ? QStringLiteral("退出批量") : QStringLiteral("批量管理"));
    // The button is checkable and toggles itself on a click; this ties its look to batchMode.
    batchButton->setChecked(batchMode);
    selectAllButton->setVisible(batchMode);
    selectAllButton->setProperty("allChecked", false);
    selectAllButton->setText(QStringLiteral("全选"));
    deleteSelectedButton->setVisible(batchMode);
    refresh();
}

void FilesPage::setAllChecked(bool on)
{
    for (int row = 0; row < table->rowCount(); ++row) {
        // The cast yields null for rows without a check box, such as the placeholder.
        if (auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0)))
            box->setChecked(on);
    }
    selectAllButton->setProperty("allChecked", on);
    selectAllButton->setText(on ? QStringLiteral("取消全选") : QStringLiteral("全选"));
}

void FilesPage::deleteSelected()
{
    // The choice is copied before the question is asked, so deletion works on the entries that
    // were checked then, whatever happens to the table meanwhile.
    QVector<Entry> chosen;
    for (int row = 0; row < table->rowCount(); ++row) {
        auto* box = qobject_cast<QCheckBox*>(table->cellWidget(row, 0));
        if (box && box->isChecked() && !box->property("absPath").toString().isEmpty())
            chosen.append(entryOfRow(table, row));
    }
    if (chosen.isEmpty()) {
        showToast(this, QStringLiteral("请先勾选要删除的文件"), ToastWarning, 2800);
        return;
    }
    // A single entry is named in the question, several are only counted.
    const QString question = chosen.size() == 1 ? QStringLiteral("确定删除「%1」？").arg(chosen.first().text)
                                                : QStringLiteral("确定删除所选的 %1 项？").arg(chosen.size());
    if (!msg::confirm(this, QStringLiteral("批量删除确认"), question,
                      QStringLiteral("文件会直接移出磁盘，不进回收站，此操作不可撤销。"),
                      QStringLiteral("删除 %1 项").arg(chosen.size()), QStringLiteral("取消"), true))
        return;
    int deleted = 0;
    int failed = 0;
    // A failure does not end the loop; the remaining entries are still tried, and the message
    // gives both counts.
    for (const Entry& e : chosen) {
        if (removeEntry(e.path, e.isDir))
            ++deleted;
        else
            ++failed;
    }
    if (failed > 0)
        showToast(this, QStringLiteral("已删除 %1 项，%2 项失败").arg(deleted).arg(failed), ToastWarning, 2800);
    else
        showToast(this, QStringLiteral("已删除 %1 项").arg(deleted), ToastSuccess, 2800);
    queueRefresh();
}

void FilesPage::openImportDialog()
{
    QWidget* window = this->window();
    auto* dialog = new ImportDialog(window);
    // The dialog is shown without waiting for it, so nobody here is left to delete it; it deletes
    // itself when closed.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    const QPoint centre = window->frameGeometry().center();
    dialog->move(centre.x() - dialog->width() / 2, centre.y() - dialog->height() / 2);
    // The page lists the new directory first and then passes the signal on to its own listeners.
    connect(dialog, &ImportDialog::gameDirChanged, this, [this] {
        refresh();
        emit gameDirChanged();
    });
    dialog->show();
}
