#pragma once

#include <QPoint>
#include <QPointer>
#include <QVector>
#include <QWidget>

class QAbstractButton;
class QHBoxLayout;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class QVariantAnimation;
class QVBoxLayout;

// A small card that drops down from the title bar's download button: the
// current speed, a one-line summary of the batch, up to four download groups
// with a bar and a percentage, and a button that asks for the download page.
// A child of its host (the window's content card); while open it refreshes
// every 200 ms and closes on a press elsewhere, when the host moves, resizes
// or hides, and when the application loses activation.
class DownloadBubble : public QWidget {
    Q_OBJECT
public:
    struct Row {
        QLabel* title = nullptr;
        QLabel* percent = nullptr;
        QProgressBar* bar = nullptr;
        QHBoxLayout* line = nullptr;
    };

    static constexpr int kMaxRows = 4;

    explicit DownloadBubble(QWidget* host);

    // Opens the bubble under that global point; when already open it is
    // placed and refreshed again without a new fade.
    void showAt(const QPoint& globalPos);
    void dismiss();

    bool isOpen() const { return m_open; }
    double fade() const { return m_fade; }
    const QVector<Row>& rows() const { return m_rows; }

    // Presses on this button (the one that toggles the bubble) never close it.
    QPointer<QAbstractButton> anchorButton;

signals:
    void openDownloadPage();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    void refresh();
    void rebuildRows();

    QWidget* m_host = nullptr;
    QPoint m_anchor;
    bool m_open = false;
    QPoint m_target;
    double m_fade = 1.0;
    QVector<Row> m_rows;
    QLabel* m_speed = nullptr;
    QLabel* m_heading = nullptr;
    QWidget* m_rowArea = nullptr;
    QVBoxLayout* m_rowLayout = nullptr;
    QPushButton* m_openButton = nullptr;
    QTimer* m_refreshTimer = nullptr;
    QVariantAnimation* m_fadeAnim = nullptr;
};
