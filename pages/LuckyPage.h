#pragma once

#include <QLabel>
#include <QString>
#include <QWidget>

#include <functional>

class QPushButton;
class QTimer;

// A label that runs a handler on a left press, then handles the press as
// any label does.
class ClickLabel : public QLabel {
public:
    using QLabel::QLabel;
    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent* event) override;
};

// The "测运气" pastime: a button draws a number from 0 to 100 with its
// fortune, and a click on the quote below erases it character by character
// and types another in its place. Stores nothing, talks to no service.
class LuckyPage : public QWidget {
    Q_OBJECT
public:
    explicit LuckyPage(QWidget* parent = nullptr);

    // The number a 32-bit draw r gives: (r × 101) >> 32, 0..100.
    static int numberFor(quint32 r);
    // The fortune tier of a number 0..100.
    static QString tierFor(int n);
    static const QStringList& quotes();
    // The caret shown after the text while the typewriter runs.
    static QChar caret() { return QLatin1Char('|'); }

    // One draw, shown in a modal box.
    void roll();
    // The quote's left-click handler: starts a cycle when idle.
    void nextQuote();
    void eraseStep();
    void typeStep();

    QString target;
    QString shown;
    int quoteIndex = 0;
    bool erasing = false;
    QTimer* timer = nullptr;
    ClickLabel* quoteLabel = nullptr;
    QPushButton* rollButton = nullptr;

protected:
    void paintEvent(QPaintEvent* event) override;
};
