/*
 * Drives the live window through small checks, prints what it sees with hookLine and then ends the
 * application. The veil check finishes within one call by pumping events itself, and it alone puts
 * a verdict in the exit code. The animation trace is a single tick that needs a repeating timer
 * and a counter from its caller. The two news checks find their buttons by text or object name,
 * set up their own timers and return at once.
 */
#include "devtools/UiChecks.h"

#include "app/MainWindow.h"
#include "devtools/HookOutput.h"
#include "ui/Motion.h"
#include "ui/ToolDialog.h"

#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QTimer>

#include <memory>

namespace devmode {

void traceWindowAnimation(MainWindow& window, QTimer* timer, int& tick)
{
    // The time is the tick number times 50, not a measured one, so a late tick still prints its
    // nominal time.
    hookLine(QString::asprintf("[winanim] t=%4dms vis=%d opacity=%.2f y=%d", tick * 50, window.isVisible() ? 1 : 0,
                               window.windowOpacity(), window.y()));
    ++tick;
    if (tick > 27) {
        timer->stop();
        QApplication::quit();
    }
}

bool modalVeilSelfCheck(MainWindow& window)
{
    auto* dialog = new ToolDialog(QStringLiteral("遮罩自检"), &window);
    // Counted with the dialog built but not yet shown, so a veil that appears afterwards belongs
    // to showing it.
    const int before = Motion::veilCount();
    dialog->show();
    // Lets the events queued by show() run before the veils are counted; the second call does the
    // same for hiding and closing.
    QApplication::processEvents();
    const int during = Motion::veilCount();
    dialog->hide();
    dialog->close();
    QApplication::processEvents();
    const int after = Motion::veilCount();
    // Compares absolute counts. A veil left over from elsewhere would give 1, 2, 1 and fail,
    // although the dialog added and removed exactly one.
    const bool pass = before == 0 && during == 1 && after == 0;
    hookLine(QStringLiteral("[modaltest] 打开前=%1 打开后=%2 关闭后=%3 => %4")
                 .arg(before)
                 .arg(during)
                 .arg(after)
                 .arg(pass ? QStringLiteral("PASS") : QStringLiteral("FAIL")),
             true);
    dialog->deleteLater();
    // The verdict is the exit code, so a script needs no parsing.
    QApplication::exit(pass ? 0 : 1);
    return pass;
}

void newsTranslateTest(MainWindow& window)
{
    QPushButton* translate = nullptr;
    // Takes the first button with this text, so the check depends on the label being shown in this
    // language.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("翻译")) {
            translate = button;
            break;
        }
    }
    if (!translate) {
        hookLine(QStringLiteral("[newstr] 没找到翻译按钮"));
        QApplication::quit();
        return;
    }
    // A click on a checked button would switch the translation off again.
    if (!translate->isChecked())
        translate->click();
    QPointer<MainWindow> guard(&window);
    // Bound to the application, so the quit comes even if the window has gone; the guard then just
    // skips the printing.
    QTimer::singleShot(45000, Qt::CoarseTimer, qApp, [guard] {
        if (guard) {
            int printed = 0;
            for (QLabel* label : guard->findChildren<QLabel*>()) {
                if (printed >= 24)
                    break;
                // isVisible() is false when a parent is hidden, so labels on hidden pages drop
                // out. Skipped labels don't count towards the limit of 24 lines.
                if (!label->isVisible() || label->text().isEmpty())
                    continue;
                hookLine(QStringLiteral("[newstr] %1").arg(label->text().left(90)));
                ++printed;
            }
        }
        QApplication::quit();
    });
}

void newsStressTest(MainWindow& window)
{
    QPointer<QPushButton> translate;
    QPointer<QPushButton> reload;
    // One pass looks for both buttons and does not stop at a hit, so the last match wins. A button
    // that is not found stays null and its clicks are skipped, while the rounds go on.
    for (QPushButton* button : window.findChildren<QPushButton*>()) {
        if (button->text() == QStringLiteral("翻译"))
            translate = button;
        if (button->objectName() == QLatin1String("newsReload"))
            reload = button;
    }
    hookLine(QString::asprintf("[newsstress] tr=%p reload=%p", static_cast<void*>(translate.data()),
                               static_cast<void*>(reload.data())));
    auto* timer = new QTimer(qApp);
    auto rounds = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, rounds, translate, reload] {
        ++*rounds;
        // Rounds 1 to 14 act; the fifteenth tick, 10.5 s after the start, only stops and quits,
        // and prints 15.
        if (*rounds > 14) {
            timer->stop();
            hookLine(QStringLiteral("[newsstress] done %1 rounds, quit").arg(*rounds));
            QApplication::quit();
            return;
        }
        // Translation is tried in odd rounds and reloading in every third, so rounds 3 and 9 do
        // both in this order, and 6 and 12 only reload. The pointers are tested each time because
        // a button may have been deleted since the last round.
        if (translate && *rounds % 2 == 1 && !translate->isChecked())
            translate->click();
        if (reload && *rounds % 3 == 0 && reload->isEnabled())
            reload->click();
        // Runs the events the clicks have queued, so the "ok" line appears only after the round
        // has survived them.
        QApplication::processEvents();
        hookLine(QStringLiteral("[newsstress] round %1 ok").arg(*rounds));
    });
    timer->start(700);
}

} // namespace devmode
