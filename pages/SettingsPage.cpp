/*
 * Builds the settings page and keeps its controls and the shared RiviviziConfig in step.
 * Construction builds the cards, connects change signals to saving, then copies the configuration
 * into the controls. An edit wired to saveTimer leads to save, which reads the controls back,
 * writes the file, publishes copies for workers and emits settingsChanged. m_loading separates the
 * two directions: while it is set, changes made by the page itself save nothing. autoSave is a
 * smaller save that shares writeSharedKeys and afterWrite with it. Environment hooks can scroll
 * the page or trace its layout.
 */
#include "pages/SettingsPage.h"

#include "foundation/AiTranslate.h"
#include "foundation/EnvSwitches.h"
#include "foundation/FreeTranslate.h"
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Trace.h"
#include "foundation/Util.h"
#include "mods/ModTranslateSettings.h"
#include "net/DiagLog.h"
#include "net/DownloadSettings.h"
#include "pages/SettingsRows.h"
#include "ui/Card.h"
#include "ui/DesktopOpen.h"
#include "ui/LabelMaker.h"
#include "ui/LineIconMaker.h"
#include "ui/LineIcon.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/TesselSlider.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/ToggleSwitch.h"
#include "ui/Toast.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QVBoxLayout>

#include <cstdio>

using namespace settingsrows;

namespace {

// The game window sizes the configuration keeps (0: the game's own); a
// typed size outside is stored as the nearest end.
constexpr int kMinWindowWidth = 640;
constexpr int kMaxWindowWidth = 7680;
constexpr int kMinWindowHeight = 480;
constexpr int kMaxWindowHeight = 4320;
// Longer folder paths cannot be made on this system.
constexpr int kMaxPathBytes = 4000;
// Applies to each part between slashes, not to the whole path.
constexpr int kMaxNameBytes = 255;

QString accentName() { return accentRef().name(); }

QString statusStyle(const QColor& colour)
{
    // Chosen for the theme already; the dark filter must leave it alone.
    return QStringLiteral("color:%1;font-size:11pt;").arg(fixedCssColour(colour));
}

QLineEdit* lineEdit(const QString& placeholder, int height = 32)
{
    auto* edit = new QLineEdit;
    // The application sheet's minimum height would outgrow the row's 32 px.
    edit->setStyleSheet(QStringLiteral("QLineEdit{min-height:0px;}"));
    edit->setFixedHeight(height);
    edit->setPlaceholderText(placeholder);
    return edit;
}

// A width of 0 or less fixes only the height and leaves the width to the text and the layout, as
// for the add-game button (0, 34).
TesselButton* button(const QString& text, int kind, int w, int h)
{
    auto* b = new TesselButton(text, kind);
    if (w > 0)
        b->setFixedSize(w, h);
    else
        b->setFixedHeight(h);
    return b;
}

// Turns a typed window side into the stored number. Text that is no number, overflows int, or is 0
// or negative gives 0, the value for the game's own size; the rest is pulled into the range. With
// 640 to 7680, "1280" stays 1280, "100" becomes 640, "9999" becomes 7680 and "wide" becomes 0.
int windowSide(const QString& text, int min, int max)
{
    bool ok = false;
    const int v = text.trimmed().toInt(&ok);
    if (!ok || v <= 0)
        return 0;
    return qBound(min, v, max);
}

// A quarter of the maximum, capped at 512 MB: 1024 gives 256, 2048 gives 512, and integer division
// still gives 512 at 2051. From 2052 on the quarter would be 513 or more, so the constant takes
// over.
int minMemoryFor(int maxMemory)
{
    return maxMemory > 2051 ? 512 : maxMemory / 4;
}

// Serves both as the placeholder of the signalling field and as the value stored when that field
// is empty, so the hint shows what an empty field means.
QString defaultSignalServer()
{
    return services::base(services::Service::SignalRelay);
}

// The "text" a layout dump may show of a widget: never what a password
// field holds.
QString dumpText(const QWidget* w, int length)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(w)) {
        if (edit->echoMode() != QLineEdit::Normal)
            return QString();
    }
    return w->property("text").toString().left(length);
}

// The trace calls use printf-style %s, which needs bytes. The temporary array lives until the end
// of the full call expression, so constData on it may be passed directly but must not be stored.
QByteArray local(const QString& s)
{
    return s.toLocal8Bit();
}

} // namespace

SettingsPage::SettingsPage(QWidget* parent)
    : QWidget(parent)
    , m_alive(std::make_shared<bool>(true))
{
    setObjectName(QStringLiteral("page"));
    saveTimer = new QTimer(this);
    saveTimer->setSingleShot(true);
    // Starting a running timer begins the 350 ms again, so a burst of typing ends in one save
    // after the last key instead of one per key.
    saveTimer->setInterval(350);
    connect(saveTimer, &QTimer::timeout, this, [this] {
        if (!m_loading)
            save();
    });
    dimTimer = new QTimer(this);
    dimTimer->setSingleShot(true);

    buildUi();

    // Runs after buildUi because it looks the cards up as children. The QFrame selector also
    // matches QLabel, a QFrame subclass, so labels inside a card lose background and border too
    // unless their own sheet sets them.
    for (Card* card : findChildren<Card*>()) {
        card->setProperty("settingGroup", 1);
        card->setStyleSheet(QStringLiteral("QFrame{background:transparent;border:none;border-radius:0px;}"));
    }

    loadFromConfig();
    detectJava();

    // Both hooks wait for the event loop, since the widgets have no final geometry inside the
    // constructor. The scroll comes at 500 ms and the dump at 600 ms, so with both set the dump
    // normally sees the scrolled page. Passing this as context cancels a call when the page is
    // destroyed first.
    if (qEnvironmentVariableIsSet(envswitch::kShowDebug))
        QTimer::singleShot(600, this, &SettingsPage::dumpLayout);
    const QString scrollTo = qEnvironmentVariable(envswitch::kSettingsScroll);
    if (!scrollTo.isEmpty())
        QTimer::singleShot(500, this, [this, scrollTo] { scrollToNamed(scrollTo); });
}

