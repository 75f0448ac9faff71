/*
 * Positions one child page by hand instead of through a layout, with m_slide as its vertical
 * offset. Resizes, slide steps and hiding go through place(), which applies the offset and the
 * host's size together. slideIn() animates the offset down to 0.
 */
#include "ui/PageHost.h"

#include <QPropertyAnimation>

#include <algorithm>

PageHost::PageHost(QWidget* page, QWidget* parent)
    : QWidget(parent)
    , m_page(page)
{
    setAttribute(Qt::WA_NoSystemBackground);
    if (m_page) {
        // Reparenting hides a widget, so show() has to come after it.
        m_page->setParent(this);
        m_page->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
        m_page->show();
        place();
    }
}

void PageHost::place()
{
    if (m_page)
        m_page->setGeometry(0, m_slide, width(), height());
}

void PageHost::setSlide(int slide)
{
    if (slide == m_slide)
        return;
    m_slide = slide;
    place();
}

void PageHost::slideIn(bool animate, int offset, int ms)
{
    if (!m_page)
        return;
    if (m_slideAnimation)
        m_slideAnimation->stop();
    if (!animate) {
        setSlide(0);
        return;
    }
    // Moves the page before the animation starts, so it is not seen at its old position first.
    setSlide(offset);
    auto* anim = new QPropertyAnimation(this, "slide", this);
    anim->setStartValue(offset);
    anim->setEndValue(0);
    anim->setDuration(std::max(ms, 120));
    anim->setEasingCurve(QEasingCurve::OutCubic);
    m_slideAnimation = anim;
    anim->start(QAbstractAnimation::DeleteWhenStopped);
}

QSize PageHost::sizeHint() const
{
    return m_page ? m_page->sizeHint() : QSize(640, 480);
}

QSize PageHost::minimumSizeHint() const
{
    return m_page ? m_page->minimumSizeHint() : QSize(320, 240);
}

void PageHost::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    place();
}

void PageHost::hideEvent(QHideEvent* event)
{
    if (m_slideAnimation)
        m_slideAnimation->stop();
    // A page hidden halfway through a slide is put back at 0, so it is in place when shown again.
    m_slide = 0;
    place();
    QWidget::hideEvent(event);
}
