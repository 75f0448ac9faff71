#include "ui/ModalVeil.h"

#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "ui/Motion.h"
#include "ui/Theme.h"
#include "ui/WindowMargins.h"

#include <QVariant>
#include <QApplication>
#include <QScreen>
#include <QDialog>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QHash>
#include <QLayout>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QVariantAnimation>

#include <algorithm>
#include <cstdio>

namespace {

struct VeilEntry {
    QPointer<ModalVeil> veil;
    int count = 0;
};

QHash<QWidget*, VeilEntry>& veils()
{
    static QHash<QWidget*, VeilEntry> registry;
    return registry;
}

QRect veilRect(QWidget* host, int inset)
{
    return QRect(inset, inset, host->width() - 2 * inset, host->height() - 2 * inset);
}

// The dialogs shown over a veil or as a sheet, oldest first.
QList<QPointer<QWidget>>& shownDialogs()
{
    static QList<QPointer<QWidget>> order;
    return order;
}

// What a shown dialog holds: a count on its host's veil and one on the
// veil of each older dialog that was open when it came.
struct Holding {
    QPointer<QWidget> host;
    QList<QPointer<QWidget>> covered;
};

QHash<QWidget*, Holding>& holdings()
{
    static QHash<QWidget*, Holding> registry;
    return registry;
}

QWidget* newestDialog()
{
    const QList<QPointer<QWidget>>& order = shownDialogs();
    for (int i = order.size() - 1; i >= 0; --i)
        if (order.at(i) && order.at(i)->isVisible())
            return order.at(i);
    return nullptr;
}

} // namespace

ModalVeil::ModalVeil(QWidget* host)
    : QWidget(host)
{
    setObjectName(QStringLiteral("modalVeil"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
    // It follows the window it covers when that changes size.
    host->installEventFilter(this);
}

void ModalVeil::setMasked(bool masked)
{
    m_masked = masked;
}

bool ModalVeil::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == parentWidget() && event->type() == QEvent::Resize && isVisible() && !m_closing) {
        setShape(m_inset, m_radius);
        refreshBackdrop();
    }
    return QWidget::eventFilter(watched, event);
}

void ModalVeil::setShape(int inset, int radius)
{
    m_inset = inset;
    m_radius = radius;
    if (parentWidget())
        setGeometry(veilRect(parentWidget(), inset));
}

void ModalVeil::fadeTo(double target, bool closing)
{
    m_closing = closing;
    setAttribute(Qt::WA_TransparentForMouseEvents, closing);
    if (m_anim) {
        m_anim->stop();
        m_anim->deleteLater();
    }
    auto* anim = new QVariantAnimation(this);
    m_anim = anim;
    anim->setDuration(180);
    anim->setStartValue(m_opacity);
    anim->setEndValue(target);
    connect(anim, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        const double o = std::clamp(v.toDouble(), 0.0, 1.0);
        if (!qFuzzyCompare(o, m_opacity)) {
            m_opacity = o;
            update();
        }
    });
    connect(anim, &QVariantAnimation::finished, this, [this, anim, closing] {
        if (m_anim == anim)
            m_anim = nullptr;
        anim->deleteLater();
        if (closing) {
            hide();
            deleteLater();
        }
    });
    anim->start();
}

void ModalVeil::refreshBackdrop()
{
    QWidget* host = parentWidget();
    if (!host || !host->rect().isValid())
        return;
    const QString key = QStringLiteral("%1x%2|%3|%4")
                            .arg(host->width())
                            .arg(host->height())
                            .arg(windowBackgroundColor().name(), accentRef().name());
    const qint64 now = QDateTime::currentMSecsSinceEpoch();
    if (key == m_backdropKey && now - m_backdropTime <= 1199 && !m_backdrop.isNull())
        return;
    const bool wasVisible = isVisible();
    if (wasVisible)
        hide(); // the picture is of the window, not of the veil
    const QPixmap grab = host->grab(veilRect(host, m_inset));
    if (wasVisible)
        show();
    if (grab.isNull())
        return;
    const int w = grab.width() / 12 < 24 ? 1 : grab.width() / 12;
    const int h = grab.height() / 12 < 24 ? 1 : grab.height() / 12;
    const QPixmap small = grab.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    m_backdrop = small.scaled(grab.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (m_masked) {
        // Blurred picture and tint, kept only where the window is opaque.
        QImage picture(grab.size(), QImage::Format_ARGB32_Premultiplied);
        picture.setDevicePixelRatio(grab.devicePixelRatio());
        picture.fill(Qt::transparent);
        QPainter p(&picture);
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        const QRectF whole(QPointF(0, 0), QSizeF(grab.size()) / grab.devicePixelRatio());
        p.drawPixmap(whole, m_backdrop, QRectF(m_backdrop.rect()));
        p.fillRect(whole, QColor(12, 20, 36, 96));
        p.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        p.drawPixmap(whole, grab, QRectF(grab.rect()));
        p.end();
        m_maskedPicture = picture;
    }
    m_backdropKey = key;
    m_backdropTime = now;
    update();
}

void ModalVeil::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing, true);
    QPainterPath clip;
    clip.addRoundedRect(QRectF(0.5, 0.5, width() - 1, height() - 1), m_radius, m_radius);
    p.setClipPath(clip);
    if (m_opacity <= 0.001)
        return;
    p.setOpacity(m_opacity);
    if (m_masked) {
        if (!m_maskedPicture.isNull()) {
            p.setRenderHint(QPainter::SmoothPixmapTransform, true);
            p.drawImage(rect(), m_maskedPicture);
        }
        return;
    }
    if (!m_backdrop.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawPixmap(rect(), m_backdrop);
    }
    p.fillRect(rect(), QColor(12, 20, 36, 96));
}