// The flag is held by a shared pointer, so a copy kept by a pending callback stays readable after
// the page is gone and then reads false. Such a callback must test it before it touches the page.
SettingsPage::~SettingsPage()
{
    *m_alive = false;
    delete simpleSwitch;
}

void SettingsPage::buildUi()
{
    auto* page = new QVBoxLayout(this);
    page->setContentsMargins(24, 20, 24, 18);
    page->setSpacing(12);

    auto* top = new QHBoxLayout;
    top->addStretch(1);
    statusLabel = makeLabel(QString(), 11, 50, accentName(), LabelSheetFont);
    statusLabel->setObjectName(QStringLiteral("settingsStatus"));
    statusLabel->setStyleSheet(statusStyle(accentRef()));
    top->addWidget(statusLabel);
    page->addLayout(top);

    auto* scroll = new QScrollArea(this);
    scroll->setObjectName(QStringLiteral("settingsScroll"));
    scroll->setWidgetResizable(true);
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    auto* content = new QWidget;
    content->setObjectName(QStringLiteral("settingsContent"));
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(0, 0, 6, 0);
    column->setSpacing(12);
    column->setSizeConstraint(QLayout::SetNoConstraint);
    column->addWidget(buildGameCard());
    column->addWidget(buildJavaCard());
    column->addWidget(buildPerformanceCard());
    column->addWidget(buildLaunchCard());
    column->addWidget(buildLanCard());
    column->addWidget(buildIntegrityCard());
    column->addWidget(buildInterfaceCard());
    column->addWidget(buildTranslationCard());
    column->addWidget(buildDeveloperCard());
    column->addStretch(1);
    scroll->setWidget(content);
    page->addWidget(scroll, 1);

    // Has to come last: it searches the children of this page, and the cards join that tree only
    // when setWidget hands content to the scroll area. Called earlier, the search would miss their
    // controls and edits to them would not start a save.
    wireAutoSave();
}

QWidget* SettingsPage::buildGameCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("gameCard"), QStringLiteral("游戏"),
                                  QStringLiteral("游戏目录与登录用户名"));

    // Builds one folder field with its browse button and hands both back through the pointers, so
    // that the members are filled for loadFromConfig and save. Both folder rows use it, which
    // keeps their behaviour alike.
    auto folderField = [this](QLineEdit** edit, TesselButton** browse, const QString& placeholder,
                              const QString& dialogTitle) {
        *edit = lineEdit(placeholder);
        (*edit)->setMinimumWidth(120);
        *browse = new TesselButton(QStringLiteral("浏览"), TesselButton::Ghost);
        (*browse)->setMinimumSize(52, 32);
        (*browse)->setMaximumWidth(62);
        QLineEdit* field = *edit;
        connect(field, &QLineEdit::textChanged, field, [field](const QString& text) { field->setToolTip(text); });
        connect(*browse, &QAbstractButton::clicked, this, [this, field, dialogTitle] {
            const QString chosen =
                QFileDialog::getExistingDirectory(this, dialogTitle, field->text(), QFileDialog::ShowDirsOnly);
            // Cancelling the dialog returns an empty string, which must not wipe the folder. A
            // chosen one goes through setText, whose textChanged signal updates the tool tip and
            // starts the save timer.
            if (!chosen.isEmpty())
                field->setText(QDir::toNativeSeparators(chosen));
        });
        return hbox({*edit, *browse}, 8);
    };
    QWidget* game = folderField(&gameDirEdit, &gameDirBrowse, QString(), QStringLiteral("选择游戏目录"));
    gameDirEdit->setObjectName(QStringLiteral("gameDir"));
    gameDirEdit->setToolTip(RiviviziConfig::instance().gameDir);
    layout->addWidget(stackedSettingRow(QStringLiteral("游戏目录"), QStringLiteral("存放 versions / libraries / mods 的位置"), game));
    QWidget* downloads = folderField(&downloadDirEdit, &downloadDirBrowse, QStringLiteral("默认：游戏目录 / downloads"),
                                     QStringLiteral("选择下载目录"));
    downloadDirEdit->setObjectName(QStringLiteral("downloadDir"));
    layout->addWidget(stackedSettingRow(QStringLiteral("下载目录"), QStringLiteral("安装包 / 模组 / 光影的暂存位置"), downloads));

    titleEdit = lineEdit(QStringLiteral("VelmarRivivizi"));
    titleEdit->setObjectName(QStringLiteral("titleText"));
    layout->addWidget(settingRow(QStringLiteral("顶栏标题"), QStringLiteral("顶栏左侧显示的文字，默认 VelmarRivivizi"), titleEdit));
    playerEdit = lineEdit(QString());
    playerEdit->setObjectName(QStringLiteral("playerName"));
    layout->addWidget(settingRow(QStringLiteral("玩家名"), QStringLiteral("离线账户自己起名字；正版以微软档案为准"), playerEdit));
    clientIdEdit = lineEdit(QStringLiteral("留空 = 构建配置的 ID"));
    clientIdEdit->setObjectName(QStringLiteral("msClientId"));
    layout->addWidget(settingRow(QStringLiteral("微软客户端 ID"),
                                 QStringLiteral("填入你在微软身份平台注册的应用 ID；留空则用构建时配置的 ID"), clientIdEdit));
    addGameButton = button(QStringLiteral("添加游戏版本"), TesselButton::Tonal, 0, 34);
    connect(addGameButton, &QAbstractButton::clicked, this, &SettingsPage::requestAddGame);
    layout->addWidget(settingRow(QStringLiteral("安装新游戏"), QStringLiteral("打开版本页安装新版 Minecraft 或加载器"), addGameButton));
    return card;
}

