#pragma once

#include <QWidget>

class QPropertyAnimation;

// A self-painted horizontal slider over an integer range; the knob grows
// and shows a halo while hovered.
class TesselSlider : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double hoverT READ hoverT WRITE setHoverT)
public:
    explicit TesselSlider(QWidget* parent = nullptr);

    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    int value() const { return m_value; }
    // maximum raised to min + 1 when not above min; the value is clamped
    // into the range without valueChanged.
    void setRange(int min, int max);
    void setValue(int v);

    double hoverT() const { return m_hoverT; }
    void setHoverT(double v);
    bool isDragging() const { return m_dragging; }

    QSize sizeHint() const override;

signals:
    void valueChanged(int v);

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setValueFromX(double x);

    int m_min = 0;
    int m_max = 100;
    int m_value = 0;
    double m_hoverT = 0;
    bool m_dragging = false;
    QPropertyAnimation* m_hoverAnim;
};
