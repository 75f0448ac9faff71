#pragma once

#include <QApplication>
#include <QPointer>
#include <QTest>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace testsupport {

// Answers the next modal window (a message box, a file dialog) other than
// `except` once it is up, while the code under test waits inside its
// exec(): `act` runs `settleMs` after the window shows (long enough for an
// opening fade when a test takes its picture). A failed check inside `act`
// returns early, so a window `act` left open is rejected and no test hangs.
inline void whenModal(std::function<void(QWidget*)> act, QWidget* except = nullptr, int settleMs = 50)
{
    auto* poll = new QTimer;
    poll->setInterval(20);
    QObject::connect(poll, &QTimer::timeout, [poll, act, except, settleMs] {
        QWidget* modal = QApplication::activeModalWidget();
        if (!modal || modal == except || !modal->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        QTest::qWait(settleMs);
        QPointer<QWidget> box(modal);
        act(modal);
        if (box && box->isVisible())
            QMetaObject::invokeMethod(box.data(), "reject", Qt::QueuedConnection);
    });
    poll->start();
}

} // namespace testsupport