QWidget* SettingsPage::buildJavaCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("javaCard"), QStringLiteral("Java 运行环境"),
                                  QStringLiteral("留空时按版本自动选择"));
    javaPathEdit = lineEdit(QStringLiteral("自动检测"));
    javaPathEdit->setObjectName(QStringLiteral("javaPath"));
    javaPathEdit->setMinimumWidth(168);
    javaPickButton = button(QStringLiteral("选择目录"), TesselButton::Ghost, 82, 32);
    javaDetectButton = button(QStringLiteral("重新检测"), TesselButton::Ghost, 92, 32);
    connect(javaPickButton, &QAbstractButton::clicked, this, &SettingsPage::pickJavaFolder);
    connect(javaDetectButton, &QAbstractButton::clicked, this, &SettingsPage::detectJava);
    layout->addWidget(settingRow(QStringLiteral("Java 路径"), QStringLiteral("留空自动检测；也可选一个含 bin/java 的目录"),
                                 hbox({javaPathEdit, javaPickButton, javaDetectButton}, 8)));

    javaMajorCombo = new TesselComboBox;
    javaMajorCombo->setObjectName(QStringLiteral("jreMajor"));
    javaMajorCombo->setFixedSize(96, 32);
    // Each entry carries the bare number as its data, so the choice is looked up by value and not
    // by position: findData(21) gives index 13, because the list starts at 8.
    for (int major = 8; major <= 27; ++major)
        javaMajorCombo->addItem(QStringLiteral("Java %1").arg(major), major);
    javaMajorCombo->setCurrentIndex(javaMajorCombo->findData(21));
    javaVendorCombo = new TesselComboBox;
    javaVendorCombo->setObjectName(QStringLiteral("jreVendor"));
    // Wide enough for "BellSoft Liberica" in the application font.
    javaVendorCombo->setFixedSize(168, 32);
    const QList<QPair<QString, QString>> vendors = {{QStringLiteral("自动选择源"), QStringLiteral("auto")},
                                                    {QStringLiteral("Eclipse Temurin"), QStringLiteral("adoptium")},
                                                    {QStringLiteral("Azul Zulu"), QStringLiteral("zulu")},
                                                    {QStringLiteral("BellSoft Liberica"), QStringLiteral("liberica")},
                                                    {QStringLiteral("Amazon Corretto"), QStringLiteral("corretto")}};
    for (const auto& v : vendors)
        javaVendorCombo->addItem(v.first, v.second);
    javaVendorCombo->setToolTip(
        QStringLiteral("自动：先并发测速（清华 / 华为云 / 北外 / 南大 / GitHub 加速），\n用最快的源下载；速度过低会自动切源。"));
    javaDownloadButton = button(QStringLiteral("一键下载并配置"), TesselButton::Primary, 132, 32);
    javaDownloadButton->setObjectName(QStringLiteral("javaDownload"));
    connect(javaDownloadButton, &QAbstractButton::clicked, this, &SettingsPage::startJavaDownload);
    layout->addWidget(settingRow(QStringLiteral("下载 Java"), QStringLiteral("选版本与源，下载完自动写入 Java 路径"),
                                 hbox({javaMajorCombo, javaVendorCombo, javaDownloadButton}, 8, true)));

    auto* progress = new QWidget;
    auto* progressLayout = new QVBoxLayout(progress);
    progressLayout->setContentsMargins(0, 2, 0, 0);
    progressLayout->setSpacing(5);
    javaBar = new SmoothBar;
    javaBar->setObjectName(QStringLiteral("javaBar"));
    javaBar->setRange(0, 1000);
    javaBar->setFixedHeight(6);
    javaBar->jumpTo(0);
    javaBar->hide();
    javaDownloadLabel = new QLabel;
    javaDownloadLabel->setObjectName(QStringLiteral("javaDownloadText"));
    javaDownloadLabel->setFont(uiFont(10, 50));
    javaDownloadLabel->setStyleSheet(
        QStringLiteral("color:%1;font-size:10pt;").arg(themeColor(ThemeRole::TextMuted).name()));
    javaDownloadLabel->hide();
    progressLayout->addWidget(javaBar);
    progressLayout->addWidget(javaDownloadLabel);
    layout->addWidget(progress);

    javaStatusLabel = hintLabel(QStringLiteral("正在检测…"));
    javaStatusLabel->setObjectName(QStringLiteral("javaStatus"));
    layout->addWidget(javaStatusLabel);
    return card;
}

