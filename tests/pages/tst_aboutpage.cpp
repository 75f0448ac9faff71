// The about page over a temporary configuration: the folder rows (shortened
// paths, open and copy), the runtime rows, the credits and the three links,
// which reach the desktop's URL handler with the services table's addresses.
#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "pages/AboutPage.h"
#include "tests/support/BrowserRecorder.h"
#include "tests/support/DesktopOpenRecorder.h"
#include "tests/ui/UiTestMain.h"
#include "ui/TesselButton.h"

#include <QAbstractSpinBox>
#include <QClipboard>
#include <QComboBox>
#include <QDesktopServices>
#include <QFile>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextDocument>
#include <QTextEdit>

#include <memory>

namespace {

// A path of exactly `length` characters, below the test's home when that
// is short enough (its length follows TMPDIR).
QString pathOfLength(int length)
{
    // The slash counts towards the length. With length 48, a home of 47 characters already gives
    // 48 with the slash and leaves nothing to pad, so the path starts again from the root.
    QString path = QDir::homePath() + QStringLiteral("/");
    if (path.size() >= length)
        path = QStringLiteral("/");
    // Adds ten letters at a time, and left() cuts the last piece to fit: from 20 characters
    // towards 49 it goes to 30, 40 and then adds 9. The length is therefore exact, which the cases
    // at 48 and 49 depend on.
    while (path.size() < length)
        path += QStringLiteral("abcdefghij").left(length - path.size());
    return path;
}

// The text a tool tip shows.
QString shownToolTip(const QString& tip)
{
    // Tool tips are rendered as rich text when Qt takes them for markup. Such a tip is turned back
    // into its visible text here, so a path with tags or entities compares equal only if the page
    // escaped it.
    if (!Qt::mightBeRichText(tip))
        return tip;
    QTextDocument doc;
    doc.setHtml(tip);
    return doc.toPlainText();
}

// The text a folder row shows for a path: whole up to 48 characters,
// otherwise its first 20 and last 24 around an ellipsis.
QString expectedShown(const QString& path)
{
    // A path of 49 characters shows 20 + 1 + 24 = 45, the ellipsis being one character.
    return path.size() <= 48 ? path : path.left(20) + QStringLiteral("…") + path.right(24);
}

// The parts of one folder row. A part the row lacks stays null, so callers check before use. The
// page owns the widgets, and the pointers are good only while it lives.
struct FolderRow {
    QLabel* value = nullptr;
    TesselButton* open = nullptr;
    TesselButton* copy = nullptr;
};

// Finds the row by the exact text of one of its labels, then tells the two buttons apart by their
// captions. With no matching row all three pointers are null. The search does not stop at a match,
// so a key used by two rows would return the parts of the later one.
FolderRow folderRow(QWidget* page, const QString& key)
{
    FolderRow out;
    for (QWidget* row : page->findChildren<QWidget*>(QStringLiteral("folderRow"))) {
        bool match = false;
        for (QLabel* l : row->findChildren<QLabel*>())
            match = match || l->text() == key;
        if (!match)
            continue;
        out.value = row->findChild<QLabel*>(QStringLiteral("folderPath"));
        for (TesselButton* b : row->findChildren<TesselButton*>()) {
            if (b->text() == QStringLiteral("打开"))
                out.open = b;
            else if (b->text() == QStringLiteral("复制"))
                out.copy = b;
        }
    }
    return out;
}

// The value beside the key label `key` in an information row.
QLabel* infoValue(QWidget* page, const QString& key)
{
    // Takes the key label's parent as the row and returns the first other label in it. A key label
    // that is alone in its parent is passed over and the search goes on; null means no such row
    // exists.
    for (QLabel* l : page->findChildren<QLabel*>()) {
        if (l->text() != key || !l->parentWidget())
            continue;
        for (QLabel* other : l->parentWidget()->findChildren<QLabel*>())
            if (other != l)
                return other;
    }
    return nullptr;
}

// Moves the mouse along the label's middle line and returns a point over the
// link `href`, as a player would find it by the pointing hand.
QPoint pointOverLink(QLabel* label, const QString& href)
{
    // Kept up to date by the label's own hover signal, so the link is found where the label really
    // laid it out and not from a guess about font widths.
    QString hovered;
    const QMetaObject::Connection c
        = QObject::connect(label, &QLabel::linkHovered, label, [&](const QString& link) { hovered = link; });
    QPoint found(-1, -1);
    // Steps two pixels at a time and stops at the first hit, which is close to the link's left
    // edge; six pixels are added so that the click lands inside the text. Only the middle line is
    // scanned, so a link on another line of the label gives (-1, -1), as does a missing one.
    for (int x = 0; x < label->width() && found.x() < 0; x += 2) {
        const QPoint at(x, label->height() / 2);
        QMouseEvent move(QEvent::MouseMove, at, label->mapToGlobal(at), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(label, &move);
        if (hovered == href)
            found = QPoint(x + 6, at.y());
    }
    // The lambda holds a reference to a local variable while the label lives on, so the connection
    // has to end before this function returns.
    QObject::disconnect(c);
    return found;
}

} // namespace

// Each test fills the shared configuration record through makePage(), looks widgets up by object
// name or visible text, and leaves the teardown to cleanup(). The texts searched for are therefore
// part of what is tested: renaming a row key or a caption on the page breaks the lookups.
class AboutPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its child widget; never deleted directly.
    AboutPage* m_page = nullptr;

