#pragma once

#include <QComboBox>
#include <QPointer>

class QTimer;
class QVariantAnimation;

// Appends one line to "combo_trace.log" in the private diagnostics folder
// while MARROW_COMBO_TRACE is set; otherwise does nothing.
void comboTrace(const QString& line);

// A combo box whose list is a rounded, self-painted panel laid inside its own
// window instead of Qt's popup window. The list scrolls by whole rows and
// closes on a click elsewhere, window deactivation, Escape, or when the box
// moves, hides or goes away. The closed box ignores the wheel, so the page
// under it scrolls.
class TesselComboBox : public QComboBox {
    Q_OBJECT
public:
    class Panel;

    explicit TesselComboBox(QWidget* parent = nullptr);

    void showPopup() override;
    void hidePopup() override;

    bool isPopupOpen() const { return m_popupOpen; }
    Panel* panel() const { return m_panel; }

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    friend class Panel;
    QPointer<Panel> m_panel;
    bool m_popupOpen = false;
};

// The open list. It lives as a child of the combo box's top-level window
// while open and is reused for every later opening.
class TesselComboBox::Panel : public QWidget {
public:
    explicit Panel(TesselComboBox* host);
    ~Panel() override;

    void openPanel();
    void closePanel();
    void panelWheel(QWheelEvent* event);

    int rowHeight() const { return m_rowHeight; }
    int visibleRows() const { return m_visRows; }
    int topRow() const { return m_topRow; }
    int hoverRow() const { return m_hoverRow; }
    double openT() const { return m_openT; }
    bool opensAbove() const { return m_above; }

    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    int itemAt(const QPoint& pos) const;
    // The width the item's text has in its row, and the font it is drawn in.
    int textRoom(int item) const;
    QFont rowFont(int item) const;
    // A row cut short shows its whole text as the panel's tool tip.
    void updateRowTip();
    void watch();
    QPoint hostPosition() const;

    QPointer<TesselComboBox> m_host;
    QTimer* m_watchdog;
    QVariantAnimation* m_openAnim;
    double m_openT = 1;
    QPoint m_placed;
    QPoint m_anchor;
    int m_rowHeight = 32;
    int m_visRows = 0;
    int m_topRow = 0;
    int m_hoverRow = -1;
    bool m_above = false;
};

// Clips the widget to a rounded rectangle of radius 10.
void applyRoundedMask(QWidget* w);