QWidget* SettingsPage::buildPerformanceCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("perfCard"), QStringLiteral("性能与下载"),
                                  QStringLiteral("内存大小与下载并发数"));
    // Fills a slider and its value label through the pointers. The label has a fixed width and
    // right alignment, so the slider keeps its place when the text grows, as from 1 to 128
    // threads.
    auto sliderRow = [](TesselSlider** slider, QLabel** label, const QString& name, int min, int max,
                        const QString& text, const QString& colour) {
        *slider = new TesselSlider;
        (*slider)->setObjectName(name);
        (*slider)->setRange(min, max);
        (*slider)->setFixedWidth(240);
        *label = makeLabel(text, 11, 63, colour, LabelSheetFont);
        (*label)->setFixedWidth(70);
        (*label)->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        return hbox({*slider, *label}, 10);
    };
    QWidget* memory = sliderRow(&memorySlider, &memoryLabel, QStringLiteral("memory"), 1024, 16384,
                                QStringLiteral("4.0 GB"), QStringLiteral("#E8E8E8"));
    // The slider counts in megabytes and the label in gigabytes with one decimal: 4096 reads 4.0
    // GB and 5632 reads 5.5 GB. loadFromConfig repeats this format, so the two must change
    // together.
    connect(memorySlider, &TesselSlider::valueChanged, this, [this](int v) {
        memoryLabel->setText(QStringLiteral("%1 GB").arg(QString::number(v / 1024.0, 'f', 1)));
    });
    layout->addWidget(settingRow(QStringLiteral("最大内存"), QStringLiteral("视模组数量调整，8 GB 内存建议 4-6 GB"), memory));
    QWidget* threads = sliderRow(&threadsSlider, &threadsLabel, QStringLiteral("threads"), 1, 128,
                                 QStringLiteral("32 线程"), accentName());
    connect(threadsSlider, &TesselSlider::valueChanged, this,
            [this](int v) { threadsLabel->setText(QStringLiteral("%1 线程").arg(v)); });
    layout->addWidget(settingRow(QStringLiteral("下载并发数"), QStringLiteral("同时拉取几个文件，下载页会显示实时速度"), threads));

    engineCombo = new TesselComboBox;
    engineCombo->setObjectName(QStringLiteral("downloadEngine"));
    engineCombo->setFixedWidth(280);
    // The second string is what the configuration stores. save writes it and loadFromConfig finds
    // the entry by it, so changing a key makes configurations that hold the old one fall back to
    // the first entry.
    engineCombo->addItem(QStringLiteral("Velmar 引擎（libcurl 多连接分块）"), QStringLiteral("brask"));
    engineCombo->addItem(QStringLiteral("Qt 分段引擎（单连接更稳）"), QStringLiteral("sorvi"));
    layout->addWidget(settingRow(QStringLiteral("下载引擎"),
                                 QStringLiteral("多连接引擎更快；网络会掐断多连接下载时换 Qt 分段引擎更稳"), engineCombo));
    bmclapiSwitch = new ToggleSwitch;
    bmclapiSwitch->setObjectName(QStringLiteral("toggleBmclapi"));
    layout->addWidget(settingRow(
        QStringLiteral("使用 BMCLAPI 国内镜像"),
        QStringLiteral("只加速依赖库；资源文件（assets）直连官方 —— 镜像对该接口限 1000 次/小时，几千个文件会卡在配额上"),
        bmclapiSwitch));
    closeOnLaunchSwitch = new ToggleSwitch;
    closeOnLaunchSwitch->setObjectName(QStringLiteral("toggleCloseOnLaunch"));
    layout->addWidget(settingRow(QStringLiteral("启动后关闭启动器"), QStringLiteral("游戏启动成功后自动退出"), closeOnLaunchSwitch));
    cleanCacheButton = button(QStringLiteral("清理缓存"), TesselButton::Ghost, 0, 34);
    cleanCacheButton->setObjectName(QStringLiteral("cleanCache"));
    connect(cleanCacheButton, &QAbstractButton::clicked, this, &SettingsPage::cleanCache);
    layout->addWidget(settingRow(QStringLiteral("启动器缓存"), QStringLiteral("清理镜像测速结果与下载半包临时文件"), cleanCacheButton));
    return card;
}

QWidget* SettingsPage::buildLaunchCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("launchCard"), QStringLiteral("启动"),
                                  QStringLiteral("窗口尺寸与额外启动参数"));
    // Width and height accept any text here; windowSide turns it into a number at save time. save
    // does not rewrite the field, so a typed width of 100 can stay visible while 640 is stored.
    widthEdit = lineEdit(QStringLiteral("宽"));
    widthEdit->setObjectName(QStringLiteral("windowWidth"));
    widthEdit->setFixedWidth(90);
    heightEdit = lineEdit(QStringLiteral("高"));
    heightEdit->setObjectName(QStringLiteral("windowHeight"));
    heightEdit->setFixedWidth(90);
    fullscreenSwitch = new ToggleSwitch;
    fullscreenSwitch->setObjectName(QStringLiteral("toggleFullscreen"));
    auto* size = new QWidget;
    auto* sizeLayout = new QHBoxLayout(size);
    sizeLayout->setContentsMargins(0, 0, 0, 0);
    sizeLayout->setSpacing(8);
    sizeLayout->addWidget(widthEdit);
    sizeLayout->addWidget(new QLabel(QStringLiteral("×")));
    sizeLayout->addWidget(heightEdit);
    sizeLayout->addSpacing(12);
    sizeLayout->addWidget(fullscreenSwitch);
    sizeLayout->addWidget(makeLabel(QStringLiteral("全屏"), 11, 50, QStringLiteral("#B9B9B9"), LabelSheetFont));
    sizeLayout->addStretch(1);
    layout->addWidget(settingRow(QStringLiteral("游戏窗口"), QStringLiteral("启动时使用的分辨率，0 表示沿用游戏内设置"), size));
    jvmArgsEdit = lineEdit(QStringLiteral("例如 -XX:+UseZGC -Dfile.encoding=UTF-8"));
    jvmArgsEdit->setObjectName(QStringLiteral("extraJvmArgs"));
    jvmArgsEdit->setMinimumWidth(120);
    layout->addWidget(settingRow(QStringLiteral("附加 JVM 参数"), QStringLiteral("追加在自动生成的参数之后"), jvmArgsEdit));
    gameArgsEdit = lineEdit(QStringLiteral("例如 --server 127.0.0.1 --port 25565"));
    gameArgsEdit->setObjectName(QStringLiteral("extraGameArgs"));
    gameArgsEdit->setMinimumWidth(120);
    layout->addWidget(settingRow(QStringLiteral("附加游戏参数"), QStringLiteral("自动连接服务器等"), gameArgsEdit));
    return card;
}

