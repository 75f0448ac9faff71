#pragma once

#include <QPixmap>
#include <QWidget>

class QVariantAnimation;

// The dimmed, blurred veil behind modal dialogs; one per host window at a
// time, child of the host. It swallows the mouse while shown.
class ModalVeil : public QWidget {
    Q_OBJECT
public:
    explicit ModalVeil(QWidget* host);

    void fadeTo(double target, bool closing);
    void refreshBackdrop();
    void setShape(int inset, int radius);

    bool closing() const { return m_closing; }
    double opacity() const { return m_opacity; }
    int inset() const { return m_inset; }
    int cornerRadius() const { return m_radius; }
    QPixmap backdrop() const { return m_backdrop; }

protected:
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
};
