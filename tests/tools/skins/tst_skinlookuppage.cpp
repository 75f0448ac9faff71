// The skin lookup page against loopback HTTPS stand-ins of the profile,
// session and texture services: inputs, previews, errors, the recent list,
// capes, saving into the library and applying to the account.
#include "foundation/RiviviziConfig.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/support/FixtureServer.h"
#include "tests/support/ProfileStandIn.h"
#include "tests/support/TestCa.h"
#include "tests/tools/skins/SkinTesting.h"
#include "tests/ui/UiTestMain.h"
#include "tools/skins/SkinLookupPage.h"
#include "ui/TesselButton.h"

#include <QClipboard>
#include <QDirIterator>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QSignalSpy>
#include <QThreadPool>

namespace {

// The clock handed to the page. Its time appears in the status line as 14:07:09, and its month,
// day and time form the 0305-140709 part of saved file names, so expected texts and paths can be
// written out as constants.
const QDateTime kFixed(QDate(2026, 3, 5), QTime(14, 7, 9));

// The part colours all differ, so a single sampled pixel tells which part of the skin was drawn at
// that spot.
const QColor kHead("#C81E1E");
const QColor kHat("#1EC8C8");
const QColor kBody("#1E32C8");
const QColor kRightArm("#1EC81E");
const QColor kArmMark("#C8C81E");   // the right arm's outer column
const QColor kRightLeg("#781EC8");
const QColor kLeftArm("#C8781E");
const QColor kLeftLeg("#505050");
const QColor kCape("#E0A0F0");

// QRect::right() and bottom() name the last pixel inside the rectangle, hence the <= in both
// loops: QRect(8, 8, 8, 8) paints x and y from 8 to 15. The rectangle must lie within the image.
void fill(QImage& image, const QRect& r, const QColor& c)
{
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x)
            image.setPixelColor(x, y, c);
}

// A skin with one colour per part; the hat layer covers only the head's top row.
QImage partsSkin(int height = 64)
{
    // A new QImage holds undefined pixels, so it is cleared first. The alpha channel matters:
    // untouched areas must stay transparent for the checks on the hat layer and on the gaps beside
    // slim arms.
    QImage image(64, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    fill(image, QRect(8, 8, 8, 8), kHead);
    fill(image, QRect(40, 8, 8, 1), kHat);
    fill(image, QRect(20, 20, 8, 12), kBody);
    fill(image, QRect(44, 20, 4, 12), kRightArm);
    // Painted after the arm, over its first column (x 44). The mark shows which way round an arm
    // is drawn, which the mirrored limbs of the 64x32 layout depend on.
    fill(image, QRect(44, 20, 1, 12), kArmMark);
    fill(image, QRect(4, 20, 4, 12), kRightLeg);
    // The left limbs have their own areas at y 52 to 63, which a 32-pixel-high image does not
    // contain.
    if (height == 64) {
        fill(image, QRect(36, 52, 4, 12), kLeftArm);
        fill(image, QRect(20, 52, 4, 12), kLeftLeg);
    }
    return image;
}

QByteArray capePng()
{
    // Everything outside the 10x16 area at (1, 1) is black, so a preview cut from the wrong place
    // does not show kCape.
    QImage cape(64, 32, QImage::Format_ARGB32);
    cape.fill(Qt::black);
    fill(cape, QRect(1, 1, 10, 16), kCape);
    return skintest::png(cape);
}

// Builds 32 hex digits without dashes: n is padded with zeros to 32 digits, then the first four
// become "abcd". uuidFor(1) is "abcd", 27 zeros and "1"; uuidFor(10) ends in "a". Small values of
// n therefore give distinct ids.
QString uuidFor(int n)
{
    return QStringLiteral("%1").arg(n, 32, 16, QLatin1Char('0')).replace(0, 4, QStringLiteral("abcd"));
}

// Reads one pixel of the label's pixmap, in pixmap coordinates. A label without a pixmap gives an
// invalid colour, which equals none of the part colours and reports an alpha of 255, so
// transparentAt() is false for it too.
QColor at(const QLabel* label, int x, int y)
{
    const QPixmap pixmap = label->pixmap(Qt::ReturnByValue);
    return pixmap.isNull() ? QColor() : pixmap.toImage().pixelColor(x, y);
}

bool transparentAt(const QLabel* label, int x, int y)
{
    return at(label, x, y).alpha() == 0;
}

} // namespace

class SkinLookupPageTest : public QObject {
    Q_OBJECT

    std::unique_ptr<TestEnv> m_env;
    // Bundles three servers, names, sessions and textures, whose routes and request counts the
    // tests use separately.
    std::unique_ptr<ProfileStandIn> m_mojang;
    std::unique_ptr<QWidget> m_window;
    // Owned by m_window as its Qt parent. It dangles once the window is reset, so both places that
    // reset the window set it to null right after.
    SkinLookupPage* m_page = nullptr;

