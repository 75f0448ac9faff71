#pragma once

#include <QAbstractButton>

class QPropertyAnimation;

// A 20 x 20 self-painted check box; the tick fades in through onT.
class TesselCheck : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double onT READ onT WRITE setOnT)
public:
    explicit TesselCheck(QWidget* parent = nullptr);

    double onT() const { return m_onT; }
    void setOnT(double v);
    double hovered() const { return m_hovered; }

    QSize sizeHint() const override;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double m_onT = 0;
    double m_hovered = 0;
    QPropertyAnimation* m_onAnim;
};

// The check box and radio border: grey moving to the accent as onT rises, and
// 45 % toward the dim text while hovered and still mostly off.
QColor toggleBorderColor(double onT, double hovered);