QWidget* SettingsPage::buildLanCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("lanCard"), QStringLiteral("联机"),
                                  QStringLiteral("建房时交换双方地址用的服务器"));
    signalEdit = lineEdit(defaultSignalServer());
    signalEdit->setObjectName(QStringLiteral("signalServer"));
    signalEdit->setMinimumWidth(120);
    layout->addWidget(settingRow(QStringLiteral("信令服务器"), QStringLiteral("交换双方地址用；填任意兼容 ntfy 的服务，也可自建"),
                                 signalEdit));
    QLabel* note = makeLabel(
        QStringLiteral("房间采用点对点直连，不经过中转服务器，只有地址协商走信令。同一局域网的双方会自动改用内网地址。"), 11, 50,
        QStringLiteral("#8A8A8A"), LabelSheetFont);
    note->setWordWrap(true);
    layout->addWidget(note);
    return card;
}

QWidget* SettingsPage::buildIntegrityCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("integrityCard"), QStringLiteral("资源完整性"),
                                  QStringLiteral("手动核对游戏文件、模组、光影与资源包"));
    integrityButton = button(QStringLiteral("立即检测"), TesselButton::Secondary, 110, 32);
    integrityButton->setObjectName(QStringLiteral("settingsIntegrity"));
    integrityButton->setIcon(lineIcon(LineIcon::Check, textLevelColor(), 15));
    integrityButton->setIconSize(QSize(15, 15));
    connect(integrityButton, &QAbstractButton::clicked, this, &SettingsPage::openIntegrityCheck);
    layout->addWidget(settingRow(QStringLiteral("资源检测"),
                                 QStringLiteral("列出缺失或损坏的文件；游戏文件能一键补，进度在下载页看"), integrityButton));
    return card;
}

QWidget* SettingsPage::buildDeveloperCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("devCard"), QStringLiteral("开发者"),
                                  QStringLiteral("调试开关，关闭后命令行截图与演示参数不可用"), false);
    debugSwitch = new ToggleSwitch;
    debugSwitch->setObjectName(QStringLiteral("toggleDebug"));
    connect(debugSwitch, &QAbstractButton::toggled, this, &SettingsPage::onDebugToggled);
    layout->addWidget(settingRow(QStringLiteral("调试模式"), QStringLiteral("显示截图、自检入口，并解锁调试命令行参数"), debugSwitch));

    debugRow = new QWidget;
    debugRow->setObjectName(QStringLiteral("debugRow"));
    auto* row = new QHBoxLayout(debugRow);
    row->setContentsMargins(0, 6, 0, 0);
    row->setSpacing(8);
    row->setSizeConstraint(QLayout::SetMinimumSize);
    // The table pairs each button with a pointer to a member function, so one connect call in the
    // loop serves all four. The labels are not plain ASCII and go through fromUtf8; the object
    // names are, so QLatin1String is enough.
    struct DebugButton {
        const char* text;
        const char* name;
        void (SettingsPage::*signal)();
    };
    const DebugButton buttons[] = {{"截屏", "debugShot", &SettingsPage::debugShot},
                                   {"全页截图", "debugShotAll", &SettingsPage::debugShotAll},
                                   {"录 30 秒", "debugRecord", &SettingsPage::debugRecord},
                                   {"自检巡演", "debugTour", &SettingsPage::debugTour}};
    for (const DebugButton& d : buttons) {
        TesselButton* b = button(QString::fromUtf8(d.text), TesselButton::Secondary, 0, 32);
        b->setObjectName(QLatin1String(d.name));
        connect(b, &QAbstractButton::clicked, this, d.signal);
        row->addWidget(b);
    }
    TesselButton* open = button(QStringLiteral("打开数据目录"), TesselButton::Ghost, 0, 32);
    open->setObjectName(QStringLiteral("debugOpenData"));
    // The folder is read at click time, so the button follows a game folder changed since the page
    // was built.
    connect(open, &QAbstractButton::clicked, this,
            [this] { openWithDesktop(RiviviziConfig::instance().gameDir, this); });
    row->addWidget(open);
    row->addStretch(1);
    // Starts hidden; loadFromConfig shows the row when debugMode is on in the configuration.
    debugRow->hide();
    layout->addWidget(debugRow);
    return card;
}

