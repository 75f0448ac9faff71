#pragma once

#include <QImage>
#include <QWidget>

// The player's head cut from a skin file, pixel-sharp; the default head when
// there is no usable skin. Clicking it emits clicked().
class SteveAvatar : public QWidget {
    Q_OBJECT
public:
    explicit SteveAvatar(int size = 40, QWidget* parent = nullptr);

    void setSkin(const QString& path);
    void clearSkin();
    QImage face() const { return m_face; }

    QSize sizeHint() const override;

signals:
    void clicked();

protected:
    void enterEvent(QEvent* event) override;
    void leaveEvent(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
    QImage m_face;
    bool m_hovered = false;
};
