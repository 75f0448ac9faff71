#pragma once

#include <QString>
#include <QVector>

#include <atomic>
#include <functional>

// Checks a list of files against their expected size and SHA-1 on all cores,
// while the caller still sees the results in list order: a launch repair
// hashes a few hundred megabytes, and one core alone makes the player wait.
namespace filecheck {

struct Item {
    QString path;
    QString sha1;          // empty: no hash test
    qint64 size = -1;      // below 1: no size test
    bool statOnly = false; // existence and size only, no content read
};

// Tests every item and returns one flag per item (true: good). inOrder, when
// set, is called on the calling thread with 1, 2, ... items.size() as the
// results become known in list order; the call blocks until all are known.
// Once stop (optional, any thread) is raised the remaining items are not read
// and count as bad, so the call ends soon.
QVector<bool> verifyAll(const QVector<Item>& items, const std::function<void(int checked)>& inOrder,
                        const std::atomic<bool>* stop = nullptr);

} // namespace filecheck
