// The mods page's result cards and installs against the platform stand-ins:
// badges, author and summary texts, icons, hostile hits, the install dialog
// flow with its toasts and button states, and modpack endings.
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"
#include "foundation/Zip.h"
#include "mods/ModDetailDialog.h"
#include "mods/ModInstallDialog.h"
#include "mods/ModManager.h"
#include "mods/ModsFolder.h"
#include "mods/ModsPage.h"
#include "tests/mods/PythonJars.h"
#include "tests/mods/ModIconSamples.h"
#include "tests/mods/ModsPageKit.h"
#include "tests/pages/ModalAnswer.h"
#include "tests/ui/UiTestMain.h"
#include "ui/Badge.h"
#include "ui/LineIcon.h"
#include "ui/SmoothBar.h"
#include "ui/TesselButton.h"
#include "ui/TesselCheck.h"
#include "ui/TesselComboBox.h"

#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTextLayout>

using namespace modspagekit;
using Stand = ModPlatformStandIn;

// Drives one ModsPage through a rig that is started once and reset around each case. Two sources
// must agree for an install to work: the scripted search hits decide which cards appear, and the
// platform catalogue decides which versions the dialog offers, so a case that installs gives its
// hit the same id as a published project. The usual path is publish, showHits, then pressInstall,
// which answers the modal dialogs while the click is still running. After that the case waits for
// a toast or a signal and checks button text, toast bookkeeping and the mods folder.
class ModsPageCardsTest : public QObject {
    Q_OBJECT

    PageRig m_rig;
    // These references are bound to members of m_rig, so m_rig has to be declared before them.
    ModPlatformStandIn& m_platforms = m_rig.platforms;
    SearchScript& m_script = m_rig.script;
    QWidget& m_window = m_rig.window;
    // A reference to the rig's pointer, not a copy of it: when the rig puts another page there,
    // the cases see the new one.
    ModsPage*& m_page = m_rig.page;

    bool settled() { return PageRig::settled(m_page); }

    // Shows exactly these hits.
    bool showHits(const QJsonArray& hits)
    {
        // The script has to be in place before the key press below starts the search. The total
        // equals the number of hits, so the answer claims no results beyond those given.
        m_script.set([hits](SearchScript& s) {
            s.hits = hits;
            s.total = hits.size();
        });
        QTest::keyClick(m_page->searchBox, Qt::Key_Return);
        // The order matters: cards are counted after the page has settled, as before that the grid
        // could still hold the previous result. A false result means that the search did not
        // settle or that the number of cards differs from the number of hits.
        return settled() && cards(m_page).size() == hits.size();
    }

    // Looks the card up anew on each call, so after a search the same index gives the new widget.
    // An index outside the grid gives null, which installButton() would dereference; callers
    // therefore check showHits() first.
    QWidget* card(int i) const { return cards(m_page).value(i); }
    TesselButton* installButton(int i) const { return card(i)->findChild<TesselButton*>(QStringLiteral("installMod")); }

    // Presses a card's install button and answers the dialog: accepts once
    // a version is listed, or cancels.
    bool pressInstall(int i, bool accept, QString* versionChosen = nullptr, bool pastLoaderWarning = false)
    {
        // Becomes true as soon as the install dialog has come up. The result thus tells that the
        // dialog was reached, not how the install ended; callers check that through toasts, button
        // state and files.
        bool answered = false;
        // Kept as a named function because it is armed at two places: directly, or from inside the
        // handler of the loader warning that comes first. It captures locals by reference, which
        // works because the click at the end returns after the dialogs are answered.
        const std::function<void(QWidget*)> answerDialog = [&](QWidget* modal) {
            auto* dialog = qobject_cast<ModInstallDialog*>(modal);
            if (!dialog)
                return;
            answered = true;
            if (!accept) {
                dialog->reject();
                return;
            }
            if (!QTest::qWaitFor([dialog] { return dialog->installButton->isEnabled(); }, 30000))
                return;
            // Read ahead of the click, which accepts the dialog and ends it.
            if (versionChosen)
                *versionChosen = dialog->selectedVersionId();
            QTest::mouseClick(dialog->installButton, Qt::LeftButton);
        };
        if (pastLoaderWarning) {
            whenModal([&answerDialog](QWidget* box) {
                // If the warning lacks this button, the handler for the install dialog is not
                // armed, answered stays false and the caller's check fails.
                QAbstractButton* go = buttonNamed(box, QStringLiteral("仍要安装"));
                if (!go)
                    return;
                // Armed before the click, since the click closes the warning and the install
                // dialog follows from it.
                whenModal(answerDialog);
                go->click();
            });
        } else {
            whenModal(answerDialog);
        }
        // The handlers above must be armed by now: the dialogs open inside this click, and it does
        // not return until they are closed.
        QTest::mouseClick(installButton(i), Qt::LeftButton);
        return answered;
    }

    // The texts of a message box's labels, joined by line breaks.
    static QString boxText(QWidget* box)
    {
        // Labels without text are skipped so that they leave no blank lines. Button captions are
        // not part of the result, as it is gathered from QLabel children.
        QStringList texts;
        for (QLabel* label : box->findChildren<QLabel*>())
            if (!label->text().isEmpty())
                texts << label->text();
        return texts.join(QLatin1Char('\n'));
    }

    QStringList toasts() { return toastTexts(&m_window); }