    // The window is shown because isVisible() on a child is false while its parent is hidden,
    // which would make the cape checks meaningless. The clock is set before any lookup can finish
    // and stamp a time.
    void makePage()
    {
        m_window = std::make_unique<QWidget>();
        m_window->resize(1000, 720);
        m_page = new SkinLookupPage(m_window.get());
        m_page->setClock([] { return kFixed; });
        m_page->setGeometry(0, 0, 1000, 720);
        m_window->show();
    }

    // A player whose skin lies at /texture/<name> (and cape at /cape/<name>).
    void addPlayer(const QString& name, const QString& uuid, const QByteArray& skin, const QString& model = QString(),
                   bool cape = false)
    {
        // Percent-encoding keeps the whole name in one path segment, so a slash in a name would
        // not split the route.
        const QString skinPath = QStringLiteral("/texture/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
        const QString capePath = QStringLiteral("/cape/") + QString::fromLatin1(QUrl::toPercentEncoding(name));
        // Without a cape the profile carries an empty cape address and no cape route is set up.
        // The model string goes in as given, so a test can pass a spelling the page does not take
        // for slim.
        m_mojang->addPlayer(name, uuid,
                            {ProfileStandIn::texturesValue(m_mojang->textureAddress(skinPath),
                                                           cape ? m_mojang->textureAddress(capePath) : QString(),
                                                           model)});
        m_mojang->textures.route(skinPath, FixtureRoute::bytes(skin, "image/png"));
        if (cape)
            m_mojang->textures.route(capePath, FixtureRoute::bytes(capePng(), "image/png"));
    }

    // Runs one lookup to its end through the button. The page must be idle beforehand, as the
    // button is disabled during a lookup. The wait covers the skin but not the cape, which may
    // still be loading when this returns. A refused input leaves the page idle, so the wait ends
    // at once.
    void query(const QString& text)
    {
        m_page->input()->setText(text);
        QTest::mouseClick(m_page->queryButton(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->isBusy(), 30000);
    }

    QString status() const { return m_page->statusLabel()->text(); }
    QString info(int row) const { return m_page->infoValues().at(row)->text(); }
    // Not the opposite of actionsDisabled(): with a mix of enabled and disabled buttons both
    // return false, so a test using either one insists that all buttons share the same state.
    bool actionsEnabled() const
    {
        for (TesselButton* b : m_page->actionButtons())
            if (!b->isEnabled())
                return false;
        return true;
    }
    bool actionsDisabled() const
    {
        for (TesselButton* b : m_page->actionButtons())
            if (b->isEnabled())
                return false;
        return true;
    }
    int requests() const
    {
        return m_mojang->names.requestCount() + m_mojang->sessions.requestCount() + m_mojang->textures.requestCount();
    }
    QStringList toasts() { return toastTexts(m_window.get()); }

    // Every file below the configuration folder.
    static QStringList configFiles()
    {
        QStringList out;
        // Hidden files are included, or a skin saved under a name with a leading dot would go
        // unnoticed.
        QDirIterator it(RiviviziConfig::configDir(), QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
        while (it.hasNext())
            out << it.next();
        // QDirIterator promises no order, so lists are sorted before they are compared; a caller
        // that adds an expected path must sort again.
        out.sort();
        return out;
    }

    // Replaces the accounts in memory without saving them. Each one starts with its own
    // /old/<name>.png, so a test can tell which account was changed. The index is taken unchecked,
    // which lets a test pass one beyond the end of the list.
    void accounts(const QStringList& names, int current)
    {
        RiviviziConfig& c = RiviviziConfig::instance();
        c.accounts.clear();
        for (const QString& n : names) {
            Account a;
            a.name = n;
            a.skin = QStringLiteral("/old/%1.png").arg(n);
            c.accounts.append(a);
        }
        c.currentAccountIndex = current;
    }

private slots:
    // If this check fails, Qt Test runs none of the test functions, so a bad test certificate
    // shows up as one clear error instead of a series of failed HTTPS lookups.
    void initTestCase() { QVERIFY2(TestCa::isValid(), qPrintable(TestCa::errorString())); }

    void init()
    {
        m_env = std::make_unique<TestEnv>();
        RiviviziConfig::instance().load();
        m_mojang = std::make_unique<ProfileStandIn>();
        m_env->pointServices(m_mojang->serviceEntries(), TestCa::caFile());
        addPlayer(QStringLiteral("Steve"), uuidFor(1), skintest::png(partsSkin()));
    }

    // Takes things down in reverse order of use: first the page, so it starts nothing new, then
    // the work left on the global thread pool, and only then the servers and the environment that
    // this work may still be using.
    void cleanup()
    {
        m_window.reset();
        m_page = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        m_mojang.reset();
        m_env.reset();
    }

    void startsEmpty()
    {
        makePage();
        QCOMPARE(m_page->objectName(), QStringLiteral("page"));
        QCOMPARE(status(), QStringLiteral("提示：离线账户没有官方皮肤，只能查到正版档案"));
        QCOMPARE(m_page->figureLabel()->text(), QStringLiteral("还没有查询结果\n\n上面输入玩家名或 UUID"));
        QVERIFY(actionsDisabled());
        QVERIFY(!m_page->capeLabel()->isVisible());
        // The rows are, from the top, name, UUID, arm model, cape and texture address; other tests
        // address them by these indexes.
        for (int row = 0; row < 5; ++row)
            QCOMPARE(info(row), QStringLiteral("—"));
    }

    void refusedInputs_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("message");
        QTest::newRow("empty") << QString() << QStringLiteral("先输入玩家名或 UUID");
        QTest::newRow("blank") << QStringLiteral("   ") << QStringLiteral("先输入玩家名或 UUID");
        // Only what follows the last slash of such a link counts, which here is nothing, so it is
        // refused just like an empty field.
        QTest::newRow("link ending in /") << QStringLiteral("https://namemc.com/profile/")
                                          << QStringLiteral("先输入玩家名或 UUID");
        // One past the limit: linkForms() shows that 40 characters are still looked up.
        QTest::newRow("41 characters") << QString(41, QLatin1Char('a')) << QStringLiteral("这串不像玩家名也不像 UUID");
    }
    void refusedInputs()
    {
        QFETCH(QString, text);
        QFETCH(QString, message);
        makePage();
        m_page->input()->setText(text);
        QTest::keyClick(m_page->input(), Qt::Key_Return);
        QCOMPARE(status(), message);
        QVERIFY(!m_page->isBusy());
        // The serial counts lookups begun, so 0 means the input was turned away before a lookup
        // started. The short wait that follows gives a stray request time to arrive before the
        // servers' counts are read.
        QCOMPARE(m_page->lookupSerial(), 0);
        QTest::qWait(100);
        QCOMPARE(requests(), 0);
    }

    // An https link is cut down to its last segment, so the first row asks for Steve. An http link
    // is not cut: the whole text is sent as a name, with its colon and slashes percent-encoded.
    void linkForms_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("requested");
        QTest::newRow("https cut") << QStringLiteral("https://namemc.com/profile/Steve")
                                   << QStringLiteral("/users/profiles/minecraft/Steve");
        QTest::newRow("http whole") << QStringLiteral("http://example.org/Steve")
                                    << QStringLiteral("/users/profiles/minecraft/http%3A%2F%2Fexample.org%2FSteve");
        QTest::newRow("40 characters") << QString(40, QLatin1Char('b'))
                                       << QStringLiteral("/users/profiles/minecraft/") + QString(40, QLatin1Char('b'));
    }
    void linkForms()
    {
        QFETCH(QString, text);
        QFETCH(QString, requested);
        makePage();
        query(text);
        QVERIFY(m_mojang->names.requestCount() >= 1);
        QCOMPARE(m_mojang->names.requests().first().path, requested);
    }

    // The model is matched exactly, so "Slim" with a capital counts as classic. The last row uses
    // the 64x32 layout, which has no areas for the left limbs.
    void previews_data()
    {
        QTest::addColumn<QString>("model");
        QTest::addColumn<int>("height");
        QTest::newRow("classic") << QString() << 64;
        QTest::newRow("slim") << QStringLiteral("slim") << 64;
        QTest::newRow("Slim is classic") << QStringLiteral("Slim") << 64;
        QTest::newRow("64x32") << QString() << 32;
    }
    void previews()
    {
        QFETCH(QString, model);
        QFETCH(int, height);
        addPlayer(QStringLiteral("Alex"), uuidFor(2), skintest::png(partsSkin(height)), model);
        makePage();
        query(QStringLiteral("Alex"));
        const bool slim = model == QLatin1String("slim");
        QCOMPARE(m_page->isSlim(), slim);
        QCOMPARE(info(2), slim ? QStringLiteral("Slim（Alex 细臂）") : QStringLiteral("Classic（Steve 宽臂）"));
        QCOMPARE(m_page->pixelSizeLabel()->text(), QStringLiteral("64×%1 原始像素").arg(height));
        const QLabel* f = m_page->figureLabel();
        // The figure is 16 skin pixels wide and 32 high, at 9 screen pixels each. The head covers
        // x 36 to 107 and y 0 to 71, the body the same x from y 72 to 179, and the legs follow
        // below. Classic arms take x 0 to 35 and 108 to 143. The sample points below are chosen
        // from these ranges.
        QCOMPARE(f->pixmap(Qt::ReturnByValue).size(), QSize(144, 288));
        QCOMPARE(at(f, 40, 40), kHead);
        QCOMPARE(at(f, 70, 100), kBody);
        QCOMPARE(at(f, 50, 200), kRightLeg);
        if (slim) {
            // 27-pixel arms: the right one from x 9, the left one ending at x 135.
            QVERIFY(transparentAt(f, 8, 100));
            // Slim arms are three skin pixels wide, so 3 x 9 = 27. The mark column fills x 9 to
            // 17, and x 35 falls in the third column, which has the plain arm colour.
            QCOMPARE(at(f, 9, 100), kArmMark);
            QCOMPARE(at(f, 35, 100), kRightArm);
            // Sits just left of the head and one row above the arm, which starts at y 72.
            QVERIFY(transparentAt(f, 36 - 1, 71));
            QCOMPARE(at(f, 134, 100), kLeftArm);
            QVERIFY(transparentAt(f, 135, 100));
        } else {
            QCOMPARE(at(f, 0, 100), kArmMark);
            QCOMPARE(at(f, 30, 100), kRightArm);
        }
        if (height == 64) {
            // The hat's single row is drawn over the head at y 0 to 8. Below it the hat layer is
            // transparent, which is why the sample at (40, 40) shows the head.
            QCOMPARE(at(f, 40, 4), kHat);
            QCOMPARE(at(f, 90, 200), kLeftLeg);
            if (!slim)
                QCOMPARE(at(f, 140, 100), kLeftArm);
            QCOMPARE(at(m_page->avatarLabel(), 3, 3), kHat);
        } else {
            // The old layout as the game reads it: left limbs are the right
            // ones mirrored; a hat layer with transparent pixels is shown.
            QCOMPARE(at(f, 40, 4), kHat);
            // Mirroring turns the arm round: its inner column lies next to the body at x 108, and
            // the marked outer column ends up at x 135 to 143, so x 140 shows the mark.
            QCOMPARE(at(f, 110, 100), kRightArm);
            QCOMPARE(at(f, 140, 100), kArmMark);
            QCOMPARE(at(f, 90, 200), kRightLeg);
            QCOMPARE(at(m_page->avatarLabel(), 3, 3), kHat);
        }
        // The avatar draws the 8x8 face at 7 screen pixels per skin pixel, giving 56. The point
        // (3, 3) is in the hat's row, while (30, 30) is in the fifth row, where the face shows
        // through.
        QCOMPARE(at(m_page->avatarLabel(), 30, 30), kHead);
        QCOMPARE(m_page->avatarLabel()->pixmap(Qt::ReturnByValue).size(), QSize(56, 56));
    }

    void resultRowsStatusAndRecent()
    {
        makePage();
        // The blanks around the name must be dropped: they appear neither in the result nor in the
        // entry of the recent list.
        query(QStringLiteral("  Steve "));
        QCOMPARE(info(0), QStringLiteral("Steve"));
        // uuidFor(1) in groups of 8, 4, 4, 4 and 12 digits. The service sends it without dashes
        // and the page adds them.
        const QString dashed = QStringLiteral("abcd0000-0000-0000-0000-000000000001");
        QCOMPARE(info(1), dashed);
        QCOMPARE(m_page->resultUuid(), dashed);
        QCOMPARE(info(3), QStringLiteral("无"));
        QVERIFY(info(4).contains(m_mojang->textures.address()));
        QCOMPARE(status(), QStringLiteral("查到了 · 14:07:09"));
        QVERIFY(toasts().contains(QStringLiteral("皮肤找到了")));
        QVERIFY(actionsEnabled());
        QVERIFY(!m_page->capeLabel()->isVisible());
        QCOMPARE(m_page->queryButton()->text(), QStringLiteral("查询"));
        QVERIFY(m_page->queryButton()->isEnabled());
        QListWidget* recent = m_page->recentList();
        QCOMPARE(recent->count(), 1);
        QCOMPARE(recent->item(0)->text(), QStringLiteral("Steve    Classic"));
        QCOMPARE(recent->item(0)->data(Qt::UserRole).toString(), QStringLiteral("Steve"));
        QCOMPARE(recent->item(0)->toolTip(), dashed);

        // The action buttons are addressed by position: 0 applies the skin to the account, 1 saves
        // it into the library and 2 copies the UUID.
        QTest::mouseClick(m_page->actionButtons().at(2), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), dashed);
        QVERIFY(toasts().contains(QStringLiteral("UUID 已复制")));
    }

