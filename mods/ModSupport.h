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

// versionOut (may be null) starts as versionId and becomes the new Fabric
// profile's id only when its install succeeded. True: launch the version in
// versionOut now. False: the player cancelled.
bool ensure(QWidget* parent, const QString& versionId, QString* versionOut);

// Multiplies the waits for the loader list (45 s) and for the install
// (10 minutes), so tests can reach both time-outs.
void setWaitScale(double factor);

} // namespace modsupport
