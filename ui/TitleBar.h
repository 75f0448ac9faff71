#pragma once

#include <QPoint>
#include <QWidget>

class BarBlock;
class QHBoxLayout;

// The 48 px bar at the top of the frameless main window: the title, a centre
// slot for navigation buttons when the tabs sit on top, and the download,
// minimise, maximise and close buttons. Dragging it moves the window; a
// double-click asks the owner to maximise or restore.
class TitleBar : public QWidget {
    Q_OBJECT
public:
    explicit TitleBar(QWidget* parent = nullptr);

    void setTitle(const QString& title);
    void setMaximized(bool maximized);
    void setCornerRadius(int radius);
    int cornerRadius() const { return m_cornerRadius; }
    QHBoxLayout* centreSlot() const { return m_centreSlot; }
    QPoint downloadAnchor() const;

    BarBlock* titleBlock() const { return m_titleBlock; }
    BarBlock* maximizeButton() const { return m_maximizeButton; }
    BarBlock* downloadButton() const { return m_downloadButton; }
    BarBlock* minimizeButton() const { return m_minimizeButton; }
    BarBlock* closeButton() const { return m_closeButton; }

    // Off in tests: the window manager's own move is skipped, so the bar's
    // geometry code moves the window.
    static void setSystemMoveEnabled(bool on);

signals:
    void maximizeClicked();
    void downloadClicked();

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    QPoint m_dragOffset;
    bool m_dragging = false;
    BarBlock* m_titleBlock;
    BarBlock* m_maximizeButton;
    BarBlock* m_downloadButton;
    BarBlock* m_minimizeButton;
    BarBlock* m_closeButton;
    QHBoxLayout* m_centreSlot;
    QWidget* m_buttonBox;
    int m_cornerRadius = 14;
};

// True when the window manager may move or resize windows itself.
bool systemMoveResizeEnabled();
