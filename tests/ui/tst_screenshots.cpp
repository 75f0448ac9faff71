/*
 * Builds one large widget with the toolkit's controls at fixed positions, grabs it as an image and
 * saves it under a name that depends on the theme. Looks are forced in two ways: setters fix
 * states and animation fractions before the window is shown, and synthetic hover, click and
 * tooltip events follow once it is visible. Waits between the events and the grab let animations
 * finish. The checks are coarse, a minimum number of colours and a difference between the themes,
 * and the saved picture is left for a person to judge.
 */
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Badge.h"
#include "ui/ButtonStateFader.h"
#include "ui/BusyRow.h"
#include "ui/Card.h"
#include "ui/LineIcon.h"
#include "ui/LoadingBlock.h"
#include "ui/LogoMark.h"
#include "ui/NoticeBar.h"
#include "ui/SmoothBar.h"
#include "ui/Spinner.h"
#include "ui/SplashOverlay.h"
#include "ui/StatusDot.h"
#include "ui/SteveAvatar.h"
#include "ui/TesselButton.h"
#include "ui/TesselCheck.h"
#include "ui/TesselComboBox.h"
#include "ui/TesselPill.h"
#include "ui/TesselRadio.h"
#include "ui/TesselSlider.h"
#include "ui/ToggleSwitch.h"
#include "ui/TooltipOverlay.h"

#include <QDir>
#include <QHelpEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProgressBar>
#include <QPushButton>
#include <QSet>

#ifndef VR_BUILD_DIR
// Without a directory from the build, the screenshots folder is made under the current working
// directory.
#define VR_BUILD_DIR "."
#endif

namespace {

// Paints the 17 line icons and the placeholder in a row.
class IconStrip : public QWidget {
public:
    using QWidget::QWidget;

protected:
    // Cells are 34 pixels wide with a 24 pixel icon in each. The last icon, kind 16, starts at 4 +
    // 16 * 34 = 548 and the placeholder at 582, so its 36 pixels end at 618, inside the 640 that
    // baseSheet() gives the strip.
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        for (int kind = 0; kind < 17; ++kind)
            paintLineIcon(&p, kind, QRectF(4 + kind * 34, 6, 24, 24), accent(), 1.8);
        p.drawPixmap(4 + 17 * 34, 0, placeholderIcon(36));
    }
};

// The label belongs to its parent. The object name is set before adjustSize(), so that a style
// rule for that name already counts when the size is measured.
QLabel* caption(const QString& text, QWidget* parent, QPoint at)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("tiny"));
    label->move(at);
    label->adjustSize();
    return label;
}

} // namespace

// Renders every control of the toolkit's base in each look it has onto one
// sheet per theme; a reviewer compares the pictures with the design.
class TestScreenshots : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void baseSheet();
};

// Both installs run before baseSheet() creates its widgets, so the plain buttons and the tooltip
// are under their control from the start.
void TestScreenshots::initTestCase()
{
    ButtonStateFader::install();
    TooltipOverlay::install();
}

