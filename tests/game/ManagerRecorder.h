/*
 * Turns the version manager's signals into lists that a test can read afterwards. The constructor
 * connects the lists, and the waiting helpers run the event loop until enough entries have
 * arrived. A recorder has to exist before the work starts, since signals sent earlier are not
 * caught.
 */
#pragma once

#include "game/VersionManager.h"

#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <QStringList>
#include <QTest>

#include <functional>

// Records what the version manager reports, on the test's own thread (the
// connections are queued from the workers), and waits for it.
class ManagerRecorder : public QObject {
public:
    struct Install {
        bool ok = false;
        QString versionId;
        QString message;
        int token = 0;
    };
    struct Repair {
        bool ok = false;
        int fixed = 0;
        QString error;
    };

    ManagerRecorder()
    {
        VersionManager* vm = VersionManager::instance();
        // With this as context the lambdas run in the recorder's thread, and the connections end
        // when it is destroyed.
        connect(vm, &VersionManager::installFinished, this, [this](bool ok, QString id, QString message, int token) {
            installs.append({ok, id, message, token});
        });
        // Both lists grow together: stages.at(i) belongs to stageTokens.at(i).
        connect(vm, &VersionManager::stageChanged, this, [this](QString text, int token) {
            stages.append(text);
            stageTokens.append(token);
        });
        connect(vm, &VersionManager::installProgress, this,
                [this](const TransferFigures&, int token) { progressTokens.append(token); });
        connect(vm, &VersionManager::repairStage, this, [this](QString text) { repairStages.append(text); });
        connect(vm, &VersionManager::repairProgress, this, [this](const TransferFigures& figures) {
            repairProgress.append({figures.ended(), figures.files});
            repairFailedProgress.append(figures.failed);
        });
        connect(vm, &VersionManager::repairShortfall, this, [this](int required, int assets, QString cause) {
            shortfalls.append({required, assets, cause});
        });
        connect(vm, &VersionManager::repairFinished, this,
                [this](bool ok, int fixed, QString error) { repairs.append({ok, fixed, error}); });
    }

    // Tests done before the first wait, so a condition that already holds returns true at once. A
    // timeout gives false and does not fail the test by itself.
    static bool waitFor(const std::function<bool()>& done, int timeoutMs = 60000)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            // qWait processes events; a plain sleep would leave queued signals undelivered.
            QTest::qWait(5);
        }
        return true;
    }
    // Counts what the list holds, not what arrives after the call: waiting for a second install
    // needs 2.
    bool waitInstalls(int count) { return waitFor([&] { return installs.size() >= count; }); }
    bool waitRepairs(int count) { return waitFor([&] { return repairs.size() >= count; }); }

    QList<Install> installs;
    QStringList stages;
    QList<int> stageTokens;
    QList<int> progressTokens;
    QStringList repairStages;
    QList<QPair<int, int>> repairProgress;
    QList<int> repairFailedProgress;
    struct Shortfall {
        int required = 0;
        int assets = 0;
        QString cause;
    };
    QList<Shortfall> shortfalls;
    QList<Repair> repairs;
};