    // A project of the catalogue with one version of one file.
    void publish(const QString& id, const QString& title, const QString& type = QStringLiteral("mod"),
                 const QByteArray& bytes = QByteArray())
    {
        // Derives the names the cases look for from the id. "SODI" gives the lower-case name
        // "sodi", the version "SODI-v1" and the file "sodi.jar"; a modpack "PACK" gives
        // "pack.mrpack". The version is for 1.20.1 and fabric, matching what init() sets up.
        Stand::Project p(id, id.toLower(), title, type);
        Stand::Version v = Stand::version(id + "-v1", {"1.20.1"}, {"fabric"},
                                          id.toLower() + (type == QLatin1String("modpack") ? ".mrpack" : ".jar"));
        if (!bytes.isNull())
            v.files[0].bytes = bytes;
        p.versions << v;
        m_platforms.addProject(p);
    }

    QByteArray packBytes()
    {
        // Builds the smallest pack the good case needs: a zip whose index lists no files and names
        // just the game version, so installing it downloads nothing besides the pack. A failed
        // write or read gives an empty array, which the caller catches by looking for the leading
        // "PK" of a zip.
        const QString path = TestEnv::outermost()->tempDir() + QStringLiteral("/pack.zip");
        QFile::remove(path);
        const QByteArray index = QJsonDocument(QJsonObject{{"formatVersion", 1}, {"game", "minecraft"}, {"versionId", "1.0"},
                                                           {"name", "Pack"}, {"files", QJsonArray()},
                                                           {"dependencies", QJsonObject{{"minecraft", "1.20.1"}}}})
                                     .toJson();
        if (!zip::writeStored(path, {{QStringLiteral("modrinth.index.json"), index}}))
            return QByteArray();
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

private slots:
    void initTestCase() { QVERIFY(m_rig.start()); }

    void init()
    {
        // Each case starts with a Fabric version of 1.20.1 as the launch version. The filter
        // header, the default versions of publish() and the loader warnings are all measured
        // against this.
        QVERIFY(m_rig.startCase(QStringLiteral("1.20.1-fabric-0.15.11"), QStringLiteral("fabric")));
    }

    void cleanup() { m_rig.endCase(); }

    void loaderBadge_data()
    {
        // An empty badge in a row means that the card must have no badge widget. The rows fix the
        // order and the matching: fabric wins even when forge is listed before it, neoforge shows
        // as FORGE, "Fabric" with a capital does not match, and quilt gets no badge.
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QString>("badge");
        QTest::newRow("fabric and forge") << QStringList{"forge", "fabric"} << "FABRIC";
        QTest::newRow("neoforge") << QStringList{"neoforge"} << "FORGE";
        QTest::newRow("forge") << QStringList{"utility", "forge"} << "FORGE";
        QTest::newRow("capital Fabric") << QStringList{"Fabric"} << "";
        QTest::newRow("quilt") << QStringList{"quilt"} << "";
        QTest::newRow("none") << QStringList{} << "";
    }

    void loaderBadge()
    {
        QFETCH(QStringList, categories);
        QFETCH(QString, badge);
        QVERIFY(showHits({hitJson("b1", "Badged", "s", "a", categories)}));
        const QList<Badge*> badges = card(0)->findChildren<Badge*>(QStringLiteral("modLoaderBadge"));
        // Comparing the count first catches a doubled or left-over badge and keeps first() below
        // from being called on an empty list.
        QCOMPARE(badges.size(), badge.isEmpty() ? 0 : 1);
        if (!badge.isEmpty())
            QCOMPARE(badges.first()->text(), badge);
    }

    void metaRow()
    {
        QVERIFY(showHits({hitJson("a1", "With author", "s", "jellysquid3", {}, QString(), 1234567),
                          hitJson("a2", "Without author", "s", QString(), {}, QString(), 0)}));
        QCOMPARE(card(0)->findChild<QLabel*>(QStringLiteral("modAuthor"))->text(), QStringLiteral("by jellysquid3"));
        // The expected text goes through the same util::formatCount, so this checks that the
        // number reaches the label and leaves the format itself open.
        QCOMPARE(card(0)->findChild<QLabel*>(QStringLiteral("modDownloads"))->text(),
                 util::formatCount(1234567) + QStringLiteral(" 下载"));
        // An empty author must leave out the label. The loop then looks at the card's other labels
        // too, so a bare "by " under another object name would also fail.
        QVERIFY(!card(1)->findChild<QLabel*>(QStringLiteral("modAuthor")));
        for (QLabel* l : card(1)->findChildren<QLabel*>())
            QVERIFY(!l->text().startsWith(QLatin1String("by ")));
        // Cards sit two to a row.
        int row = -1, column = -1, rs = 0, cs = 0;
        // The second of two hits must stand at row 0, column 1; in a single-column grid it would
        // be at row 1, column 0.
        m_page->resultsGrid->getItemPosition(m_page->resultsGrid->indexOf(card(1)), &row, &column, &rs, &cs);
        QCOMPARE(row, 0);
        QCOMPARE(column, 1);
    }

    // Markup, a huge summary and missing fields: shown as plain text, cut to
    // two lines, and no crash.
    void hostileHits()
    {
        const QString markup = QStringLiteral("<b>Bold</b> <img src=x> & co");
        const QString huge = QString(10000, QLatin1Char('w'));
        // A hit with nothing but its project id: its card must still be built, with an empty title
        // and an install button.
        QJsonObject bare{{QStringLiteral("project_id"), QStringLiteral("bare")}};
        QVERIFY(showHits({hitJson("h1", markup, huge, "<i>me</i>"), bare}));
        auto* title = card(0)->findChild<TesselButton*>(QStringLiteral("modTitleLink"));
        QCOMPARE(title->text(), markup);
        QCOMPARE(title->toolTip(), markup + QStringLiteral("（点击查看详情）"));
        auto* summary = card(0)->findChild<QLabel*>(QStringLiteral("modSummary"));
        QCOMPARE(summary->textFormat(), Qt::PlainText);
        // The summary is 10000 letters without a space, so there is no word boundary to cut at.
        // The text itself has to be shortened to under 400 characters with at most one line break,
        // rather than merely clipped by the label.
        QVERIFY(summary->text().size() < 400);
        QVERIFY(summary->text().count(QLatin1Char('\n')) <= 1);
        QCOMPARE(card(0)->findChild<QLabel*>(QStringLiteral("modAuthor"))->textFormat(), Qt::PlainText);
        QVERIFY(card(0)->height() >= 124);
        QVERIFY(card(1)->findChild<TesselButton*>(QStringLiteral("modTitleLink"))->text().isEmpty());
        QVERIFY(card(1)->findChild<TesselButton*>(QStringLiteral("installMod")));
    }

    // A long summary shows as two whole lines at the width its card gives
    // it, wide or narrow, with the whole text in its tool tip; the card is
    // tall enough for it.
    void summaryShowsTwoWholeLines()
    {
        const QString longer = QStringLiteral("现代化的渲染引擎，大幅提升帧率，修复大量图形问题，并且兼容绝大多数常见的模组、光影与资源包，"
                                              "适合配置较低的电脑，也适合追求高帧率的玩家。");
        QVERIFY(showHits({hitJson("s1", "Sodium", longer), hitJson("s2", "Lithium", "短")}));
        for (int width : {1100, 700}) {
            // The summary is cut to fit the card's width, so after a resize the layout and the new
            // cut need a turn of the event loop before anything is measured.
            m_page->window()->resize(width, m_page->window()->height());
            QTest::qWait(100);
            auto* summary = card(0)->findChild<QLabel*>(QStringLiteral("modSummary"));
            const QFontMetrics metrics(summary->font());
            QVERIFY2(summary->height() >= 2 * metrics.lineSpacing(),
                     qPrintable(QStringLiteral("%1 px for two lines of %2").arg(summary->height()).arg(metrics.lineSpacing())));
            // Asks the label itself how much height its text needs at its present width. If that
            // were more than it has, the second line would be clipped even though the check above
            // passes.
            QVERIFY2(summary->heightForWidth(summary->width()) <= summary->height(),
                     qPrintable(QStringLiteral("at %1: needs %2 px, has %3").arg(width).arg(summary->heightForWidth(summary->width())).arg(summary->height())));
            // The break between the two lines is part of the text: exactly one line break stands
            // for exactly two lines.
            QVERIFY(summary->text().count(QLatin1Char('\n')) == 1);
            QVERIFY(summary->text().endsWith(QChar(0x2026)));
            QCOMPARE(summary->toolTip(), longer);
            // The positions are mapped into the card's coordinates so that widgets with different
            // parents can be compared. From top to bottom they must be title, summary, then the
            // row with downloads and install button, without overlap.
            const QRect inCard(summary->mapTo(card(0), QPoint(0, 0)), summary->size());
            QVERIFY(card(0)->rect().contains(inCard));
            auto* downloads = card(0)->findChild<QLabel*>(QStringLiteral("modDownloads"));
            auto* title = card(0)->findChild<TesselButton*>(QStringLiteral("modTitleLink"));
            QVERIFY(title->mapTo(card(0), QPoint(0, title->height())).y() <= inCard.top());
            QVERIFY(installButton(0)->mapTo(card(0), QPoint(0, 0)).y() > inCard.bottom());
            const QFontMetrics small(downloads->font());
            // The label may be taller than its text, so the top of the vertically centred text is
            // compared instead of the label's edge. With a label 30 px high and a font 16 px high,
            // that is (30 - 16) / 2 = 7 px below the label's top.
            QVERIFY(downloads->mapTo(card(0), QPoint(0, (downloads->height() - small.height()) / 2)).y() > inCard.bottom());
            auto* shortOne = card(1)->findChild<QLabel*>(QStringLiteral("modSummary"));
            // The counterpart: a summary that fits stays unchanged, with no ellipsis, and needs no
            // tool tip.
            QCOMPARE(shortOne->text(), QStringLiteral("短"));
            QVERIFY(shortOne->toolTip().isEmpty());
        }
    }

    // The page width the main window leaves at its smallest (920 px wide,
    // 10 px window margins, the 62 px navigation rail) and wider ones.
    void cutSummaryEndsInEllipsis_data()
    {
        QTest::addColumn<int>("pageWidth");
        // 920 - 2 * 10 - 62 gives a page 838 px wide.
        QTest::newRow("smallest window") << 920 - 2 * 10 - 62;
        QTest::newRow("narrow") << 700;
        QTest::newRow("medium") << 960;
        QTest::newRow("wide") << 1100;
        QTest::newRow("very wide") << 1500;
    }

    // Whatever the card's width, the summary as the label wraps it is at
    // most two lines that fit the label, and a cut one ends with "…" on the
    // last shown line. Each row also steps through a few neighbouring widths,
    // where rounding of the line widths decides the wrap.
    void cutSummaryEndsInEllipsis()
    {
        QFETCH(int, pageWidth);
        // The samples break in different ways: Chinese text with almost no spaces, English words,
        // a mix of both, a long address that offers few places to break, and a summary that brings
        // its own line breaks and has more lines than are shown.
        const QStringList summaries{
            QStringLiteral("现代化的渲染引擎，大幅提升帧率，修复大量图形问题，并且兼容绝大多数常见的模组、光影与资源包，"
                           "适合配置较低的电脑，也适合追求高帧率的玩家。"),
            QStringLiteral("A modern rendering engine that greatly improves frame rates and fixes many graphical issues, "
                           "compatible with most common mods, shader packs and resource packs for every player."),
            QStringLiteral("Sodium 是一个现代化的渲染引擎 that greatly improves frame rates，修复大量图形问题 and fixes "
                           "many graphical issues，兼容绝大多数常见的模组与光影。"),
            QStringLiteral("See https://example.invalid/projects/a-very-long-project-name-without-any-spaces-at-all/"
                           "versions/and-even-more-path-segments-that-never-end for details"),
            QStringLiteral("First line of the summary.\nSecond line of the summary.\nThird line that does not show."),
        };
        QJsonArray hits;
        for (int i = 0; i < summaries.size(); ++i)
            hits.append(hitJson(QStringLiteral("e%1").arg(i), QStringLiteral("Mod %1").arg(i), summaries[i]));
        QVERIFY(showHits(hits));
        // The 24 steps of one pixel cover, for the 838 px row, the page widths 838 to 861.
        for (int step = 0; step < 24; ++step) {
            const int width = pageWidth + step;
            m_page->resize(width, m_page->height());
            QTest::qWait(20);
            for (int i = 0; i < summaries.size(); ++i) {
                auto* summary = card(i)->findChild<QLabel*>(QStringLiteral("modSummary"));
                const QRect box = summary->contentsRect();
                // The label's own wrapping of plain text: line breaks as line
                // separators, word wrap at its contents width, its font.
                QString text = summary->text();
                // QTextLayout starts a new line at the line separator character and not at '\n',
                // so without this replacement the two lines would be laid out as one paragraph.
                text.replace(QLatin1Char('\n'), QChar::LineSeparator);
                QTextLayout layout(text, summary->font(), summary);
                layout.beginLayout();
                QStringList lines;
                for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
                    // Setting the width is what decides how much text the line takes, so start,
                    // length and natural width are valid to read only after it. The loop ends when
                    // createLine() has no text left and returns an invalid line.
                    line.setLineWidth(box.width());
                    lines << text.mid(line.textStart(), line.textLength());
                    // Word wrap does not split a run without a break opportunity; such a run stays
                    // on one line that is wider than the label and would be clipped at the side.
                    // Counting lines alone would miss that.
                    QVERIFY2(line.naturalTextWidth() <= box.width(),
                             qPrintable(QStringLiteral("at %1, card %2: line %3 is %4 px in %5")
                                            .arg(width).arg(i).arg(lines.size()).arg(line.naturalTextWidth()).arg(box.width())));
                }
                layout.endLayout();
                // Lines of the font stand a line spacing apart.
                const QFontMetricsF metrics(summary->font());
                // The last line needs its own height but no spacing below it. With a line spacing
                // of 20 and a font height of 18, two lines take 1 * 20 + 18 = 38 px.
                const qreal height = (lines.size() - 1) * metrics.lineSpacing() + metrics.height();
                const QString where = QStringLiteral("at %1, card %2 (%4 of %5 px): %3")
                                          .arg(width).arg(i).arg(lines.join(QStringLiteral(" | "))).arg(height).arg(box.height());
                QVERIFY2(lines.size() <= 2, qPrintable(where));
                QVERIFY2(height <= box.height(), qPrintable(where));
                // Lines break at spaces, which the shown text drops.
                const QRegularExpression space(QStringLiteral("\\s"));
                // Comparing without whitespace tells a real cut from a mere line break: a space
                // turned into a break leaves both sides equal, while dropped text or an added
                // ellipsis makes them differ. The copies are needed because remove() changes the
                // string it is called on.
                const bool cut = QString(summary->text()).remove(space) != QString(summaries[i]).remove(space);
                // The tool tip holds the full summary exactly when something was cut, and must be
                // emptied again when a wider card shows the whole text.
                QCOMPARE(summary->toolTip(), cut ? summaries[i] : QString());
                if (cut)
                    QVERIFY2(lines.last().trimmed().endsWith(QChar(0x2026)), qPrintable(where));
            }
        }
    }

