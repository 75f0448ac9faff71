#pragma once

#include <QImage>
#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

// The dimmed, blurred veil behind modal dialogs; one per covered window at
// a time, child of that window: the host window under the newest dialog,
// and each older dialog still open. It swallows the mouse while shown; a
// press brings the newest dialog to the front.
class ModalVeil : public QWidget {
    Q_OBJECT
public:
    explicit ModalVeil(QWidget* host);

    void fadeTo(double target, bool closing);
    void refreshBackdrop();
    void setShape(int inset, int radius);
    // Masked: drawn only where the covered window itself is drawn (a
    // dialog's card, not its transparent shadow margin).
    void setMasked(bool masked);
    bool masked() const { return m_masked; }

    bool closing() const { return m_closing; }
    double opacity() const { return m_opacity; }
    int inset() const { return m_inset; }
    int cornerRadius() const { return m_radius; }
    QPixmap backdrop() const { return m_backdrop; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    bool m_closing = false;
    QPixmap m_backdrop;
    QString m_backdropKey;
    qint64 m_backdropTime = 0;
    double m_opacity = 0;
    QVariantAnimation* m_anim = nullptr;
    int m_radius = 0;
    int m_inset = 0;
    bool m_masked = false;
    QImage m_maskedPicture;   // backdrop and tint, cut to the window's own alpha
};