// The common target of the change signals. Signals raised by loadFromConfig stop here, so showing
// stored values does not write them back.
void SettingsPage::restartSaveTimer()
{
    if (!m_loading)
        saveTimer->start();
}

void SettingsPage::wireAutoSave()
{
    // The search finds controls by type, so a new line edit, slider, switch or combo box on a card
    // starts a save with no further wiring. save must still read it, or its value goes nowhere.
    for (QLineEdit* edit : findChildren<QLineEdit*>())
        connect(edit, &QLineEdit::textChanged, this, &SettingsPage::restartSaveTimer);
    // Marked controls are left out of the loop that follows, so changing one does not start the
    // timer. The marks must be set before that loop, which reads the property while it connects
    // and not when a signal arrives.
    for (ToggleSwitch* s : {navBlurSwitch, shadowsSwitch, splashSwitch, newsSwitch, bubbleSwitch, aiTransSwitch,
                            simpleSwitch, animSwitch})
        s->setProperty("scNoAutoSave", true);
    for (ToggleSwitch* s : findChildren<ToggleSwitch*>()) {
        if (!s->property("scNoAutoSave").toBool())
            connect(s, &QAbstractButton::toggled, this, &SettingsPage::restartSaveTimer);
    }
    for (TesselSlider* s : findChildren<TesselSlider*>())
        connect(s, &TesselSlider::valueChanged, this, &SettingsPage::restartSaveTimer);
    for (TesselComboBox* c : {tabCombo, freeEngineCombo, backendCombo})
        c->setProperty("scNoAutoSave", true);
    for (TesselComboBox* c : findChildren<TesselComboBox*>()) {
        if (!c->property("scNoAutoSave").toBool())
            connect(c, QOverload<int>::of(&QComboBox::currentIndexChanged), this, &SettingsPage::restartSaveTimer);
    }
}

void SettingsPage::loadFromConfig()
{
    // Setting the controls fires the same signals as a user's edit. The flag stays up until the
    // end of the function, so none of them starts saveTimer, and save and autoSave return at once
    // if a handler calls them while only half the controls are filled. An early return added in
    // between would leave it set and stop both saves.
    m_loading = true;
    RiviviziConfig& c = RiviviziConfig::instance();

    gameDirEdit->setText(c.gameDir);
    downloadDirEdit->setText(c.downloadDir);
    debugSwitch->setChecked(c.debugMode);
    debugRow->setVisible(c.debugMode);
    javaPathEdit->setText(c.javaPath);
    // setText leaves the cursor at the end, which would scroll a long path to its tail; position 0
    // shows the beginning.
    for (QLineEdit* e : {gameDirEdit, downloadDirEdit, javaPathEdit})
        e->setCursorPosition(0);

    titleEdit->setText(c.titleText);
    playerEdit->setText(c.playerName);
    clientIdEdit->setText(c.msClientId);

    // Values outside the slider's range are pulled in, so a stored 20000 shows as 16384 and the
    // next save stores 16384. The label is set directly, so it does not depend on setValue
    // emitting a change.
    memorySlider->setValue(qBound(1024, c.maxMemory, 16384));
    memoryLabel->setText(QStringLiteral("%1 GB").arg(QString::number(memorySlider->value() / 1024.0, 'f', 1)));
    threadsSlider->setValue(qBound(1, c.threads, 128));
    threadsLabel->setText(QStringLiteral("%1 线程").arg(threadsSlider->value()));
    // findData gives -1 for a key that is not in the list, and qMax turns that into the first
    // entry. The home type and tab position below use the same fallback.
    engineCombo->setCurrentIndex(qMax(0, engineCombo->findData(c.downloadEngine)));
    bmclapiSwitch->setChecked(c.useBmclapi);
    closeOnLaunchSwitch->setChecked(c.closeOnLaunch);

    widthEdit->setText(QString::number(c.windowWidth));
    heightEdit->setText(QString::number(c.windowHeight));
    fullscreenSwitch->setChecked(c.fullscreen);
    jvmArgsEdit->setText(c.extraJvmArgs);
    signalEdit->setText(c.signalServer);
    gameArgsEdit->setText(c.extraGameArgs);

    simpleSwitch->setChecked(c.simplifiedUi);
    {
        // m_loading holds back saving but not other handlers a combo box may have; the blocker
        // silences its signals for this one change and ends with the braces.
        const QSignalBlocker block(homeTypeCombo);
        homeTypeCombo->setCurrentIndex(qMax(0, homeTypeCombo->findData(c.homeType)));
    }
    animSwitch->setChecked(c.animations);
    navBlurSwitch->setChecked(c.navBlur);
    shadowsSwitch->setChecked(c.shadows);
    splashSwitch->setChecked(c.splashAnim);
    newsSwitch->setChecked(c.showNews);
    bubbleSwitch->setChecked(c.showDownloadBubble);
    aiTransSwitch->setChecked(c.aiTranslate);

    endpointEdit->setText(c.aiEndpoint);
    endpointEdit->setCursorPosition(0);
    modelEdit->setText(c.aiModel);
    keyEdit->setText(c.aiKey);
    {
        const QSignalBlocker blockBackend(backendCombo);
        const QSignalBlocker blockEngine(freeEngineCombo);
        // These two settings are stored as list positions, not keys: writeSharedKeys saves
        // currentIndex. Reordering the entries would change the meaning of existing
        // configurations, so new ones belong at the end. Numbers out of range go to the nearest
        // end: with three entries, 7 selects index 2.
        backendCombo->setCurrentIndex(qBound(0, c.aiBackend, backendCombo->count() - 1));
        freeEngineCombo->setCurrentIndex(qBound(0, c.freeEngine, freeEngineCombo->count() - 1));
    }
    refreshTranslationCard();

    dimSlider->setValue(qBound(0, c.backgroundDim, 100));
    dimLabel->setText(QStringLiteral("%1%").arg(dimSlider->value()));
    refreshBackgroundLabel();
    {
        const QSignalBlocker block(tabCombo);
        tabCombo->setCurrentIndex(qMax(0, tabCombo->findData(c.tabPosition)));
    }
    m_loading = false;
}

