#pragma once

#include <QList>
#include <QWidget>

// A small chart of the recent download speed: one sample every 500 ms, the
// newest at the right, scaled to the largest sample.
class SpeedGraph : public QWidget {
public:
    static constexpr int kMaxSamples = 90;

    explicit SpeedGraph(QWidget* parent = nullptr);

    // Appends one sample (bytes per second), dropping the oldest beyond
    // kMaxSamples, and repaints.
    void addSample(qint64 bytesPerSecond);

    QList<qint64> samples;   // oldest first

protected:
    void paintEvent(QPaintEvent* event) override;
};
