#pragma once

#include <QColor>
#include <QElapsedTimer>
#include <QPixmap>
#include <QVector>
#include <QWidget>

class QVariantAnimation;

// An overlay that plays a two-phase transition between two pictures of one
// area: the outgoing picture (or its slices, one after another) sinks and
// fades out, then the incoming one rises into place and fades in. Its owner
// takes the pictures, changes the real content underneath and lets the
// overlay cover the change.
class PageSwap : public QWidget {
    Q_OBJECT
public:
    explicit PageSwap(QWidget* parent = nullptr);

    void start(const QPixmap& from, const QPixmap& to, int direction, int ms);
    void stop();
    bool isRunning() const;
    QPixmap targetPixmap() const { return m_to; }
    double progress() const { return m_progress; }
    int duration() const;

    // Set by the caller before start; cleared when a transition ends.
    QVector<QRect> slices;
    // Kept above the overlay while it runs.
    QVector<QWidget*> keepAbove;
    QColor background;

signals:
    void finished();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void end();
    void dropPictures();

    QPixmap m_from;
    QPixmap m_to;
    bool m_ended = false;
    double m_progress = 0;
    int m_direction = 0;
    QVariantAnimation* m_anim;
    bool m_bench = false;
    int m_frames = 0;
    qint64 m_paintTime = 0;
    qint64 m_lastFrame = 0;
    QElapsedTimer m_benchClock;
};
