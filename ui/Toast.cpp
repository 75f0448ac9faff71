/*
 * Shows notification cards on a layer laid over the host's window, stacked from its bottom-right
 * corner. A new card passes through ensureToastLayer, buildToastCard, the toast list and then
 * arrive, which makes room and slides it in; a timer later hands it to dismissToast. Progress
 * toasts are found again by id and get their timer in finishToast. The functions share one
 * ToastState, whose list order decides the stacking. Its maps are keyed by raw card addresses, so
 * a card goes through forgetToastCard before this code deletes it.
 */
#include "ui/Toast.h"

#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ThemeStyleSheet.h"
#include "ui/WrappableText.h"

#include <QVariant>
#include <QEvent>
#include <QFrame>
#include <QHBoxLayout>
#include <QHash>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QProgressBar>
#include <QPropertyAnimation>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int kEdge = 18;
// Cards paint their body 6 pixels inside their own rectangle, so two stacked bodies stand 6 + 4 +
// 6 = 16 pixels apart.
constexpr int kGap = 4;
constexpr int kWrapWidth = 360;

struct ToastEntry {
    QPointer<QWidget> card;
    QPointer<QLabel> label;
    // 0 marks a timed toast; beginToast hands out ids from 1.
    int id = 0;
};

struct ToastState {
    // Oldest first: the last entry sits lowest on screen, and showToast drops entries from the
    // front.
    QList<ToastEntry> toasts;
    QPointer<QWidget> layer;
    QPointer<QWidget> layerWindow;
    QHash<QWidget*, QPoint> targets;
    // Guarded: a card's animation dies with its card, also when the whole
    // window goes, and a later card may get the same address.
    QHash<QWidget*, QPointer<QPropertyAnimation>> slides;
    int nextId = 1;
};

ToastState& state()
{
    static ToastState s;
    return s;
}

QColor kindColour(int kind)
{
    switch (kind) {
    case ToastSuccess:
        return accent();
    case ToastWarning:
        return themeColor(ThemeRole::Warning);
    case ToastError:
        return themeColor(ThemeRole::Danger);
    default:
        return themeColor(ThemeRole::Link);
    }
}

QString kindGlyph(int kind)
{
    switch (kind) {
    case ToastSuccess:
        return QStringLiteral("✓");
    case ToastWarning:
        return QStringLiteral("!");
    case ToastError:
        return QStringLiteral("×");
    default:
        return QStringLiteral("i");
    }
}

QString stripeSheet(int kind)
{
    return QStringLiteral("background:%1;border:none;border-radius:1px;").arg(fixedCssColour(kindColour(kind)));
}

void dressBadge(QLabel* badge, int kind)
{
    badge->setText(kindGlyph(kind));
    badge->setStyleSheet(QStringLiteral("background:%1;color:#FFFFFF;border-radius:8px;font-size:11px;"
                                        "font-weight:700;")
                             .arg(fixedCssColour(kindColour(kind))));
}

