#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>

// A rotating arc with a fading tail over a faint ring. Its repaint timer
// runs only while it is shown.
class Spinner : public QWidget {
    Q_OBJECT
public:
    explicit Spinner(int size = 24, QWidget* parent = nullptr);

    void setThickness(int px); // 1 .. size / 3
    void setColor(const QColor& c); // invalid: back to the accent
    void setSpeed(double turnsPerSecond); // 0.2 .. 4

    int thickness() const { return m_thickness; }
    double speed() const { return m_speed; }
    double angle() const { return m_angle; }
    bool isRunning() const { return m_timer.isActive(); }

    QSize sizeHint() const override;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    int m_size;
    int m_thickness = 3;
    double m_speed = 1.15;
    double m_angle = 0;
    QColor m_colour;
    bool m_hasColour = false;
    QTimer m_timer;
    QElapsedTimer m_clock;
};
