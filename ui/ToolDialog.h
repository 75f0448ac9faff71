#pragma once

#include <QDialog>

class QScrollArea;

// The frameless dialog base of tools and message boxes: a styled card with a
// title row and a close button "✕", a divider, and a vertical scroll area
// around content, which the subclass fills with its own layout.
class ToolDialog : public QDialog {
    Q_OBJECT
public:
    explicit ToolDialog(const QString& title, QWidget* parent = nullptr);
    ~ToolDialog() override;

    // Puts content straight into the card, so that it decides the size.
    void removeScrollArea();

    QWidget* content() const { return m_content; }
    QScrollArea* scrollArea() const { return m_scroll; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QWidget* m_content = nullptr;
    QScrollArea* m_scroll = nullptr;
};