void ModalVeil::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    // A press on a covered window (the system may have raised it) brings
    // the dialog that is meant to be worked with back to the front.
    if (QWidget* newest = newestDialog()) {
        newest->raise();
        newest->activateWindow();
    }
}

void ModalVeil::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
}

void ModalVeil::mouseDoubleClickEvent(QMouseEvent* event)
{
    event->accept();
}

void ModalVeil::wheelEvent(QWheelEvent* event)
{
    event->accept();
}

void ModalVeil::contextMenuEvent(QContextMenuEvent* event)
{
    event->accept();
}

namespace Motion {

// The window a parentless dialog belongs to: the visible top-level that is
// no dialog (the largest, when there are several). The active window would
// be an older tool dialog, or none while one closes, and the dialog then
// opened off the window without its veil.
static QWidget* mainWindowFor(const QWidget* dialog)
{
    QWidget* best = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w == dialog || !w->isVisible() || qobject_cast<QDialog*>(w) || w->windowType() != Qt::Window)
            continue;
        if (!best || w->width() * w->height() > best->width() * best->height())
            best = w;
    }
    return best;
}

static void dropClosingVeils(QWidget* target)
{
    const QList<ModalVeil*> stale =
        target->findChildren<ModalVeil*>(QStringLiteral("modalVeil"), Qt::FindDirectChildrenOnly);
    for (ModalVeil* veil : stale) {
        if (veil->closing()) {
            veil->hide();
            veil->deleteLater();
        }
    }
}

// Raises the count on target's veil, creating and fading it in as needed.
// The launcher's window keeps its veil inside its shadow margin; a dialog's
// veil covers what the dialog draws.
static void holdVeil(QWidget* target)
{
    const bool dialog = qobject_cast<QDialog*>(target) != nullptr;
    const bool square = dialog || target->isMaximized() || !windowMarginsEnabled();
    const int inset = square ? 0 : 10;
    const int radius = square ? 0 : 22;
    if (!veils().contains(target))
        QObject::connect(target, &QObject::destroyed, [target] { veils().remove(target); });
    VeilEntry& entry = veils()[target];
    if (!entry.veil) {
        dropClosingVeils(target);
        auto* veil = new ModalVeil(target);
        veil->setMasked(dialog);
        veil->raise();
        entry.veil = veil;
    }
    ++entry.count;
    ModalVeil* veil = entry.veil;
    veil->setShape(inset, radius);
    veil->refreshBackdrop();
    veil->show();
    veil->raise();
    veil->fadeTo(1.0, false);
}

// Lowers the count on target's veil; at 0 it fades out and goes.
static void releaseVeil(QWidget* target)
{
    auto it = veils().find(target);
    if (it == veils().end())
        return;
    if (--it->count > 0)
        return;
    if (ModalVeil* veil = it->veil)
        veil->fadeTo(0.0, true);
    veils().erase(it);
}

