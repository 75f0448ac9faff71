#pragma once

#include <QElapsedTimer>
#include <QProgressBar>
#include <QTimer>

// A progress bar whose fill follows its target with a damped spring instead
// of jumping. Hiding it finishes the motion at once.
class SmoothBar : public QProgressBar {
    Q_OBJECT
public:
    explicit SmoothBar(QWidget* parent = nullptr);

    void setTarget(int value);
    void jumpTo(int value);

    double shownFraction() const { return m_shown; }
    double targetFraction() const { return m_target; }
    bool isFollowing() const { return m_timer.isActive(); }

protected:
    void hideEvent(QHideEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    double fraction(int value) const;
    void follow();

    double m_shown = 0;
    double m_target = 0;
    double m_velocity = 0;
    QElapsedTimer m_clock;
    QTimer m_timer;
};
