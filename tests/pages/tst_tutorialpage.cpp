// The tutorial page: its list of articles under group headings, the article
// view with bordered tables and the source note, the row hook, the fade, the
// source link reaching the browser, and the shape of every compiled-in
// article.
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "pages/TutorialArticles.h"
#include "pages/TutorialPage.h"
#include "tests/pages/PageShots.h"
#include "tests/support/BrowserRecorder.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Theme.h"

#include <QLabel>
#include <QListWidget>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTextTable>
#include <QUrl>
#include <QVBoxLayout>
#include <QXmlStreamReader>

namespace {

QString shownText(const TutorialPage& page)
{
    return page.browser->document()->toPlainText();
}

QString heading(int topic)
{
    const QString html = QString::fromUtf8(kTutorialTopics[topic].html);
    const int open = html.indexOf(QLatin1String("<h2>")) + 4;
    return html.mid(open, html.indexOf(QLatin1String("</h2>")) - open);
}

QList<QTextTable*> tablesOf(QTextDocument* doc)
{
    QList<QTextTable*> out;
    QList<QTextFrame*> pending{doc->rootFrame()};
    while (!pending.isEmpty()) {
        QTextFrame* frame = pending.takeFirst();
        if (auto* table = qobject_cast<QTextTable*>(frame))
            out.append(table);
        pending.append(frame->childFrames());
    }
    return out;
}

void clickRow(QListWidget* list, int row)
{
    const QRect rect = list->visualItemRect(list->item(row));
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, rect.center());
}

// Whether the picture holds more than one colour.
bool drawn(const QImage& image)
{
    const QRgb first = image.pixel(0, 0);
    for (int y = 0; y < image.height(); y += 3)
        for (int x = 0; x < image.width(); x += 3)
            if (image.pixel(x, y) != first)
                return true;
    return false;
}

} // namespace

class TutorialPageTest : public QObject {
    Q_OBJECT

private slots:
    void init()
    {
        RiviviziConfig::instance().animations = false;
        qunsetenv("MARROW_TUTORIAL_ROW");
    }

    // Four headings that cannot be chosen, each group's articles in order
    // under its heading, the first article chosen and shown.
    void listHoldsGroupsAndArticles()
    {
        TutorialPage page;
        QCOMPARE(page.list->count(), 29);
        const QMap<int, QString> headings{
            {0, "入门与生存"}, {13, "战斗与探索"}, {21, "服务器与模组"}, {27, "存档与工具"}};
        int topic = 0;
        for (int row = 0; row < page.list->count(); ++row) {
            QListWidgetItem* item = page.list->item(row);
            if (headings.contains(row)) {
                QCOMPARE(item->text(), headings.value(row));
                QCOMPARE(item->flags(), Qt::NoItemFlags);
                QCOMPARE(item->data(Qt::UserRole).toInt(), -1);
                continue;
            }
            QVERIFY(item->flags() & Qt::ItemIsSelectable);
            QCOMPARE(item->data(Qt::UserRole).toInt(), topic);
            QCOMPARE(item->text(), QString::fromUtf8(kTutorialTopics[topic].title));
            ++topic;
        }
        QCOMPARE(topic, kTutorialTopicCount);
        QCOMPARE(page.list->currentRow(), 1);
        QVERIFY(shownText(page).contains(heading(0)));
    }

    // The launcher article points at the navigation where it is: the rail
    // on the window's left, not a bar along the top.
    void launcherArticleNamesTheLeftRail()
    {
        TutorialPage page;
        const QList<QListWidgetItem*> rows = page.list->findItems(QStringLiteral("联机与本启动器"), Qt::MatchExactly);
        QCOMPARE(rows.size(), 1);
        clickRow(page.list, page.list->row(rows.first()));
        const QString text = shownText(page);
        QVERIFY2(text.contains(QStringLiteral("左侧导航栏")), qPrintable(text.left(200)));
        QVERIFY2(!text.contains(QStringLiteral("顶部")), qPrintable(text.left(200)));
    }

    // A click on a heading leaves the choice and the article alone; a click
    // on an article shows it.
    void headingClickChangesNothing()
    {
        TutorialPage page;
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        clickRow(page.list, 16);
        QCOMPARE(page.list->currentRow(), 16);
        const QString before = page.browser->toHtml();
        QVERIFY(shownText(page).contains(heading(14)));
        for (int row : {0, 13, 21, 27}) {
            clickRow(page.list, row);
            QCOMPARE(page.list->currentRow(), 16);
            QCOMPARE(page.browser->toHtml(), before);
        }
    }

