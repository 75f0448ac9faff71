#pragma once

// Looks at a shown top-level widget the way a player does and lists what is
// wrong with it: text that does not fit and is neither elided with a tool
// tip nor wrapped, text widgets on top of each other or cut by their parent,
// floating parts past the window, low contrast, disabled buttons drawn like
// enabled ones, placeholders drawn like typed text, English phrases, combo
// pop-ups that cut their rows. Colours are read from the rendered picture,
// so style sheets, painted surfaces and the application's filters all count.

#include "ui/TesselButton.h"
#include "ui/TesselComboBox.h"
#include "ui/TooltipOverlay.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QHash>
#include <QHelpEvent>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QRegularExpression>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTextDocument>
#include <QTextDocumentFragment>
#include <QTextEdit>
#include <QTextLayout>
#include <QWidget>

#include <algorithm>
#include <cmath>
#include <functional>
#include <vector>

namespace audit {

struct Finding {
    QString kind;   // "fit", "overlap", "cut", "edge", "contrast", "outline", "disabled", "placeholder", "english", "popup"
    QString path;
    QString text;
    QString detail;
    QRect rect;   // in the audited top-level's coordinates
};

// An accepted finding: its kinds ("fit|cut"), a pattern over "path text" and
// why it stands.
struct Exception {
    const char* kind;
    const char* pattern;
    const char* why;
};

// Waits until `w` (or the area `r` of it) has stopped changing: the same
// picture, place and opacity twice in a row. Fades, pop-ins and opening
// lists run on timers, which a loaded machine can hold up well past their
// nominal length, so a fixed wait alone measured some of them mid-way.
inline void waitStill(QWidget* w, int atLeastMs, const QRect& r = QRect(), int timeoutMs = 1500)
{
    const QPointer<QWidget> guard(w);
    QTest::qWait(atLeastMs);
    struct Sample {
        QImage picture;
        QRect place;
        qreal opacity = 1;
        bool operator==(const Sample& o) const
        {
            return picture == o.picture && place == o.place && qFuzzyCompare(opacity, o.opacity);
        }
    };
    const auto sample = [&] {
        Sample s;
        s.picture = (r.isNull() ? guard->grab() : guard->grab(r)).toImage();
        s.place = QRect(guard->mapToGlobal(QPoint(0, 0)), guard->size());
        s.opacity = guard->window()->windowOpacity();
        return s;
    };
    if (!guard)
        return;
    Sample before = sample();
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < timeoutMs) {
        QTest::qWait(50);
        if (!guard)
            return;
        Sample now = sample();
        if (now == before)
            return;
        before = now;
    }
}

