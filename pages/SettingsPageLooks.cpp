// The interface group of the settings page: home layout, motion, blur and
// shadows, splash, download bubble, background, tab position, theme and
// accent colour. Each control stores its own key at once.
#include "pages/SettingsPage.h"

#include "foundation/RiviviziConfig.h"
#include "pages/SettingsRows.h"
#include "ui/Card.h"
#include "ui/LabelMaker.h"
#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/TesselSlider.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/ToggleSwitch.h"

#include <QColorDialog>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

using namespace settingsrows;

namespace {

// Each string serves four times: as the swatch's fill, its tooltip, part of its object name and
// the colour given to applyAccent().
const char* const kAccentPresets[] = {"#1D5BD6", "#0E7C86", "#2F8F3F", "#C4871A",
                                      "#8A4FD8", "#C0392B", "#D4578A", "#4C5BD4"};

} // namespace

// Builds the rows from top to bottom and wires each control. Only the tab position, the theme and
// the accent take their value from the configuration here; the other controls are created without
// one. dimTimer is connected but not created here, so it must exist before this is called.
QWidget* SettingsPage::buildInterfaceCard()
{
    Card* card = nullptr;
    QVBoxLayout* layout = newCard(&card, QStringLiteral("uiCard"), QStringLiteral("界面"), QStringLiteral("动画效果与精简模式"));
    const RiviviziConfig& c = RiviviziConfig::instance();

    // Has neither a parent nor a row, so it is not shown and Qt's parent ownership does not delete
    // it. A change of its state from code still runs autoSave().
    simpleSwitch = new ToggleSwitch(nullptr);
    simpleSwitch->setObjectName(QStringLiteral("toggleSimple"));
    connect(simpleSwitch, &QAbstractButton::toggled, this, [this] { autoSave(); });

    homeTypeCombo = new TesselComboBox;
    homeTypeCombo->setObjectName(QStringLiteral("homeType"));
    homeTypeCombo->setFixedWidth(280);
    const char* const layouts[] = {"新闻", "简约", "普通", "日志"};
    // The stored number is the position plus one, so homeType runs from 1 to 4: the second entry
    // stores 2. The entries are added before the signal is connected, so the jump to the first one
    // writes nothing.
    for (int i = 0; i < 4; ++i)
        homeTypeCombo->addItem(QString::fromUtf8(layouts[i]), i + 1);
    connect(homeTypeCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        // Filling the controls from the configuration also changes the index; without this test,
        // loading would write the file and emit settingsChanged().
        if (m_loading)
            return;
        RiviviziConfig::instance().homeType = homeTypeCombo->currentData().toInt();
        RiviviziConfig::instance().save();
        emit settingsChanged();
    });
    layout->addWidget(settingRow(QStringLiteral("首页布局"), QStringLiteral("选择首页的排版类型（切换后立即生效）"), homeTypeCombo));

    // Creates a switch, stores it in the member behind out, names it and adds its row when there
    // is a title. Returning the switch lets the connect() calls below wrap the creation.
    auto toggle = [this, layout](ToggleSwitch** out, const QString& name, const QString& title, const QString& hint) {
        *out = new ToggleSwitch;
        (*out)->setObjectName(name);
        if (!title.isEmpty())
            layout->addWidget(settingRow(title, hint, *out));
        return *out;
    };
    // A plain pointer, so the lambdas can copy it and hand writeSwitch() the address of a key
    // inside the shared configuration. The local reference c is const and would not allow that.
    RiviviziConfig* config = &RiviviziConfig::instance();
    connect(toggle(&animSwitch, QStringLiteral("toggleAnim"), QStringLiteral("界面动效"),
                   QStringLiteral("页面切换与卡片过渡动画（窗口动画由系统提供）")),
            &QAbstractButton::toggled, this, [this] { autoSave(); });
    // Also passes the variable the running interface reads, so key and live value change together
    // before settingsChanged() goes out. The shadow switch works the same way.
    connect(toggle(&navBlurSwitch, QStringLiteral("toggleNavBlur"), QStringLiteral("页签栏模糊"),
                   QStringLiteral("页签栏半透明并柔化后面的背景，关掉恢复实色")),
            &QAbstractButton::toggled, this, [this, config](bool on) { writeSwitch(&config->navBlur, on, &themeNavBlur, true); });
    connect(toggle(&shadowsSwitch, QStringLiteral("toggleShadows"), QStringLiteral("界面阴影"),
                   QStringLiteral("页签栏与卡片的外投影，关掉更省一点渲染")),
            &QAbstractButton::toggled, this, [this, config](bool on) { writeSwitch(&config->shadows, on, &themeShadows, true); });
    // No live variable and no signal: the choice is only stored.
    connect(toggle(&splashSwitch, QStringLiteral("toggleSplash"), QStringLiteral("启动动画"),
                   QStringLiteral("打开启动器时播放品牌页与进度条")),
            &QAbstractButton::toggled, this, [this, config](bool on) { writeSwitch(&config->splashAnim, on, nullptr, false); });
    // A child of the page, which therefore deletes it, but hidden and without a row. No signal of
    // it is connected here.
    newsSwitch = new ToggleSwitch(this);
    newsSwitch->setObjectName(QStringLiteral("toggleNews"));
    newsSwitch->hide();
    connect(toggle(&bubbleSwitch, QStringLiteral("toggleDownloadBubble"), QStringLiteral("下载气泡"),
                   QStringLiteral("标题栏显示下载图标，点开看进度浮层（与下载页二选一）")),
            &QAbstractButton::toggled, this,
            [this, config](bool on) { writeSwitch(&config->showDownloadBubble, on, nullptr, true); });

    backgroundLabel = makeLabel(QStringLiteral("默认背景"), 10, 50, QStringLiteral("#8A8A8A"), LabelSheetFont);
    backgroundLabel->setObjectName(QStringLiteral("backgroundName"));
    // The fixed width is also the limit refreshBackgroundLabel() shortens file names to.
    backgroundLabel->setFixedWidth(186);
    backgroundLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    backgroundPick = new TesselButton(QStringLiteral("选择图片"), TesselButton::Secondary);
    backgroundPick->setFixedSize(88, 30);
    backgroundClear = new TesselButton(QStringLiteral("清除"), TesselButton::Ghost);
    backgroundClear->setFixedSize(58, 30);
    connect(backgroundPick, &QAbstractButton::clicked, this, [this] {
        const QString file = QFileDialog::getOpenFileName(this, QStringLiteral("选择启动器背景图片"),
                                                          RiviviziConfig::instance().backgroundImage,
                                                          QStringLiteral("图片 (*.png *.jpg *.jpeg *.bmp *.webp)"));
        // A cancelled dialog returns an empty string, which would otherwise clear the current
        // background.
        if (file.isEmpty())
            return;
        // Only the path is stored, not the picture, so the file can vanish later;
        // refreshBackgroundLabel() has a case for that.
        RiviviziConfig::instance().backgroundImage = file;
        RiviviziConfig::instance().save();
        refreshBackgroundLabel();
        emit settingsChanged();
    });
    connect(backgroundClear, &QAbstractButton::clicked, this, [this] {
        // An empty path stands for the default background.
        RiviviziConfig::instance().backgroundImage.clear();
        RiviviziConfig::instance().save();
        refreshBackgroundLabel();
        emit settingsChanged();
    });
    layout->addWidget(settingRow(QStringLiteral("背景图片"), QStringLiteral("png / jpg / bmp 均可；图片移动或删除后自动回退默认"),
                                 hbox({backgroundLabel, backgroundPick, backgroundClear}, 8)));

    dimSlider = new TesselSlider;
    dimSlider->setObjectName(QStringLiteral("bgDim"));
    dimSlider->setRange(0, 100);
    dimSlider->setFixedWidth(200);
    dimLabel = makeLabel(QStringLiteral("55%"), 11, 63, QStringLiteral("#E8E8E8"), LabelSheetFont);
    dimLabel->setFixedWidth(46);
    dimLabel->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    connect(dimSlider, &TesselSlider::valueChanged, this, &SettingsPage::onDimChanged);
    // Second half of onDimChanged(): the value is already in the configuration when the timer
    // fires, so only the file write and the signal remain.
    connect(dimTimer, &QTimer::timeout, this, [this] {
        RiviviziConfig::instance().save();
        emit settingsChanged();
    });
    layout->addWidget(settingRow(QStringLiteral("背景遮罩"), QStringLiteral("自定义图片上叠一层底色，越高越接近原主题"),
                                 hbox({dimSlider, dimLabel}, 10)));

    tabCombo = new TesselComboBox;
    tabCombo->setObjectName(QStringLiteral("tabPosition"));
    tabCombo->setFixedSize(200, 32);
    tabCombo->addItem(QStringLiteral("顶部（标题栏）"), QStringLiteral("top"));
    tabCombo->addItem(QStringLiteral("左侧（导航栏）"), QStringLiteral("left"));
    {
        const QSignalBlocker block(tabCombo);
        // findData() returns -1 for a value that is not in the list; qMax turns that into 0, so an
        // unknown position shows as the top entry.
        tabCombo->setCurrentIndex(qMax(0, tabCombo->findData(c.tabPosition)));
    }
    connect(tabCombo, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this] {
        if (m_loading)
            return;
        RiviviziConfig::instance().tabPosition = tabCombo->currentData().toString();
        RiviviziConfig::instance().save();
        emit settingsChanged();
    });
    layout->addWidget(settingRow(QStringLiteral("导航位置"), QStringLiteral("页签放在顶部标题栏，或左侧独立导航栏"), tabCombo));

    // The two buttons form a pair: the one for the stored theme gets SegOn, the other Seg.
    // setDarkTheme() swaps them with the same rule.
    lightButton = new TesselButton(QStringLiteral("浅色"), c.darkTheme ? TesselButton::Seg : TesselButton::SegOn);
    lightButton->setObjectName(QStringLiteral("themeLight"));
    lightButton->setFixedHeight(34);
    darkButton = new TesselButton(QStringLiteral("深色"), c.darkTheme ? TesselButton::SegOn : TesselButton::Seg);
    darkButton->setObjectName(QStringLiteral("themeDark"));
    darkButton->setFixedHeight(34);
    connect(lightButton, &QAbstractButton::clicked, this, [this] { setDarkTheme(false); });
    connect(darkButton, &QAbstractButton::clicked, this, [this] { setDarkTheme(true); });
    // The theme is read once at start-up; a choice other than the running
    // theme says so instead of seeming to do nothing.
    themeRestartHint = new QLabel(QStringLiteral("重启后生效"));
    themeRestartHint->setObjectName(QStringLiteral("themeRestartHint"));
    themeRestartHint->setStyleSheet(QStringLiteral("color:%1;font-size:12px;background:transparent;padding-right:8px;")
                                        .arg(fixedCssColour(mutedTextColor())));
    // Compares the stored choice with the running theme. They can already differ here if the page
    // is built after the theme was changed in this session.
    themeRestartHint->setVisible(c.darkTheme != themeDark);
    // The row's control is right-aligned, so the note stands before the
    // buttons: after them it pushed both to the left as it appeared, and
    // the second click landed on the other button.
    QWidget* theme = hbox({themeRestartHint, lightButton, darkButton}, 4, true);
    layout->addWidget(settingRow(QStringLiteral("主题模式"), QStringLiteral("深色适合夜间，浅色在明亮环境更清晰"), theme));

    auto* accents = new QWidget;
    auto* accentLayout = new QHBoxLayout(accents);
    accentLayout->setContentsMargins(0, 0, 0, 0);
    accentLayout->setSpacing(8);
    for (const char* preset : kAccentPresets) {
        const QString hex = QLatin1String(preset);
        auto* swatch = new QPushButton;
        swatch->setFixedSize(26, 26);
        swatch->setCursor(Qt::PointingHandCursor);
        swatch->setToolTip(hex);
        // Drops the "#", which gives names such as accent1D5BD6.
        swatch->setObjectName(QStringLiteral("accent") + hex.mid(1));
        // The radius of 13 is half the button's 26 pixels, which makes the swatch round.
        swatch->setStyleSheet(
            QStringLiteral("QPushButton{background:%1;border:2px solid %2;border-radius:13px;}QPushButton:hover{border-color:%3;}")
                .arg(hex, themeColor(ThemeRole::Border).name(), themeColor(ThemeRole::TextMuted).name()));
        // hex is captured by value because the loop's string is gone by the time of the click.
        connect(swatch, &QAbstractButton::clicked, this, [this, hex] { applyAccent(QColor(hex)); });
        accentLayout->addWidget(swatch);
        accentSwatches << swatch;
    }
    auto* custom = new QPushButton(QStringLiteral("自定义…"));
    custom->setObjectName(QStringLiteral("accentCustom"));
    custom->setFixedHeight(26);
    custom->setCursor(Qt::PointingHandCursor);
    custom->setStyleSheet(QStringLiteral("QPushButton{background:transparent;border:1px solid %1;border-radius:9px;color:%2;"
                                         "font-size:11px;padding:0 10px;}")
                              .arg(themeColor(ThemeRole::Border).name(), themeColor(ThemeRole::TextDim).name()));
    connect(custom, &QAbstractButton::clicked, this, [this] {
        // A cancelled colour dialog returns an invalid colour, which applyAccent() ignores, so no
        // test is needed here.
        applyAccent(QColorDialog::getColor(QColor(RiviviziConfig::instance().accentColor), this,
                                           QStringLiteral("选择强调色")));
    });
    customAccentButton = custom;
    accentLayout->addWidget(custom);
    accentLabel = new QLabel(c.accentColor.toUpper());
    accentLabel->setObjectName(QStringLiteral("accentName"));
    accentLabel->setFixedWidth(66);
    accentLabel->setStyleSheet(QStringLiteral("color:%1;font-size:11px;").arg(themeColor(ThemeRole::TextMuted).name()));
    accentLayout->addWidget(accentLabel);
    accentLayout->addStretch(1);
    layout->addWidget(settingRow(QStringLiteral("强调色"), QStringLiteral("主按钮、滑杆、选中态使用的颜色，可自定义任意色值"), accents));
    return card;
}

