#pragma once

#include "foundation/TaskCenter.h"
#include "pages/DownloadPage.h"
#include "tests/net/CenterFixtures.h"

#include <QAbstractButton>
#include <QLabel>
#include <QTest>

#include <memory>

// Reading the download page the way a player sees it, and leaving the two
// centres empty between tests.
namespace pagetest {

using centretest::dc;

inline QLabel* label(QWidget* page, const char* name)
{
    return page->findChild<QLabel*>(QLatin1String(name));
}

inline QString text(QWidget* page, const char* name)
{
    QLabel* l = label(page, name);
    return l ? l->text() : QStringLiteral("<missing %1>").arg(QLatin1String(name));
}

inline QAbstractButton* button(QWidget* page, const char* name)
{
    return page->findChild<QAbstractButton*>(QLatin1String(name));
}

inline void click(QWidget* page, const char* name)
{
    QAbstractButton* b = button(page, name);
    QVERIFY2(b, name);
    QVERIFY2(b->isEnabled(), name);
    QTest::mouseClick(b, Qt::LeftButton);
}

// Idle, empty and without the cancel and pause flags a cancelled batch
// leaves behind (only a new batch clears them).
inline bool freshCentre()
{
    if (!centretest::settle())
        return false;
    DownloadQueue empty;
    empty.start(1);
    dc()->clear();
    return !dc()->isUserCancelled() && !dc()->isPaused() && !dc()->isBusy();
}

// Finishes every running task and drops the finished ones.
inline void emptyTasks()
{
    TaskCenter& tc = TaskCenter::instance();
    for (const TaskInfo& t : tc.tasks()) {
        if (t.state == TaskInfo::Running)
            tc.finish(t.id, true, QString());
    }
    tc.clearFinished();
}

// The page of a test, built and shown on first use.
inline DownloadPage* shownPage(std::unique_ptr<DownloadPage>& slot)
{
    if (!slot) {
        slot = std::make_unique<DownloadPage>();
        slot->resize(900, 640);
        slot->show();
    }
    return slot.get();
}

// A stalled route: a few bytes, then nothing until the client gives up.
inline FixtureRoute hanging(qint64 size, int seed)
{
    return FixtureRoute::bytes(downloadtest::blob(size, seed)).stall(10, -1);
}

} // namespace pagetest
