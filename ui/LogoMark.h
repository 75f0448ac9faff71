#pragma once

#include <QWidget>

// The small accent square with the box pictogram.
class LogoMark : public QWidget {
    Q_OBJECT
public:
    explicit LogoMark(int size = 28, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_size;
};
