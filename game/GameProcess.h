#pragma once

#include <QProcess>

// The game's child process. It starts in a session of its own, so a terminal
// hang-up or Ctrl+C aimed at the launcher never reaches the game, and the
// game can outlive the launcher when it is released.
class GameProcess : public QProcess {
    Q_OBJECT
public:
    using QProcess::QProcess;

protected:
    void setupChildProcess() override;
};
