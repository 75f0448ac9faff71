#pragma once

#include "devtools/SwitchArgs.h"

#include <QString>

class Tunnel;

// The multiplayer modes of the command line. --p2ptest links two tunnels
// over 127.0.0.1 inside this process with a small echo server as the game
// and pushes two transfers through the guest's forward port; --lanhost and
// --lanjoin open or join a real room and print its log for 45 s.
namespace devmode {

// 0 when the room-code check and both transfers passed, else 1.
int runP2pSelfTest();
// One transfer of sizeKiB through the guest's forward port with that much
// simulated loss; prints its result line; true when the echo came back whole.
bool p2pSelfTestTransfer(Tunnel* guest, int sizeKiB, int lossPercent, const QString& label);

// --lanhost [port] / --lanjoin code (the host branch when both are present):
// exit code 1 at once on failure, else the event loop's result after 45 s.
int runLanRoomMode(const SwitchArgs& args);

void printRoomLog(const QString& text);
void printTunnelState(int state, const QString& text);
void quitAfterLanHost();

} // namespace devmode
