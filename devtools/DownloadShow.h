#pragma once

#include "app/Startup.h"
#include "devtools/SwitchArgs.h"

#include <QElapsedTimer>
#include <QPointer>
#include <memory>

class DownloadQueue;
class MainWindow;

// --dlshow base-url count size [threads]: a download the player can watch on
// the download page. count files "/f<i>.bin" of base-url go into
// "tessel-dlshow" of the test folder (the numbered files of an earlier run
// are removed first); 700 ms after start the queue runs with the given
// number of connections, else the "threads" setting. When it finishes one
// "[bench]" line goes to standard error and the process ends at once: 0, or
// 4 when files failed. With fewer than three values the window just runs;
// values that are not usable (count outside 1..100000, a negative size,
// connections outside 1..256, or text where a number belongs) print the
// usage line and end with 2.
namespace devmode {

WindowModeOutcome runDownloadShow(MainWindow& window, const SwitchArgs& args);

struct DownloadShowBench {
    QPointer<DownloadQueue> queue;
    std::shared_ptr<QElapsedTimer> clock;
    int count = 0;
    qint64 size = 0;
};

void wireDownloadShowBench(const DownloadShowBench& bench);
void wireDownloadShowPage(DownloadQueue* queue, int threads);

} // namespace devmode