// Shared writer of the switches that own a single key. key must point into the RiviviziConfig
// instance, since save() writes that object. live may be null when no running copy has to follow,
// and signal decides whether the main window hears of the change.
void SettingsPage::writeSwitch(bool* key, bool value, bool* live, bool signal)
{
    if (m_loading)
        return;
    *key = value;
    if (live)
        *live = value;
    // Key and live copy are both set by now, so the file and the receivers of the signal see the
    // new state.
    RiviviziConfig::instance().save();
    if (signal)
        emit settingsChanged();
}

void SettingsPage::onDimChanged(int value)
{
    // The label follows while loading too, so it matches the slider; only the storing below is
    // skipped then.
    dimLabel->setText(QStringLiteral("%1%").arg(value));
    if (m_loading)
        return;
    RiviviziConfig::instance().backgroundDim = value;
    // start() on a running timer begins the wait anew, so a drag ends in one write: moves at 0,
    // 100 and 200 ms lead to a save at about 420 ms. The value itself is in memory at once, so any
    // other save before that already includes it.
    dimTimer->start(220);
}

void SettingsPage::applyAccent(const QColor& colour)
{
    if (!colour.isValid())
        return;
    // QColor::name() gives "#rrggbb" without alpha, in lower case. The upper-case form goes to
    // both the configuration and the label.
    const QString hex = colour.name().toUpper();
    // The running accent is replaced before installAppStyleSheet() below, so the sheet is not
    // rebuilt while the old colour is still in place.
    accentRef() = colour;
    RiviviziConfig::instance().accentColor = hex;
    RiviviziConfig::instance().save();
    installAppStyleSheet();
    accentLabel->setText(hex);
    emit settingsChanged();
}

