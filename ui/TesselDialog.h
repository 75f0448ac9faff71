#pragma once

#include <QDialog>

class QSizeGrip;

// The frameless, translucent dialog base that paints its own rounded card
// with a soft shadow inside a transparent margin. A subclass sets baseW and
// baseH, sizes itself to (base + 2 * shadowMargin) and lays out its content
// on the dialog; the base adds shadowMargin to the layout's margins once.
// Without a compositor the margin is 0 and the card square (see
// windowMarginsEnabled).
class TesselDialog : public QDialog {
public:
    explicit TesselDialog(QWidget* parent = nullptr);
    ~TesselDialog() override;

    int shadowMargin;
    int cornerRadius;
    bool resizable = false;
    int baseW = 900;
    int baseH = 700;

    bool marginsApplied() const { return m_marginsApplied; }
    QSizeGrip* sizeGrip() const { return m_sizeGrip; }

protected:
    bool event(QEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

private:
    void applyShadowMargin();
    void prepareGrip();

    bool m_marginsApplied = false;
    QSizeGrip* m_sizeGrip = nullptr;
};