    void topicsOutsideTheTableIgnored()
    {
        TutorialPage page;
        page.showTopic(6);
        const QString before = page.browser->toHtml();
        page.showTopic(25);
        page.showTopic(-1);
        page.showTopic(1 << 30);
        QCOMPARE(page.browser->toHtml(), before);
    }

    void rowHook_data()
    {
        QTest::addColumn<QString>("value");
        QTest::addColumn<int>("row");
        QTest::newRow("7") << "7" << 8;
        QTest::newRow("above the table") << "99" << 28;
        QTest::newRow("negative") << "-3" << 1;
        QTest::newRow("not a number") << "abc" << 1;
        QTest::newRow("first of a later group") << "12" << 14;
        QTest::newRow("last") << "24" << 28;
        QTest::newRow("empty") << "" << 1;
    }

    // The hook picks the row of the clamped topic and shows that article.
    void rowHook()
    {
        QFETCH(QString, value);
        QFETCH(int, row);
        qputenv("MARROW_TUTORIAL_ROW", value.toUtf8());
        TutorialPage page;
        qunsetenv("MARROW_TUTORIAL_ROW");
        QCOMPARE(page.list->currentRow(), row);
        const int topic = page.list->item(row)->data(Qt::UserRole).toInt();
        QVERIFY(shownText(page).contains(heading(topic)));
    }

    // Every table of every article gets a one-pixel border in the rule
    // colour; an article without a table is shown as written.
    void tablesGetTheirBorder()
    {
        TutorialPage page;
        const QColor rule = themePick("#2C3546", "#DCE5F4");
        for (int i = 0; i < kTutorialTopicCount; ++i) {
            page.showTopic(i);
            const QString body = QString::fromUtf8(kTutorialTopics[i].html);
            const QList<QTextTable*> tables = tablesOf(page.browser->document());
            QCOMPARE(tables.size(), body.count(QLatin1String("<table ")));
            for (QTextTable* table : tables) {
                QCOMPARE(table->format().border(), 1.0);
                QCOMPARE(table->format().borderBrush().color(), rule);
            }
            if (tables.isEmpty())
                QVERIFY2(TutorialPage::articlePage(i).contains(body), kTutorialTopics[i].title);
        }
    }

    void articleShape_data()
    {
        QTest::addColumn<int>("topic");
        for (int i = 0; i < kTutorialTopicCount; ++i)
            QTest::newRow(kTutorialTopics[i].title) << i;
    }

    // Each body is well-formed markup of the tags the view is meant to get,
    // opens with its h2 heading, and stays within 1.0 to 2.3 KB; a table
    // carries its width, spacing and padding.
    void articleShape()
    {
        QFETCH(int, topic);
        const TutorialTopic& t = kTutorialTopics[topic];
        QVERIFY(*t.title && *t.subtitle);
        const QByteArray html(t.html);
        QVERIFY2(html.size() >= 1024 && html.size() <= 2300, QByteArray::number(html.size()).constData());

        const QSet<QString> allowed{"div", "h2", "h3", "p", "ul", "ol", "li", "b", "table", "tr", "td"};
        QXmlStreamReader xml("<div>" + html + "</div>");
        int elements = 0;
        int tables = 0;
        while (!xml.atEnd()) {
            if (xml.readNext() != QXmlStreamReader::StartElement)
                continue;
            const QString name = xml.name().toString();
            QVERIFY2(allowed.contains(name), qPrintable(name));
            if (++elements == 2)
                QCOMPARE(name, QStringLiteral("h2"));
            if (name == QLatin1String("table")) {
                ++tables;
                for (const char* attribute : {"width", "cellspacing", "cellpadding"})
                    QVERIFY2(xml.attributes().hasAttribute(QLatin1String(attribute)), attribute);
            }
        }
        QVERIFY2(!xml.hasError(), qPrintable(xml.errorString()));
        QVERIFY(html.startsWith("<h2>"));
        QVERIFY(tables <= 1);

        QTextDocument doc;
        doc.setHtml(QString::fromUtf8(html));
        QVERIFY(doc.toPlainText().trimmed().size() > 200);
    }

    void twentyArticlesHoldATable()
    {
        int withTable = 0;
        for (const TutorialTopic& t : kTutorialTopics)
            withTable += QByteArray(t.html).contains("<table ") ? 1 : 0;
        QCOMPARE(withTable, 20);
    }