// Checks a folder text and stores it only when it fits; on failure *key keeps its old value, a
// warning names the field through what, and both callers go on with their other settings. With
// absolute set, empty text means the default game folder and other text becomes a cleaned absolute
// path. Without it the trimmed text is stored as typed, and empty stays empty.
bool SettingsPage::writeFolderKey(const QString& text, bool absolute, QString* key, const QString& what)
{
    QString value = text.trimmed();
    if (absolute)
        value = value.isEmpty() ? RiviviziConfig::defaultGameDir() : QDir::cleanPath(QFileInfo(value).absoluteFilePath());
    // The limits count encoded bytes: in UTF-8 a common Chinese character takes 3, so a folder
    // name of 85 fits with 255 bytes and one of 86 fails with 258.
    const QByteArray bytes = QFile::encodeName(value);
    bool fits = bytes.size() <= kMaxPathBytes;
    for (const QByteArray& part : bytes.split('/'))
        fits = fits && part.size() <= kMaxNameBytes;
    if (!fits) {
        showToast(this, QStringLiteral("%1路径过长，未保存，仍使用原来的目录；请选一个较短的路径").arg(what), ToastWarning, 4000);
        return false;
    }
    *key = value;
    return true;
}

void SettingsPage::save()
{
    if (m_loading)
        return;
    RiviviziConfig& c = RiviviziConfig::instance();
    writeFolderKey(gameDirEdit->text(), true, &c.gameDir, QStringLiteral("游戏目录"));
    writeFolderKey(downloadDirEdit->text(), false, &c.downloadDir, QStringLiteral("下载目录"));
    c.javaPath = javaPathEdit->text().trimmed();
    c.titleText = titleEdit->text().trimmed();
    if (c.titleText.isEmpty())
        c.titleText = QStringLiteral("VelmarRivivizi");
    // The account is taken by reference, so the name set below changes that account and not a
    // copy. ensureAccount comes first so that there is one to refer to.
    c.ensureAccount();
    Account& account = c.currentAccount();
    // Only an offline account takes its name from the field, with Steve for an empty one. For
    // other accounts the typed text is ignored, and this function leaves both account.name and
    // playerName as they were.
    if (account.offline) {
        const QString name = playerEdit->text().trimmed();
        account.name = name.isEmpty() ? QStringLiteral("Steve") : name;
        c.playerName = account.name;
    }
    c.msClientId = clientIdEdit->text().trimmed();
    c.navBlur = navBlurSwitch->isChecked();
    c.backgroundDim = dimSlider->value();
    c.maxMemory = memorySlider->value();
    c.minMemory = minMemoryFor(c.maxMemory);
    c.threads = threadsSlider->value();
    c.downloadEngine = engineCombo->currentData().toString();
    c.useBmclapi = bmclapiSwitch->isChecked();
    c.closeOnLaunch = closeOnLaunchSwitch->isChecked();
    // Written as a constant: whatever renderer value the configuration held is replaced by auto on
    // each save.
    c.renderer = QStringLiteral("auto");
    c.homeType = homeTypeCombo->currentData().toInt();
    writeSharedKeys();

    // The file write comes first, and its result only picks the status text. The configuration in
    // memory has already changed, so the worker copies are published and listeners are told even
    // when the write fails.
    const bool ok = c.save();
    util::ensureDir(c.gameDir);
    afterWrite();
    showSaveStatus(ok);
    emit settingsChanged();
}

// The keys both saves write.
void SettingsPage::writeSharedKeys()
{
    RiviviziConfig& c = RiviviziConfig::instance();
    // Changes memory only: save and autoSave call c.save and afterWrite afterwards. Both refuse to
    // run during loading, when the controls may still be half filled.
    c.windowWidth = windowSide(widthEdit->text(), kMinWindowWidth, kMaxWindowWidth);
    c.windowHeight = windowSide(heightEdit->text(), kMinWindowHeight, kMaxWindowHeight);
    c.fullscreen = fullscreenSwitch->isChecked();
    c.extraJvmArgs = jvmArgsEdit->text().trimmed();
    c.extraGameArgs = gameArgsEdit->text().trimmed();
    c.signalServer = signalEdit->text().trimmed();
    if (c.signalServer.isEmpty())
        c.signalServer = defaultSignalServer();
    c.simplifiedUi = simpleSwitch->isChecked();
    c.animations = animSwitch->isChecked();
    c.shadows = shadowsSwitch->isChecked();
    c.splashAnim = splashSwitch->isChecked();
    c.showNews = newsSwitch->isChecked();
    c.aiTranslate = aiTransSwitch->isChecked();
    c.aiBackend = backendCombo->currentIndex();
    c.freeEngine = freeEngineCombo->currentIndex();
    c.aiEndpoint = endpointEdit->text().trimmed();
    c.aiModel = modelEdit->text().trimmed();
    c.aiKey = keyEdit->text().trimmed();
}