    // Builds a shown page over the given folders and engine. The record is a singleton and is not
    // restored afterwards, so each test states the folders it relies on. It is filled before the
    // page is constructed, so the page cannot start from the previous test's values.
    void makePage(const QString& gameDir, const QString& downloadDir, const QString& engine = QStringLiteral("brask"))
    {
        RiviviziConfig& c = RiviviziConfig::instance();
        c.gameDir = gameDir;
        c.downloadDir = downloadDir;
        c.downloadEngine = engine;
        m_window = std::make_unique<QWidget>();
        m_window->resize(900, 1400);
        m_page = new AboutPage(m_window.get());
        // The window has no layout, so the page is sized by hand to fill it. The height of 1400
        // gives the rows room without scrolling the window, and pointOverLink() needs labels with
        // real widths.
        m_page->setGeometry(0, 0, 900, 1400);
        m_window->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    }

private slots:
    void initTestCase()
    {
        // Once is enough for the whole run, since makePage() leaves this field of the record
        // alone.
        RiviviziConfig::instance().animations = false;
    }

    void cleanup()
    {
        // Cleared before the window goes, because destroying the window destroys the page too. The
        // reset does nothing when a test has already closed its window.
        m_page = nullptr;
        m_window.reset();
    }

    void folderPaths_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("shortened");
        // The first two rows sit on both sides of the limit: 48 characters stay whole, 49 are cut.
        // The third shows that the result does not grow with the path.
        QTest::newRow("49 characters") << pathOfLength(49) << true;
        QTest::newRow("48 characters") << pathOfLength(48) << false;
        QTest::newRow("5000 characters") << pathOfLength(5000) << true;
        // The part after the home is 36 characters, so the path passes 48 once the home has 13.
        // With a shorter home expectedShown() returns it whole, and the row still holds.
        QTest::newRow("markup and non-ASCII")
            << QDir::homePath() + QStringLiteral("/下载 <b>粗</b> &amp; <a href='x'>链</a>") << true;
        // Short enough to be shown uncut, so the tags and the entity must appear in the label as
        // typed.
        QTest::newRow("short markup") << QStringLiteral("/t/<i>斜</i>&lt;") << false;
    }

    // The download folder row: shortened by the rule, tool tip and copied
    // text whole, the folder opened through the desktop.
    void folderPaths()
    {
        QFETCH(QString, path);
        QFETCH(bool, shortened);
        makePage(QDir::homePath() + QStringLiteral("/.minecraft"), path);
        const FolderRow row = folderRow(m_page, QStringLiteral("下载"));
        QVERIFY(row.value && row.open && row.copy);
        const QString expected = shortened ? expectedShown(path) : path;
        QCOMPARE(row.value->text(), expected);
        // text() returns the same string whether or not the label renders it as markup, so the
        // comparison above would not notice tags being interpreted. The format has to be checked
        // separately.
        QCOMPARE(row.value->textFormat(), Qt::PlainText);
        // The static function and the label must follow one rule.
        QCOMPARE(AboutPage::shortenedPath(path), expected);
        QCOMPARE(shownToolTip(row.value->toolTip()), path);
        QCOMPARE(row.open->height(), 26);
        QCOMPARE(row.open->kind(), int(TesselButton::Secondary));
        QCOMPARE(row.copy->kind(), int(TesselButton::Ghost));

        // A known other text goes in first, so the comparison can succeed only if the click wrote
        // to the clipboard.
        QApplication::clipboard()->setText(QStringLiteral("before"));
        QTest::mouseClick(row.copy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), path);

        // Created before the click so that it is in place when the page asks the desktop to open
        // the folder. The path must arrive whole, not in the shortened form the label shows.
        DesktopOpenRecorder desktop;
        QTest::mouseClick(row.open, Qt::LeftButton);
        QCOMPARE(desktop.opened, QStringList{path});
    }

    void emptyDownloadFolderFollowsTheGameFolder()
    {
        // With no download folder set, the page derives one as "downloads" under the game folder.
        // Label, tool tip and copied text must all use the derived path, not the empty setting.
        const QString game = QDir::homePath() + QStringLiteral("/.minecraft");
        makePage(game, QString());
        const FolderRow row = folderRow(m_page, QStringLiteral("下载"));
        QVERIFY(row.value && row.open && row.copy);
        // The temporary home's length varies with TMPDIR: the row shows the
        // path as the page's rule shows one of that length, the tip it whole.
        QCOMPARE(row.value->text(), expectedShown(game + QStringLiteral("/downloads")));
        QCOMPARE(shownToolTip(row.value->toolTip()), game + QStringLiteral("/downloads"));
        QTest::mouseClick(row.copy, Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), game + QStringLiteral("/downloads"));
        const FolderRow gameRow = folderRow(m_page, QStringLiteral("游戏"));
        QVERIFY(gameRow.value && gameRow.open);
        QCOMPARE(gameRow.value->text(), expectedShown(game));
        DesktopOpenRecorder desktop;
        QTest::mouseClick(gameRow.open, Qt::LeftButton);
        QCOMPARE(desktop.opened, QStringList{game});

        // This row names the folder that holds the configuration file, not the file itself.
        const FolderRow config = folderRow(m_page, QStringLiteral("配置"));
        QVERIFY(config.value);
        QCOMPARE(config.value->toolTip(), QFileInfo(RiviviziConfig::configPath()).absolutePath());
    }

    void emptyFoldersShowUnsetWithoutButtons()
    {
        // The game folder has to be empty as well, since otherwise the download row would fall
        // back to a folder below it.
        makePage(QString(), QString());
        for (const QString& key : {QStringLiteral("游戏"), QStringLiteral("下载")}) {
            const FolderRow row = folderRow(m_page, key);
            QVERIFY2(row.value, qPrintable(key));
            QCOMPARE(row.value->text(), QStringLiteral("（未设置）"));
            // findChild also returns hidden widgets, so null here means the buttons were never
            // made, not merely hidden or disabled.
            QVERIFY(!row.open);
            QVERIFY(!row.copy);
        }
    }

    void engineRow_data()
    {
        QTest::addColumn<QString>("engine");
        QTest::addColumn<QString>("shown");
        QTest::newRow("sorvi") << QStringLiteral("sorvi") << QStringLiteral("Sorvi（Qt Range 分段）");
        QTest::newRow("brask") << QStringLiteral("brask") << QStringLiteral("Velmar（libcurl 多连接分块）");
        // The engine name is matched exactly: a capital letter and a trailing space are enough to
        // miss "sorvi" and get the text of the default engine.
        QTest::newRow("other") << QStringLiteral("Sorvi ") << QStringLiteral("Velmar（libcurl 多连接分块）");
    }

    void engineRow()
    {
        QFETCH(QString, engine);
        QFETCH(QString, shown);
        makePage(QDir::homePath(), QString(), engine);
        QLabel* value = infoValue(m_page, QStringLiteral("下载引擎"));
        QVERIFY(value);
        QCOMPARE(value->text(), shown);
        // Checks the suffix from the engine name alone, apart from the table's expected text.
        QVERIFY(value->text().endsWith(engine == QLatin1String("sorvi") ? QStringLiteral("（Qt Range 分段）")
                                                                        : QStringLiteral("（libcurl 多连接分块）")));
    }

    void runtimeRows()
    {
        makePage(QDir::homePath(), QString());
        // The memory row against MemTotal read here.
        QFile meminfo(QStringLiteral("/proc/meminfo"));
        // The test needs a system with /proc/meminfo and fails where it cannot be opened.
        QVERIFY(meminfo.open(QIODevice::ReadOnly));
        const QString text = QString::fromLatin1(meminfo.readAll());
        const QRegularExpressionMatch total = QRegularExpression(QStringLiteral("MemTotal:\\s+(\\d+) kB")).match(text);
        QVERIFY(total.hasMatch());
        // The file counts in units of 1024 bytes, so dividing by 1024 twice gives binary
        // gigabytes, though the row's unit reads GB. For example 8000000 kB is 7.63 and shows as
        // "7.6 GB".
        const double gib = total.captured(1).toDouble() / (1024.0 * 1024.0);
        QCOMPARE(infoValue(m_page, QStringLiteral("内存"))->text(), QString::number(gib, 'f', 1) + QStringLiteral(" GB"));

        const QString build = infoValue(m_page, QStringLiteral("构建版本"))->text();
        // The build time differs from build to build, so only its shape is checked: version 1.0.0,
        // then date and time in full-width brackets.
        QVERIFY2(QRegularExpression(QStringLiteral("^1\\.0\\.0（\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d）$"))
                     .match(build)
                     .hasMatch(),
                 qPrintable(build));
        // qVersion() reports the library loaded at run time, which can differ from the headers the
        // program was compiled with.
        QCOMPARE(infoValue(m_page, QStringLiteral("Qt"))->text(), QString::fromLatin1(qVersion()));
        QVERIFY(infoValue(m_page, QStringLiteral("编译器"))->text().startsWith(QStringLiteral("GCC ")));
        QCOMPARE(infoValue(m_page, QStringLiteral("平台"))->text(),
                 QSysInfo::prettyProductName() + QStringLiteral(" · ") + QSysInfo::currentCpuArchitecture());
        // The keys go through fromUtf8 because some are Chinese. Each value must exist and be
        // selectable with the mouse, so a reader can copy it into a report.
        for (const char* key : {"构建版本", "平台", "Qt", "编译器", "内存", "下载引擎", "Qt 5", "数据来源"}) {
            QLabel* value = infoValue(m_page, QString::fromUtf8(key));
            QVERIFY2(value, key);
            QVERIFY(value->textInteractionFlags() & Qt::TextSelectableByMouse);
        }
    }

    void memoryFiles_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("shown");
        // 16777216 / 1048576 is 16.0, and in the next row 1572864 / 1048576 is 1.5; that row also
        // shows that the total need not be on the first line.
        QTest::newRow("16 GiB") << QByteArray("MemTotal:       16777216 kB\nMemFree: 1 kB\n") << QStringLiteral("16.0 GB");
        QTest::newRow("later line") << QByteArray("Other: 5 kB\nMemTotal: 1572864 kB\n") << QStringLiteral("1.5 GB");
        // A file without the total, one without digits after it and an empty one all give the same
        // "unknown" text, not a zero.
        QTest::newRow("no total") << QByteArray("MemFree: 100 kB\n") << QStringLiteral("未知");
        QTest::newRow("garbage") << QByteArray("MemTotal: lots kB\n") << QStringLiteral("未知");
        QTest::newRow("empty") << QByteArray() << QStringLiteral("未知");
    }

    void memoryFiles()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, shown);
        const QString path = QDir::homePath() + QStringLiteral("/meminfo");
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(content);
        // Closing flushes the buffered bytes; memoryText() opens the file again by its path and
        // could otherwise find it empty.
        f.close();
        QCOMPARE(AboutPage::memoryText(path), shown);
        QCOMPARE(AboutPage::memoryText(QDir::homePath() + QStringLiteral("/missing")), QStringLiteral("未知"));
    }

    void buildDates_data()
    {
        QTest::addColumn<QString>("raw");
        QTest::addColumn<QString>("shown");
        // The raw text has the layout of the compiler's __DATE__, which pads a one-digit day with
        // a second space. A parser expecting single spaces would fail on the first nine days of a
        // month.
        QTest::newRow("padded day") << QStringLiteral("Jan  5 2024") << QStringLiteral("2024-01-05");
        QTest::newRow("two-digit day") << QStringLiteral("Dec 25 2024") << QStringLiteral("2024-12-25");
        // Text that is no date comes back unchanged.
        QTest::newRow("unparsable") << QStringLiteral("??? ?? ????") << QStringLiteral("??? ?? ????");
    }

    void buildDates()
    {
        QFETCH(QString, raw);
        QFETCH(QString, shown);
        QCOMPARE(AboutPage::buildDateText(raw), shown);
    }

    // The page sends the reader to the system's licence texts; they are
    // there for the libraries the launcher links.
    void licenceTextsAreWhereThePageSays()
    {
        makePage(QDir::homePath() + QStringLiteral("/.minecraft"), QString());
        bool named = false;
        for (QLabel* l : m_page->findChildren<QLabel*>())
            named = named || l->text().contains(QStringLiteral("/usr/share/doc/<软件包>/copyright"));
        QVERIFY(named);
        // Looks at the machine running the test, so these packages must be installed there under
        // these names; a library package with a new name needs a change here.
        for (const char* package : {"libqt5core5a", "libqt5widgets5", "libcurl4", "zlib1g", "libssl3"})
            QVERIFY2(QFileInfo(QStringLiteral("/usr/share/doc/%1/copyright").arg(QLatin1String(package))).isFile(), package);
    }

    void nothingIsEditable()
    {
        makePage(QDir::homePath() + QStringLiteral("/.minecraft"), QString());
        // findChildren searches the whole tree and matches subclasses too, so an editor nested in
        // a row or derived from these classes is found. Labels are checked by their flags below,
        // since a QLabel can be made editable without changing its class.
        QVERIFY(m_page->findChildren<QLineEdit*>().isEmpty());
        QVERIFY(m_page->findChildren<QTextEdit*>().isEmpty());
        QVERIFY(m_page->findChildren<QPlainTextEdit*>().isEmpty());
        QVERIFY(m_page->findChildren<QAbstractSpinBox*>().isEmpty());
        QVERIFY(m_page->findChildren<QComboBox*>().isEmpty());
        for (QLabel* l : m_page->findChildren<QLabel*>())
            QVERIFY2(!(l->textInteractionFlags() & Qt::TextEditable), qPrintable(l->text()));
    }

    // The credits name this build's own components and no kit it lacks.
    void creditTexts()
    {
        makePage(QDir::homePath(), QString());
        QStringList all;
        for (QLabel* l : m_page->findChildren<QLabel*>())
            all << l->text();
        // Joined with line breaks so that the end of one label and the start of the next cannot
        // form a banned word together.
        const QString joined = all.join(QLatin1Char('\n'));
        QVERIFY(!joined.contains(QStringLiteral("cubiomes")));
        for (const char* banned : {"整理自", "取自", "CC BY-NC-SA"})
            QVERIFY2(!joined.contains(QString::fromUtf8(banned)), banned);
        auto* thanks = m_page->findChild<QLabel*>(QStringLiteral("thanksText"));
        QVERIFY(thanks);
        // Three full-width semicolons separate four credits; another semicolon inside one credit
        // would upset the count.
        QCOMPARE(thanks->text().split(QStringLiteral("；")).size(), 4);
        QVERIFY(thanks->text().endsWith(QStringLiteral("教程文本为本程序编写。")));
        for (const char* key : {"Qt 5", "libcurl", "zlib", "OpenSSL", "陶瓦 Terracotta", "数据来源"})
            QVERIFY2(infoValue(m_page, QString::fromUtf8(key)), key);
    }

    void linksOpenTheTablesAddresses()
    {
        TestEnv env;
        env.fenceServices();
        // Set before the page is made, so its links are built from these addresses. Each service
        // has its own host and port, and one has a path, so swapped or cut links show up in the
        // comparison.
        env.pointServices(QJsonObject{{"modrinthSite", "https://127.0.0.31:4431"},
                                      {"curseforgeSite", "https://127.0.0.32:4432/cf"},
                                      {"gameWiki", "http://127.0.0.33:8033"}});
        makePage(QDir::homePath(), QString());
        auto* links = m_page->findChild<QLabel*>(QStringLiteral("aboutLinks"));
        QVERIFY(links);
        // In place before the first click, so no address goes to a real browser.
        BrowserRecorder browser;
        QStringList expected;
        for (services::Service site :
             {services::Service::ModrinthSite, services::Service::CurseForgeSite, services::Service::GameWiki}) {
            const QString href = services::base(site);
            const QPoint at = pointOverLink(links, href);
            QVERIFY2(at.x() >= 0, qPrintable(href));
            QTest::mouseClick(links, Qt::LeftButton, Qt::NoModifier, at);
            expected << href;
        }
        // Both the links and the expected list come from services::base(). Comparing with the
        // literal addresses proves that the table really held the test's values.
        QCOMPARE(expected, QStringList({"https://127.0.0.31:4431", "https://127.0.0.32:4432/cf", "http://127.0.0.33:8033"}));
        QCOMPARE(browser.opened, expected);
        // The page goes before the table returns to its defaults. From here m_page dangles until
        // cleanup() clears it, so nothing may use it in between.
        m_window.reset();
        services::resetToDefaults();
    }
};

VR_UI_TEST_MAIN(AboutPageTest)
#include "tst_aboutpage.moc"