inline double luminance(const QColor& c)
{
    auto channel = [](double v) {
        v /= 255.0;
        return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * channel(c.red()) + 0.7152 * channel(c.green()) + 0.0722 * channel(c.blue());
}

inline double contrast(const QColor& a, const QColor& b)
{
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The most frequent colour of a part of the picture (channels grouped by
// 8 so that anti-aliasing does not split a surface), averaged over its group.
inline QColor dominantColour(const QImage& image, const QRect& area)
{
    const QRect r = area.intersected(image.rect());
    if (r.isEmpty())
        return QColor();
    struct Bin {
        int n = 0;
        qint64 r = 0, g = 0, b = 0;
    };
    QHash<quint32, Bin> bins;
    const int step = std::max(1, int(std::sqrt(double(r.width()) * r.height() / 6000.0)));
    for (int y = r.top(); y <= r.bottom(); y += step)
        for (int x = r.left(); x <= r.right(); x += step) {
            const QRgb p = image.pixel(x, y);
            const quint32 key = (quint32(qRed(p)) >> 3 << 10) | (quint32(qGreen(p)) >> 3 << 5) | (quint32(qBlue(p)) >> 3);
            Bin& bin = bins[key];
            ++bin.n;
            bin.r += qRed(p);
            bin.g += qGreen(p);
            bin.b += qBlue(p);
        }
    Bin best;
    for (const Bin& bin : bins)
        if (bin.n > best.n)
            best = bin;
    if (best.n == 0)
        return QColor();
    return QColor(int(best.r / best.n), int(best.g / best.n), int(best.b / best.n));
}

// The colour drawn furthest from the background in an area: the text's ink.
// The third-furthest pixel is taken so that a stray pixel does not count.
inline QColor inkColour(const QImage& image, const QRect& area, const QColor& background)
{
    const QRect r = area.intersected(image.rect());
    std::vector<std::pair<double, QRgb>> far;
    const double lb = luminance(background);
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb p = image.pixel(x, y);
            const double l = luminance(QColor(p));
            const double ratio = (std::max(l, lb) + 0.05) / (std::min(l, lb) + 0.05);
            far.emplace_back(ratio, p);
        }
    if (far.empty())
        return background;
    const size_t pick = std::min<size_t>(2, far.size() - 1);
    std::nth_element(far.begin(), far.begin() + pick, far.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    return QColor(far[pick].second);
}

// Whether the glyphs of `lines` lines of text, placed in `area` as Qt places
// them, stay between the widget's top and bottom (a cut descender makes
// "jar" read "iar" and underscores vanish).
inline bool inkFitsHeight(const QFontMetrics& fm, const QString& text, int lines, const QRect& area,
                          Qt::Alignment alignment, int widgetHeight)
{
    const int block = fm.height() * lines;
    int top = area.top();
    if (alignment & Qt::AlignBottom)
        top = area.bottom() + 1 - block;
    else if (alignment & Qt::AlignVCenter || !(alignment & Qt::AlignTop))
        top = area.top() + (area.height() - block) / 2;
    const QRect firstInk = fm.tightBoundingRect(text.section(QLatin1Char('\n'), 0, 0));
    const QRect lastInk = fm.tightBoundingRect(text.section(QLatin1Char('\n'), -1));
    const int inkTop = top + fm.ascent() + firstInk.top();
    const int inkBottom = top + fm.height() * (lines - 1) + fm.ascent() + lastInk.bottom();
    return inkTop >= 0 && inkBottom < widgetHeight;
}

inline QString plainText(const QString& text)
{
    if (Qt::mightBeRichText(text))
        return QTextDocumentFragment::fromHtml(text).toPlainText();
    return text;
}

inline QString shownText(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return plainText(label->text());
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return button->text();
    if (auto* edit = qobject_cast<const QLineEdit*>(w))
        return edit->text().isEmpty() ? edit->placeholderText() : edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(w))
        return combo->currentText();
    return QString();
}

inline QString objectPath(const QWidget* w, const QWidget* top)
{
    QStringList parts;
    for (const QWidget* p = w; p; p = p->parentWidget()) {
        QString part = QString::fromLatin1(p->metaObject()->className());
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            part += QLatin1Char('#') + p->objectName();
        // The self-painted buttons' kind decides their look.
        if (auto* button = qobject_cast<const TesselButton*>(p)) {
            static const char* const kinds[] = {"primary", "secondary", "ghost", "danger", "seg", "segOn", "tonal"};
            if (button->kind() >= 0 && button->kind() < 7)
                part += QStringLiteral("[%1]").arg(QLatin1String(kinds[button->kind()]));
        }
        parts.prepend(part);
        if (p == top)
            break;
    }
    // The last few steps name the widget; the whole chain is too long to read.
    while (parts.size() > 5)
        parts.removeAt(1);
    return parts.join(QLatin1Char('/'));
}

// The rectangle of `w` in `top`'s coordinates, cut to what its ancestors show.
inline QRect shownRect(const QWidget* w, const QWidget* top)
{
    QRect r(w->mapTo(top, QPoint(0, 0)), w->size());
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        r &= QRect(p->mapTo(top, QPoint(0, 0)), p->size());
    return r & top->rect();
}

// Whether something drawn above `w` (an overlay, a veil, a later sibling)
// hides its centre.
inline bool covered(const QWidget* w, QWidget* top)
{
    const QRect r = shownRect(w, top);
    QWidget* hit = top->childAt(r.center());
    if (!hit || hit == w)
        return false;
    return !w->isAncestorOf(hit) && !hit->isAncestorOf(w);
}

inline bool insideScrolledContent(const QWidget* w, const QWidget* top)
{
    for (const QWidget* p = w->parentWidget(); p && p != top; p = p->parentWidget())
        if (auto* area = qobject_cast<const QAbstractScrollArea*>(p->parentWidget()))
            if (area->viewport() == p)
                return true;
    return false;
}

inline bool isTextWidget(const QWidget* w)
{
    if (auto* label = qobject_cast<const QLabel*>(w))
        return !label->text().trimmed().isEmpty();
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return !button->text().trimmed().isEmpty();
    return false;
}

// Two or more English words in a row that are not names: file and folder
// names, ids, commands, addresses and versions are no words (they carry a
// dot, slash, colon, underscore, digit or similar).
inline QStringList englishPhrases(const QString& text)
{
    static const QStringList names = {
        QStringLiteral("Minecraft Java Edition"), QStringLiteral("Java Edition"), QStringLiteral("Mod Menu"),
        QStringLiteral("Fabric API"), QStringLiteral("Fabric Loader"), QStringLiteral("Quilt Loader"),
        QStringLiteral("Velmar Rivivizi"), QStringLiteral("Microsoft Store"), QStringLiteral("Adoptium Temurin"),
        QStringLiteral("Eclipse Temurin"), QStringLiteral("Azul Zulu"), QStringLiteral("Amazon Corretto"),
        QStringLiteral("Microsoft OpenJDK"), QStringLiteral("Oracle GraalVM"), QStringLiteral("Sodium Extra"),
        QStringLiteral("Google Translate"), QStringLiteral("Microsoft Translator"), QStringLiteral("Bing Translator"),
        QStringLiteral("Open Sans"), QStringLiteral("Noto Sans"), QStringLiteral("Paper MC"),
        QStringLiteral("Xbox Live"), QStringLiteral("Redstone Online"), QStringLiteral("Iris Shaders"),
        QStringLiteral("Minecraft Java"), QStringLiteral("Minecraft Wiki"), QStringLiteral("Fabulously Optimized"),
        QStringLiteral("Bare Bones"), QStringLiteral("Legacy Fabric"),
    };
    QString rest = text;
    for (const QString& name : names)
        rest.replace(name, QStringLiteral("#"), Qt::CaseInsensitive);
    static const QRegularExpression token(QStringLiteral("\\S+"));
    static const QRegularExpression word(QStringLiteral("^[\\(\"“'「]?([A-Za-z]+)[\\)\"”'」,，。:：;；!?！？]?$"));
    QStringList phrases;
    QStringList run;
    auto flush = [&] {
        if (run.size() >= 2)
            phrases << run.join(QLatin1Char(' '));
        run.clear();
    };
    // Chinese characters end a word as a space does.
    QString spaced;
    for (const QChar c : rest)
        spaced += (c.unicode() >= 0x2E80 ? QStringLiteral(" | ") : QString(c));
    auto it = token.globalMatch(spaced);
    while (it.hasNext()) {
        const QString t = it.next().captured(0);
        const auto m = word.match(t);
        if (m.hasMatch()) {
            run << m.captured(1);
            if (t.back().isPunct() && t.size() > 1 && !t.endsWith(QLatin1Char(')')))
                flush();
        } else {
            flush();
        }
    }
    flush();
    return phrases;
}

class Auditor {
public:
    explicit Auditor(QString screen)
        : m_screen(std::move(screen))
    {
    }

    const QList<Finding>& findings() const { return m_findings; }

    // Audits `top` (a shown top-level widget). `window` is the main window,
    // against which floating parts are measured (null: only the screen).
    void audit(QWidget* top, QWidget* window)
    {
        m_top = top;
        QApplication::processEvents();
        m_image = top->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QList<QWidget*> all = top->findChildren<QWidget*>();
        QList<QWidget*> shown;
        for (QWidget* w : all)
            if (w->isVisible() && !w->isWindow() && !shownRect(w, top).isEmpty() && !covered(w, top))
                shown << w;
        for (QWidget* w : shown) {
            checkFit(w);
            checkWrappedRuns(w);
            checkCut(w);
            checkContrast(w);
            checkOutline(w);
            checkPlaceholder(w);
            checkEnglish(w);
        }
        checkOverlaps(shown);
        if (!window || window == top)
            checkToasts(top);
        checkDisabled(shown);
        if (top->isWindow() && window && top != window)
            checkFloatingWindow(top, window);
        checkToolTips(shown);
        checkTopLevels(window ? window : top);
    }

    // Opens each shown combo box's pop-up in turn and checks its rows and
    // its place.
    void auditPopups(QWidget* top, QWidget* window)
    {
        m_top = top;
        QList<QPointer<QComboBox>> combos;
        for (QComboBox* combo : top->findChildren<QComboBox*>())
            combos << combo;
        for (const QPointer<QComboBox>& combo : qAsConst(combos)) {
            if (!combo || !combo->isVisible() || !combo->isEnabled() || combo->count() == 0 || shownRect(combo, top).isEmpty())
                continue;
            if (auto* tessel = qobject_cast<TesselComboBox*>(combo.data())) {
                auditPanel(tessel, window);
                continue;
            }
            combo->showPopup();
            QApplication::processEvents();
            if (!combo)
                continue;
            QAbstractItemView* view = combo->view();
            QWidget* popup = view->window();
            const QString path = objectPath(combo, top);
            if (popup->isVisible()) {
                const QRect box = popup->frameGeometry();
                const QRect bounds = window ? QRect(window->mapToGlobal(QPoint(0, 0)), window->size())
                                            : popup->screen()->availableGeometry();
                if (!bounds.contains(box))
                    add("popup", combo, path, combo->currentText(),
                        QStringLiteral("pop-up %1 past %2").arg(rectText(box), rectText(bounds)));
                const int rows = std::min(combo->count(), combo->maxVisibleItems());
                const QRect last = view->visualRect(view->model()->index(rows - 1, combo->modelColumn(), view->rootIndex()));
                if (last.bottom() > view->viewport()->height() + 1)
                    add("popup", combo, path, combo->currentText(),
                        QStringLiteral("%1 rows, the last ends at %2 of %3").arg(rows).arg(last.bottom()).arg(view->viewport()->height()));
                checkWholeRows(combo, view, path);
                const QFontMetrics fm(view->font());
                for (int i = 0; i < combo->count(); ++i) {
                    const QRect row = view->visualRect(view->model()->index(i, combo->modelColumn(), view->rootIndex()));
                    const QString text = combo->itemText(i);
                    if (row.isEmpty() || text.isEmpty())
                        continue;
                    const int needed = fm.horizontalAdvance(text) + (combo->itemIcon(i).isNull() ? 0 : combo->iconSize().width() + 4);
                    if (needed > view->viewport()->width() - 8) {
                        add("popup", combo, path, text,
                            QStringLiteral("row needs %1 px, pop-up has %2").arg(needed).arg(view->viewport()->width()));
                        break;
                    }
                    for (const QString& phrase : englishPhrases(text))
                        add("english", combo, path, text, phrase);
                }
            }
            if (combo)
                combo->hidePopup();
            QApplication::processEvents();
        }
    }

    // Pictures of the self-painted pop-ups that showed a finding, each with
    // the panel open and outlined.
    const QList<QImage>& panelPictures() const { return m_panelPictures; }

    // The picture of the audited top-level with the findings `show` picks
    // outlined.
    QImage marked(const std::function<bool(const Finding&)>& show) const
    {
        QImage image = m_image;
        QPainter p(&image);
        p.setPen(QPen(QColor(255, 0, 160), 2));
        p.setBrush(Qt::NoBrush);
        for (const Finding& f : m_findings)
            if (show(f))
                p.drawRect(f.rect.adjusted(0, 0, -1, -1));
        return image;
    }

    static QString rectText(const QRect& r)
    {
        return QStringLiteral("%1,%2 %3x%4").arg(r.x()).arg(r.y()).arg(r.width()).arg(r.height());
    }

private:
    void add(const char* kind, const QWidget* w, const QString& path, const QString& text, const QString& detail)
    {
        Finding f;
        f.kind = QString::fromLatin1(kind);
        f.path = m_screen + QStringLiteral(": ") + path;
        f.text = QString(text).remove(QChar(0x200B)).left(80);
        f.detail = detail;
        if (w && m_top && (w == m_top || m_top->isAncestorOf(w)))
            f.rect = w == m_top ? m_top->rect() : shownRect(w, m_top);
        for (const Finding& old : qAsConst(m_findings))
            if (old.kind == f.kind && old.path == f.path && old.text == f.text)
                return;
        m_findings << f;
    }

    // A wrapped label's lines, broken where its text allows, each fit its
    // width: a run with no break in it (a long code) goes past the edge.
    void checkWrappedRuns(QWidget* w)
    {
        auto* label = qobject_cast<QLabel*>(w);
        if (!label || !label->wordWrap() || label->text().trimmed().isEmpty() || Qt::mightBeRichText(label->text()))
            return;
        const QRect cr = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
        QTextLayout layout(label->text(), label->font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(cr.width());
            if (line.naturalTextWidth() > cr.width() + 1) {
                add("fit", label, objectPath(label, m_top), label->text(),
                    QStringLiteral("a wrapped line needs %1 px, has %2").arg(int(std::ceil(line.naturalTextWidth()))).arg(cr.width()));
                break;
            }
        }
        layout.endLayout();
    }

    // A plain list shows whole rows: the row at its top starts there, the
    // row at its bottom ends inside it, and each row is as tall as its text.
    void checkWholeRows(QComboBox* combo, QAbstractItemView* view, const QString& path)
    {
        const int height = view->viewport()->height();
        const QModelIndex top = view->indexAt(QPoint(4, 0));
        const QModelIndex bottom = view->indexAt(QPoint(4, height - 1));
        const QRect first = top.isValid() ? view->visualRect(top) : QRect();
        const QRect last = bottom.isValid() ? view->visualRect(bottom) : QRect();
        if ((first.isValid() && first.top() < 0) || (last.isValid() && last.bottom() > height - 1))
            add("popup", combo, path, combo->currentText(),
                QStringLiteral("a part row shows: rows %1 to %2 in a %3 px list").arg(first.top()).arg(last.bottom()).arg(height));
        const QFontMetrics fm(view->font());
        if (first.isValid() && first.height() < fm.height())
            add("popup", combo, path, combo->currentText(),
                QStringLiteral("rows of %1 px for text of %2 px").arg(first.height()).arg(fm.height()));
    }

    // A self-painted list: inside the main window (and the screen), as many
    // whole rows as it has room for, rows tall enough for the glyphs of
    // their font and wide enough for every item in the font it is drawn in
    // (the chosen one bold), since the panel has no tool tip for a cut row.
    void auditPanel(TesselComboBox* combo, QWidget* window)
    {
        const QString path = objectPath(combo, m_top);
        const QPointer<TesselComboBox> guard(combo);
        combo->showPopup();
        QTest::qWait(200);
        if (guard && guard->panel() && guard->panel()->isVisible())
            waitStill(guard->panel(), 0);
        TesselComboBox::Panel* panel = guard ? guard->panel() : nullptr;
        if (!guard || !panel || !panel->isVisible()) {
            if (guard)
                add("popup", combo, path, combo->currentText(), QStringLiteral("the list did not open"));
            return;
        }
        const int before = m_findings.size();
        const QRect box(panel->mapToGlobal(QPoint(0, 0)), panel->size());
        const QRect bounds = window ? QRect(window->mapToGlobal(QPoint(0, 0)), window->size())
                                    : panel->screen()->availableGeometry();
        if (!bounds.contains(box))
            add("popup", combo, path, combo->currentText(),
                QStringLiteral("panel %1 past %2").arg(rectText(box), rectText(bounds)));
        const int rows = panel->visibleRows();
        const int rowHeight = panel->rowHeight();
        if (panel->height() != rows * rowHeight + 10)
            add("popup", combo, path, combo->currentText(),
                QStringLiteral("%1 rows of %2 px in a %3 px panel: a part row shows").arg(rows).arg(rowHeight).arg(panel->height()));
        QFont bold = combo->font();
        bold.setWeight(63);
        const QFontMetrics normalMetrics(combo->font());
        const QFontMetrics boldMetrics(bold);
        if (std::max(normalMetrics.height(), boldMetrics.height()) > rowHeight)
            add("popup", combo, path, combo->currentText(),
                QStringLiteral("rows of %1 px for text of %2 px").arg(rowHeight).arg(boldMetrics.height()));
        // Rows the panel could hold but leaves out: room there was for more.
        QWidget* host = panel->parentWidget();
        if (rows < std::min(combo->count(), 9) && host) {
            const QRect inHost(panel->mapTo(host, QPoint(0, 0)), panel->size());
            const int room = panel->opensAbove() ? combo->mapTo(host, QPoint(0, 0)).y() - 12
                                                 : host->height() - (combo->mapTo(host, QPoint(0, 0)).y() + combo->height() + 4) - 8;
            if (room >= inHost.height() + rowHeight)
                add("popup", combo, path, combo->currentText(),
                    QStringLiteral("%1 of %2 rows show with room for more").arg(rows).arg(combo->count()));
        }
        for (int i = 0; i < combo->count(); ++i) {
            const QString text = combo->itemText(i);
            if (text.isEmpty())
                continue;
            const QFontMetrics& fm = i == combo->currentIndex() ? boldMetrics : normalMetrics;
            const int textX = combo->itemIcon(i).isNull() ? 15 : 35;
            const int room = int(5.5 + panel->width() - 11 - (5.5 + textX) - 10);
            if (fm.horizontalAdvance(text) > room) {
                add("popup", combo, path, text,
                    QStringLiteral("row needs %1 px, the panel gives %2").arg(fm.horizontalAdvance(text)).arg(room));
                break;
            }
            for (const QString& phrase : englishPhrases(text))
                add("english", combo, path, text, phrase);
        }
        if (m_findings.size() > before && m_top->isAncestorOf(panel)) {
            QImage picture = m_top->grab().toImage().convertToFormat(QImage::Format_RGB32);
            QPainter p(&picture);
            p.setPen(QPen(QColor(255, 0, 160), 2));
            p.drawRect(QRect(panel->mapTo(m_top, QPoint(0, 0)), panel->size()).adjusted(0, 0, -1, -1));
            m_panelPictures << picture;
        }
        if (guard)
            guard->hidePopup();
        QApplication::processEvents();
    }

    void checkFit(QWidget* w)
    {
        const QString path = objectPath(w, m_top);
        if (auto* label = qobject_cast<QLabel*>(w)) {
            const QString text = label->text();
            if (text.trimmed().isEmpty() || label->pixmap() || label->movie())
                return;
            const QString plain = plainText(text);
            const bool elided = plain.contains(QChar(0x2026)) && !label->toolTip().isEmpty();
            const QRect cr = label->contentsRect().adjusted(label->margin(), label->margin(), -label->margin(), -label->margin());
            const QFontMetrics fm(label->font());
            if (label->wordWrap()) {
                const int needed = label->heightForWidth(label->width());
                if (needed > label->height() + 2 && !elided)
                    add("fit", label, path, plain,
                        QStringLiteral("wrapped text needs %1 px of height, has %2").arg(needed).arg(label->height()));
                return;
            }
            int width = 0;
            int lines = 1;
            if (Qt::mightBeRichText(text) && label->textFormat() != Qt::PlainText) {
                QTextDocument doc;
                doc.setDefaultFont(label->font());
                doc.setDocumentMargin(0);
                doc.setHtml(text);
                width = int(std::ceil(doc.idealWidth()));
                lines = std::max(1, plain.count(QLatin1Char('\n')) + 1);
            } else {
                const QStringList split = plain.split(QLatin1Char('\n'));
                for (const QString& line : split)
                    width = std::max(width, fm.horizontalAdvance(line));
                lines = split.size();
            }
            const bool inkInside = inkFitsHeight(fm, plain, lines, cr, label->alignment(), label->height());
            if ((width > cr.width() + 1 || !inkInside) && !elided)
                add("fit", label, path, plain,
                    QStringLiteral("needs %1 px wide, has %2; ink inside the %3 px height: %4")
                        .arg(width).arg(cr.width()).arg(label->height()).arg(inkInside ? QStringLiteral("yes") : QStringLiteral("no")));
            return;
        }
        auto* button = qobject_cast<QAbstractButton*>(w);
        if (!button || button->text().trimmed().isEmpty())
            return;
        QStyleOptionButton option;
        option.initFrom(button);
        option.text = button->text();
        option.icon = button->icon();
        option.iconSize = button->iconSize();
        QStyle::SubElement element = QStyle::SE_PushButtonContents;
        if (qobject_cast<QCheckBox*>(button))
            element = QStyle::SE_CheckBoxContents;
        else if (qobject_cast<QRadioButton*>(button))
            element = QStyle::SE_RadioButtonContents;
        else if (!qobject_cast<QPushButton*>(button))
            return;   // tool buttons and painted buttons draw their own way
        const QRect cr = button->style()->subElementRect(element, &option, button);
        const QFontMetrics fm(button->font());
        const QStringList lines = button->text().split(QLatin1Char('\n'));
        int width = 0;
        for (const QString& line : lines)
            width = std::max(width, fm.horizontalAdvance(QString(line).remove(QLatin1Char('&'))));
        if (!button->icon().isNull() && element == QStyle::SE_PushButtonContents)
            width += button->iconSize().width() + 4;
        const bool elided = button->text().contains(QChar(0x2026)) && !button->toolTip().isEmpty();
        const int room = element == QStyle::SE_PushButtonContents ? button->width() - 4 : cr.width() + 1;
        const bool inkInside = inkFitsHeight(fm, button->text(), lines.size(), QRect(0, 0, button->width(), button->height()),
                                             Qt::AlignVCenter, button->height());
        if ((width > room || !inkInside) && !elided)
            add("fit", button, path, button->text(),
                QStringLiteral("needs %1 px wide, has %2; ink inside the %3 px height: %4")
                    .arg(width).arg(room).arg(button->height()).arg(inkInside ? QStringLiteral("yes") : QStringLiteral("no")));
    }

    void checkCut(QWidget* w)
    {
        QWidget* parent = w->parentWidget();
        if (!parent || !isTextWidget(w))
            return;
        if (auto* area = qobject_cast<QAbstractScrollArea*>(parent->parentWidget()))
            if (area->viewport() == parent)
                return;
        const QRect inner = parent->rect().adjusted(-1, -1, 1, 1);
        if (!inner.contains(w->geometry()))
            add("cut", w, objectPath(w, m_top), shownText(w),
                QStringLiteral("%1 outside its parent's %2").arg(rectText(w->geometry()), rectText(parent->rect())));
    }

    void checkOverlaps(const QList<QWidget*>& shown)
    {
        QHash<QWidget*, QList<QWidget*>> byParent;
        for (QWidget* w : shown)
            if (isTextWidget(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QComboBox*>(w))
                byParent[w->parentWidget()] << w;
        for (auto it = byParent.cbegin(); it != byParent.cend(); ++it) {
            const QList<QWidget*>& siblings = it.value();
            for (int i = 0; i < siblings.size(); ++i)
                for (int j = i + 1; j < siblings.size(); ++j) {
                    const QRect both = siblings[i]->geometry() & siblings[j]->geometry();
                    if (both.width() < 3 || both.height() < 3)
                        continue;
                    add("overlap", siblings[j], objectPath(siblings[i], m_top) + QStringLiteral(" × ") + objectPath(siblings[j], m_top),
                        shownText(siblings[i]) + QStringLiteral(" × ") + shownText(siblings[j]),
                        QStringLiteral("%1 shared").arg(rectText(both)));
                }
        }
    }

    void checkContrast(QWidget* w)
    {
        if (!isTextWidget(w) && !qobject_cast<QLineEdit*>(w))
            return;
        if (!w->isEnabled())
            return;   // a disabled control is meant to recede
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            if (edit->text().isEmpty())
                return;   // the placeholder has its own rule
        const QRect r = shownRect(w, m_top);
        if (r.width() < 4 || r.height() < 4)
            return;
        const QColor background = dominantColour(m_image, r);
        const QColor ink = inkColour(m_image, r, background);
        const double ratio = contrast(ink, background);
        if (ratio < 3.0)
            add("contrast", w, objectPath(w, m_top), shownText(w),
                QStringLiteral("%1 on %2 is %3:1").arg(ink.name(), background.name()).arg(ratio, 0, 'f', 2));
    }

    void checkOutline(QWidget* w)
    {
        auto* button = qobject_cast<QPushButton*>(w);
        // A lone glyph (a close cross, an arrow) is an icon, not a button face.
        if (!button || button->isFlat() || button->text().trimmed().size() < 2 || !button->isEnabled())
            return;
        const QRect r(button->mapTo(m_top, QPoint(0, 0)), button->size());
        if (r != shownRect(button, m_top) || r.width() < 24 || r.height() < 14)
            return;
        const QColor fill = dominantColour(m_image, r.adjusted(3, 3, -3, -3));
        // The surface around the button: bands above and below it, away
        // from the corners.
        const int inset = std::min(10, r.width() / 4);
        const QColor above = dominantColour(m_image, QRect(r.left() + inset, r.top() - 3, r.width() - 2 * inset, 2));
        const QColor below = dominantColour(m_image, QRect(r.left() + inset, r.bottom() + 2, r.width() - 2 * inset, 2));
        const QColor surface = above.isValid() ? above : below;
        if (!surface.isValid())
            return;
        double best = contrast(fill, surface);
        for (int edge = 0; edge < 2; ++edge) {
            const QRect band = edge == 0 ? QRect(r.left() + inset, r.top(), r.width() - 2 * inset, 2)
                                         : QRect(r.left() + inset, r.bottom() - 1, r.width() - 2 * inset, 2);
            const QColor line = inkColour(m_image, band, surface);
            best = std::max(best, contrast(line, surface));
        }
        if (best < 1.5)
            add("outline", button, objectPath(button, m_top), button->text(),
                QStringLiteral("edge and fill against %1 reach %2:1").arg(surface.name()).arg(best, 0, 'f', 2));
    }

    void checkPlaceholder(QWidget* w)
    {
        auto* edit = qobject_cast<QLineEdit*>(w);
        if (!edit || !edit->text().isEmpty() || edit->placeholderText().isEmpty() || !edit->isEnabled())
            return;
        const QRect r = shownRect(edit, m_top);
        if (r.width() < 8 || r.height() < 8)
            return;
        // Only where the hint's glyphs are: a clear button or a focus ring
        // elsewhere in the field is no placeholder.
        // A caret may stand at the start, left of the hint.
        const int skip = 20;
        const int glyphs = edit->fontMetrics().horizontalAdvance(edit->placeholderText()) + 20;
        const QRect area(r.topLeft() + QPoint(skip, 2), QSize(std::min(r.width() - skip - 2, glyphs), r.height() - 4));
        const QColor background = dominantColour(m_image, area);
        const QColor ink = inkColour(m_image, area, background);
        const QColor typed = edit->palette().color(QPalette::Text);
        if (contrast(ink, typed) < 1.3)
            add("placeholder", edit, objectPath(edit, m_top), edit->placeholderText(),
                QStringLiteral("placeholder %1, typed text %2").arg(ink.name(), typed.name()));
    }

    void checkEnglish(QWidget* w)
    {
        QStringList texts;
        texts << shownText(w);
        if (auto* edit = qobject_cast<QLineEdit*>(w))
            texts << edit->placeholderText();
        if (!w->toolTip().isEmpty())
            texts << plainText(w->toolTip());
        if (qobject_cast<QTextEdit*>(w) || qobject_cast<QPlainTextEdit*>(w))
            return;   // logs and code show what they show
        for (const QString& text : qAsConst(texts))
            for (const QString& phrase : englishPhrases(text))
                add("english", w, objectPath(w, m_top), text, phrase);
    }

    void checkToasts(QWidget* window)
    {
        const QRect bounds = window->rect();
        for (QWidget* card : window->findChildren<QWidget*>(QStringLiteral("toastCard"))) {
            if (!card->isVisible())
                continue;
            const QRect place(card->mapTo(window, QPoint(0, 0)), card->size());
            auto* text = card->findChild<QLabel*>(QStringLiteral("toastText"));
            if (!bounds.contains(place))
                add("edge", card, objectPath(card, window), text ? text->text() : QString(),
                    QStringLiteral("toast %1 past the window's %2").arg(rectText(place), rectText(bounds)));
        }
    }

    // Each disabled push button is drawn once more enabled; its text or
    // surface must change visibly.
    void checkDisabled(const QList<QWidget*>& shown)
    {
        QList<QPointer<QPushButton>> disabled;
        for (QWidget* w : shown)
            if (auto* button = qobject_cast<QPushButton*>(w))
                if (!button->isEnabled() && !button->text().trimmed().isEmpty())
                    disabled << button;
        for (const QPointer<QPushButton>& button : qAsConst(disabled)) {
            if (!button || !button->isVisible())
                continue;
            const QRect r = shownRect(button, m_top);
            if (r.width() < 8 || r.height() < 8)
                continue;
            const QImage off = m_top->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
            // The application's state filters fade a style-sheet button into
            // its new state; the picture is taken once the fade is over.
            button->setEnabled(true);
            waitStill(m_top, 400, r);
            if (!button)
                continue;
            const QImage on = m_top->grab(r).toImage().convertToFormat(QImage::Format_RGB32);
            button->setEnabled(false);
            waitStill(m_top, 400, r);
            const QColor fillOff = dominantColour(off, off.rect());
            const QColor fillOn = dominantColour(on, on.rect());
            const QColor inkOff = inkColour(off, off.rect().adjusted(2, 2, -2, -2), fillOff);
            const QColor inkOn = inkColour(on, on.rect().adjusted(2, 2, -2, -2), fillOn);
            const double inkChange = contrast(inkOff, inkOn);
            const double fillChange = contrast(fillOff, fillOn);
            const double legibility = contrast(inkOn, fillOn) / std::max(1.0, contrast(inkOff, fillOff));
            if (inkChange < 1.5 && fillChange < 1.5 && legibility < 1.5)
                add("disabled", button, objectPath(button, m_top), button->text(),
                    QStringLiteral("disabled %1 on %2, enabled %3 on %4").arg(inkOff.name(), fillOff.name(), inkOn.name(), fillOn.name()));
        }
    }

    // A tool dialog or other window of the launcher: centred on the main
    // window and inside the screen.
    void checkFloatingWindow(QWidget* top, QWidget* window)
    {
        if (top->property("sheetMode").toBool())
            return;   // laid over the page area by design, not centred
        const QRect box = top->frameGeometry();
        const QRect main = window->frameGeometry();
        const QRect screen = window->screen()->availableGeometry();
        const bool screenHoldsWindow = screen.contains(main);
        if (screenHoldsWindow && !screen.contains(box))
            add("edge", top, objectPath(top, top), top->windowTitle(),
                QStringLiteral("window %1 past the screen's %2").arg(rectText(box), rectText(screen)));
        const QPoint off = box.center() - main.center();
        const bool fits = box.width() <= screen.width() && box.height() <= screen.height();
        if (fits && (std::abs(off.x()) > 2 || std::abs(off.y()) > 2)) {
            // Kept inside the screen, it may sit off the window's centre only
            // where the screen's edge pushed it.
            QRect centred = box;
            centred.moveCenter(main.center());
            const bool pushed = screenHoldsWindow ? !screen.contains(centred) : false;
            if (!pushed)
                add("edge", top, objectPath(top, top), top->windowTitle(),
                    QStringLiteral("window %1 is %2,%3 off the main window's centre").arg(rectText(box)).arg(off.x()).arg(off.y()));
        }
    }

    // Each tool tip as a hover over its widget's middle shows it: the tip
    // is drawn inside its window, so past the window's edge it is cut; past
    // the screen's, unseen.
    void checkToolTips(const QList<QWidget*>& shown)
    {
        TooltipOverlay* overlay = TooltipOverlay::instance();
        if (!overlay)
            return;
        QList<QPointer<QWidget>> tipped;
        for (QWidget* w : shown)
            if (!TooltipOverlay::normalise(w->toolTip()).isEmpty())
                tipped << w;
        for (const QPointer<QWidget>& w : qAsConst(tipped)) {
            if (!w || !w->isVisible())
                continue;
            const QPoint middle = shownRect(w, m_top).center() - w->mapTo(m_top, QPoint(0, 0));
            QHelpEvent help(QEvent::ToolTip, middle, w->mapToGlobal(middle));
            QApplication::sendEvent(w, &help);
            QWidget* pane = overlay->pane();
            if (w && pane && overlay->isShown() && pane->parentWidget()) {
                QWidget* host = pane->parentWidget();
                const QRect place = pane->geometry();
                const QRect global(pane->mapToGlobal(QPoint(0, 0)), pane->size());
                const QRect screen = host->screen()->geometry();
                const bool onScreen = screen.contains(host->frameGeometry());
                if (!host->rect().contains(place))
                    add("edge", w, objectPath(w, m_top), overlay->text(),
                        QStringLiteral("tool tip %1 past its window's %2").arg(rectText(place), rectText(host->rect())));
                else if (onScreen && !screen.contains(global))
                    add("edge", w, objectPath(w, m_top), overlay->text(),
                        QStringLiteral("tool tip %1 past the screen's %2").arg(rectText(global), rectText(screen)));
            }
            if (w) {
                QEvent leave(QEvent::Leave);
                QApplication::sendEvent(w, &leave);
            }
        }
    }

    // Every other window the launcher shows (a dialog, a pop-up, a window a
    // dialog opened) stays on the screen. Where the screen cannot hold the
    // main window (the offscreen platform's is 800×600), the main window's
    // frame stands in for a screen that holds it.
    void checkTopLevels(QWidget* window)
    {
        const QRect main = window->frameGeometry();
        const QRect screen = window->screen()->availableGeometry();
        const bool screenHoldsWindow = screen.contains(main);
        const QRect bounds = screenHoldsWindow ? screen : main;
        for (QWidget* other : QApplication::topLevelWidgets()) {
            if (other == window || !other->isVisible() || other->windowType() == Qt::ToolTip
                || other->windowType() == Qt::Desktop)
                continue;
            const QRect box = other->frameGeometry();
            if (bounds.contains(box))
                continue;
            QString name = other->windowTitle();
            if (name.isEmpty())
                if (auto* title = other->findChild<QLabel*>(QStringLiteral("toolTitle")))
                    name = title->text();
            add("edge", other, objectPath(other, other), name,
                QStringLiteral("window %1 past the %2 %3")
                    .arg(rectText(box), screenHoldsWindow ? QStringLiteral("screen's") : QStringLiteral("main window's"),
                         rectText(bounds)));
        }
    }

    QString m_screen;
    QWidget* m_top = nullptr;
    QImage m_image;
    QList<Finding> m_findings;
    QList<QImage> m_panelPictures;
};

inline QString findingLine(const Finding& f)
{
    return QStringLiteral("[audit] %1 | %2 | \"%3\" | %4").arg(f.kind, f.path, f.text, f.detail);
}

inline const Exception* acceptedBy(const Finding& f, const QList<Exception>& exceptions)
{
    const QString subject = f.path + QLatin1Char(' ') + f.text;
    for (const Exception& e : exceptions)
        if (QRegularExpression(QStringLiteral("^(%1)$").arg(QLatin1String(e.kind))).match(f.kind).hasMatch()
            && subject.contains(QRegularExpression(QString::fromUtf8(e.pattern))))
            return &e;
    return nullptr;
}

} // namespace audit
