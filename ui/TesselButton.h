#pragma once

#include <QColor>
#include <QPushButton>
#include <QRectF>

class QPropertyAnimation;
class QPainter;

// The colours of one button kind in the current theme.
struct ButtonPalette {
    QColor base;
    QColor hover;
    QColor pressed;
    QColor text;
    bool filled = false; // solid body without outline; else outlined, fill only on hover
};

ButtonPalette buttonPalette(int kind, bool enabled);

// Paints one button body (darkened by pressT; an outlined body's fill scaled
// by hoverT) and returns the rectangle it filled.
QRectF paintButtonShape(QPainter* p, const QRectF& rect, const QColor& body, double radius, double hoverT,
                        double pressT, bool filled, const QColor& borderRef);

// A self-painted push button of the launcher's own look. Hover, press and a
// change of kind fade through hoverT, pressT and kindT.
class TesselButton : public QPushButton {
    Q_OBJECT
    Q_PROPERTY(double hoverT READ hoverT WRITE setHoverT)
    Q_PROPERTY(double pressT READ pressT WRITE setPressT)
    Q_PROPERTY(double kindT READ kindT WRITE setKindT)
public:
    enum Kind { Primary = 0, Secondary = 1, Ghost = 2, Danger = 3, Seg = 4, SegOn = 5, Tonal = 6 };

    TesselButton(const QString& text, int kind = Secondary, QWidget* parent = nullptr);

    int kind() const { return m_kind; }
    int previousKind() const { return m_prevKind; }
    void setKind(int kind);

    double hoverT() const { return m_hoverT; }
    double pressT() const { return m_pressT; }
    double kindT() const { return m_kindT; }
    void setHoverT(double v);
    void setPressT(double v);
    void setKindT(double v);

    // Only the Qt::AlignLeft bit is read; callers set it and call update().
    int textAlign = Qt::AlignCenter;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void animate(QPropertyAnimation*& anim, const char* property, double from, double to, int ms);

    int m_kind;
    int m_prevKind = Secondary;
    double m_hoverT = 0;
    double m_pressT = 0;
    double m_kindT = 1;
    QPropertyAnimation* m_hoverAnim = nullptr;
    QPropertyAnimation* m_pressAnim = nullptr;
    QPropertyAnimation* m_kindAnim = nullptr;
};
