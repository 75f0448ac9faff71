#pragma once

#include <QWidget>

class QPushButton;
class QVariantAnimation;

// The transparent child that ButtonStateFader lays over one plain button:
// it paints the hover tint, the press inset and the disabled veil, each
// faded by its own animation. The button finds it again through its
// "stateLayer" property.
class StateLayer : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double hoverT READ hoverT)
    Q_PROPERTY(double pressT READ pressT)
    Q_PROPERTY(double disabledT READ disabledT)
    Q_PROPERTY(int radius READ radius)
public:
    StateLayer(QPushButton* button, int radius);

    // Runs the value from where it is to v, unless it already rests there.
    void moveHover(double v);
    void movePress(double v);
    void moveDisabled(double v);

    double hoverT() const { return m_hoverT; }
    double pressT() const { return m_pressT; }
    double disabledT() const { return m_disabledT; }
    int radius() const { return m_radius; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QVariantAnimation* makeAnimation(int ms, int curve, double* target);
    void moveTo(QVariantAnimation* anim, double current, double v);

    int m_radius;
    double m_hoverT = 0;
    double m_pressT = 0;
    double m_disabledT = 0;
    QVariantAnimation* m_hoverAnim;
    QVariantAnimation* m_pressAnim;
    QVariantAnimation* m_disabledAnim;
};
