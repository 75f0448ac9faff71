/*
 * Each test slot builds one part of the interface with fixed sample data, lets the event loop run
 * for a while, grabs the result into a QImage and passes it to save(), which rejects a nearly
 * uniform picture and writes the others as PNG files. The dialogs, message boxes and toasts use
 * one host window, m_host, which initTestCase() fills and shows before the other slots run; the
 * title bars and the card get a sheet of their own. No stored image is compared, so beyond a few
 * sanity checks a pass only means that the pictures were made and aren't blank.
 */
#include "tests/support/ModalAnswer.h"
#include "tests/ui/UiEvents.h"
#include "tests/ui/UiTestMain.h"
#include "ui/AppFilters.h"
#include "ui/Card.h"
#include "ui/MessageBox.h"
#include "ui/Motion.h"
#include "ui/NavButton.h"
#include "ui/QuickHero.h"
#include "ui/BarBlock.h"
#include "ui/TesselButton.h"
#include "ui/TesselDialog.h"
#include "ui/TitleBar.h"
#include "ui/Toast.h"
#include "ui/ToolDialog.h"
#include "ui/WindowMargins.h"

#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QQuickWindow>
#include <QSGRendererInterface>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>

#include <functional>

#ifndef VR_BUILD_DIR
// Must be a plain string literal, since save() pastes it into QStringLiteral. Without a value from
// the build the pictures go below the working directory.
#define VR_BUILD_DIR "."
#endif

namespace {

// A dialog of the first base as the account or sign-in dialogs build it.
class SampleDialog : public TesselDialog {
public:
    explicit SampleDialog(QWidget* parent)
        : TesselDialog(parent)
    {
        // The widget is larger than the dialog it shows: a strip of shadowMargin lies on each
        // side, so both the minimum and the starting size add it twice. With a margin of 10 the
        // widget would be 480 by 320.
        baseW = 460;
        baseH = 300;
        setMinimumSize(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
        resize(baseW + 2 * shadowMargin, baseH + 2 * shadowMargin);
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(24, 20, 24, 20);
        layout->setSpacing(12);
        auto* title = new QLabel(QStringLiteral("账户管理"), this);
        title->setObjectName(QStringLiteral("h2"));
        layout->addWidget(title);
        auto* text = new QLabel(QStringLiteral("选择一个账户开始游戏，或添加新的离线账户。"), this);
        text->setObjectName(QStringLiteral("muted"));
        text->setWordWrap(true);
        layout->addWidget(text);
        auto* edit = new QLineEdit(this);
        edit->setPlaceholderText(QStringLiteral("玩家名称"));
        layout->addWidget(edit);
        // Takes up the spare height, which keeps the button row at the bottom; the stretch in the
        // row does the same sideways and keeps the buttons at the right.
        layout->addStretch();
        auto* row = new QHBoxLayout;
        row->addStretch();
        auto* cancel = new TesselButton(QStringLiteral("取消"), TesselButton::Ghost, this);
        cancel->setFixedSize(88, 34);
        auto* ok = new TesselButton(QStringLiteral("保存"), TesselButton::Primary, this);
        ok->setFixedSize(88, 34);
        row->addWidget(cancel);
        row->addWidget(ok);
        layout->addLayout(row);
    }
};

// A page as the main window shows one, to lie under veils and toasts.
QWidget* buildPage(QWidget* parent)
{
    // The parent owns the page, but placing it is left to the caller, which has to add it to a
    // layout or set its geometry.
    auto* page = new QWidget(parent);
    page->setObjectName(QStringLiteral("pageStack"));
    auto* layout = new QVBoxLayout(page);
    layout->setContentsMargins(24, 20, 24, 20);
    layout->setSpacing(14);
    auto* h1 = new QLabel(QStringLiteral("启动"), page);
    h1->setObjectName(QStringLiteral("h1"));
    layout->addWidget(h1);
    // The two cards differ only in their heading; the minimum height gives them the same least
    // size whatever their text needs.
    for (int i = 0; i < 2; ++i) {
        auto* card = new Card(page);
        card->setMinimumHeight(120);
        auto* inner = new QVBoxLayout(card);
        auto* h2 = new QLabel(i == 0 ? QStringLiteral("当前版本 1.20.1") : QStringLiteral("新闻"), card);
        h2->setObjectName(QStringLiteral("h2"));
        inner->addWidget(h2);
        auto* muted = new QLabel(QStringLiteral("Fabric 0.15.11 · 内存 4096 MB"), card);
        muted->setObjectName(QStringLiteral("muted"));
        inner->addWidget(muted);
        inner->addWidget(new TesselButton(QStringLiteral("开始游戏"), TesselButton::Primary, card));
        layout->addWidget(card);
    }
    layout->addStretch();
    return page;
}

// Lays a grab that may have transparent parts, such as the strip round a dialog, over the theme's
// window colour. The saved picture then shows the edges as they blend with a window rather than on
// nothing.
QImage onBackground(const QImage& picture)
{
    QImage out(picture.size(), QImage::Format_ARGB32);
    out.fill(windowBackgroundColor());
    QPainter p(&out);
    p.drawImage(0, 0, picture);
    return out;
}

} // namespace

// Renders the window chrome, dialogs, message boxes, toasts, the veil and
// the QML card, one picture each, for a reviewer to compare with the design.
// Runs once per theme and once per window-margin layout.
class TestFrameScreens : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void titleBar();
    void tesselDialog();
    void toolDialog();
    void messageBoxes_data();
    void messageBoxes();
    void toasts();
    void veilOverPage();
    void hero();

private:
    void save(const QString& part, const QImage& picture);
    // Shared by the slots and shown for the whole run, so whatever one test leaves on it can
    // appear in a later grab. As a QWidget member it also requires the QApplication to exist
    // before the test object is constructed.
    QWidget m_host;
};

