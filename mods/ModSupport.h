#pragma once

#include <QString>

class QWidget;

// The guard before a launch of a vanilla version while the mods folder
// holds jars: it tells the player that the mods would not load, offers to
// install Fabric for that game version and launch its profile instead, or to
// launch vanilla anyway, or to cancel. GUI thread only; it blocks the caller
// in local event loops that exclude user input until the player has chosen
// and any install has ended.
namespace modsupport {

// Why the guard runs: just before a launch, or from the mods page's button
// that installs Fabric and switches the launch version (nothing launches).
enum class Purpose { Launch, Switch };

// versionOut (may be null) starts as versionId and becomes the new Fabric
// profile's id only when its install succeeded. True: launch the version in
// versionOut now (Switch: the new profile is in versionOut). False: the
// player cancelled, or (Switch) the install did not happen.
bool ensure(QWidget* parent, const QString& versionId, QString* versionOut, Purpose purpose = Purpose::Launch);

// Multiplies the waits for the loader list (45 s) and for the install
// (10 minutes), so tests can reach both time-outs.
void setWaitScale(double factor);

} // namespace modsupport
