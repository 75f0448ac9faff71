#pragma once

#include <QAbstractButton>

class QPropertyAnimation;

// A self-painted radio button with its own label. It is not exclusive by
// itself: callers group radios (for example in a QButtonGroup).
class TesselRadio : public QAbstractButton {
    Q_OBJECT
    Q_PROPERTY(double onT READ onT WRITE setOnT)
    Q_PROPERTY(double pressT READ pressT WRITE setPressT)
public:
    explicit TesselRadio(const QString& text, QWidget* parent = nullptr);

    QString label() const { return m_text; }
    double onT() const { return m_onT; }
    double pressT() const { return m_pressT; }
    void setOnT(double v);
    void setPressT(double v);

    QSize sizeHint() const override;

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:

    QString m_text;
    double m_onT = 0;
    double m_hovered = 0;
    double m_pressT = 0;
    QPropertyAnimation* m_onAnim;
    QPropertyAnimation* m_pressAnim;
};