void TestFrameScreens::initTestCase()
{
    // Takes effect only if set before the first Qt Quick window exists, so it comes before
    // anything is built. The software renderer lets hero() draw its scene without a GPU.
    QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
    TitleBar::setSystemMoveEnabled(false);
    installAppFilters();
    m_host.setObjectName(QStringLiteral("host"));
    // The id selector keeps the fill off the child widgets, and the attribute below makes a bare
    // QWidget paint the background its style sheet gives.
    m_host.setStyleSheet(QStringLiteral("QWidget#host{background:#F2F6FD;}"));
    m_host.setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(&m_host);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(buildPage(&m_host));
    // A failure here in initTestCase() makes Qt Test skip the other slots, so they can count on a
    // visible host.
    QVERIFY(uitest::showWindow(&m_host, QSize(1000, 700)));
}

void TestFrameScreens::save(const QString& part, const QImage& picture)
{
    // Every second pixel in each direction is sampled, a quarter of the picture: 175,000 samples
    // for 1000 by 700. A flat fill yields one colour, while smoothed text and borders yield many.
    // A failed check here returns from save() only, so the calling test still runs its remaining
    // lines.
    QSet<QRgb> colours;
    for (int y = 0; y < picture.height(); y += 2)
        for (int x = 0; x < picture.width(); x += 2)
            colours.insert(picture.pixel(x, y));
    QVERIFY2(colours.size() > 40, qPrintable(part + QStringLiteral(" is blank")));
    const QString folder = QStringLiteral(VR_BUILD_DIR) + QStringLiteral("/screenshots");
    QVERIFY(QDir().mkpath(folder));
    // The suffixes keep the runs from overwriting each other: the part "dialog" gives
    // ui-frame-dialog-light.png with margins in the light theme and
    // ui-frame-dialog-square-dark.png without them in the dark one. All four texts go into a
    // single arg() call, so a percent sign in the folder isn't taken for a placeholder.
    const QString name = QStringLiteral("%1/ui-frame-%2%3-%4.png")
                             .arg(folder, part, windowMarginsEnabled() ? QString() : QStringLiteral("-square"),
                                  themeDark ? QStringLiteral("dark") : QStringLiteral("light"));
    QVERIFY(picture.save(name));
}