    void errorsKeepThePreviousResult_data()
    {
        QTest::addColumn<QString>("player");
        QTest::addColumn<QString>("message");
        QTest::addColumn<QString>("detail");   // the status tool tip
        QTest::newRow("128 square") << "Big" << QStringLiteral("皮肤尺寸异常（128×128），应为 64×64 或 64×32") << QString();
        // The image consists of a PNG header only, so the page has to refuse it by the size stated
        // there; no pixel data exists to be decoded.
        QTest::newRow("10000 square header")
            << "Huge" << QStringLiteral("皮肤尺寸异常（10000×10000），应为 64×64 或 64×32") << QString();
        // The body begins with a genuine PNG signature followed by 20 MiB of filler, so looking at
        // the first bytes alone would not reveal that it is no image.
        QTest::newRow("20 MiB body") << "Heavy" << QStringLiteral("皮肤不是有效的 PNG") << QString();
        QTest::newRow("unknown player") << "Nobody" << QStringLiteral("找不到名为「Nobody」的正版玩家") << QString();
        QTest::newRow("name service failing") << "Down" << QStringLiteral("服务器返回 500：127.0.0.3 内部出错，请稍后重试")
                                              << QStringLiteral("HTTP 500");
    }
    void errorsKeepThePreviousResult()
    {
        QFETCH(QString, player);
        QFETCH(QString, message);
        QFETCH(QString, detail);
        m_mojang->names.route(QStringLiteral("/users/profiles/minecraft/Down"), FixtureRoute::status(500, "oops"));
        addPlayer(QStringLiteral("Big"), uuidFor(3), skintest::png(skintest::skin(Qt::red, Qt::red, QSize(128, 128))));
        addPlayer(QStringLiteral("Huge"), uuidFor(4), skintest::pngHeaderOnly(10000, 10000));
        QByteArray heavy("\x89PNG\r\n\x1a\n", 8);
        heavy.append(QByteArray(20 * 1024 * 1024, 'x'));
        addPlayer(QStringLiteral("Heavy"), uuidFor(5), heavy);
        makePage();
        // A successful lookup comes first, so that there is a result, a figure and a recent entry
        // which the failure must leave alone.
        query(QStringLiteral("Steve"));
        const QImage figure = m_page->figureLabel()->pixmap(Qt::ReturnByValue).toImage();
        query(player);
        QCOMPARE(status(), message);
        QCOMPARE(m_page->statusLabel()->toolTip(), detail);
        // The old result stays on view, but its buttons are switched off, so nobody can save or
        // apply Steve's skin after asking for another player.
        QVERIFY(actionsDisabled());
        QCOMPARE(info(0), QStringLiteral("Steve"));
        QCOMPARE(m_page->resultName(), QStringLiteral("Steve"));
        QCOMPARE(m_page->figureLabel()->pixmap(Qt::ReturnByValue).toImage(), figure);
        QCOMPARE(m_page->recentList()->count(), 1);
        // The error colour differs between the dark and the light theme. The style is polled
        // because the colour need not be in place at once, and only its beginning is compared.
        const QString red = themeDark ? QStringLiteral("color:#f2685c;") : QStringLiteral("color:#c5372c;");
        QTRY_VERIFY_WITH_TIMEOUT(m_page->statusLabel()->styleSheet().startsWith(red), 5000);
        // The next success enables the buttons again.
        query(QStringLiteral("Steve"));
        QVERIFY(actionsEnabled());
    }

