#include "ui/ModalVeil.h"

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

} // namespace

ModalVeil::ModalVeil(QWidget* host)
    : QWidget(host)
{
    setObjectName(QStringLiteral("modalVeil"));
    setAttribute(Qt::WA_NoSystemBackground);
    setFocusPolicy(Qt::NoFocus);
    setCursor(Qt::ArrowCursor);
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
    if (!m_backdrop.isNull()) {
        p.setRenderHint(QPainter::SmoothPixmapTransform, true);
        p.drawPixmap(rect(), m_backdrop);
    }
    p.fillRect(rect(), QColor(12, 20, 36, 96));
}

void ModalVeil::mousePressEvent(QMouseEvent* event)
{
    event->accept();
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
    const QList<ModalVeil*> stale = host->findChildren<ModalVeil*>(QStringLiteral("modalVeil"));
    for (ModalVeil* veil : stale) {
        if (veil->closing()) {
            veil->hide();
            veil->deleteLater();
        }
    }
    // Guarded: the host may be another parentless window (a tool dialog)
    // that closes and goes before this dialog does.
    dialog->setProperty("modalfxHost", QVariant::fromValue(QPointer<QWidget>(host)));

    const bool large = host->width() >= 200 && host->height() >= 200
        && (dialog->width() >= int(host->width() * 0.92) || dialog->height() >= int(host->height() * 0.92));
    if (large) {
        QRect area;
        if (auto* stack = host->findChild<QWidget*>(QStringLiteral("pageStack"))) {
            if (stack->width() >= 320 && stack->height() >= 240)
                area = QRect(stack->mapToGlobal(QPoint(0, 0)), stack->size());
        }
        if (qEnvironmentVariableIsSet("MARROW_SHOW_DEBUG"))
            std::fprintf(stderr, "[modalfx] dlg=%dx%d host=%dx%d area=%dx%d\n", dialog->width(), dialog->height(),
                         host->width(), host->height(), area.width(), area.height());
        if (area.width() > 320 && area.height() > 240) {
            dialog->setProperty("sheetMode", true);
            dialog->setMinimumSize(0, 0);
            dialog->setMaximumSize(16777215, 16777215);
            if (QLayout* layout = dialog->layout())
                layout->setContentsMargins(16, 16, 16, 16);
            dialog->setGeometry(area);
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

    const bool square = host->isMaximized() || !windowMarginsEnabled();
    const int inset = square ? 0 : 10;
    const int radius = square ? 0 : 22;
    if (!veils().contains(host))
        QObject::connect(host, &QObject::destroyed, [host] { veils().remove(host); });
    VeilEntry& entry = veils()[host];
    if (!entry.veil) {
        auto* veil = new ModalVeil(host);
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

void hideModalVeil(QWidget* dialog)
{
    if (!dialog)
        return;
    const bool sheet = dialog->property("sheetMode").toBool();
    if (sheet)
        dialog->setProperty("sheetMode", false);
    QWidget* host = dialog->property("modalfxHost").value<QPointer<QWidget>>().data();
    dialog->setProperty("modalfxHost", QVariant());
    if (sheet || !host)
        return;
    auto it = veils().find(host);
    if (it == veils().end())
        return;
    if (--it->count > 0)
        return;
    if (ModalVeil* veil = it->veil)
        veil->fadeTo(0.0, true);
    veils().erase(it);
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
