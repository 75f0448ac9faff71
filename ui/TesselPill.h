#pragma once

#include <QWidget>

class QPropertyAnimation;

// A chip with a white body that fades in while it is on. Clicks pass to the
// widget below it.
class TesselPill : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double onT READ onT WRITE setOnT)
public:
    TesselPill(const QString& text, bool on = false, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    bool isOn() const { return m_on; }
    void setOn(bool on);
    double onT() const { return m_onT; }
    void setOnT(double v);
    bool isAnimating() const;

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    bool m_on;
    double m_onT;
    QPropertyAnimation* m_onAnim;
};
