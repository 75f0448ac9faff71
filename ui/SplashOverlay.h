#pragma once

#include <QElapsedTimer>
#include <QWidget>

class QTimer;

// A start-up cover with the logo tile, the name and a progress track; after
// its run it fades out and deletes itself.
class SplashOverlay : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double fade READ fade WRITE setFade)
public:
    explicit SplashOverlay(QWidget* parent = nullptr);

    void start(int ms);
    double fade() const { return m_fade; }
    void setFade(double v);
    double progress() const { return m_progress; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void tick();

    double m_fade = 1.0;
    double m_progress = 0;
    int m_durationMs = 1150;
    QTimer* m_timer;
    QElapsedTimer m_clock;
};
