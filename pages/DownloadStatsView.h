#pragma once

#include "foundation/TaskCenter.h"
#include "net/TransferFigures.h"

#include <QString>
#include <QStringList>
#include <QVector>

// What the statistics card of the download page shows, worked out from the
// figures of the download centre and the task centre at one refresh; the
// page only hands the result to its widgets. No widget and no centre here.
namespace downloadstats {

// The colour of the headline, which the page turns into its theme's colour.
enum class Tone {
    Amber,    // paused or cancelled
    Strong,   // work under way
    Failure,  // tasks or files failed
    Accent,   // completed
    Idle,     // nothing to tell
};

// The figures, each read once from the centres.
struct Input {
    bool busy = false;
    bool paused = false;
    bool userCancelled = false;   // the player or the starter cancelled the batch
    TransferFigures figures;
    int failed = 0;               // failed files of the batch
    QString stage;
    QString title;                // of the running queues
    QVector<TaskInfo> tasks;
    int runningTasks = 0;
    int maxConnections = 0;       // 0: none live, the threads setting counts
    int threadsSetting = 1;
    bool debugMode = false;
    int runningFiles = 0;
    QStringList hosts;            // of the running files
    qint64 speed = 0;             // bytes per second
    int batchId = 0;
    // What the bar showed at the last refresh.
    int shownPermille = 0;
    qint64 shownTotal = 0;
    int shownBatchId = -1;
};

struct View {
    QString headline;
    Tone headlineTone = Tone::Idle;
    QString subtitle;
    QString taskCount;
    QString statsLine;
    QString statsToolTip;
    int permille = 0;          // the bar's value, also what it shows next time
    bool barJumps = true;      // false: the bar moves there animated
    bool figuresVisible = true;    // bar, bytes and speed labels
    bool remainingVisible = true;
    QString bytes;
    bool closed = false;       // paused, cancelled or completed
    QString speed;
    int speedTone = 1;         // 0 accent, 1 grey, 2 completed, 3 paused or cancelled
    QString remaining;
    QString failures;
    bool failuresVisible = false;
    bool cancelEnabled = false;
    QString pauseText;
    bool pauseEnabled = false;
    bool retryEnabled = false;
    bool clearEnabled = false;
    bool throttleCards = false;   // the task cards wait out the 120 ms window
};

View view(const Input& in);

} // namespace downloadstats
