#pragma once

#include <QString>
#include <functional>

class MainWindow;
class Tunnel;

// --lanshot [folder]: pictures of the multiplayer page in three states on
// one machine. The window shows page 4 in mode 0 (not saved); then, counted
// from the set-up, a room is hosted (1200 ms) and pictured as "lan_host.png"
// (3600 ms); a guest tunnel of this process is linked to the room's tunnel
// over 127.0.0.1 (3800 ms) and pictured as "lan_linked.png" (6200 ms); the
// page switches to the Terracotta mode (6500 ms), is pictured as
// "lan_terracotta.png" (7600 ms) and the application quits.
namespace devmode {

struct LanShotHooks {
    // After each picture was written, with its file name.
    std::function<void(const QString& fileName)> afterPicture;
    // Ends the mode after the last picture (QApplication::quit by default).
    std::function<void()> quit;
};

// Creates the folder, sets the page up and arms the timed steps.
void armLanShot(MainWindow& window, const QString& folder, const LanShotHooks& hooks = LanShotHooks());

// The steps, in their order.
void wireLanShotStart();
void lanShotHost(MainWindow& window, const QString& folder);
void wireLanShotTunnels();
void lanShotLinked(MainWindow& window, const QString& folder);
void wireLanShotFinish(MainWindow& window);
void lanShotTerracotta(MainWindow& window, const QString& folder);

// The linked guest of the second step; made on first use, lives until exit.
Tunnel* lanShotGuest();

} // namespace devmode
