#pragma once

#include <QElapsedTimer>
#include <QVector>
#include <QWidget>

class Card;
class QGridLayout;
class QLabel;
class QStackedWidget;
class QTimer;
class SmoothBar;
class SpeedGraph;
class TesselButton;
struct TaskInfo;

// Everything being downloaded or installed: the current batch of the
// download centre in a statistics card (bar, bytes, speed, time left,
// failures, concurrency, speed chart), the five actions over it, and one
// card per task of the task centre. Holds no download logic: every figure is
// read from the two centres on each refresh, every action calls into them.
class DownloadPage : public QWidget {
    Q_OBJECT
public:
    // The widgets of one task card and what it last showed.
    struct TaskCard {
        Card* root = nullptr;
        QLabel* name = nullptr;
        QLabel* state = nullptr;
        QLabel* summary = nullptr;
        TesselButton* close = nullptr;
        int taskId = -1;
        int shownState = -1;
    };

    explicit DownloadPage(QWidget* parent = nullptr);

    // Brings the labels, the bar, the buttons and (at most every 120 ms
    // while downloading) the task cards up to date.
    void refreshStats();

    // "--", "不到 1 秒", "%1 秒", "%1 分 %2 秒" or "%1 时 %2 分".
    static QString formatDuration(qint64 seconds);

    const QVector<TaskCard>& taskCards() const { return m_cards; }
    const QVector<TaskCard>& spareTaskCards() const { return m_spareCards; }
    SpeedGraph* speedGraph() const { return m_graph; }

private:
    void buildUi();
    QLabel* makeLabel(const QString& text, int pointSize, int weight, const QString& colour);
    void setLabelColor(QLabel* label, const QString& colour);
    void sampleSpeed();
    void openDownloadDir();
    void syncCardsThrottled(bool throttle);
    void syncTaskCards();
    TaskCard createTaskCard();
    void updateTaskCard(TaskCard& card, const TaskInfo& task);

    bool m_refreshing = false;
    int m_shownPermille = 0;
    qint64 m_shownTotal = 0;   // bytes needed at the last refresh
    int m_shownBatchId = -1;
    int m_speedTone = -1;
    QString m_headlineColor;
    QElapsedTimer m_cardClock;
    QVector<TaskCard> m_cards;
    QVector<TaskCard> m_spareCards;

    QLabel* m_taskCount = nullptr;
    TesselButton* m_openDir = nullptr;
    TesselButton* m_clear = nullptr;
    TesselButton* m_retry = nullptr;
    TesselButton* m_cancel = nullptr;
    TesselButton* m_pause = nullptr;
    QLabel* m_headline = nullptr;
    QLabel* m_subtitle = nullptr;
    QLabel* m_failures = nullptr;
    SmoothBar* m_bar = nullptr;
    QLabel* m_bytes = nullptr;
    QLabel* m_speed = nullptr;
    QLabel* m_remaining = nullptr;
    QLabel* m_statsLine = nullptr;
    SpeedGraph* m_graph = nullptr;
    QStackedWidget* m_taskStack = nullptr;
    QWidget* m_grid = nullptr;
    QGridLayout* m_gridLayout = nullptr;
    QTimer* m_sampleTimer = nullptr;
    QTimer* m_cardTimer = nullptr;   // the trailing card refresh after a throttled one
};