void TestFrameScreens::titleBar()
{
    QWidget sheet;
    sheet.setObjectName(QStringLiteral("sheet"));
    sheet.setStyleSheet(QStringLiteral("QWidget#sheet{background:#F2F6FD;}"));
    sheet.setAttribute(Qt::WA_StyledBackground);
    auto* layout = new QVBoxLayout(&sheet);
    layout->setContentsMargins(16, 16, 16, 16);
    layout->setSpacing(16);
    const QList<QPair<int, QString>> pages = {
        {LineIcon::Home, QStringLiteral("启动")}, {LineIcon::Box, QStringLiteral("版本")},
        {LineIcon::Grid, QStringLiteral("模组")}, {LineIcon::Download, QStringLiteral("下载")},
        {LineIcon::Link, QStringLiteral("联机")}, {LineIcon::Folder, QStringLiteral("文件")},
        {LineIcon::Sliders, QStringLiteral("更多")}};
    auto* top = new TitleBar(&sheet);
    for (int i = 0; i < pages.size(); ++i) {
        auto* nav = new NavButton(pages[i].first, pages[i].second, top);
        // Entries 0, 2 and 5 are put into the active, hover and disabled states by hand, so one
        // picture shows them beside plain entries without a real pointer.
        if (i == 0) {
            nav->setChecked(true);
            nav->setActiveT(1);
        }
        if (i == 2)
            nav->setHoverT(1);
        if (i == 5)
            nav->setEnabled(false);
        top->centreSlot()->addWidget(nav, 1);
    }
    layout->addWidget(top);
    // A second bar carries a title instead of navigation buttons. Both its window buttons are set
    // to hover at once, which a real pointer couldn't do.
    auto* plain = new TitleBar(&sheet);
    plain->setTitle(QStringLiteral("VelmarRivivizi · 悬停关闭"));
    plain->setMaximized(true);
    plain->closeButton()->setHoverT(1);
    plain->minimizeButton()->setHoverT(1);
    layout->addWidget(plain);
    // The same entries again in compact form, with entry 1 active this time; the closing stretch
    // packs them to the left.
    auto* rail = new QHBoxLayout;
    rail->setSpacing(6);
    for (int i = 0; i < pages.size(); ++i) {
        auto* nav = new NavButton(pages[i].first, pages[i].second, &sheet);
        nav->setCompact(true);
        if (i == 1) {
            nav->setChecked(true);
            nav->setActiveT(1);
        }
        rail->addWidget(nav);
    }
    rail->addStretch();
    layout->addLayout(rail);
    QVERIFY(uitest::showWindow(&sheet, QSize(1100, 220)));
    // Unlike a plain sleep, qWait() keeps handling events, so pending paints and animations go on
    // before the grab.
    QTest::qWait(300);
    save(QStringLiteral("titlebar"), sheet.grab().toImage());
}

void TestFrameScreens::tesselDialog()
{
    SampleDialog dialog(&m_host);
    // show() returns at once, where exec() would block here until the dialog was closed.
    dialog.show();
    QTest::qWait(500);
    save(QStringLiteral("dialog"), onBackground(dialog.grab().toImage()));
    dialog.hide();
}

void TestFrameScreens::toolDialog()
{
    ToolDialog dialog(QStringLiteral("命令生成器"), &m_host);
    dialog.setMinimumSize(560, 420);
    dialog.resize(620, 460);
    // The layout goes on content(), not on the dialog itself. The labels and the edit are created
    // without a parent and get one when this layout takes them in.
    auto* layout = new QVBoxLayout(dialog.content());
    for (int i = 0; i < 14; ++i) {
        auto* label = new QLabel(QStringLiteral("/give @p minecraft:diamond_sword{Enchantments:[…]} 第 %1 行").arg(i + 1));
        layout->addWidget(label);
    }
    auto* edit = new QLineEdit;
    edit->setText(QStringLiteral("/time set day"));
    layout->addWidget(edit);
    dialog.show();
    QTest::qWait(500);
    save(QStringLiteral("tooldialog"), onBackground(dialog.grab().toImage()));
    dialog.hide();
}

void TestFrameScreens::messageBoxes_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("msg-confirm-danger") << "danger";
    QTest::newRow("msg-info-warning") << "warning";
    QTest::newRow("msg-info") << "info";
    QTest::newRow("msg-box-three") << "three";
    QTest::newRow("msg-asktext") << "ask";
}

void TestFrameScreens::messageBoxes()
{
    QFETCH(QString, kind);
    // The row's tag doubles as the file name part, so tags must be unique and fit for a file name.
    const QString part = QString::fromLatin1(QTest::currentDataTag());
    // Stays null unless a box appears and the callback runs. The callback is set up before the box
    // opens because the code below counts on the msg call returning only once the box is done
    // with.
    QImage shot;
    // The picture is taken once the box's opening fade has ended.
    testsupport::whenModal([&shot](QWidget* box) { shot = onBackground(box->grab().toImage()); }, nullptr, 500);
    if (kind == QLatin1String("danger"))
        msg::confirm(&m_host, QStringLiteral("删除版本"), QStringLiteral("确定要删除版本 1.20.1-fabric 吗？"),
                     QStringLiteral("/home/player/.minecraft/versions/1.20.1-fabric 将被永久删除，存档不受影响。"),
                     QStringLiteral("删除"), QStringLiteral("取消"), true);
    else if (kind == QLatin1String("warning"))
        msg::info(&m_host, QStringLiteral("Java 版本"), QStringLiteral("这个版本需要 Java 17，当前是 Java 8。"),
                  QStringLiteral("请在设置中选择合适的 Java。"), 1);
    else if (kind == QLatin1String("info"))
        msg::info(&m_host, QStringLiteral("导入完成"), QStringLiteral("已导入 3 个模组到 mods 文件夹。"));
    else if (kind == QLatin1String("three"))
        msg::box(&m_host, QStringLiteral("文件已存在"), QStringLiteral("sodium-fabric-0.5.8.jar 已经存在。"),
                 QString(), {QStringLiteral("覆盖"), QStringLiteral("跳过"), QStringLiteral("取消")}, 0, 2, 0);
    else
        msg::askText(&m_host, QStringLiteral("标记名称"), QStringLiteral("给这个位置起个名字："),
                     QStringLiteral("矿洞入口"));
    QVERIFY(!shot.isNull());
    save(part, shot);
}