    void recentListIgnoresCaseAndKeepsEight()
    {
        for (int i = 0; i < 9; ++i)
            addPlayer(QStringLiteral("P%1").arg(i), uuidFor(10 + i), skintest::png(partsSkin()));
        // The name service answers any letter case the way it does.
        m_mojang->names.route(QStringLiteral("/users/profiles/minecraft/p0"),
                              FixtureRoute::json("{\"id\":\"" + uuidFor(10).toLatin1() + "\",\"name\":\"P0\"}"));
        makePage();
        query(QStringLiteral("P0"));
        query(QStringLiteral("Steve"));
        query(QStringLiteral("p0"));
        QListWidget* recent = m_page->recentList();
        // The second lookup of the same name in another case replaces the first entry, moves it to
        // the top and keeps the spelling typed last, although the service answers with "P0".
        QCOMPARE(recent->count(), 2);
        QCOMPARE(recent->item(0)->data(Qt::UserRole).toString(), QStringLiteral("p0"));
        QCOMPARE(recent->item(1)->data(Qt::UserRole).toString(), QStringLiteral("Steve"));
        // Eight more names push out "p0" and "Steve". The newest comes first, so P8 is in row 0,
        // P1 in row 7 and P5 in row 3, the row clicked below.
        for (int i = 1; i < 9; ++i)
            query(QStringLiteral("P%1").arg(i));
        QCOMPARE(recent->count(), 8);
        QCOMPARE(recent->item(0)->data(Qt::UserRole).toString(), QStringLiteral("P8"));
        QCOMPARE(recent->item(7)->data(Qt::UserRole).toString(), QStringLiteral("P1"));

        // A click on an entry looks it up again.
        const int before = m_mojang->names.requestCount();
        // The click goes to the viewport, because that is the widget receiving a list's mouse
        // events and visualItemRect() is given in its coordinates.
        QTest::mouseClick(recent->viewport(), Qt::LeftButton, Qt::NoModifier,
                          recent->visualItemRect(recent->item(3)).center());
        QCOMPARE(m_page->input()->text(), QStringLiteral("P5"));
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->isBusy(), 30000);
        QCOMPARE(m_mojang->names.requestCount(), before + 1);
        QCOMPARE(recent->item(0)->data(Qt::UserRole).toString(), QStringLiteral("P5"));
    }

    void busyIgnoresNewLookups()
    {
        makePage();
        // This first lookup supplies the recent entry clicked later. It also accounts for one name
        // request and serial 1, so the slow lookup is number 2 in both counts.
        query(QStringLiteral("Steve"));
        m_mojang->names.route(QStringLiteral("/users/profiles/minecraft/Slow"),
                              FixtureRoute::status(404, "{}", "application/json").delayHeaders(1500));
        m_page->input()->setText(QStringLiteral("Slow"));
        QTest::keyClick(m_page->input(), Qt::Key_Return);
        QVERIFY(m_page->isBusy());
        QCOMPARE(m_page->queryButton()->text(), QStringLiteral("查询中…"));
        QVERIFY(!m_page->queryButton()->isEnabled());
        QCOMPARE(status(), QStringLiteral("正在向 Mojang 查询…"));
        // Waits until the slow request has reached the server, so the key press and the click
        // below surely fall into the time its answer is held back.
        QVERIFY(m_mojang->names.waitForRequests(2, 10000));
        QTest::keyClick(m_page->input(), Qt::Key_Return);
        QListWidget* recent = m_page->recentList();
        QTest::mouseClick(recent->viewport(), Qt::LeftButton, Qt::NoModifier,
                          recent->visualItemRect(recent->item(0)).center());
        // A click on an entry while busy still fills the input field but starts nothing: the
        // serial stays at 2. The final message names "Slow", so it is built from the running
        // lookup and not from the field's current text.
        QCOMPARE(m_page->input()->text(), QStringLiteral("Steve"));
        QCOMPARE(m_page->lookupSerial(), 2);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->isBusy(), 30000);
        QCOMPARE(m_mojang->names.requestCount(), 2);
        QCOMPARE(status(), QStringLiteral("找不到名为「Slow」的正版玩家"));
    }

    // An id of 32 digits gets dashes but keeps its letter case; one of another length is shown
    // unchanged.
    void uuidShownAsItCame_data()
    {
        QTest::addColumn<QString>("id");
        QTest::addColumn<QString>("shown");
        QTest::newRow("not 32 digits") << QStringLiteral("12-34-zz") << QStringLiteral("12-34-zz");
        QTest::newRow("upper case kept") << QStringLiteral("ABCDEF0123456789ABCDEF0123456789")
                                         << QStringLiteral("ABCDEF01-2345-6789-ABCD-EF0123456789");
    }
    void uuidShownAsItCame()
    {
        QFETCH(QString, id);
        QFETCH(QString, shown);
        const QString uuid = uuidFor(40);
        // The profile is requested under a well-formed UUID but answers with a different id, which
        // shows that the page displays the id from the answer and not the one typed in. Steve's
        // texture is reused, so no further route is needed.
        m_mojang->sessions.route(
            QStringLiteral("/session/minecraft/profile/") + uuid,
            FixtureRoute::json(ProfileStandIn::profileJson(
                id, QStringLiteral("Odd"),
                {ProfileStandIn::texturesValue(m_mojang->textureAddress(QStringLiteral("/texture/Steve")), QString(),
                                               QString())})));
        makePage();
        query(uuid);
        QCOMPARE(info(1), shown);
        QTest::mouseClick(m_page->actionButtons().at(2), Qt::LeftButton);
        QCOMPARE(QApplication::clipboard()->text(), shown);
    }

    // The name becomes part of a file name, so a leading dot, slashes and angle brackets turn into
    // underscores. In "../a/b" the first dot and both slashes are replaced while the second dot
    // stays, giving "_._a_b".
    void savedInsideTheLibrary_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("file");
        QTest::newRow("plain") << QStringLiteral("Steve") << QStringLiteral("Steve-0305-140709.png");
        QTest::newRow("slash") << QStringLiteral("../a/b") << QStringLiteral("_._a_b-0305-140709.png");
        QTest::newRow("leading dot") << QStringLiteral(".hidden") << QStringLiteral("_hidden-0305-140709.png");
        QTest::newRow("markup") << QStringLiteral("<b>x</b>") << QStringLiteral("_b_x__b_-0305-140709.png");
        QTest::newRow("no name") << QString() << QStringLiteral("skin-0305-140709.png");
    }
    void savedInsideTheLibrary()
    {
        QFETCH(QString, name);
        QFETCH(QString, file);
        const QString uuid = uuidFor(50);
        QByteArray profile = ProfileStandIn::profileJson(
            uuid, name,
            {ProfileStandIn::texturesValue(m_mojang->textureAddress(QStringLiteral("/texture/Steve")), QString(),
                                           QString())});
        m_mojang->sessions.route(QStringLiteral("/session/minecraft/profile/") + uuid, FixtureRoute::json(profile));
        makePage();
        query(uuid);
        // Without a name the typed UUID stands in.
        QCOMPARE(info(0), name.isEmpty() ? uuid : name);
        // Plain text keeps a name such as "<b>x</b>" from being rendered as markup in the label.
        QCOMPARE(m_page->infoValues().at(0)->textFormat(), Qt::PlainText);
        // With no name in the profile, the typed UUID heads the file name as well, so the expected
        // name is put together here.
        if (name.isEmpty())
            file = uuid + QStringLiteral("-0305-140709.png");
        const QStringList before = configFiles();
        QTest::mouseClick(m_page->actionButtons().at(1), Qt::LeftButton);
        const QString path = skintest::skinsDir() + QLatin1Char('/') + file;
        QStringList expected = before;
        expected << path;
        expected.sort();
        // Comparing the complete listing proves that exactly one file was added and in the right
        // folder; a name that led elsewhere below the configuration folder would show up as a
        // different path.
        QCOMPARE(configFiles(), expected);
        // The point (9, 9) lies in the face and outside the hat's row, so it must have the head
        // colour in the saved skin itself.
        QCOMPARE(QImage(path).pixelColor(9, 9), kHead);
        QVERIFY2(toasts().contains(QStringLiteral("已存入皮肤库：") + file), qPrintable(toasts().join('|')));
    }

    void saveFailureToast()
    {
        makePage();
        query(QStringLiteral("Steve"));
        // A folder with the very name the page is about to use blocks the file. This relies on the
        // fixed clock, which makes that name known in advance.
        QVERIFY(QDir().mkpath(skintest::skinsDir() + QStringLiteral("/Steve-0305-140709.png")));
        QTest::mouseClick(m_page->actionButtons().at(1), Qt::LeftButton);
        QVERIFY(toasts().contains(QStringLiteral("保存失败")));
    }

    void capeShownForItsResultOnly()
    {
        addPlayer(QStringLiteral("Caped"), uuidFor(60), skintest::png(partsSkin()), QStringLiteral("slim"), true);
        makePage();
        query(QStringLiteral("Caped"));
        QCOMPARE(info(3), QStringLiteral("有（官方档案）"));
        // The cape is loaded after the lookup has ended, so its label has to be waited for,
        // whereas the row above is filled from the profile straight away.
        QTRY_VERIFY_WITH_TIMEOUT(m_page->capeLabel()->isVisible(), 20000);
        QCOMPARE(m_page->capeLabel()->pixmap(Qt::ReturnByValue).size(), QSize(44, 64));
        QCOMPARE(at(m_page->capeLabel(), 20, 30), kCape);
        QCOMPARE(m_mojang->textures.requests().last().path, QStringLiteral("/cape/Caped"));

        // A late cape of an earlier result stays away from the next one.
        addPlayer(QStringLiteral("Late"), uuidFor(61), skintest::png(partsSkin()), QString(), true);
        // Replaces the route that addPlayer() just set with one that answers 1.5 seconds late,
        // long enough for the next lookup to overtake it.
        m_mojang->textures.route(QStringLiteral("/cape/Late"),
                                 FixtureRoute::bytes(capePng(), "image/png").delayHeaders(1500));
        query(QStringLiteral("Late"));
        QVERIFY(!m_page->capeLabel()->isVisible());
        query(QStringLiteral("Steve"));
        const int served = m_mojang->textures.requestCount();
        // At least four: the skin and cape of Caped, the skin of Late and the skin of Steve. The
        // late cape makes a fifth if its request has arrived by now.
        QVERIFY(served >= 4);
        // waitForDone() lets the worker finish but runs no events in this thread. The short wait
        // after it does, so a result posted by the worker is delivered before the label is
        // checked.
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);
        QVERIFY(!m_page->capeLabel()->isVisible());
        QCOMPARE(m_page->resultName(), QStringLiteral("Steve"));
    }

    void capeOnAnotherHostFetchesNothing()
    {
        FixtureServer other(QStringLiteral("127.0.0.6"));
        other.route(QStringLiteral("/cape.png"), FixtureRoute::bytes(capePng(), "image/png"));
        m_mojang->addPlayer(
            QStringLiteral("Elsewhere"), uuidFor(70),
            {ProfileStandIn::texturesValue(m_mojang->textureAddress(QStringLiteral("/texture/Steve")),
                                           other.url(QStringLiteral("/cape.png")), QString())});
        makePage();
        query(QStringLiteral("Elsewhere"));
        QCOMPARE(info(3), QStringLiteral("有（官方档案）"));
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);
        QCOMPARE(other.requestCount(), 0);
        QVERIFY(!m_page->capeLabel()->isVisible());
    }

    // An index past the end falls back to the last account, so 5 with two accounts changes Bob. In
    // rows with -1 all accounts must keep their old skin and no signal may be sent.
    void applyToAccount_data()
    {
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<int>("current");
        QTest::addColumn<bool>("configFails");
        QTest::addColumn<QString>("toast");
        QTest::addColumn<int>("changed");   // the account that gets the skin; -1 none
        QTest::newRow("current") << QStringList{"Ann", "Bob"} << 0 << false << QStringLiteral("已应用到账户「Ann」") << 0;
        QTest::newRow("past the end") << QStringList{"Ann", "Bob"} << 5 << false << QStringLiteral("已应用到账户「Bob」")
                                      << 1;
        QTest::newRow("no accounts") << QStringList{} << 0 << false << QStringLiteral("还没有账户，先在首页建一个") << -1;
        QTest::newRow("configuration not written") << QStringList{"Ann"} << 0 << true << QStringLiteral("保存失败") << -1;
    }
    void applyToAccount()
    {
        QFETCH(QStringList, names);
        QFETCH(int, current);
        QFETCH(bool, configFails);
        QFETCH(QString, toast);
        QFETCH(int, changed);
        makePage();
        QSignalSpy applied(m_page, &SkinLookupPage::skinApplied);
        query(QStringLiteral("Steve"));
        // The accounts are set after the lookup, so the page has to read them when the button is
        // clicked and not earlier.
        accounts(names, current);
        // Puts a folder in place of the configuration file, so writing the file fails. The account
        // in memory must then still have its old skin.
        if (configFails) {
            QFile::remove(RiviviziConfig::configPath());
            QVERIFY(QDir().mkpath(RiviviziConfig::configPath()));
        }
        QTest::mouseClick(m_page->actionButtons().at(0), Qt::LeftButton);
        QVERIFY2(toasts().contains(toast), qPrintable(toasts().join('|')));
        const QString path = skintest::skinsDir() + QStringLiteral("/Steve-0305-140709.png");
        const QList<Account>& list = RiviviziConfig::instance().accounts;
        for (int i = 0; i < list.size(); ++i)
            QCOMPARE(list.at(i).skin, i == changed ? path : QStringLiteral("/old/%1.png").arg(names.at(i)));
        QCOMPARE(applied.count(), changed >= 0 ? 1 : 0);
        if (changed >= 0) {
            QCOMPARE(applied.at(0).at(0).toString(), path);
            // Applying also uses a file path in the library, yet the user is told just about the
            // account and not about the saving as well.
            QVERIFY(!toasts().contains(QStringLiteral("已存入皮肤库：Steve-0305-140709.png")));
        }
    }

    void environmentNameLooksUp()
    {
        // Set just while the page is being built, because the page picks it up then, and removed
        // at once so that later tests do not start lookups of their own.
        qputenv("MARROW_SKIN_NAME", "Steve");
        makePage();
        qunsetenv("MARROW_SKIN_NAME");
        QCOMPARE(m_page->input()->text(), QStringLiteral("Steve"));
        QVERIFY(!m_page->isBusy());   // not yet: the lookup waits 400 ms
        QCOMPARE(m_page->lookupSerial(), 0);
        QTRY_COMPARE_WITH_TIMEOUT(m_page->lookupSerial(), 1, 10000);
        QTRY_VERIFY_WITH_TIMEOUT(!m_page->isBusy(), 30000);
        QCOMPARE(m_page->resultName(), QStringLiteral("Steve"));
    }

    void pageGoneBeforeTheResult()
    {
        m_mojang->names.route(QStringLiteral("/users/profiles/minecraft/Slow"),
                              FixtureRoute::status(404, "{}", "application/json").delayHeaders(800));
        makePage();
        m_page->input()->setText(QStringLiteral("Slow"));
        QTest::keyClick(m_page->input(), Qt::Key_Return);
        // The request must have arrived before the window goes, or the page might be destroyed
        // with no answer outstanding and the test would prove nothing.
        QVERIFY(m_mojang->names.waitForRequests(1, 10000));
        m_window.reset();
        m_page = nullptr;
        QThreadPool::globalInstance()->waitForDone();
        QTest::qWait(100);   // the posted result finds no page
    }
};

// The private slots of the class are the test functions, and a slot ending in _data supplies the
// rows for the one it is named after. The moc file is included below because the Q_OBJECT class is
// defined in this source file and not in a header.
VR_UI_TEST_MAIN(SkinLookupPageTest)
#include "tst_skinlookuppage.moc"