    void sharedIconGoesToTheLaterCard()
    {
        // The route has to exist before the hits are shown, because the cards ask for their icons
        // then. Two hits share the address and the third has none, so the third shows what an
        // untouched card looks like.
        m_platforms.cdn.route(QStringLiteral("/icons/shared.png"),
                              FixtureRoute::bytes(iconsamples::encoded(96, 96, "PNG", 0xffe04040), "image/png"));
        const QString url = m_platforms.cdn.url(QStringLiteral("/icons/shared.png"));
        QVERIFY(showHits({hitJson("i1", "First", "s", "a", {}, url), hitJson("i2", "Second", "s", "a", {}, url),
                          hitJson("i3", "No icon", "s", "a")}));
        const QImage placeholder = placeholderIcon(56).toImage();
        auto iconOf = [this](int i) { return card(i)->findChild<QLabel*>(QStringLiteral("modIcon"))->pixmap(Qt::ReturnByValue).toImage(); };
        // Both images are brought to one format first, since QImage treats images of different
        // formats as unequal. Without that the wait could end at once while the label still shows
        // the placeholder.
        QTRY_VERIFY_WITH_TIMEOUT(iconOf(1).convertToFormat(placeholder.format()) != placeholder, 30000);
        QCOMPARE(iconOf(1).size(), QSize(56, 56));
        // The middle of the 56 px icon must have the colour of the served image, 0xe04040.
        QCOMPARE(QColor(iconOf(1).pixel(28, 28)), QColor(0xe0, 0x40, 0x40));
        QCOMPARE(qAlpha(iconOf(1).pixel(0, 0)), 0);   // rounded corner
        // Checked after the second card has received the image, so the download is over and the
        // first card's placeholder is its final state, not a matter of timing.
        QCOMPARE(iconOf(0).convertToFormat(placeholder.format()), placeholder);
        QCOMPARE(iconOf(2).convertToFormat(placeholder.format()), placeholder);
    }

