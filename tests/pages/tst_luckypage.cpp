// The lucky page: the draw and its fortune tiers, the message box a roll
// shows, and the typewriter that swaps the quote on a click.
#include "pages/LuckyPage.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/ui/UiTestMain.h"

#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <memory>

// The draw and its tiers are tested through static functions without a window. The other tests
// call makePage() and drive the quote label and its timer, reading the page's index, erasing flag
// and shown text to follow the typewriter through erasing and typing.
class LuckyPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Belongs to m_window, its Qt parent, and must not be deleted on its own.
    LuckyPage* m_page = nullptr;

    // To be called by each test that needs the page; the window goes again in cleanup(). A failed
    // check in here does not stop the calling test.
    void makePage()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(760, 560);
        m_page = new LuckyPage(m_window.get());
        // The window has no layout, so the page is given the window's size by hand.
        m_page->setGeometry(0, 0, 760, 560);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

    // Every text the quote label showed on the typewriter's ticks of one
    // cycle started by a click, until the timer stops.
    QStringList clickAndRecord()
    {
        // Filled through a reference by the slot below, so that slot must be cut off before this
        // list goes out of scope.
        QStringList ticks;
        // Connected after the page's own handler, so it sees each tick's result.
        const QMetaObject::Connection seen = connect(m_page->timer, &QTimer::timeout, this,
                                                     [&] { ticks << m_page->quoteLabel->text(); });
        QTest::mouseClick(m_page->quoteLabel, Qt::LeftButton);
        // The page stops its timer at the end of a cycle, which makes an idle timer the sign that
        // the text is complete.
        const bool finished = QTest::qWaitFor([&] { return !m_page->timer->isActive(); }, 30000);
        disconnect(seen);
        // The extra entry spoils the count of ticks, so a cycle that hangs fails in the caller
        // with a readable reason.
        if (!finished)
            ticks << QStringLiteral("(cycle did not finish)");
        return ticks;
    }