// Stores the choice and repaints the two buttons, but leaves themeDark, the running theme, as it
// is.
void SettingsPage::setDarkTheme(bool dark)
{
    RiviviziConfig& c = RiviviziConfig::instance();
    // A click on the theme already chosen ends here, without a file write or a signal.
    if (c.darkTheme == dark)
        return;
    c.darkTheme = dark;
    c.save();
    lightButton->setKind(dark ? TesselButton::Seg : TesselButton::SegOn);
    darkButton->setKind(dark ? TesselButton::SegOn : TesselButton::Seg);
    // The note follows the difference from the running theme, not the click: started dark,
    // choosing light shows it and going back to dark hides it.
    themeRestartHint->setVisible(dark != themeDark);
    emit settingsChanged();
}

// Tells three states apart: no picture chosen, a chosen file that no longer exists, and a usable
// one. In the last two the tooltip carries the full path.
void SettingsPage::refreshBackgroundLabel()
{
    const QString path = RiviviziConfig::instance().backgroundImage;
    if (path.isEmpty()) {
        backgroundLabel->setText(QStringLiteral("默认背景"));
        backgroundLabel->setToolTip(QString());
    } else if (!QFileInfo(path).isFile()) {
        // The window falls back to the default; the key stays until changed.
        backgroundLabel->setText(QStringLiteral("默认背景（原图已不在）"));
        backgroundLabel->setToolTip(path);
    } else {
        // Cutting in the middle keeps the start of the name and its extension readable. The
        // label's own font metrics are used, so the result fits its width.
        backgroundLabel->setText(
            backgroundLabel->fontMetrics().elidedText(QFileInfo(path).fileName(), Qt::ElideMiddle, backgroundLabel->width()));
        backgroundLabel->setToolTip(path);
    }
}