    // The credit line, the header and the source note say the texts are this
    // program's own; nothing credits another source or a licence.
    void creditAndSourceTexts()
    {
        TutorialPage page;
        auto* credit = page.findChild<QLabel*>(QStringLiteral("tiny"));
        QVERIFY(credit);
        QVERIFY(credit->text().endsWith(QStringLiteral("· 本程序自编教程")));
        page.showTopic(3);
        const QString shown = shownText(page);
        QVERIFY(shown.startsWith(QString::fromUtf8(kTutorialTopics[3].subtitle) + QStringLiteral(" · 本程序教程")));
        QVERIFY(shown.contains(
            QStringLiteral("本教程为本程序编写；数值与机制随版本变化，以中文 Minecraft Wiki 对应版本条目为准")));

        QStringList texts{credit->text()};
        for (int i = 0; i < kTutorialTopicCount; ++i)
            texts << TutorialPage::articlePage(i) << QString::fromUtf8(kTutorialTopics[i].title)
                  << QString::fromUtf8(kTutorialTopics[i].subtitle);
        for (const QString& text : texts)
            for (const char* forbidden : {"整理自", "取自", "CC BY-NC-SA"})
                QVERIFY2(!text.contains(QString::fromUtf8(forbidden)), forbidden);
    }

    // With animations off, and while the page is hidden, a topic change
    // replaces the article at once and leaves no fade behind; with them on
    // a shown page fades to the new article.
    void topicChangeFade()
    {
        TutorialPage page;
        RiviviziConfig::instance().animations = true;
        page.showTopic(9);
        QVERIFY(shownText(page).contains(heading(9)));

        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        RiviviziConfig::instance().animations = false;
        clickRow(page.list, 3);
        QVERIFY(shownText(page).contains(heading(2)));
        QVERIFY(!page.browser->findChild<QWidget*>(QStringLiteral("contentSwap")));

        RiviviziConfig::instance().animations = true;
        clickRow(page.list, 5);
        QVERIFY(shownText(page).contains(heading(4)));
        QVERIFY(page.browser->findChild<QWidget*>(QStringLiteral("contentSwap")));
        QTRY_VERIFY_WITH_TIMEOUT(!page.browser->findChild<QWidget*>(QStringLiteral("contentSwap")), 10000);
        RiviviziConfig::instance().animations = false;
    }

    // A click on the note's link hands the wiki's address from the services
    // table to the browser; the view stays on the article.
    void sourceLinkOpensInBrowser()
    {
        TestEnv env;
        env.pointServices(QJsonObject{{"gameWikiZh", "https://127.0.0.1:9"}});
        BrowserRecorder browser;
        TutorialPage page;
        page.resize(900, 640);
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        const QString before = page.browser->toHtml();

        QTextCursor at = page.browser->document()->find(QStringLiteral("Minecraft Wiki"),
                                                        page.browser->document()->characterCount() - 1,
                                                        QTextDocument::FindBackward);
        QVERIFY(!at.isNull());
        QVERIFY(at.charFormat().isAnchor());
        page.browser->setTextCursor(at);
        page.browser->ensureCursorVisible();
        at.setPosition(at.selectionStart() + 3);
        const QPoint spot = page.browser->cursorRect(at).center() + QPoint(1, 0);
        QTest::mouseClick(page.browser->viewport(), Qt::LeftButton, {}, spot);
        QTRY_COMPARE(browser.opened, QStringList{"https://127.0.0.1:9/w/%E6%95%99%E7%A8%8B"});
        QCOMPARE(page.browser->toHtml(), before);
        services::resetToDefaults();
    }

    // Pictures for the eye: an article's opening and a table.
    void pictures()
    {
        // Hosted the way the window hosts its pages: on the window colour.
        QWidget host;
        host.setAutoFillBackground(true);
        QPalette palette = host.palette();
        palette.setColor(QPalette::Window, windowBackgroundColor());
        host.setPalette(palette);
        auto* layout = new QVBoxLayout(&host);
        layout->setContentsMargins(0, 0, 0, 0);
        auto* hosted = new TutorialPage(&host);
        layout->addWidget(hosted);
        TutorialPage& page = *hosted;
        host.resize(900, 640);
        host.show();
        QVERIFY(QTest::qWaitForWindowExposed(&host));
        clickRow(page.list, 8);
        QApplication::processEvents();
        QVERIFY(saveShot(&host, QStringLiteral("tutorial-page-article")));
        const QImage article = host.grab().toImage();

        clickRow(page.list, 9);
        QTextTable* table = tablesOf(page.browser->document()).value(0);
        QVERIFY(table);
        QTextCursor at(page.browser->document());
        at.setPosition(table->firstPosition());
        page.browser->verticalScrollBar()->setValue(
            page.browser->verticalScrollBar()->value() + page.browser->cursorRect(at).top() - 60);
        QVERIFY(saveShot(&host, QStringLiteral("tutorial-page-table")));
        const QImage tablePicture = host.grab().toImage();
        QVERIFY(drawn(article) && drawn(tablePicture));
        QVERIFY(article != tablePicture);
    }
};

VR_UI_TEST_MAIN(TutorialPageTest)
#include "tst_tutorialpage.moc"
