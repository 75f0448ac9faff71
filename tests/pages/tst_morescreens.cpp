// Pictures of the More page and its pages, one process per theme on a real
// X server, written to <build>/screenshots/more-pages-<state>-<theme>.png.
#include "foundation/RiviviziConfig.h"
#include "pages/AboutPage.h"
#include "pages/LuckyPage.h"
#include "pages/MorePage.h"
#include "pages/TutorialPage.h"
#include "tests/pages/PageShots.h"
#include "tests/tools/items/ItemToolData.h"
#include "tests/ui/UiTestMain.h"
#include "ui/ButtonStateFader.h"
#include "ui/Motion.h"
#include "ui/Theme.h"

#include <QDir>
#include <QListWidget>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextBrowser>
#include <QTextTable>
#include <QThreadPool>
#include <QTimer>
#include <QVBoxLayout>

#include <memory>

// Drives one MorePage through its sub-pages inside a fixed-size window and saves a picture of each
// state. The window, the page and the shot series are built once in initTestCase and shared by the
// slots, which Qt Test runs in the order they are declared, so a slot may start from the page its
// predecessor left open. Each slot brings its page to a state and then calls shoot, which stops
// the slot when it fails.
class MoreScreensTest : public QObject {
    Q_OBJECT

    QWidget* m_window = nullptr;
    // Owned by m_window, which is its parent, so deleting the window deletes it too.
    MorePage* m_page = nullptr;
    std::unique_ptr<ShotSeries> m_shots;

    bool shoot(const QString& state, int settleMs = 600) { return m_shots->shoot(state, settleMs); }

private slots:
    void initTestCase()
    {
        QApplication::setQuitOnLastWindowClosed(false);
        TestEnv::outermost()->fenceServices();
        Motion::installStateFades();
        ButtonStateFader::install();
        itemtooldata::write();
        // The settings are filled in and saved before the page exists, so the page is built with
        // them already in place.
        RiviviziConfig& c = RiviviziConfig::instance();
        c.gameDir = QDir::homePath() + QStringLiteral("/.minecraft");
        c.downloadDir = QDir::homePath() + QStringLiteral("/下载缓存/一个相当长的文件夹名字/Minecraft/versions/cache");
        c.darkTheme = themeDark;
        c.animations = false;
        c.titleText = QStringLiteral("VelmarRivivizi");
        QVERIFY(c.save());

        m_window = new QWidget;
        m_window->setObjectName(QStringLiteral("moreWindow"));
        m_window->setAttribute(Qt::WA_StyledBackground, true);
        // The id selector limits the background to this window; a bare rule would cascade into the
        // child widgets and repaint them.
        m_window->setStyleSheet(QStringLiteral("#moreWindow{background:%1;}").arg(windowBackgroundColor().name()));
        m_window->resize(1180, 760);
        auto* layout = new QVBoxLayout(m_window);
        layout->setContentsMargins(14, 14, 14, 14);
        m_page = new MorePage(m_window);
        layout->addWidget(m_page);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window));
        m_shots = std::make_unique<ShotSeries>(m_window, QStringLiteral("more-pages-"));
    }

    void cleanupTestCase()
    {
        // The widgets go first, then the pool is drained, so no worker task is still running while
        // the process shuts down.
        delete m_window;
        QThreadPool::globalInstance()->waitForDone();
    }

    void settings()
    {
        m_page->showSettings();
        QVERIFY(shoot(QStringLiteral("more-settings"), 1500));
    }

    void toolHub()
    {
        m_page->showSeedMap();
        QVERIFY(shoot(QStringLiteral("more-toolhub"), 2500)); // the seed map draws its first tiles
    }

    void about()
    {
        m_page->showAbout();
        QVERIFY(shoot(QStringLiteral("about")));
        // The credits and links at the bottom.
        auto* scroll = m_page->aboutPage()->findChild<QScrollArea*>();
        QVERIFY(scroll);
        scroll->verticalScrollBar()->setValue(scroll->verticalScrollBar()->maximum());
        QVERIFY(shoot(QStringLiteral("about-credits"), 300));
        scroll->verticalScrollBar()->setValue(0);
    }

    void tutorialArticle()
    {
        m_page->showTutorial();
        QVERIFY(shoot(QStringLiteral("tutorial-article")));
    }

    // The second article, picked in the list and scrolled to its table.
    void tutorialTable()
    {
        // Relies on tutorialArticle having opened the tutorial page, as this slot does not open it
        // itself.
        TutorialPage* tutorial = m_page->tutorialPage();
        QListWidget* list = tutorial->list;
        // Rows count from zero, so this is the third row; a shorter list gives null, which is
        // caught before its rectangle is asked for.
        QListWidgetItem* item = list->item(2);
        QVERIFY(item);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, list->visualItemRect(item).center());
        QTest::qWait(300);
        QTextTable* table = nullptr;
        // Looks only at the root's direct child frames and keeps the first that is a table; the
        // cast gives null for other frames.
        for (QTextFrame* frame : tutorial->browser->document()->rootFrame()->childFrames())
            if (!table)
                table = qobject_cast<QTextTable*>(frame);
        QVERIFY(table);
        auto* bar = tutorial->browser->verticalScrollBar();
        // The rectangle is relative to the viewport, so the current scroll value is added. With
        // the bar at 200 and the table at 500, the new value is 640 and the table ends up 60
        // pixels below the top.
        const QRect at = tutorial->browser->cursorRect(table->firstCursorPosition());
        bar->setValue(bar->value() + at.top() - 60);
        QVERIFY(shoot(QStringLiteral("tutorial-table")));
    }

    // Mid-way through typing the next quote, the caret after it.
    void luckyTyping()
    {
        m_page->showLucky();
        QTest::qWait(400);
        LuckyPage* lucky = m_page->luckyPage();
        QTest::mouseClick(lucky->quoteLabel, Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!lucky->erasing && lucky->shown.size() >= 6, 30000);
        lucky->timer->stop(); // hold the frame for the picture
        QVERIFY(lucky->quoteLabel->text().endsWith(LuckyPage::caret()));
        QVERIFY(shoot(QStringLiteral("lucky-typing"), 100));
        // Typing goes on to its natural end, where the timer stops by itself, so the page is not
        // left half typed.
        lucky->timer->start();
        QTRY_VERIFY_WITH_TIMEOUT(!lucky->timer->isActive(), 30000);
    }
};

VR_UI_TEST_MAIN(MoreScreensTest)
#include "tst_morescreens.moc"
