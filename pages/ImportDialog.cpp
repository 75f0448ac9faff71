/*
 * Switches the configured game folder or copies picked files into one of its subfolders, and
 * reports each outcome both in a log inside the dialog and as a toast. The constructor lays out
 * the action rows above the log; a row's button runs either chooseGameDir or importFiles. A folder
 * switch counts only once the configuration file is read back with the new value, and only then is
 * gameDirChanged emitted. Copies are judged file by file, so one refusal does not stop the rest.
 */
#include "pages/ImportDialog.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/SafeRead.h"

#include "foundation/RiviviziConfig.h"
#include "foundation/FreeSpace.h"
#include "foundation/SafePath.h"
#include "foundation/SafeWrite.h"
#include "ui/MessageBox.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/Toast.h"

#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QStandardPaths>
#include <QTime>
#include <QVBoxLayout>

namespace {

// Whether the configuration file on disk now holds `gameDir`: the record's
// save only logs its failures, so the file itself is asked.
bool savedGameDirIs(const QString& gameDir)
{
    QByteArray bytes;
    if (!util::readRegularFile(RiviviziConfig::configPath(), util::kMaxJsonFileBytes, &bytes))
        return false;
    // Text that does not parse gives an empty object, whose gameDir reads as an empty string. A
    // damaged file therefore counts as not saved for any non-empty folder.
    const QJsonObject o = QJsonDocument::fromJson(bytes).object();
    return o.value(QStringLiteral("gameDir")).toString() == gameDir;
}

// Counts the direct subfolders of the versions folder by their presence alone, without looking
// inside them. A missing versions folder gives 0.
int versionCount(const QString& gameDir)
{
    return QDir(GameFolderLayout(gameDir).versionsDir())
        .entryList(QDir::Dirs | QDir::NoDotAndDotDot)
        .size();
}

} // namespace

ImportDialog::ImportDialog(QWidget* parent)
    : ToolDialog(QStringLiteral("导入游戏与资源"), parent)
{
    // This layout has to exist before the first addActionRow call, which fetches it back through
    // content()->layout() and appends to it.
    auto* layout = new QVBoxLayout(content());
    layout->setContentsMargins(0, 6, 0, 0);
    layout->setSpacing(10);

    auto* intro = new QLabel(QStringLiteral("把已有的游戏目录接进来，或把下载好的模组 / 光影 / 资源包放进对应文件夹。"),
                             content());
    intro->setWordWrap(true);
    intro->setStyleSheet(QStringLiteral("color:%1;font-size:12px;").arg(themeColorName(ThemeRole::TextMuted)));
    layout->addWidget(intro);

    addActionRow(QStringLiteral("游戏本体（.minecraft）"),
                 QStringLiteral("选择已有的 .minecraft 目录，启动器会切换到它并扫描版本、模组与存档。"),
                 QStringLiteral("选择目录"), [this] { chooseGameDir(); });
    // Read at the click: the game folder may have been switched meanwhile.
    const auto gameFolder = [] { return GameFolderLayout(RiviviziConfig::instance().gameDir); };
    addActionRow(QStringLiteral("模组（.jar）"), QStringLiteral("复制到当前游戏目录的 mods/，支持一次选多个。"),
                 QStringLiteral("选择文件"), [this, gameFolder] { importFiles(gameFolder().modsDir(), true); });
    addActionRow(QStringLiteral("光影（.zip）"), QStringLiteral("复制到 shaderpacks/；Iris / OptiFine 都能直接识别。"),
                 QStringLiteral("选择文件"), [this, gameFolder] { importFiles(gameFolder().shaderPacksDir(), false); });
    addActionRow(QStringLiteral("资源包（.zip）"), QStringLiteral("复制到 resourcepacks/，包括模组翻译生成的资源包。"),
                 QStringLiteral("选择文件"), [this, gameFolder] { importFiles(gameFolder().resourcePacksDir(), false); });

    auto* rule = new QFrame(content());
    rule->setFixedHeight(1);
    rule->setStyleSheet(QStringLiteral("background:%1;border:none;").arg(themeColorName(ThemeRole::Border)));
    layout->addWidget(rule);

    auto* heading = new QLabel(QStringLiteral("导入记录"), content());
    heading->setStyleSheet(QStringLiteral("color:%1;font-size:12px;font-weight:600;").arg(themeColorName(ThemeRole::TextDim)));
    layout->addWidget(heading);

    auto* scroll = new QScrollArea(content());
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll->setStyleSheet(
        QStringLiteral("QScrollArea{background:transparent;border:none;}QScrollArea>QWidget>QWidget{background:transparent;}"));
    auto* logHost = new QWidget(scroll);
    logLayout = new QVBoxLayout(logHost);
    logLayout->setContentsMargins(0, 0, 0, 0);
    logLayout->setSpacing(3);
    placeholderLabel = new QLabel(QStringLiteral("还没有导入记录。上面选文件，结果会逐条列在这里。"), logHost);
    placeholderLabel->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    placeholderLabel->setStyleSheet(
        QStringLiteral("color:%1;font-size:11.5px;background:transparent;").arg(themeColorName(ThemeRole::TextMuted)));
    logLayout->addWidget(placeholderLabel);
    // The stretch keeps the lines at the top and must stay the last item, because addLogLine
    // inserts just before it.
    logLayout->addStretch(1);
    // A scroll area needs its widget's layout in place before setWidget; with a layout added later
    // the widget would stay invisible.
    scroll->setWidget(logHost);
    // The log takes the height left under the rows and scrolls itself: as
    // its size hint it asked for more than the dialog has, so the whole
    // dialog scrolled for a few pixels.
    scroll->setObjectName(QStringLiteral("importLog"));
    scroll->setSizePolicy(scroll->sizePolicy().horizontalPolicy(), QSizePolicy::Ignored);
    scroll->setMinimumHeight(56);
    layout->addWidget(scroll, 1);
}