    void titleOpensTheDetail()
    {
        QVERIFY(showHits({hitJson("d1", "Detailed", "Long text", "me", {"storage"})}));
        QString title;
        whenModal([&](QWidget* modal) {
            if (auto* dialog = qobject_cast<ModDetailDialog*>(modal)) {
                title = dialog->windowTitle();
                QCOMPARE(dialog->parentWidget(), m_page);
                dialog->reject();
            }
        });
        QTest::mouseClick(card(0)->findChild<TesselButton*>(QStringLiteral("modTitleLink")), Qt::LeftButton);
        // The title stays empty if no detail dialog opened, so this one comparison covers both
        // that it came up and that it belongs to the pressed card.
        QCOMPARE(title, QStringLiteral("Detailed"));
    }

    void cancelledDialogInstallsNothing()
    {
        publish(QStringLiteral("CANC"), QStringLiteral("Cancelled"));
        QVERIFY(showHits({hitJson("CANC", "Cancelled")}));
        QVERIFY(pressInstall(0, false));
        QCOMPARE(installButton(0)->text(), QStringLiteral("安装"));
        QVERIFY(installButton(0)->isEnabled());
        // A cancel has to undo the bookkeeping of the press as well: no button remembered as
        // pending, no toast entry, and the button ready to be pressed again.
        QVERIFY(m_page->pendingButton.isNull());
        QVERIFY(m_page->installToasts.isEmpty());
        QVERIFY(!QFile::exists(modsFolder() + "/canc.jar"));
    }