class ToastCard : public QFrame {
public:
    explicit ToastCard(QWidget* parent)
        : QFrame(parent)
    {
        setObjectName(QStringLiteral("toastCard"));
        setAttribute(Qt::WA_NoSystemBackground);
        setAttribute(Qt::WA_TranslucentBackground);
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter p(this);
        p.setRenderHint(QPainter::Antialiasing, true);
        const QRectF body(6, 6, width() - 12, height() - 12);
        p.setBrush(Qt::NoBrush);
        // The rings run from the outside in and darken towards the body. With m_shadow at 55 the
        // alphas for n = 4, 3, 2, 1 are 6, 13, 24 and 38; n = 6 and 5 give 0 and 1 and are
        // skipped. The widest ring drawn reaches 2 pixels out, well inside the 6 pixel margin.
        for (int n = 6; n >= 1; --n) {
            const double f = 1.0 - n / 6.0;
            const int alpha = int(m_shadow * f * f);
            if (alpha <= 1)
                continue;
            p.setPen(QPen(QColor(0, 0, 0, alpha), 1.2, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
            p.drawRoundedRect(QRectF(6 - 0.35 * n, 6 - 0.5 * n, width() - 12 + 0.7 * n, height() - 12 + n), 9, 9);
        }
        QPainterPath path;
        path.addRoundedRect(body, 9, 9);
        p.fillPath(path, m_background);
        p.setPen(QPen(m_border, 1));
        p.drawPath(path);
    }

private:
    // A white card in the dark theme would carry light text after the
    // style-sheet transform; the dark card takes the card surface instead.
    QColor m_background = cardSurfaceColor();
    QColor m_border = themeColor(ThemeRole::Border);
    int m_shadow = 55;
};

void restackToasts(bool animate, QWidget* except);

class ToastLayerGuard : public QObject {
public:
    explicit ToastLayerGuard(QWidget* window)
        : QObject(window)
        , m_window(window)
    {
        setObjectName(QStringLiteral("__toastLayerGuard"));
    }

    bool eventFilter(QObject* watched, QEvent* event) override
    {
        ToastState& s = state();
        // A guard stays on its window when the stack moves to another one, so it acts only while
        // the layer belongs to its own window.
        if (watched == m_window && event->type() == QEvent::Resize && s.layer && s.layerWindow == m_window) {
            s.layer->setGeometry(0, 0, m_window->width(), m_window->height());
            restackToasts(false, nullptr);
        }
        return false;
    }

private:
    QWidget* m_window;
};

// Stops the card's slide and drops its map entries. The slide is taken out here because an
// animation stopped midway does not emit finished, whose handler would otherwise remove it.
void forgetToastCard(QWidget* card)
{
    if (!card)
        return;
    ToastState& s = state();
    if (QPropertyAnimation* anim = s.slides.take(card))
        anim->stop();
    s.targets.remove(card);
}

// Gives the host's window the one layer. A null host changes nothing, so showToast can still use a
// layer that exists. A different window takes the stack over: the old layer goes with its cards,
// and a progress toast among them is dropped, so later calls with its id find no entry.
void ensureToastLayer(QWidget* host)
{
    if (!host)
        return;
    ToastState& s = state();
    QWidget* win = host->window();
    if (s.layer) {
        if (s.layerWindow && s.layerWindow == win) {
            s.layer->raise();
            return;
        }
        // This has to come before the delete: afterwards the guarded pointers are null and the raw
        // keys could not be looked up.
        for (const ToastEntry& e : qAsConst(s.toasts))
            forgetToastCard(e.card);
        delete s.layer.data();
        s.toasts.clear();
    }
    // Entries whose window (and so whose cards) went away count for nothing.
    for (int i = s.toasts.size() - 1; i >= 0; --i) {
        if (!s.toasts.at(i).card)
            s.toasts.removeAt(i);
    }
    s.layerWindow = win;
    auto* layer = new QWidget(win);
    layer->setObjectName(QStringLiteral("toastLayer"));
    layer->setAttribute(Qt::WA_TransparentForMouseEvents);
    layer->setAttribute(Qt::WA_NoSystemBackground);
    layer->setGeometry(0, 0, win->width(), win->height());
    layer->show();
    layer->raise();
    s.layer = layer;
    // A guard from an earlier layer in this window is removed first; with two installed, each
    // resize would restack twice.
    const QList<QObject*> guards = win->findChildren<QObject*>(QStringLiteral("__toastLayerGuard"));
    for (QObject* g : guards) {
        win->removeEventFilter(g);
        g->deleteLater();
    }
    win->installEventFilter(new ToastLayerGuard(win));
}

// Room for the text beside the card's margins, stripe and badge.
constexpr int kCardChrome = 13 + 3 + 7 + 16 + 7 + 16;

// The widest text line the layer leaves room for, at most the usual wrap
// width: a narrow window must not push a card past its left edge.
int textRoom(const QLabel* label)
{
    const QWidget* layer = state().layer;
    if (!layer || label->window() != layer->window())
        return kWrapWidth;
    // A layer 400 wide gives 400 - 36 - 62 = 302; the card is then 364 wide and its left edge
    // stands at 18. The floor of 40 keeps a usable wrap width in a tiny window.
    return std::max(40, std::min(kWrapWidth, layer->width() - 2 * kEdge - kCardChrome));
}

// heightForWidth measures what the label holds, the bounding box measures the plain text with
// breaks anywhere. The larger one is used, so the last line is not cut when they differ.
int wrappedHeight(const QLabel* label, const QFontMetrics& fm, const QString& text, int width)
{
    const int bounding =
        fm.boundingRect(QRect(0, 0, width, 100000), Qt::TextWordWrap | Qt::TextWrapAnywhere, text).height();
    return std::max(label->heightForWidth(width), bounding);
}

void fitToastText(QLabel* label, const QString& text)
{
    // The label may hold the form made by wrappableText, so the plain text is kept for updateToast
    // to compare with.
    label->setProperty("toastPlain", text);
    label->ensurePolished(); // the style sheet's font decides the width
    const QFontMetrics fm(label->font());
    const bool multiLine = text.contains(QLatin1Char('\n'));
    const int w = multiLine ? fm.boundingRect(QRect(0, 0, 10000, 10000), 0, text).width() : fm.horizontalAdvance(text);
    int wrap = textRoom(label);
    if (w > wrap || multiLine) {
        label->setWordWrap(true);
        label->setText(wrappableText(text));
        // A long text in a low window takes the whole width it can have
        // rather than run past the top.
        const QWidget* layer = state().layer;
        if (layer && label->window() == layer->window()) {
            // 24 is the card's top and bottom margin together. A layer 400 high leaves 400 - 36 -
            // 24 - 12 = 328; if the text is taller and the layer is 1000 wide, it wraps at 1000 -
            // 36 - 62 = 902 instead of 360.
            const int heightRoom = layer->height() - 2 * kEdge - 24 - 12;
            const int widest = std::max(wrap, layer->width() - 2 * kEdge - kCardChrome);
            if (wrappedHeight(label, fm, text, wrap) > heightRoom)
                wrap = widest;
        }
        label->setFixedWidth(wrap);
        label->setMinimumHeight(wrappedHeight(label, fm, text, wrap));
    } else {
        label->setWordWrap(false);
        label->setText(text);
        // A toast of work under way takes the room its texts will need, so
        // it neither looks cut nor jumps in width with every stage.
        label->setFixedWidth(label->property("toastBusy").toBool() ? std::max(w + 6, wrap) : w + 6);
        label->setMinimumHeight(0);
    }
}

// The label's new limits would reach the layout only with a later event, so it is activated by
// hand; adjustSize then gives the new size, which callers read straight away.
void relayout(QWidget* card)
{
    if (card->layout())
        card->layout()->activate();
    card->adjustSize();
}

QWidget* buildToastCard(QWidget* layer, const QString& text, int kind, bool busy = false)
{
    auto* card = new ToastCard(layer);
    card->setProperty("toastKind", kind);   // read by tests that check the outcome's kind
    auto* row = new QHBoxLayout(card);
    row->setContentsMargins(13, 12, 16, 12);
    row->setSpacing(7);
    // The stripe must be the first frame created: finishToast takes the card's first direct QFrame
    // child, and a QLabel is a QFrame too.
    auto* stripe = new QFrame(card);
    stripe->setFixedWidth(3);
    stripe->setStyleSheet(stripeSheet(kind));
    auto* badge = new QLabel(card);
    badge->setObjectName(QStringLiteral("toastBadge"));
    badge->setAlignment(Qt::AlignCenter);
    badge->setFixedSize(16, 16);
    dressBadge(badge, kind);
    auto* label = new QLabel(card);
    label->setObjectName(QStringLiteral("toastText"));
    label->setTextFormat(Qt::PlainText);
    label->setStyleSheet(QStringLiteral("color:%1;font-size:12px;background:transparent;")
                             .arg(fixedCssColour(themePick("#E7EDF7", "#1B2635"))));
    row->addWidget(stripe);
    row->addWidget(badge, 0, Qt::AlignVCenter);
    if (busy) {
        // The running bar sits under the text, inside the card.
        label->setProperty("toastBusy", true);
        auto* column = new QVBoxLayout;
        column->setSpacing(6);
        column->addWidget(label);
        auto* bar = new QProgressBar(card);
        bar->setObjectName(QStringLiteral("toastProgress"));
        bar->setRange(0, 0);
        bar->setTextVisible(false);
        bar->setFixedHeight(3);
        bar->setStyleSheet(QStringLiteral("QProgressBar{border:none;border-radius:1px;background:%1;}"
                                          "QProgressBar::chunk{border-radius:1px;background:%2;}")
                               .arg(themeColor(ThemeRole::Border).name(), accent().name()));
        column->addWidget(bar);
        row->addLayout(column, 1);
    } else {
        row->addWidget(label, 1);
    }
    // This waits until toastBusy and the label's style sheet are set, since both affect the chosen
    // width.
    fitToastText(label, text);
    relayout(card);
    return card;
}

void slideToastTo(QWidget* card, QPoint target, int ms, QEasingCurve::Type easing)
{
    if (!card)
        return;
    ToastState& s = state();
    if (QPropertyAnimation* running = s.slides.value(card)) {
        // An animated restack also calls this for cards whose slot did not change; a slide already
        // heading there runs on instead of starting its time again.
        if (running->endValue().toPoint() == target)
            return;
        s.slides.remove(card);
        running->stop();
    }
    if (card->x() != target.x())
        card->move(target.x(), card->y());
    if (card->y() == target.y())
        return;
    auto* anim = new QPropertyAnimation(card, "pos", card);
    anim->setStartValue(card->pos());
    anim->setEndValue(target);
    anim->setDuration(ms);
    anim->setEasingCurve(easing);
    s.slides.insert(card, anim);
    QObject::connect(anim, &QPropertyAnimation::finished, card, [card, anim] {
        // A newer slide may hold the entry by now, and that one must stay registered.
        if (state().slides.value(card) == anim)
            state().slides.remove(card);
    });
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

// Assigns slots from the newest toast upwards. In a layer of 800 x 600 with cards of 200 x 40, the
// newest gets (582, 542); the next bottom is 542 - 4 = 538, so the older one gets (582, 498). The
// card passed as except has its slot reserved but is not moved, because arrive places it.
void restackToasts(bool animate, QWidget* except)
{
    ToastState& s = state();
    if (!s.layer)
        return;
    s.targets.clear();
    const int right = s.layer->width() - kEdge;
    int bottom = s.layer->height() - kEdge;
    for (int i = s.toasts.size() - 1; i >= 0; --i) {
        QWidget* card = s.toasts.at(i).card;
        // isHidden is true only for a card that is hidden itself, so cards still count while their
        // whole window is hidden.
        if (!card || card->isHidden())
            continue;
        const QPoint slot(right - card->width(), bottom - card->height());
        s.targets.insert(card, slot);
        if (card != except) {
            if (animate) {
                slideToastTo(card, slot, 260, QEasingCurve::OutCubic);
            } else {
                // A slide still running would carry the card back to where
                // it stood at its old width, past the window's edge.
                if (QPropertyAnimation* running = s.slides.take(card))
                    running->stop();
                card->move(slot);
            }
        }
        bottom = slot.y() - kGap;
    }
}

void dismissToast(QWidget* card)
{
    if (!card || card->property("toastDismissing").toBool())
        return;
    card->setProperty("toastDismissing", true);
    ToastState& s = state();
    for (int i = 0; i < s.toasts.size(); ++i) {
        if (s.toasts.at(i).card == card) {
            s.toasts.removeAt(i);
            break;
        }
    }
    card->lower();
    if (s.layer)
        restackToasts(true, nullptr);
    // The card's own slide must end first, or two animations would set pos at once. The one
    // started below is not entered in slides; the card is off the list, so no restack moves it.
    forgetToastCard(card);
    auto* away = new QPropertyAnimation(card, "pos", card);
    away->setStartValue(card->pos());
    away->setEndValue(card->pos() + QPoint(0, 10));
    away->setDuration(180);
    away->setEasingCurve(QEasingCurve::InQuad);
    QObject::connect(away, &QPropertyAnimation::finished, card, [card] {
        forgetToastCard(card);
        card->hide();
        // Deleted later rather than here, because the signal comes from an animation the card
        // owns.
        card->deleteLater();
    });
    away->start(QAbstractAnimation::DeleteWhenStopped);
}

// The card must already be shown and listed, so that the restack reserves its slot while the older
// ones move up. It starts 18 pixels lower: for a slot at y 542 it begins at 560 and slides up.
void arrive(QWidget* card)
{
    ToastState& s = state();
    restackToasts(true, card);
    const QPoint slot = s.targets.value(
        card, QPoint(s.layer->width() - kEdge - card->width(), s.layer->height() - kEdge - card->height()));
    card->move(slot + QPoint(0, kEdge));
    slideToastTo(card, slot, 300, QEasingCurve::OutQuint);
}

} // namespace

void showToast(QWidget* host, const QString& text, int kind, int ms)
{
    ensureToastLayer(host);
    ToastState& s = state();
    if (!s.layer)
        return;
    // Trims to three before the new card is added, without animation. Progress toasts count as
    // well, and one dropped here leaves its id matching nothing.
    while (s.toasts.size() >= 4) {
        const ToastEntry oldest = s.toasts.takeFirst();
        if (QWidget* card = oldest.card) {
            forgetToastCard(card);
            card->hide();
            card->deleteLater();
        }
    }
    QWidget* card = buildToastCard(s.layer, text, kind);
    card->show();
    card->raise();
    s.toasts.append({card, card->findChild<QLabel*>(QStringLiteral("toastText")), 0});
    arrive(card);
    // The card is the timer's context, so the call is dropped if the card is deleted first.
    QTimer::singleShot(std::max(ms, 1200), card, [card] { dismissToast(card); });
}

int beginToast(QWidget* host, const QString& text)
{
    ensureToastLayer(host);
    ToastState& s = state();
    const int id = s.nextId++;
    if (s.layer) {
        QWidget* card = buildToastCard(s.layer, text, ToastInfo, true);
        card->setProperty("toastId", id);
        card->show();
        card->raise();
        s.toasts.append({card, card->findChild<QLabel*>(QStringLiteral("toastText")), id});
        arrive(card);
    }
    return id;
}

void updateToast(int id, const QString& text)
{
    ToastState& s = state();
    for (const ToastEntry& e : qAsConst(s.toasts)) {
        if (e.id != id || !e.label)
            continue;
        if (e.label->property("toastPlain").toString() == text)
            return;
        if (!e.card) {
            e.label->setText(text);
            return;
        }
        // Slots depend on card sizes, so an unchanged size needs no restack, which would also cut
        // short any running slide.
        const QSize before = e.card->size();
        fitToastText(e.label, text);
        relayout(e.card);
        if (e.card->size() != before)
            restackToasts(false, nullptr);
        return;
    }
}

void finishToast(int id, const QString& text, int kind)
{
    ToastState& s = state();
    for (int i = 0; i < s.toasts.size(); ++i) {
        if (s.toasts.at(i).id != id)
            continue;
        // The entry leaves the list at once, so the id is spent: a second finish or a later update
        // finds nothing.
        const ToastEntry entry = s.toasts.takeAt(i);
        QWidget* card = entry.card;
        if (!card)
            return;
        // The card stays where it is, or where its slide was taking it.
        QRect place = card->geometry();
        if (QPropertyAnimation* running = s.slides.value(card))
            place.moveTopLeft(running->endValue().toPoint());
        // The work is over: the bar stands full in the outcome's colour.
        if (auto* bar = card->findChild<QProgressBar*>(QStringLiteral("toastProgress"))) {
            bar->setRange(0, 1);
            bar->setValue(1);
            bar->setStyleSheet(QStringLiteral("QProgressBar{border:none;border-radius:1px;background:%1;}")
                                   .arg(kindColour(kind).name()));
        }
        if (!text.isEmpty() && entry.label) {
            fitToastText(entry.label, text);
            relayout(card);
        }
        if (card->size() != place.size()) {
            // A new size keeps the right and bottom edges, so a longer
            // outcome grows left and up, never past the window's edge.
            forgetToastCard(card);
            // A card of 200 x 40 at (582, 542) that becomes 260 x 40 moves to x 522, its right
            // edge unchanged.
            QRect grown(QPoint(0, 0), card->size());
            grown.moveBottomRight(place.bottomRight());
            if (s.layer) {
                const QRect room = s.layer->rect();
                // Left and top are corrected last, so a card larger than the layer shows its start
                // and loses its end.
                grown.moveRight(std::min(grown.right(), room.right()));
                grown.moveBottom(std::min(grown.bottom(), room.bottom()));
                grown.moveLeft(std::max(grown.left(), room.left()));
                grown.moveTop(std::max(grown.top(), room.top()));
            }
            card->move(grown.topLeft());
        }
        if (auto* stripe = card->findChild<QFrame*>(QString(), Qt::FindDirectChildrenOnly))
            stripe->setStyleSheet(stripeSheet(kind));
        // A finished progress toast reads as its outcome, badge and all.
        if (auto* badge = card->findChild<QLabel*>(QStringLiteral("toastBadge")))
            dressBadge(badge, kind);
        card->setProperty("toastKind", kind);
        restackToasts(true, nullptr);
        QTimer::singleShot(2200, card, [card] { dismissToast(card); });
        return;
    }
}