// Everything a dialog holds is given back, and whatever newer dialogs hold
// on it (it is no longer open under them).
// (Also called while the dialog is being destroyed: it is compared, never
// guarded anew, and the guards on it are already cleared then.)
static void forgetDialog(QWidget* dialog)
{
    QList<QPointer<QWidget>>& order = shownDialogs();
    order.erase(std::remove_if(order.begin(), order.end(),
                               [dialog](const QPointer<QWidget>& p) { return p.isNull() || p.data() == dialog; }),
                order.end());
    const Holding holding = holdings().take(dialog);
    if (holding.host)
        releaseVeil(holding.host);
    for (const QPointer<QWidget>& older : holding.covered)
        if (older)
            releaseVeil(older);
    for (auto it = holdings().begin(); it != holdings().end(); ++it) {
        QList<QPointer<QWidget>>& covered = it->covered;
        for (int i = covered.size() - 1; i >= 0; --i) {
            if (covered.at(i).isNull()) {
                covered.removeAt(i);
            } else if (covered.at(i).data() == dialog) {
                covered.removeAt(i);
                releaseVeil(dialog);
            }
        }
    }
}

// The newest dialog is over a veil; every older dialog still open goes
// under one too, as the page does: blurred and dimmed, and deaf to the mouse.
static void coverOlderDialogs(QWidget* dialog, Holding& holding)
{
    for (const QPointer<QWidget>& older : shownDialogs()) {
        if (!older || older == dialog || !older->isVisible())
            continue;
        holdVeil(older);
        holding.covered << older;
    }
}

void showModalVeil(QWidget* dialog)
{
    if (!dialog)
        return;
    QWidget* host = dialog->parentWidget() ? dialog->parentWidget()->window() : nullptr;
    if (!host || host == dialog) {
        host = mainWindowFor(dialog);
        if (!host)
            return;
    }
    dropClosingVeils(host);
    // Guarded: the host may be another parentless window (a tool dialog)
    // that closes and goes before this dialog does.
    dialog->setProperty("modalfxHost", QVariant::fromValue(QPointer<QWidget>(host)));

    // A dialog shown again without a hide in between starts afresh; one
    // destroyed while shown gives back what it held.
    forgetDialog(dialog);
    if (!dialog->property("modalfxWatched").toBool()) {
        dialog->setProperty("modalfxWatched", true);
        QObject::connect(dialog, &QObject::destroyed, [dialog] { forgetDialog(dialog); });
    }
    Holding& holding = holdings()[dialog];

    const bool large = host->width() >= 200 && host->height() >= 200
        && (dialog->width() >= int(host->width() * 0.92) || dialog->height() >= int(host->height() * 0.92));
    if (large) {
        QRect area;
        if (auto* stack = host->findChild<QWidget*>(QStringLiteral("pageStack"))) {
            if (stack->width() >= 320 && stack->height() >= 240)
                area = QRect(stack->mapToGlobal(QPoint(0, 0)), stack->size());
        }
        if (qEnvironmentVariableIsSet(envswitch::kShowDebug))
            util::trace("[modalfx] dlg=%dx%d host=%dx%d area=%dx%d\n", dialog->width(), dialog->height(),
                         host->width(), host->height(), area.width(), area.height());
        if (area.width() > 320 && area.height() > 240) {
            dialog->setProperty("sheetMode", true);
            dialog->setMinimumSize(0, 0);
            dialog->setMaximumSize(16777215, 16777215);
            if (QLayout* layout = dialog->layout())
                layout->setContentsMargins(16, 16, 16, 16);
            dialog->setGeometry(area);
            coverOlderDialogs(dialog, holding);
            shownDialogs() << dialog;
            return;
        }
    }

    // Centred on the window, then kept inside the window's screen.
    const QRect frame = host->frameGeometry();
    QPoint place((frame.left() + frame.right()) / 2 - dialog->width() / 2,
                 (frame.top() + frame.bottom()) / 2 - dialog->height() / 2);
    if (const QScreen* screen = host->screen()) {
        const QRect room = screen->availableGeometry();
        if (room.contains(frame)) {
            place.setX(std::max(room.left(), std::min(place.x(), room.right() + 1 - dialog->width())));
            place.setY(std::max(room.top(), std::min(place.y(), room.bottom() + 1 - dialog->height())));
        }
    }
    dialog->move(place);

    holdVeil(host);
    holding.host = host;
    coverOlderDialogs(dialog, holding);
    shownDialogs() << dialog;
}

void hideModalVeil(QWidget* dialog)
{
    if (!dialog)
        return;
    if (dialog->property("sheetMode").toBool())
        dialog->setProperty("sheetMode", false);
    dialog->setProperty("modalfxHost", QVariant());
    forgetDialog(dialog);
}

int veilCount()
{
    int n = 0;
    for (auto it = veils().cbegin(); it != veils().cend(); ++it) {
        if (it->count > 0 && it->veil && it->veil->isVisible())
            ++n;
    }
    return n;
}

} // namespace Motion