// Appends one bordered card, with title and subtitle on the left and a button on the right, below
// whatever the dialog's layout already holds. The order of the calls is thus the order of the rows
// on screen.
void ImportDialog::addActionRow(const QString& title, const QString& subtitle, const QString& buttonText,
                                const std::function<void()>& action)
{
    auto* frame = new QFrame(content());
    // Named, so the card's border does not reach the labels inside (a QLabel is a QFrame too).
    frame->setObjectName(QStringLiteral("importRow"));
    frame->setStyleSheet(
        QStringLiteral("QFrame#importRow{background:%1;border:1px solid %2;border-radius:10px;}")
            .arg(QStringLiteral("#F8FBFF"), themeColorName(ThemeRole::Border)));
    auto* row = new QHBoxLayout(frame);
    row->setContentsMargins(14, 10, 12, 10);
    row->setSpacing(10);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    auto* titleLabel = new QLabel(title, frame);
    titleLabel->setStyleSheet(QStringLiteral("color:%1;font-size:13px;font-weight:600;background:transparent;")
                                  .arg(themeColorName(ThemeRole::TextPrimary)));
    auto* subtitleLabel = new QLabel(subtitle, frame);
    subtitleLabel->setWordWrap(true);
    subtitleLabel->setStyleSheet(
        QStringLiteral("color:%1;font-size:11.5px;background:transparent;").arg(themeColorName(ThemeRole::TextMuted)));
    texts->addWidget(titleLabel);
    texts->addWidget(subtitleLabel);
    row->addLayout(texts, 1);
    auto* button = new QPushButton(buttonText, frame);
    button->setFixedSize(96, 30);
    button->setCursor(Qt::PointingHandCursor);
    button->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:8px;"
                                         "font-size:12px;color:%2;}QPushButton:hover{background:%3;border-color:%4;}")
                              .arg(themeColorName(ThemeRole::Border), themeColorName(ThemeRole::TextPrimary),
                                   QStringLiteral("#E3ECFD"), accentRef().name()));
    // The lambda holds its own copy of the action, since the parameter is a reference that may be
    // gone by the time of a click.
    connect(button, &QPushButton::clicked, this, [action] { action(); });
    row->addWidget(button);
    static_cast<QVBoxLayout*>(content()->layout())->addWidget(frame);
}

// Adds a line below the earlier ones, so the log reads from oldest to newest. The colour goes
// straight into the style sheet, so it must be a colour name that style sheets accept.
void ImportDialog::addLogLine(const QString& text, const QString& colour)
{
    auto* line = new QLabel(text, logLayout->parentWidget());
    // Lines contain paths. Plain text stops the label from taking a name with angle brackets for
    // rich text.
    line->setTextFormat(Qt::PlainText);
    line->setWordWrap(true);
    line->setStyleSheet(QStringLiteral("color:%1;font-size:11.5px;").arg(colour));
    // The last item is the stretch. The first line finds placeholder and stretch, a count of 2,
    // and goes in at index 1; the next finds 3 items and goes in at index 2.
    logLayout->insertWidget(logLayout->count() - 1, line);
    placeholderLabel->hide();
}