    void acceptedInstallRunsToTheEnd()
    {
        publish(QStringLiteral("SODI"), QStringLiteral("Sodium"));
        // "OTHR" is not in the catalogue; its card is there to show that installing one project
        // leaves the other's button enabled.
        QVERIFY(showHits({hitJson("SODI", "Sodium"), hitJson("OTHR", "Other")}));
        QSignalSpy changed(m_page, &ModsPage::modsChanged);
        QString chosen;
        QVERIFY(pressInstall(0, true, &chosen));
        QCOMPARE(chosen, QStringLiteral("SODI-v1"));
        // A QPointer turns null when its widget is deleted. It is checked again after the install,
        // and proves there that the page's refresh kept the cards instead of rebuilding them.
        QPointer<TesselButton> button = installButton(0);
        // These checks run straight after the dialog was accepted: the button is locked, the
        // sticky toast is up and the progress bar is visible before the install has finished.
        QCOMPARE(button->text(), QStringLiteral("解析中"));
        QVERIFY(!button->isEnabled());
        QVERIFY(toasts().contains(QStringLiteral("正在解析版本…")));
        QVERIFY(m_page->progressBar->isVisible());
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(QStringLiteral("Sodium 安装完成（1 个文件）")), 30000);
        QVERIFY(!m_page->progressBar->isVisible());
        QVERIFY(changed.count() >= 1);
        QVERIFY(QFile::exists(modsFolder() + "/sodi.jar"));
        QVERIFY(m_page->installToasts.isEmpty());
        // refresh after the install: the version is unchanged, the cards stay.
        QVERIFY(button);
        QCOMPARE(button->text(), QStringLiteral("已安装"));
        QVERIFY(!button->isEnabled());
        QVERIFY(installButton(1)->isEnabled());

