/*
 * Keeps the text that paintEvent() draws; height and mouse behaviour are set once in the
 * constructor.
 */
#pragma once

#include <QWidget>

// A yellow one-line notice strip.
class NoticeBar : public QWidget {
    Q_OBJECT
public:
    explicit NoticeBar(const QString& text, QWidget* parent = nullptr);
    void setText(const QString& text);
    QString text() const { return m_text; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString m_text;
};