void TestScreenshots::baseSheet()
{
    // The sheet lives on the stack and owns the controls created below with new, so they go when
    // it does. There is no layout: a control added here needs its own position, clear of its
    // neighbours.
    QWidget sheet;
    sheet.setObjectName(QStringLiteral("sheet"));
    // The #sheet selector keeps this background off the child widgets, which would otherwise
    // inherit the rule.
    sheet.setStyleSheet(themedStyleSheet(QStringLiteral("QWidget#sheet { background: #F2F6FD; }")));
    sheet.setAttribute(Qt::WA_StyledBackground);
    sheet.resize(1120, 1000);

    // Buttons: each kind at rest, hovered, pressed and disabled.
    const char* kindNames[] = {"主要", "次要", "幽灵", "危险", "分段", "分段选中", "色调"};
    const char* stateNames[] = {"常态", "悬停", "按下", "禁用"};
    // One row per state, 44 pixels apart, and one column per kind, 118 apart. The last column ends
    // at 60 + 6 * 118 + 108 = 876, just left of the plain buttons at 900. The index of a name is
    // also the kind number given to the button, so the two must stay in step.
    for (int state = 0; state < 4; ++state) {
        caption(QString::fromUtf8(stateNames[state]), &sheet, QPoint(16, 26 + state * 44));
        for (int kind = 0; kind < 7; ++kind) {
            auto* b = new TesselButton(QString::fromUtf8(kindNames[kind]), kind, &sheet);
            b->setGeometry(60 + kind * 118, 16 + state * 44, 108, 36);
            if (state == 1)
                b->setHoverT(1);
            // A pressed button is normally under the pointer as well, so the pressed look needs
            // both fractions at their end.
            if (state == 2) {
                b->setHoverT(1);
                b->setPressT(1);
            }
            if (state == 3)
                b->setEnabled(false);
        }
    }
    // Plain buttons with their state layers.
    caption(QStringLiteral("普通按钮"), &sheet, QPoint(900, 0));
    // Remembered for the hover events below, since they are sent after the window is shown.
    QPushButton* plainHover = nullptr;
    for (int i = 0; i < 3; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(i == 0 ? "常态" : i == 1 ? "悬停" : "禁用"), &sheet);
        b->setGeometry(900, 16 + i * 44, 120, 34);
        if (i == 1)
            plainHover = b;
        if (i == 2)
            b->setEnabled(false);
    }
    auto* primaryPlain = new QPushButton(QStringLiteral("主要"), &sheet);
    // Style sheet selectors such as QPushButton[kind="primary"] are matched when the widget is
    // polished. A property set after that would need a fresh polish to show.
    primaryPlain->setProperty("kind", "primary");
    primaryPlain->setGeometry(900, 148, 120, 34);

    // Toggles.
    int y = 206;
    caption(QStringLiteral("选择与开关"), &sheet, QPoint(16, y));
    y += 22;
    auto* checkOff = new TesselCheck(&sheet);
    checkOff->move(16, y + 2);
    auto* checkOn = new TesselCheck(&sheet);
    checkOn->move(46, y + 2);
    checkOn->setChecked(true);
    // Puts the fraction at its end at once, so the mark does not depend on how far an animation
    // has got when the sheet is grabbed.
    checkOn->setOnT(1);
    auto* checkHover = new TesselCheck(&sheet);
    checkHover->move(76, y + 2);
    auto* checkOff2 = new TesselCheck(&sheet);
    checkOff2->move(106, y + 2);
    checkOff2->setEnabled(false);
    auto* radioOff = new TesselRadio(QStringLiteral("原版"), &sheet);
    radioOff->move(150, y + 2);
    radioOff->resize(radioOff->sizeHint());
    auto* radioOn = new TesselRadio(QStringLiteral("Fabric 加载器"), &sheet);
    radioOn->move(220, y + 2);
    radioOn->resize(radioOn->sizeHint());
    radioOn->setChecked(true);
    radioOn->setOnT(1);
    auto* swOff = new ToggleSwitch(&sheet);
    swOff->move(360, y);
    auto* swOn = new ToggleSwitch(&sheet);
    swOn->move(416, y);
    swOn->setChecked(true);
    auto* swHover = new ToggleSwitch(&sheet);
    swHover->move(472, y);
    swHover->setChecked(true);
    auto* swPressed = new ToggleSwitch(&sheet);
    swPressed->move(528, y);
    swPressed->setChecked(true);
    swPressed->setPressT(1);
    auto* slider = new TesselSlider(&sheet);
    slider->setGeometry(600, y + 1, 220, 22);
    slider->setValue(35);
    auto* sliderHover = new TesselSlider(&sheet);
    sliderHover->setGeometry(840, y + 1, 220, 22);
    sliderHover->setValue(70);
    sliderHover->setHoverT(1);
    y += 40;
    auto* pillOn = new TesselPill(QStringLiteral("全部"), true, &sheet);
    pillOn->move(16, y);
    // The pill must have its final size before the next line reads its width to place the
    // neighbour.
    pillOn->resize(pillOn->sizeHint());
    auto* pillOff = new TesselPill(QStringLiteral("已安装"), false, &sheet);
    pillOff->move(16 + pillOn->width() + 8, y);
    pillOff->resize(pillOff->sizeHint());
    // Running x position: it moves on by the real width of each badge plus 8, and the status dots
    // are placed relative to where it ends.
    int bx = 200;
    const QList<QPair<QString, QColor>> badges = {{QStringLiteral("正式版"), QColor("#167cd6")},
                                                   {QStringLiteral("快照"), QColor("#C5372C")},
                                                   {QStringLiteral("Fabric"), QColor("#2E7D3B")},
                                                   {QStringLiteral("远古"), QColor("#8A4FD8")}};
    for (const auto& item : badges) {
        auto* badge = new Badge(item.first, item.second, &sheet);
        badge->move(bx, y + 2);
        badge->resize(badge->sizeHint());
        bx += badge->width() + 8;
    }
    auto* dotGreen = new StatusDot(&sheet);
    dotGreen->move(bx + 12, y + 7);
    dotGreen->setState(QColor("#2FA84F"), false);
    // Gets no setState() call, so it shows the dot's initial look.
    auto* dotGrey = new StatusDot(&sheet);
    dotGrey->move(bx + 32, y + 7);
    auto* dotRed = new StatusDot(&sheet);
    dotRed->move(bx + 52, y + 7);
    dotRed->setState(QColor("#E5534B"), false);

    // Combo boxes: closed, and one with its list open.
    y += 44;
    caption(QStringLiteral("下拉框"), &sheet, QPoint(16, y));
    y += 22;
    auto* comboClosed = new TesselComboBox(&sheet);
    comboClosed->setGeometry(16, y, 200, 36);
    comboClosed->addItems({QStringLiteral("官方源"), QStringLiteral("BMCLAPI 镜像")});
    auto* comboOpen = new TesselComboBox(&sheet);
    comboOpen->setGeometry(236, y, 220, 36);
    // Gives 14 entries from 1.21.0 down to 1.8.1. Index 2, selected below, is 1.19.2.
    for (int i = 0; i < 14; ++i)
        comboOpen->addItem(QStringLiteral("1.%1.%2").arg(21 - i).arg(i % 3));
    comboOpen->setCurrentIndex(2);
    auto* comboDisabled = new TesselComboBox(&sheet);
    comboDisabled->setGeometry(476, y, 160, 36);
    comboDisabled->addItem(QStringLiteral("不可用"));
    comboDisabled->setEnabled(false);
    auto* edit = new QLineEdit(&sheet);
    edit->setPlaceholderText(QStringLiteral("搜索模组…"));
    edit->setGeometry(656, y, 200, 36);

    // Surfaces and indicators.
    y += 60;
    // The surfaces start at x 500, which leaves the area under the open combo box (236 to 456)
    // free for its list.
    auto* card = new Card(&sheet);
    card->setGeometry(500, y, 300, 150);
    auto* h2 = new QLabel(QStringLiteral("卡片标题"), card);
    h2->setObjectName(QStringLiteral("h2"));
    h2->move(20, 16);
    h2->adjustSize();
    auto* muted = new QLabel(QStringLiteral("说明文字 · muted"), card);
    muted->setObjectName(QStringLiteral("muted"));
    muted->move(20, 48);
    muted->adjustSize();
    auto* busy = new BusyRow(16, card);
    busy->setGeometry(20, 80, 260, 22);
    busy->setText(QStringLiteral("正在下载 client.jar"));
    busy->setBusy(true);
    auto* bar = new SmoothBar(card);
    bar->setGeometry(20, 116, 260, 10);
    // Jumps instead of setting a target, so the bar stands still at its value in the picture.
    bar->jumpTo(620);
    auto* elevated = new Card(&sheet);
    elevated->setGeometry(820, y, 280, 150);
    setElevated(elevated, true);
    auto* loading = new LoadingBlock(QStringLiteral("正在加载版本列表…"), 28, elevated);
    loading->setGeometry(0, 0, 280, 150);
    auto* spinner = new Spinner(28, &sheet);
    spinner->move(500, y + 164);
    auto* spinnerRed = new Spinner(20, &sheet);
    spinnerRed->setColor(QColor("#C5372C"));
    spinnerRed->move(540, y + 168);
    auto* avatar = new SteveAvatar(40, &sheet);
    avatar->move(580, y + 160);
    auto* avatarHover = new SteveAvatar(40, &sheet);
    avatarHover->move(630, y + 160);
    auto* logo = new LogoMark(32, &sheet);
    logo->move(690, y + 164);
    auto* progress = new QProgressBar(&sheet);
    progress->setGeometry(740, y + 176, 160, 8);
    progress->setValue(45);
    auto* notice = new NoticeBar(QStringLiteral("这是一条提示：Java 版本过低"), &sheet);
    notice->setGeometry(500, y + 214, 600, 38);

    auto* icons = new IconStrip(&sheet);
    icons->setGeometry(16, 760, 640, 40);
    auto* splash = new SplashOverlay(&sheet);
    splash->setGeometry(680, 700, 420, 280);
    splash->show();

    const QString tip = QStringLiteral("悬停提示<br>第二行：很长的中文说明文字会在一百五十像素附近换行显示");
    auto* tipTarget = new QLabel(QStringLiteral("带提示的文字"), &sheet);
    tipTarget->move(16, 700);
    tipTarget->adjustSize();
    tipTarget->setToolTip(tip);

    // From here on the order counts: the widgets have to be visible before they can take hover and
    // mouse events.
    QVERIFY(uitest::showWindow(&sheet, sheet.size()));
    uitest::hover(plainHover);
    uitest::hover(checkHover);
    uitest::hover(swHover);
    uitest::hover(avatarHover);
    QTest::mouseClick(comboOpen, Qt::LeftButton, Qt::NoModifier, QPoint(20, 18));
    QVERIFY(comboOpen->panel() && comboOpen->panel()->isVisible());
    QTest::qWait(400); // fades and slides settle
    // Sending the help event directly shows the tip without waiting for Qt's own tooltip delay. It
    // carries the position twice, in widget and in screen coordinates, and both must name the same
    // point.
    QHelpEvent help(QEvent::ToolTip, QPoint(10, 8), tipTarget->mapToGlobal(QPoint(10, 8)));
    QApplication::sendEvent(tipTarget, &help);
    QTest::qWait(300);

    // grab() renders the sheet and its child widgets. An overlay that opened as a window of its
    // own would be absent from the picture.
    const QImage shot = sheet.grab().toImage();
    QSet<QRgb> colours;
    // Looks at every third pixel in both directions, about 125,000 samples for 1120 x 1000. An
    // empty sheet would give a single colour, while smoothed text and the many controls give far
    // more than 200.
    for (int yy = 0; yy < shot.height(); yy += 3)
        for (int xx = 0; xx < shot.width(); xx += 3)
            colours.insert(shot.pixel(xx, yy));
    QVERIFY2(colours.size() > 200, "the sheet is blank");

    const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(folder));
    const QString mine = folder + (themeDark ? QStringLiteral("/ui-base-dark.png") : QStringLiteral("/ui-base-light.png"));
    QVERIFY(shot.save(mine));
    // The dark run compares with the light run of the same CTest run (its
    // fixture); the light run never reads a dark picture an earlier run left.
    const QString other = folder + QStringLiteral("/ui-base-light.png");
    if (themeDark && QFile::exists(other)) {
        const QImage theirs(other);
        // QImage treats images of different formats as unequal whatever their pixels, so without
        // the conversion the check could pass on two identical pictures.
        QVERIFY2(theirs.convertToFormat(shot.format()) != shot, "both themes rendered the same picture");
    }
}

VR_UI_TEST_MAIN(TestScreenshots)
#include "tst_screenshots.moc"
