#pragma once

#include <QHostAddress>
#include <QMetaType>

// Signals of the multiplayer stack carry addresses through queued
// connections and signal spies.
Q_DECLARE_METATYPE(QHostAddress)