        // Again: every file is in place, which is no error.
        QVERIFY(showHits({hitJson("SODI", "Sodium")}));
        // The new search must offer the install again even though the file is there, because a
        // disabled button would open no dialog and pressInstall() would return false.
        QVERIFY(pressInstall(0, true));
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(QStringLiteral("Sodium：文件已是最新")), 30000);
        QCOMPARE(installButton(0)->text(), QStringLiteral("已安装"));
        QVERIFY(!installButton(0)->isEnabled());
    }

    // A loader chosen in the combo: the header says so, and an install
    // (whose end refreshes the page) leaves header, combo and the filter of
    // the results shown in agreement.
    void filterHeaderAndComboAgreeAfterAnInstall()
    {
        Stand::Project p(QStringLiteral("FRGE"), QStringLiteral("frge"), QStringLiteral("Forged"));
        // The project has a forge version while the launch version stays on fabric, which is why
        // the install further down has to pass the loader warning.
        p.versions << Stand::version(QStringLiteral("FRGE-v1"), {"1.20.1"}, {"forge"}, QStringLiteral("forged.jar"));
        m_platforms.addProject(p);
        QCOMPARE(m_page->filterSummary->text(), QStringLiteral("筛选：1.20.1 · FABRIC"));
        m_script.set([](SearchScript& s) {
            s.hits = QJsonArray{hitJson("FRGE", "Forged", QString(), QString(), {"forge"})};
            s.total = 1;
        });
        // Forgets the earlier searches, so the requests read at the end all follow the change of
        // the combo.
        m_platforms.clearLogs();
        m_page->loaderCombo->setCurrentIndex(m_page->loaderCombo->findData(QStringLiteral("forge")));
        // Compared before the page has settled: the header has to follow the combo at once,
        // without waiting for the search's answer.
        QCOMPARE(m_page->filterSummary->text(), QStringLiteral("筛选：1.20.1 · FORGE"));
        QVERIFY(settled());
        QCOMPARE(cards(m_page).size(), 1);
        QVERIFY(pressInstall(0, true, nullptr, true));
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(QStringLiteral("Forged 安装完成（1 个文件）")), 30000);
        QVERIFY(settled());
        QCOMPARE(m_page->loaderCombo->currentData().toString(), QStringLiteral("forge"));
        QCOMPARE(m_page->filterSummary->text(), QStringLiteral("筛选：1.20.1 · FORGE"));
        const QList<FixtureRequest> asked = searches(m_platforms);
        QVERIFY(!asked.isEmpty());
        // The last search counts, as it is the one that would show the filter falling back to
        // fabric after the install's refresh.
        const QString facets = queryValue(asked.last(), QStringLiteral("facets"));
        QVERIFY2(facets.contains(QLatin1String("categories:forge")), qPrintable(facets));
    }

    // Jars already in the mods folder (from an earlier run, by hand, or
    // disabled) mark their projects installed: the id their metadata
    // declares is the project's slug, case and "-"/"_" aside.
    void folderJarsMarkTheirProjectsInstalled()
    {
        const QString mods = modsFolder();
        QVERIFY(QDir().mkpath(mods));
        const auto json = [](const char* id) {
            return QByteArray("{\"schemaVersion\":1,\"id\":\"") + id + "\",\"version\":\"1\"}";
        };
        QString error;
        // The three jars cover three ways to be recognised: a plain Fabric id, a disabled jar
        // whose "Lith_Ium" has to match "lith-ium", and a Forge jar that declares its id in
        // mods.toml.
        QVERIFY2(pyjars::write({{mods + "/sodium-fabric-0.5.jar", {{"fabric.mod.json", json("sodium")}}},
                                {mods + "/lith.jar.disabled", {{"fabric.mod.json", json("Lith_Ium")}}},
                                {mods + "/jei-forge.jar", {{"META-INF/mods.toml", "modId=\"jei\"\n"}}}},
                               &error),
                 qPrintable(error));
        QVERIFY(writeFile(mods + "/other.jar"));   // no metadata: its file name names no project
        QVERIFY(showHits({hitJson("sodium", "Sodium"), hitJson("lith-ium", "Lithium"), hitJson("jei", "JEI"),
                          hitJson("other", "Other"), hitJson("iris", "Iris")}));
        // In the order of the hits above: three projects with a jar that declares them, one whose
        // jar says nothing about itself, and one without a jar.
        const QStringList expected{"已安装", "已安装", "已安装", "安装", "安装"};
        for (int i = 0; i < expected.size(); ++i) {
            QCOMPARE(installButton(i)->text(), expected.at(i));
            QCOMPARE(installButton(i)->isEnabled(), expected.at(i) == QStringLiteral("安装"));
        }

        // Gone from the folder: the next search offers it again.
        QVERIFY(QFile::remove(mods + "/sodium-fabric-0.5.jar"));
        // The jar was deleted behind the back of the shared ModsFolder, so it is told to look
        // again before the next search marks its cards.
        ModsFolder::instance()->recheck();
        QVERIFY(showHits({hitJson("sodium", "Sodium")}));
        QCOMPARE(installButton(0)->text(), QStringLiteral("安装"));
        QVERIFY(installButton(0)->isEnabled());
    }

    // A mod for another loader than the launch version's asks first and
    // names both; a cancel installs nothing. Quilt runs Fabric mods.
    void otherLoaderAsksFirst_data()
    {
        QTest::addColumn<QString>("gameLoader");
        QTest::addColumn<QStringList>("categories");
        QTest::addColumn<QString>("asked");   // the box's first line, empty when none comes

        QTest::newRow("forge mod, fabric game") << "fabric" << QStringList{"utility", "forge"}
                                                << "Forged 只支持 Forge，当前启动版本用的是 Fabric。";
        QTest::newRow("two loaders, fabric game") << "fabric" << QStringList{"forge", "neoforge"}
                                                  << "Forged 只支持 Forge / NeoForge，当前启动版本用的是 Fabric。";
        QTest::newRow("fabric mod, neoforge game") << "neoforge" << QStringList{"fabric"}
                                                   << "Forged 只支持 Fabric，当前启动版本用的是 NeoForge。";
        QTest::newRow("fabric mod, quilt game") << "quilt" << QStringList{"fabric"} << QString();
        // The warning depends on the whole list: one suitable loader is enough to stay silent. It
        // also stays silent when the categories name no loader, or when the game has none to
        // compare with.
        QTest::newRow("forge among them") << "forge" << QStringList{"fabric", "forge"} << QString();
        QTest::newRow("no loader named") << "fabric" << QStringList{"utility"} << QString();
        QTest::newRow("vanilla game") << "" << QStringList{"forge"} << QString();
    }

    void otherLoaderAsksFirst()
    {
        QFETCH(QString, gameLoader);
        QFETCH(QStringList, categories);
        QFETCH(QString, asked);
        publish(QStringLiteral("FRGE"), QStringLiteral("Forged"));
        QVERIFY(showHits({hitJson("FRGE", "Forged", QString(), QString(), categories)}));
        // Changed after the cards are built, so the press has to go by the loader configured at
        // that moment. With the fabric from init() the row for a neoforge game would ask nothing.
        RiviviziConfig::instance().lastLoader = gameLoader;
        QString seen;
        bool dialogOpened = false;
        whenModal([&](QWidget* modal) {
            if (qobject_cast<ModInstallDialog*>(modal)) {
                dialogOpened = true;
                return;   // rejected by whenModal
            }
            seen = boxText(modal);
            if (QAbstractButton* cancel = buttonNamed(modal, QStringLiteral("取消")))
                cancel->click();
        });
        QTest::mouseClick(installButton(0), Qt::LeftButton);
        // Gives a late dialog or a wrongly started install time to show itself before the checks
        // that nothing happened.
        QTest::qWait(100);
        if (asked.isEmpty()) {
            QVERIFY(dialogOpened);
            QVERIFY(seen.isEmpty());
        } else {
            QVERIFY2(seen.contains(asked), qPrintable(seen));
            // boxText() reads labels, so this phrase has to be in the message itself and not just
            // on the button.
            QVERIFY(seen.contains(QStringLiteral("仍要安装")));
            QVERIFY(!dialogOpened);
        }
        // Holds for both kinds of row: either the warning was cancelled or the install dialog was
        // rejected, and both must leave the button as it was.
        QCOMPARE(installButton(0)->text(), QStringLiteral("安装"));
        QVERIFY(installButton(0)->isEnabled());
        QVERIFY(m_page->installToasts.isEmpty());
        QVERIFY(!QFile::exists(modsFolder() + "/frge.jar"));
    }

    void versionWithoutFilesIsAnError()
    {
        Stand::Project p(QStringLiteral("EMPT"), QStringLiteral("empt"), QStringLiteral("Empty"));
        Stand::Version v = Stand::version(QStringLiteral("EMPT-v1"), {"1.20.1"}, {"fabric"}, QStringLiteral("e.jar"));
        // The version is still listed, so the dialog can be accepted; the missing file shows after
        // that. The button then has to return from its locked state to one that allows another
        // try.
        v.files.clear();
        p.versions << v;
        m_platforms.addProject(p);
        QVERIFY(showHits({hitJson("EMPT", "Empty")}));
        QVERIFY(pressInstall(0, true));
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(QStringLiteral("Empty：没有可用的版本文件")), 30000);
        QCOMPARE(installButton(0)->text(), QStringLiteral("安装"));
        QVERIFY(installButton(0)->isEnabled());
    }

    // Two installs of one title carry one token: they share one toast.
    void oneTokenOneToast()
    {
        publish(QStringLiteral("TWA"), QStringLiteral("Twin"), QStringLiteral("mod"), Stand::filler("twa", 400000));
        publish(QStringLiteral("TWB"), QStringLiteral("Twin"));
        // Replaces the route of the first project's file with a slowed one, so that its install is
        // still running when the second is accepted. The bytes are the same as those published, so
        // what the catalogue says about the file still holds.
        m_platforms.cdn.route(QStringLiteral("/data/TWA/versions/TWA-v1/twa.jar"),
                              FixtureRoute::bytes(Stand::filler("twa", 400000)).throttle(100000));
        QVERIFY(showHits({hitJson("TWA", "Twin"), hitJson("TWB", "Twin")}));
        QVERIFY(pressInstall(0, true));
        QVERIFY(pressInstall(1, true));
        QCOMPARE(m_page->installToasts.size(), 1);
        int sticky = 0;
        // The texts shown while an install is running start with this word, so the loop counts
        // running toasts and leaves finished ones out.
        for (const QString& t : toasts())
            sticky += t.startsWith(QStringLiteral("正在")) ? 1 : 0;
        QCOMPARE(sticky, 1);
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(QStringLiteral("Twin 安装完成（1 个文件）")), 60000);
        // Sharing a toast must not merge the installs themselves: both files have to arrive.
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(modsFolder() + "/twa.jar") && QFile::exists(modsFolder() + "/twb.jar"), 60000);
    }

    void packInstallEndsItsOwnToast()
    {
        const QByteArray pack = packBytes();
        QVERIFY(pack.startsWith("PK"));
        publish(QStringLiteral("PACK"), QStringLiteral("Good pack"), QStringLiteral("modpack"), pack);
        // Switching to the modpack category starts a search of its own. It has to settle before
        // showHits() begins the next one.
        m_page->setCategory(1);
        QVERIFY(settled());
        QVERIFY(showHits({hitJson("PACK", "Good pack")}));
        QSignalSpy packs(ModManager::instance(), &ModManager::modpackInstalled);
        QVERIFY(pressInstall(0, true));
        QCOMPARE(m_page->packTokens.size(), 1);
        // The spy was set up before the press, so the signal cannot slip by. Its first argument
        // tells success and its second is the message that ends the toast.
        QVERIFY(packs.wait(60000));
        QCOMPARE(packs.first().at(0).toBool(), true);
        const QString message = packs.first().at(1).toString();
        QVERIFY(toasts().contains(message));
        QCOMPARE(toasts().count(message), 1);   // the sticky one, finished; no second toast
        QVERIFY(m_page->packTokens.isEmpty());
        QVERIFY(m_page->installToasts.isEmpty());
        QVERIFY(!m_page->progressBar->isVisible());
        QCOMPARE(installButton(0)->text(), QStringLiteral("已安装"));
    }

    void packDialogAsksBeforeReplacingSettings_data()
    {
        QTest::addColumn<bool>("tick");
        QTest::newRow("left as offered") << false;
        QTest::newRow("ticked") << true;
    }

    // A pack's confirmation offers to let the pack's game settings replace
    // the player's, unticked; the player's options.txt is replaced only
    // when it was ticked.
    void packDialogAsksBeforeReplacingSettings()
    {
        QFETCH(bool, tick);
        const QString game = RiviviziConfig::instance().gameDir;
        QFile options(game + QStringLiteral("/options.txt"));
        QVERIFY(options.open(QIODevice::WriteOnly));
        // The player's file has two settings and the pack's has one. That shows whether the file
        // is replaced whole: when ticked, the fov line must be gone, not merged with the pack's
        // lang line.
        options.write("fov:0.75\nlang:en_us\n");
        options.close();
        const QString path = TestEnv::outermost()->tempDir() + QStringLiteral("/options-pack.zip");
        QFile::remove(path);
        const QByteArray index = QJsonDocument(QJsonObject{{"files", QJsonArray()}}).toJson();
        QVERIFY(zip::writeStored(path, {{QStringLiteral("modrinth.index.json"), index},
                                        {QStringLiteral("overrides/options.txt"), QByteArray("lang:zh_cn\n")}}));
        QFile packFile(path);
        QVERIFY(packFile.open(QIODevice::ReadOnly));
        publish(QStringLiteral("OPTS"), QStringLiteral("Options pack"), QStringLiteral("modpack"), packFile.readAll());
        m_page->setCategory(1);
        QVERIFY(settled());
        QVERIFY(showHits({hitJson("OPTS", "Options pack")}));
        QSignalSpy packs(ModManager::instance(), &ModManager::modpackInstalled);
        // The findings are kept in flags and checked after the click, because a QVERIFY inside the
        // handler would return from the handler alone and leave the dialog open.
        bool offered = false;
        bool offeredUnticked = false;
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<ModInstallDialog*>(modal);
            if (!dialog || !QTest::qWaitFor([dialog] { return dialog->installButton->isEnabled(); }, 30000))
                return;
            auto* check = dialog->findChild<TesselCheck*>(QStringLiteral("packReplaceSettings"));
            offered = check && check->isVisible();
            // Read before the click below, which would otherwise hide how the box was first
            // offered.
            offeredUnticked = check && !check->isChecked();
            if (offered && tick)
                QTest::mouseClick(check, Qt::LeftButton);
            QTest::mouseClick(dialog->installButton, Qt::LeftButton);
        });
        QTest::mouseClick(installButton(0), Qt::LeftButton);
        QVERIFY(offered);
        QVERIFY(offeredUnticked);
        QVERIFY(packs.wait(60000));
        QCOMPARE(packs.first().at(0).toBool(), true);
        QVERIFY(options.open(QIODevice::ReadOnly));
        // The comparison is for the exact content, so a partly changed file fails in both rows.
        QCOMPARE(options.readAll(), tick ? QByteArray("lang:zh_cn\n") : QByteArray("fov:0.75\nlang:en_us\n"));
    }

    // A pack that resolves to nothing ends through installFinished (0, 1)
    // and leaves the queue; the one still running then ends its own toast.
    void packEndingEarlyWhileAnotherRuns()
    {
        publish(QStringLiteral("SLOW"), QStringLiteral("Slow pack"), QStringLiteral("modpack"), QByteArray("PK broken"));
        // The pack file is answered with an error after 2.5 seconds. This keeps the slow pack in
        // the queue while the empty one is accepted and ends, and then makes it fail too.
        m_platforms.cdn.route(QStringLiteral("/data/SLOW/versions/SLOW-v1/slow.mrpack"),
                              FixtureRoute::status(404).delayHeaders(2500));
        Stand::Project none(QStringLiteral("NONE"), QStringLiteral("none"), QStringLiteral("Empty pack"), QStringLiteral("modpack"));
        Stand::Version v = Stand::version(QStringLiteral("NONE-v1"), {"1.20.1"}, {"fabric"}, QStringLiteral("n.mrpack"));
        v.files.clear();
        none.versions << v;
        m_platforms.addProject(none);
        m_page->setCategory(1);
        QVERIFY(settled());
        QVERIFY(showHits({hitJson("SLOW", "Slow pack"), hitJson("NONE", "Empty pack")}));
        QSignalSpy packs(ModManager::instance(), &ModManager::modpackInstalled);
        QVERIFY(pressInstall(0, true));
        QVERIFY(pressInstall(1, true));
        QTRY_VERIFY_WITH_TIMEOUT(toasts().contains(QStringLiteral("Empty pack：没有可用的版本文件")), 30000);
        // The queue must have lost the entry of the pack that ended, not simply the oldest one:
        // the slow pack was accepted first and has to be the one that remains.
        QCOMPARE(m_page->packTokens, QList<int>{ModManager::installToken(QStringLiteral("Slow pack"))});
        QVERIFY(packs.wait(60000));
        QCOMPARE(packs.first().at(0).toBool(), false);
        const QString message = packs.first().at(1).toString();
        QTRY_VERIFY(toasts().contains(message));
        // The failure ends the running toast with this message; a count of two would mean that the
        // page lost track of its token and opened a second one.
        QCOMPARE(toasts().count(message), 1);
        QVERIFY(m_page->packTokens.isEmpty());
        QVERIFY(m_page->installToasts.isEmpty());
    }

    // The grid rebuilt while the dialog is open: the pressed button is gone
    // and nothing is installed.
    void rebuildDuringTheDialog()
    {
        publish(QStringLiteral("GONE"), QStringLiteral("Gone"));
        QVERIFY(showHits({hitJson("GONE", "Gone")}));
        whenModal([&](QWidget* modal) {
            auto* dialog = qobject_cast<ModInstallDialog*>(modal);
            if (!dialog)
                return;
            if (!QTest::qWaitFor([dialog] { return dialog->installButton->isEnabled(); }, 30000))
                return;
            QTest::keyClick(m_page->searchBox, Qt::Key_Return);   // a new search clears the grid
            // Waits until the new search has finished, so the old card with the pressed button has
            // been replaced before the dialog is accepted.
            if (!QTest::qWaitFor([this] { return !m_page->loading; }, 30000))
                return;
            QTest::mouseClick(dialog->installButton, Qt::LeftButton);
        });
        QTest::mouseClick(installButton(0), Qt::LeftButton);
        // An install started by mistake needs a moment to leave a toast or a file, so the checks
        // do not run right away.
        QTest::qWait(300);
        QVERIFY(m_page->installToasts.isEmpty());
        QVERIFY(!QFile::exists(modsFolder() + "/gone.jar"));
    }
};

VR_UI_TEST_MAIN(ModsPageCardsTest)
#include "tst_modspagecards.moc"
