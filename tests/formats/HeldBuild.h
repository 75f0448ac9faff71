#pragma once

#include "formats/GameDataBuilder.h"

#include <QSemaphore>
#include <QThreadPool>

// Holds every game data build at its start until release(): `entered`
// counts the builds that reached the hold. Gone, it lets them all go,
// removes the hook and waits for the pool.
class HeldBuild {
public:
    HeldBuild()
    {
        gamedata::setBuildHook([this] {
            entered.release();
            m_release.acquire();
        });
    }
    ~HeldBuild()
    {
        m_release.release(100);
        gamedata::setBuildHook({});
        QThreadPool::globalInstance()->waitForDone();
    }
    HeldBuild(const HeldBuild&) = delete;
    HeldBuild& operator=(const HeldBuild&) = delete;

    void release() { m_release.release(); }

    QSemaphore entered;

private:
    QSemaphore m_release;
};