// Changes the configuration in memory first, saves it, then checks the file. Cancelling the
// chooser or declining the warning returns before anything is changed.
void ImportDialog::chooseGameDir()
{
    const QString chosen = QFileDialog::getExistingDirectory(this, QStringLiteral("选择 .minecraft 目录"),
                                                             QDir::homePath(), QFileDialog::ShowDirsOnly);
    if (chosen.isEmpty())
        return;
    const GameFolderLayout chosenLayout(chosen);
    // Either folder is enough to accept the choice silently; the question appears only when both
    // are missing, and the user may still insist, for example on a folder that is empty so far.
    if (!QFileInfo::exists(chosenLayout.versionsDir()) && !QFileInfo::exists(chosenLayout.librariesDir())) {
        if (!msg::confirm(this, QStringLiteral("看起来不像游戏目录"), QStringLiteral("这个目录里没有 versions/ 或 libraries/。"),
                          QStringLiteral("如果选错了，启动器会切到一个空目录，看不到任何版本。"),
                          QStringLiteral("仍然使用"), QStringLiteral("重新选择"), true))
            return;
    }
    RiviviziConfig& config = RiviviziConfig::instance();
    // Kept for the rollback below, as the assignment overwrites the only copy in memory.
    const QString previous = config.gameDir;
    // Converted before saving, so that the string compared with the file is exactly the one
    // stored. On Windows C:/Games/.minecraft becomes C:\Games\.minecraft.
    config.gameDir = QDir::toNativeSeparators(chosen);
    config.save();
    if (!savedGameDirIs(config.gameDir)) {
        // Puts memory back to the old folder, so this session does not go on with a folder the
        // file did not take. No signal is sent, as nothing has changed for the listeners.
        config.gameDir = previous;
        addLogLine(QStringLiteral("✗ 游戏目录没能保存，仍使用原目录"), themeColorName(ThemeRole::Danger));
        showToast(this, QStringLiteral("✗ 游戏目录没能保存，仍使用原目录"), ToastError, 2800);
        return;
    }
    const int versions = versionCount(chosen);
    addLogLine(QStringLiteral("✓ 游戏目录已切换：%1（发现 %2 个版本）").arg(config.gameDir).arg(versions),
               accentRef().name());
    showToast(this, QStringLiteral("已切换游戏目录，发现 %1 个版本").arg(versions), ToastSuccess, 2800);
    // Emitted last, when the configuration already holds the new folder, so a listener that reads
    // it from there gets the new value.
    emit gameDirChanged();
}

QString ImportDialog::chooserStartFolder()
{
    // A folder that is missing, or named without its closing slash, is taken
    // by the file chooser for a file name and fills its name field.
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    // An empty or missing download location fails isDir, and the home folder is used instead.
    const QString folder = QFileInfo(downloads).isDir() ? downloads : QDir::homePath();
    return folder.endsWith(QLatin1Char('/')) ? folder : folder + QLatin1Char('/');
}

// Copies the picked files into the destination and sums up the result in one log line and one
// toast. The jars flag selects just the chooser's filter; where the files go is decided by the
// caller.
void ImportDialog::importFiles(const QString& destination, bool jars)
{
    const QString filter = jars ? QStringLiteral("模组 (*.jar)") : QStringLiteral("压缩包 (*.zip)");
    const QStringList files = QFileDialog::getOpenFileNames(
        this, QStringLiteral("选择要导入的文件"), chooserStartFolder(), filter);
    if (files.isEmpty())
        return;
    // Creates missing parent folders too, and comes before the loop because the free space is
    // asked for this very folder.
    QDir().mkpath(destination);
    int imported = 0;
    int failed = 0;
    for (const QString& source : files) {
        const QFileInfo sourceInfo(source);
        const QString target = safepath::join(destination, sourceInfo.fileName());
        // The name must be a single path segment and the join must give a path; otherwise the file
        // counts as failed and the loop moves on to the next.
        if (target.isEmpty() || !safepath::isSegment(sourceInfo.fileName())) {
            ++failed;
            continue;
        }
        const QFileInfo targetInfo(target);
        // Canonical paths have links resolved, so this catches a file picked from the destination
        // itself, which must not be copied onto itself. It counts as neither imported nor failed:
        // of three files with one already in place, the log shows 2 and 0.
        if (targetInfo.exists() && targetInfo.canonicalFilePath() == sourceInfo.canonicalFilePath())
            continue;
        // Asked anew for each file, since the copies before it have used up space. With 40 MB left
        // a 50 MB file fails, yet a 10 MB file after it can still go in. A negative answer skips
        // the check and lets the copy try.
        const qint64 available = util::bytesAvailable(destination);
        if (available >= 0 && sourceInfo.size() > available) {
            ++failed;
            continue;
        }
        if (util::copyFileAtomically(source, target))
            ++imported;
        else
            ++failed;
    }
    // Written even when every file was skipped, with both counts at 0. A single failure is enough
    // for the danger colour.
    addLogLine(QStringLiteral("%1 已导入 %2 个，失败 %3 个 → %4")
                   .arg(QTime::currentTime().toString(QStringLiteral("hh:mm:ss")))
                   .arg(imported)
                   .arg(failed)
                   .arg(QFileInfo(destination).absoluteFilePath()),
               failed > 0 ? themeColorName(ThemeRole::Danger) : themeColorName(ThemeRole::TextDim));
    // The toast names only the imported count; failures show in it just as the warning style, and
    // their number is in the log line.
    showToast(this, QStringLiteral("已导入 %1 个文件到 %2/").arg(imported).arg(QFileInfo(destination).fileName()),
              failed > 0 ? ToastWarning : ToastSuccess, 2800);
}
