/*
 * Wraps a page in a host whose slide property is the page's top edge in host coordinates; 0 is the
 * resting position.
 */
#pragma once

#include <QAbstractAnimation>
#include <QPointer>
#include <QWidget>

// Carries one page, always at the host's full size, and can slide it in
// vertically.
class PageHost : public QWidget {
    Q_OBJECT
    Q_PROPERTY(int slide READ slide WRITE setSlide)
public:
    explicit PageHost(QWidget* page, QWidget* parent = nullptr);

    QWidget* page() const { return m_page; }
    int slide() const { return m_slide; }
    void setSlide(int slide);
    void slideIn(bool animate, int offset, int ms);
    bool isSliding() const { return m_slideAnimation && m_slideAnimation->state() == QAbstractAnimation::Running; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void place();

    QWidget* m_page;
    int m_slide = 0;
    // The animation deletes itself once stopped, so the pointer has to be a guarded one that turns
    // null then; slideIn(), hideEvent() and isSliding() test it before use.
    QPointer<QAbstractAnimation> m_slideAnimation;
};