void TestFrameScreens::toasts()
{
    // The long durations keep these three up through the wait below, so that all four notices
    // share one picture.
    showToast(&m_host, QStringLiteral("已复制到剪贴板"), ToastSuccess, 20000);
    showToast(&m_host, QStringLiteral("Java 版本较旧，部分模组可能无法运行"), ToastWarning, 20000);
    showToast(&m_host, QStringLiteral("下载失败：无法连接到服务器，请检查网络后重试"), ToastError, 20000);
    const int id = beginToast(&m_host, QStringLiteral("正在安装 Fabric 0.15.11 …"));
    QTest::qWait(700);
    save(QStringLiteral("toasts"), m_host.grab().toImage());
    // This toast was begun without a duration, so it is ended through its id, after the grab.
    finishToast(id, QString(), ToastSuccess);
}

void TestFrameScreens::veilOverPage()
{
    SampleDialog dialog(&m_host);
    dialog.show();
    QTest::qWait(600);
    // Grabbing the host doesn't take in the dialog's own window, so the dialog is grabbed
    // separately and drawn where it stands on screen. With the host at (100, 100) and the dialog
    // at (370, 290) it lands at (270, 190).
    QImage picture = m_host.grab().toImage();
    QPainter p(&picture);
    p.drawImage(m_host.mapFromGlobal(dialog.mapToGlobal(QPoint(0, 0))), dialog.grab().toImage());
    p.end();
    save(QStringLiteral("veil"), picture);
    dialog.hide();
}

void TestFrameScreens::hero()
{
    QWidget sheet;
    sheet.setObjectName(QStringLiteral("sheet"));
    sheet.setStyleSheet(QStringLiteral("QWidget#sheet{background:#F2F6FD;}"));
    sheet.setAttribute(Qt::WA_StyledBackground);
    auto* card = new Card(&sheet);
    // The sizes fit together: 16 + 720 + 16 gives the sheet's 752 and 16 + 190 + 16 its 222, while
    // the hero's 24 + 672 + 24 and 12 + 166 + 12 centre it in the card.
    card->setGeometry(16, 16, 720, 190);
    auto* hero = new QuickHero(card);
    hero->setGeometry(24, 12, 672, 166);
    // Stops the test before the setters are called if the scene didn't load.
    QVERIFY(hero->isLoaded());
    hero->setVersionInfo(QStringLiteral("1.20.1-fabric-0.15.11"), QStringLiteral("Fabric"), QColor("#2E7D3B"),
                         QStringLiteral("正式版"), QColor("#167cd6"), true);
    hero->setStatus(QStringLiteral("就绪 · Java 17 · 内存 4096 MB"));
    hero->setMemStatus(QStringLiteral("内存 6.2/16 GB"));
    // The fraction agrees with the text: 1240 of 2010 is about 0.62.
    hero->setInstallState(QStringLiteral("正在下载资源文件 1240/2010"), true, 0.62);
    QVERIFY(uitest::showWindow(&sheet, QSize(752, 222)));
    QTest::qWait(600);
    QImage picture = sheet.grab().toImage();
    // The scene renders into its own buffer; lay it over the card.
    QPainter p(&picture);
    // The hero's place is mapped through the card to the sheet: (16, 16) plus (24, 12) gives (40,
    // 28).
    p.drawImage(hero->mapTo(&sheet, QPoint(0, 0)), hero->grabFramebuffer());
    p.end();
    save(QStringLiteral("hero"), picture);
}

VR_UI_TEST_MAIN(TestFrameScreens)
#include "tst_framescreens.moc"
