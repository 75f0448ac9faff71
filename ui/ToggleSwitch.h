#pragma once

#include <QAbstractButton>

class QPropertyAnimation;

// A 46 x 24 on/off switch. A click or key slides the knob; setChecked from
// code puts it in place at once.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double knobT READ knobT WRITE setKnobT)
    Q_PROPERTY(double pressT READ pressT WRITE setPressT)
public:
    explicit ToggleSwitch(QWidget* parent = nullptr);

    double knobT() const { return m_knobT; }
    double pressT() const { return m_pressT; }
    void setKnobT(double v); // clamped to 0..1
    void setPressT(double v);

    // The knob's rectangle at the current knobT and pressT.
    QRectF knobRect() const;

    QSize sizeHint() const override;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void nextCheckState() override;
    void paintEvent(QPaintEvent* event) override;

private:

    double m_knobT = 0;
    double m_pressT = 0;
    bool m_hovered = false;
    bool m_userToggle = false;
    QPropertyAnimation* m_knobAnim;
    QPropertyAnimation* m_pressAnim;
};
