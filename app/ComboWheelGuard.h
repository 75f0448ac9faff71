#pragma once

#include <QObject>

// Keeps the mouse wheel from changing a combo box the player did not click
// or tab into: such a wheel scrolls the nearest scroll area instead, as if
// the combo box were not there. Installed on the application.
class ComboWheelGuard : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};
