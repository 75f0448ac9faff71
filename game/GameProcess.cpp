#include "game/GameProcess.h"

#include <unistd.h>

void GameProcess::setupChildProcess()
{
    // Runs in the child between fork and exec: only async-signal-safe calls.
    ::setsid();
}
