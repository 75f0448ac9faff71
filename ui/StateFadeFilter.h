#pragma once

#include <QObject>
#include <QWidget>

class QVariantAnimation;

// The fading accent overlay that replaces the hover rules of a framed widget.
class HoverTint : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value)
public:
    explicit HoverTint(QWidget* decorated);
    double value() const { return m_value; }
    void fadeTo(double target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
    QVariantAnimation* m_anim;
};

// Passes every widget style sheet through the dark transform and strips the
// background and border declarations of state rules (hover, pressed, focus,
// ...), whose 0 ms switches would flicker; framed widgets that had such
// rules get a HoverTint instead.
class StateFadeFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;

    // The sheet after the dark transform and the stripping; hadState tells
    // whether it held state rules.
    static QString strippedSheet(const QString& sheet, bool* hadState = nullptr);
};
