#pragma once

#include <QFrame>

// The rounded white (dark: slate) surface of pages; its look comes from the
// "QFrame#card" rule of the application style sheet.
class Card : public QFrame {
    Q_OBJECT
public:
    explicit Card(QWidget* parent = nullptr);
};

// Sets the "elevated" property and gives the widget a soft drop shadow while
// on and shadows are enabled; otherwise removes any graphics effect.
void setElevated(QWidget* w, bool on);
