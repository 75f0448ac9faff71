#pragma once

#include "ui/TesselDialog.h"

#include <QString>

class QLabel;
class SmoothBar;

// The small application-modal window shown while Fabric is installed for a
// vanilla game version just before a launch: a title, one status line and
// a progress bar, no buttons. Driven by modsupport::ensure; GUI thread only.
class FabricProgressDialog : public TesselDialog {
public:
    FabricProgressDialog(QWidget* parent, const QString& title, const QString& status);

    // Touches the label only when the text changes.
    void setStatus(const QString& text);
    // Ignored while maximum <= 0; a new maximum sets the range before the
    // bar moves towards value.
    void setProgress(int value, int maximum);

    QLabel* statusLabel = nullptr;
    SmoothBar* progressBar = nullptr;
};
