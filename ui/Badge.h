#pragma once

#include <QColor>
#include <QWidget>

// A small tag: a faint fill of its colour with the text in a darker shade.
class Badge : public QWidget {
    Q_OBJECT
public:
    Badge(const QString& text, const QColor& colour, QWidget* parent = nullptr);

    QString text() const { return m_text; }
    QColor colour() const { return m_colour; }
    void setText(const QString& text);
    void setColour(const QColor& colour);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
    QColor m_colour;
};