private slots:
    // Runs after each test, even a failed one. The pointer is cleared first because resetting the
    // window destroys the page.
    void cleanup()
    {
        m_page = nullptr;
        m_window.reset();
    }

    // Checks how a 32-bit draw is spread over the 101 numbers from 0 to 100. The largest draw,
    // 2^32 - 1, must give 100 and not run on to 101.
    void drawEnds()
    {
        QCOMPARE(LuckyPage::numberFor(0u), 0);
        QCOMPARE(LuckyPage::numberFor(4294967295u), 100);
        // Each number takes an equal share of the 32-bit range (within one).
        const quint64 span = (quint64(1) << 32) / 101;
        // Tests both ends of a share. For n = 1 the span is 42524428, so the share is tried at
        // 42524429 and at 85048855; both must give 1. The sums need 64 bits, since 2^32 itself
        // does not fit into 32.
        for (int n : {1, 50, 99}) {
            const quint32 start = quint32((quint64(n) << 32) / 101 + 1);
            QCOMPARE(LuckyPage::numberFor(start), n);
            QCOMPARE(LuckyPage::numberFor(quint32(start + span - 2)), n);
        }
    }

    // Both ends of each tier are listed, so a border moved by one is noticed: 0 to 7, 8 to 19, 20
    // to 39, 40 to 59, 60 to 79, 80 to 94 and 95 to 100.
    void tierBorders_data()
    {
        QTest::addColumn<int>("n");
        QTest::addColumn<QString>("tier");
        QTest::newRow("0") << 0 << QStringLiteral("大凶");
        QTest::newRow("7") << 7 << QStringLiteral("大凶");
        QTest::newRow("8") << 8 << QStringLiteral("凶");
        QTest::newRow("19") << 19 << QStringLiteral("凶");
        QTest::newRow("20") << 20 << QStringLiteral("小凶");
        QTest::newRow("39") << 39 << QStringLiteral("小凶");
        QTest::newRow("40") << 40 << QStringLiteral("平");
        QTest::newRow("59") << 59 << QStringLiteral("平");
        QTest::newRow("60") << 60 << QStringLiteral("中吉");
        QTest::newRow("79") << 79 << QStringLiteral("中吉");
        QTest::newRow("80") << 80 << QStringLiteral("大吉");
        QTest::newRow("94") << 94 << QStringLiteral("大吉");
        QTest::newRow("95") << 95 << QStringLiteral("欧皇降临");
        QTest::newRow("100") << 100 << QStringLiteral("欧皇降临");
    }

    void tierBorders()
    {
        QFETCH(int, n);
        QFETCH(QString, tier);
        QCOMPARE(LuckyPage::tierFor(n), tier);
    }

    // The result is random, so the test reads the number from the box and checks that the text,
    // the tier and the range agree with it.
    void rollShowsTheFortuneBox()
    {
        makePage();
        QCOMPARE(m_page->rollButton->text(), QStringLiteral("抽一次数字"));
        QCOMPARE(m_page->rollButton->size(), QSize(120, 40));
        const QString quoteBefore = m_page->quoteLabel->text();
        QString title;
        QString text;
        QString detail;
        QStringList buttons;
        // Starts as true so that the check below fails if the handler never ran.
        bool timerRan = true;
        // The texts are copied while the box is open, as its labels need not outlive it.
        whenModal([&](QWidget* box) {
            title = boxTexts(box);
            if (auto* t = box->findChild<QLabel*>(QStringLiteral("msgText")))
                text = t->text();
            if (auto* d = box->findChild<QLabel*>(QStringLiteral("msgDetail")))
                detail = d->text();
            // Buttons without a caption and the closing cross are left out; only the offered
            // choices remain.
            for (QPushButton* b : box->findChildren<QPushButton*>())
                if (!b->text().isEmpty() && b->text() != QStringLiteral("✕"))
                    buttons << b->text();
            timerRan = m_page->timer->isActive();
            if (QAbstractButton* again = buttonNamed(box, QStringLiteral("再来一次")))
                QTest::mouseClick(again, Qt::LeftButton);
        });
        QTest::mouseClick(m_page->rollButton, Qt::LeftButton);
        QVERIFY2(title.contains(QStringLiteral("今日运势")), qPrintable(title));
        QVERIFY(buttons.contains(QStringLiteral("再来一次")));
        QVERIFY2(text.startsWith(QStringLiteral("……")) && text.endsWith(QLatin1Char('!')), qPrintable(text));
        // toInt() gives 0 for text that is not a number, and 0 is a valid draw, so only this flag
        // tells them apart.
        bool ok = false;
        // The two leading ellipsis characters and the final exclamation mark are cut off: "……42!"
        // becomes "42!" and then 42, for which the detail line must read "平 · 数字 42/100".
        const int n = text.mid(2).chopped(1).toInt(&ok);
        QVERIFY(ok);
        QVERIFY(n >= 0 && n <= 100);
        QCOMPARE(detail, QStringLiteral("%1 · 数字 %2/100").arg(LuckyPage::tierFor(n)).arg(n));
        // The draw leaves the typewriter alone.
        QVERIFY(!timerRan);
        QCOMPARE(m_page->quoteLabel->text(), quoteBefore);
        // The choice to draw again has to leave no message box open behind it.
        QVERIFY(!QApplication::activeModalWidget());
    }

    void typewriterCycle()
    {
        makePage();
        const QStringList& quotes = LuckyPage::quotes();
        QCOMPARE(quotes.size(), 16);
        QCOMPARE(m_page->quoteLabel->text(), quotes.at(0));
        QVERIFY(!m_page->timer->isActive());
        QCOMPARE(m_page->timer->interval(), 35);

        // Each round begins with the quote the last one ended on, so the rounds also test that a
        // finished cycle leaves the page ready for the next click.
        for (int round = 0; round < 6; ++round) {
            const int oldIndex = m_page->quoteIndex;
            const QString old = quotes.at(oldIndex);
            QCOMPARE(m_page->quoteLabel->text(), old);
            const QStringList ticks = clickAndRecord();
            const int newIndex = m_page->quoteIndex;
            QVERIFY(newIndex != oldIndex);
            const QString fresh = quotes.at(newIndex);
            // a erase ticks, one empty tick, b type ticks, one closing tick.
            QCOMPARE(ticks.size(), old.size() + 1 + fresh.size() + 1);
            // Tick i leaves size - 1 - i characters. For "abc" the texts are "ab", "a" and
            // nothing, each followed by the caret, so the last erasing tick shows the caret alone.
            for (int i = 0; i < old.size(); ++i)
                QCOMPARE(ticks.at(i), old.left(old.size() - 1 - i) + LuckyPage::caret());
            // The one tick between erasing and typing shows nothing at all, not even the caret.
            QCOMPARE(ticks.at(old.size()), QString());
            // Typing starts one place after the empty tick and already shows one character on its
            // first tick.
            for (int i = 0; i < fresh.size(); ++i)
                QCOMPARE(ticks.at(old.size() + 1 + i), fresh.left(i + 1) + LuckyPage::caret());
            // The closing tick adds no character; it only takes the caret away.
            QCOMPARE(ticks.last(), fresh);
            QVERIFY(!m_page->quoteLabel->text().endsWith(LuckyPage::caret()));
            QCOMPARE(m_page->shown, fresh);
        }
    }

    // Many draws in a row: each click picks a quote other than the one shown.
    void newQuoteNeverTheOld()
    {
        makePage();
        QSet<int> seen;
        // If the other 15 quotes are equally likely, a given one is missed 300 times with a chance
        // of about one in a billion, so the check for all 16 at the end can be relied on.
        for (int i = 0; i < 300; ++i) {
            const int before = m_page->quoteIndex;
            QTest::mouseClick(m_page->quoteLabel, Qt::LeftButton);
            // The new index is set by the click itself, before the first tick, so it can be read
            // without waiting.
            QVERIFY(m_page->timer->isActive());
            QVERIFY(m_page->quoteIndex != before);
            QVERIFY(m_page->quoteIndex >= 0 && m_page->quoteIndex < 16);
            seen.insert(m_page->quoteIndex);
            // Skip the animation: back to idle on the chosen quote.
            m_page->timer->stop();
            // The flag, both texts and the label have to agree with the index, as after a finished
            // cycle. With a running timer or a half-erased text the next click would be ignored or
            // start from the wrong quote.
            m_page->erasing = false;
            m_page->target = m_page->shown = LuckyPage::quotes().at(m_page->quoteIndex);
            m_page->quoteLabel->setText(m_page->shown);
        }
        // The quote shown at the start counts only if a later click returns to it, because the
        // index is recorded after each click.
        QCOMPARE(seen.size(), 16);
    }

    // A click during a cycle must neither pick another quote nor turn typing back into erasing.
    // Both phases are tried, since the page is in a different state in each.
    void clicksDuringACycleAreIgnored()
    {
        makePage();
        QTest::mouseClick(m_page->quoteLabel, Qt::LeftButton);
        const int chosen = m_page->quoteIndex;
        QVERIFY(m_page->timer->isActive());
        // Rapid clicks while erasing, and again once typing has begun.
        for (int i = 0; i < 10; ++i)
            QTest::mouseClick(m_page->quoteLabel, Qt::LeftButton);
        QCOMPARE(m_page->quoteIndex, chosen);
        QVERIFY(m_page->erasing);
        // Two characters on show prove that typing is well under way and that the next clicks fall
        // into the second phase.
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->erasing && m_page->shown.size() >= 2, 30000);
        for (int i = 0; i < 10; ++i)
            QTest::mouseClick(m_page->quoteLabel, Qt::LeftButton);
        QCOMPARE(m_page->quoteIndex, chosen);
        QVERIFY(!m_page->erasing);
        // The cycle must also run to its end on the quote chosen first, undisturbed by the twenty
        // extra clicks.
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->timer->isActive(), 30000);
        QCOMPARE(m_page->quoteLabel->text(), LuckyPage::quotes().at(chosen));
    }

    void rightAndMiddleClicksDoNothing_data()
    {
        // The button travels through the table as an int and is cast back for the click.
        QTest::addColumn<int>("button");
        QTest::newRow("right") << int(Qt::RightButton);
        QTest::newRow("middle") << int(Qt::MiddleButton);
    }

    void rightAndMiddleClicksDoNothing()
    {
        QFETCH(int, button);
        makePage();
        const QString before = m_page->quoteLabel->text();
        QTest::mouseClick(m_page->quoteLabel, Qt::MouseButton(button));
        // Longer than three ticks of 35 ms, so a cycle started by mistake would have changed the
        // text by now.
        QTest::qWait(120);
        QVERIFY(!m_page->timer->isActive());
        QCOMPARE(m_page->quoteIndex, 0);
        QVERIFY(!m_page->erasing);
        QCOMPARE(m_page->quoteLabel->text(), before);
    }
};

VR_UI_TEST_MAIN(LuckyPageTest)
#include "tst_luckypage.moc"
