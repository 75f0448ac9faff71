#pragma once

#include <QThreadPool>

// Waits for the global pool's workers while the application object still
// lives. QCoreApplication's destructor drops its instance before it waits
// for them, and from then on no event reaches a worker's own event loop —
// not its deadline timer, not its network reply — so a worker still in a
// timed network call when a test ends (a fixture server gone under it)
// would wait for ever instead of failing on its deadline.
inline void waitForPooledWork()
{
    QThreadPool::globalInstance()->waitForDone();
}