// Reads fewer controls than save: game folder, Java path, account name, memory and download
// options keep the values last put into the configuration. Unlike save it also takes debugMode and
// passes it to the diagnostic log, and it shows no status text.
void SettingsPage::autoSave()
{
    if (m_loading)
        return;
    RiviviziConfig& c = RiviviziConfig::instance();
    writeSharedKeys();
    writeFolderKey(downloadDirEdit->text(), false, &c.downloadDir, QStringLiteral("下载目录"));
    c.debugMode = debugSwitch->isChecked();
    c.save();
    net::setDiagLog(c.debugMode, diagLogPath());
    afterWrite();
    emit settingsChanged();
}

// Workers read copies of these settings; they see the change at their next read.
void SettingsPage::afterWrite()
{
    const RiviviziConfig& c = RiviviziConfig::instance();
    net::publishDownloadSettings(c);
    modlang::publishTranslateSettings(c);
}

void SettingsPage::showSaveStatus(bool ok)
{
    if (ok) {
        statusLabel->setText(QStringLiteral("已自动保存"));
        statusLabel->setStyleSheet(statusStyle(accentRef()));
    } else {
        statusLabel->setText(QStringLiteral("自动保存失败"));
        statusLabel->setStyleSheet(statusStyle(themeColor(ThemeRole::Danger)));
    }
    // One timer, found by name among the direct children, is made at the first call and used again
    // afterwards. Starting it anew restarts the 1.4 seconds, so the message of a second save is
    // not cut short by the first one's timeout.
    auto* clear = findChild<QTimer*>(QStringLiteral("statusTimer"), Qt::FindDirectChildrenOnly);
    if (!clear) {
        clear = new QTimer(this);
        clear->setObjectName(QStringLiteral("statusTimer"));
        clear->setSingleShot(true);
        connect(clear, &QTimer::timeout, statusLabel, [this] { statusLabel->clear(); });
    }
    clear->start(1400);
}

QString SettingsPage::diagLogPath()
{
    // Worked out once at the first call and kept for the life of the program; the log lies next to
    // the configuration file.
    static const QString path = QFileInfo(RiviviziConfig::configPath()).absolutePath() + QStringLiteral("/download-diag.log");
    return path;
}

void SettingsPage::dumpLayout()
{
    // A lambda cannot call itself by its own name, so it is held in a std::function and captures
    // that by reference. The reference stays good because walk is used only inside this function.
    std::function<void(QWidget*)> walk = [&walk](QWidget* w) {
        for (QObject* o : w->children()) {
            auto* child = qobject_cast<QWidget*>(o);
            if (!child)
                continue;
            const int min = child->minimumSizeHint().width();
            // Traces widgets whose minimum width is above 520 px, and from 601 px also their
            // direct child widgets, which helps to find the one that forces the width: 560 gives
            // one line, 640 gives a line for each child widget as well. The search goes on into
            // narrow widgets too.
            if (min > 520) {
                util::trace("[wide] %-14s %-14s min=%4d text=%s\n", child->metaObject()->className(),
                             local(child->objectName()).constData(), min, local(dumpText(child, 26)).constData());
                if (min >= 601) {
                    for (QObject* k : child->children()) {
                        auto* kid = qobject_cast<QWidget*>(k);
                        if (kid)
                            util::trace("    [c] %-12s min=%4d hint=%4d text=%s\n", kid->metaObject()->className(),
                                         kid->minimumSizeHint().width(), kid->sizeHint().width(),
                                         local(dumpText(kid, 20)).constData());
                    }
                }
            }
            walk(child);
        }
    };
    walk(this);
    for (QWidget* row : findChildren<QWidget*>(QStringLiteral("settingRow")))
        util::trace("[rowgeo] w=%4d x=%4d parentW=%4d\n", row->width(), row->x(),
                     row->parentWidget() ? row->parentWidget()->width() : 0);
    util::trace("[geo] gameDir x=%d w=%d parentW=%d\n", gameDirEdit->x(), gameDirEdit->width(),
                 gameDirEdit->parentWidget()->width());
    for (Card* card : findChildren<Card*>()) {
        util::trace("[card] min=%d hint=%d\n", card->minimumSizeHint().width(), card->sizeHint().width());
        for (QObject* o : card->children()) {
            if (auto* kid = qobject_cast<QWidget*>(o))
                util::trace("   [kid] %-14s min=%4d text=%s\n", kid->metaObject()->className(),
                             kid->minimumSizeHint().width(), local(dumpText(kid, 24)).constData());
        }
    }
    std::fflush(stderr);
}

void SettingsPage::scrollToNamed(const QString& name)
{
    QWidget* target = nullptr;
    // The first match wins when several children share the name, and an unknown name changes
    // nothing.
    for (QWidget* w : findChildren<QWidget*>(name)) {
        target = w;
        break;
    }
    if (!target)
        return;
    // Climbs from the target to the nearest scroll area around it, which is the one asked to bring
    // it into view. The margins are 0 px sideways and 40 px up and down; a target outside a scroll
    // area leaves the page as it is.
    for (QWidget* up = target->parentWidget(); up; up = up->parentWidget()) {
        if (auto* area = qobject_cast<QScrollArea*>(up)) {
            area->ensureWidgetVisible(target, 0, 40);
            return;
        }
    }
}
