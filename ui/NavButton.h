/*
 * Exposes the hover, active and press factors as Qt properties so that animations can drive them
 * by name, while the mouse handlers and the checked state decide their targets.
 */
#pragma once

#include <QAbstractButton>

class QPropertyAnimation;

// A navigation rail (or top tab) button: a line icon and a label on a pill
// that fills with a light accent tint while checked.
class NavButton : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double hoverT READ hoverT WRITE setHoverT)
    Q_PROPERTY(double activeT READ activeT WRITE setActiveT)
    Q_PROPERTY(double pressT READ pressT WRITE setPressT)
public:
    NavButton(int iconKind, const QString& text, QWidget* parent = nullptr);

    void setCompact(bool compact);
    bool isCompact() const { return m_compact; }
    int iconKind() const { return m_iconKind; }

    double hoverT() const { return m_hoverT; }
    double activeT() const { return m_activeT; }
    double pressT() const { return m_pressT; }
    void setHoverT(double v);
    void setActiveT(double v);
    void setPressT(double v);

    QSize sizeHint() const override;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:

    int m_iconKind;
    // Own copy of the label, used for measuring, painting and the compact tooltip; a later
    // setText() on the base class does not change it.
    QString m_label;
    double m_hoverT = 0;
    double m_activeT = 0;
    double m_pressT = 0;
    bool m_compact = false;
    // The three animations are children of the button, so Qt deletes them with it.
    QPropertyAnimation* m_hoverAnim;
    QPropertyAnimation* m_activeAnim;
    QPropertyAnimation* m_pressAnim;
};
