#pragma once

#include <QHash>
#include <QObject>
#include <QWidget>

class QVariantAnimation;

// The animated accent outline of a focused or hovered input field.
class FocusRing : public QWidget {
    Q_OBJECT
    Q_PROPERTY(double value READ value)
public:
    explicit FocusRing(QWidget* decorated);
    double value() const { return m_value; }
    double target() const { return m_target; }
    void moveTo(double target);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double m_value = 0;
    double m_target = 0;
    QVariantAnimation* m_anim;
};

// Gives line edits, text edits, spin boxes and combo boxes a FocusRing:
// full while focused, faint while hovered.
class FocusFilter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QHash<QWidget*, FocusRing*> m_rings;
};
