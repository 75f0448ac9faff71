#pragma once

#include <QObject>

// Application-wide filter that draws the placeholder of every line and text
// edit in the theme's muted text colour. A style sheet's "color" sets the
// placeholder colour too, so without it an empty field's hint ("25565",
// "XXXX-XXXX") read like a typed value. A placeholder colour a widget set
// apart from its text colour is kept. It never consumes an event.
class PlaceholderTint : public QObject {
    Q_OBJECT
public:
    // Creates the filter on the application object; a second call does nothing.
    static void install();

    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using QObject::QObject;
};
