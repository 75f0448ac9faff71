#pragma once

#include <QWidget>

// A soft shadow: a strip fading downward (side 0), a rounded frame of rings
// around a rectangle inset 14 px (side 2), or a strip fading rightward.
class EdgeShadow : public QWidget {
    Q_OBJECT
public:
    explicit EdgeShadow(int side, QWidget* parent = nullptr);
    int side() const { return m_side; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_side;
};
