/*
 * Scripts the window with timers, records what it shows as pictures or colour readings, and quits
 * the application at the end. The entries return once their timers are armed, so the work happens
 * in later turns of the event loop, and the frame counters live in shared pointers held by the
 * callbacks. pageSwapBenchmark is the exception in form: its caller owns the timer and the page
 * counter and calls it once per tick. takeExtraShots creates no folder itself, so
 * prepareExtraShots has to come first.
 */
#include "devtools/CaptureHooks.h"

#include "app/MainWindow.h"
#include "devtools/HookOutput.h"
#include "devtools/TestFolder.h"
#include "foundation/EnvSwitches.h"
#include "ui/TesselButton.h"

#include <QApplication>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QGuiApplication>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include <cstdlib>
#include <memory>

namespace devmode {

namespace {

const char* const kExtraShots = "docs/shots";

// A tool dialog draws its title in its own title row.
QString shownTitle(QWidget* window)
{
    // The two texts are joined because the caller only asks whether the result contains a name. A
    // window without that label is known by its window title alone.
    if (auto* label = window->findChild<QLabel*>(QStringLiteral("toolTitle")))
        return window->windowTitle() + label->text();
    return window->windowTitle();
}

} // namespace

void captureAnimationFrames(MainWindow& window)
{
    const QString folder = testSubfolder(QStringLiteral("anim2"));
    window.switchPage(1);
    auto* timer = new QTimer(&window);
    timer->setTimerType(Qt::PreciseTimer);
    // Shared with the callback, because this function returns long before the first frame.
    auto frame = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, &window, [&window, timer, frame, folder] {
        // Without a folder nothing is saved, but the frames are still counted, so the run ends at
        // the same time.
        if (!folder.isEmpty())
            saveWidgetPicture(&window, QDir(folder).filePath(QString::asprintf("f%02d.png", *frame)));
        ++*frame;
        // The counter goes up after the picture is saved, so the last file is number 17 and the
        // value 18 ends the run.
        if (*frame >= 18) {
            timer->stop();
            qInfo("[anim] captured 18 frames");
            QApplication::quit();
        }
    });
    // The first frame comes one interval after the page change, at about 18 ms, and the eighteenth
    // at about 18 x 18 = 324 ms.
    timer->start(18);
}

void pageSwapBenchmark(MainWindow& window, QTimer* timer, int& page)
{
    // The counter belongs to the caller and rises by one per tick. Starting from 0, ticks one to
    // seven show pages 0 to 6 and the eighth ends here.
    if (page > 6) {
        timer->stop();
        QTimer::singleShot(600, Qt::PreciseTimer, qApp, [] { QApplication::quit(); });
        return;
    }
    window.switchPage(page);
    const QString folder = testFolder();
    QWidget* overlay = window.findChild<QWidget*>(QStringLiteral("pageSwap"));
    // When the overlay or the folder is missing, this tick takes no picture, not even the one of
    // the whole window, and just moves on to the next page.
    if (overlay && !folder.isEmpty()) {
        // Copied, because the counter has already moved on when the delayed callbacks run. Page 3
        // gives swap_mid_3_40.png and swap_full_3.png.
        const int n = page;
        for (int delay : {40, 90, 130}) {
            // The overlay is the context of the timer, so if it is destroyed before the delay is
            // over the callback is dropped and no dead widget is touched.
            QTimer::singleShot(delay, Qt::PreciseTimer, overlay, [overlay, folder, n, delay] {
                if (overlay->isVisible())
                    saveWidgetPicture(overlay, QDir(folder).filePath(QStringLiteral("swap_mid_%1_%2.png").arg(n).arg(delay)));
            });
        }
        QTimer::singleShot(150, Qt::PreciseTimer, &window, [&window, folder, n] {
            saveWidgetPicture(&window, QDir(folder).filePath(QStringLiteral("swap_full_%1.png").arg(n)));
        });
    }
    ++page;
}

void startHoverShots(MainWindow& window, int page)
{
    if (page > 0)
        window.switchPage(page);
    QTimer::singleShot(700, Qt::PreciseTimer, qApp, [] {
        const bool styled = qEnvironmentVariableIsSet(envswitch::kHoverShotTessel);
        QPushButton* chosen = nullptr;
        for (QWidget* widget : QApplication::allWidgets()) {
            auto* button = qobject_cast<QPushButton*>(widget);
            // The smallest button accepted is 30 wide and 18 high.
            if (!button || !button->isVisible() || !button->isEnabled() || button->width() <= 29
                || button->height() <= 17)
                continue;
            // The environment switch selects the kind of button: when set only a TesselButton
            // passes, otherwise only a button that is not one.
            if ((qobject_cast<TesselButton*>(button) != nullptr) != styled)
                continue;
            chosen = button;
            break;
        }
        if (!chosen) {
            hookLine(QStringLiteral("[hovershot] 没有可测按钮"));
            QApplication::quit();
            return;
        }
        const QPoint topLeft = chosen->mapToGlobal(QPoint(0, 0));
        const QRect rect(topLeft, chosen->size());
        hookLine(QStringLiteral("[hovershot] \"%1\" %2x%3 @%4,%5")
                     .arg(chosen->text())
                     .arg(chosen->width())
                     .arg(chosen->height())
                     .arg(topLeft.x())
                     .arg(topLeft.y()));
        // Both points share a column. QRect::right() is left + width - 1, so a button at x = 200
        // and 100 wide gives 200 + 99 / 2 = 249 here and (200 + 299) / 2 = 249 below. The second
        // point lies 60 pixels under the middle row.
        const QPoint centre = chosen->mapToGlobal(QPoint((chosen->width() - 1) / 2, (chosen->height() - 1) / 2));
        const QPoint away((rect.left() + rect.right()) / 2, (rect.top() + rect.bottom()) / 2 + 60);
        // The button may be deleted while the sampling runs. The cursor is then not moved onto it,
        // and the readings go on over the stored rectangle.
        QPointer<QPushButton> button(chosen);
        auto* timer = new QTimer(qApp);
        auto frame = std::make_shared<int>(0);
        // A default QColor is invalid, which marks that there is no earlier sample; the first line
        // therefore prints a difference of -1.
        auto previous = std::make_shared<QColor>();
        QObject::connect(timer, &QTimer::timeout, timer, [timer, frame, previous, rect, centre, away, button] {
            QScreen* screen = QGuiApplication::primaryScreen();
            // With no screen or an empty grab the sample counts as black, so the frame still gets
            // its line.
            const QImage shot = screen ? screen->grabWindow(0, rect.x(), rect.y(), rect.width(), rect.height()).toImage()
                                       : QImage();
            const QColor colour = shot.isNull() ? QColor(Qt::black) : QColor(shot.pixel(rect.width() / 2, rect.height() / 2));
            // The sum of the three channel differences, from 0 to 765. Going from (10, 20, 30) to
            // (15, 18, 30) gives 5 + 2 + 0 = 7.
            const int delta = previous->isValid() ? std::abs(colour.red() - previous->red())
                                                        + std::abs(colour.green() - previous->green())
                                                        + std::abs(colour.blue() - previous->blue())
                                                  : -1;
            hookLine(QString::asprintf("[hovershot] f%02d %s Δ=%d", *frame, colour.name().toLocal8Bit().constData(), delta));
            *previous = colour;
            // The cursor is first parked outside, so that the move at frame 2 really enters the
            // button. The colour is read before each move, so entering can show from frame 3 on
            // and leaving from frame 27 on.
            if (*frame == 0) {
                QCursor::setPos(away);
            } else if (*frame == 2) {
                if (button)
                    QCursor::setPos(centre);
            } else if (*frame == 26) {
                QCursor::setPos(away);
                hookLine(QStringLiteral("[hovershot] --- 移开 ---"));
            } else if (*frame >= 40) {
                timer->stop();
                QApplication::quit();
            }
            ++*frame;
        });
        timer->start(12);
    });
}

void prepareExtraShots()
{
    // The path is relative to the current folder. mkpath also succeeds when the folder is already
    // there.
    QDir().mkpath(QString::fromLatin1(kExtraShots));
}

void takeExtraShots(MainWindow& window)
{
    // A click would toggle the button, so one that is already checked is left alone.
    if (QPushButton* translate = findButtonByText(&window, QStringLiteral("翻译"))) {
        if (!translate->isChecked())
            translate->click();
    }
    // The timers belong to the application and can outlive the window, hence the guarded pointer.
    // The steps fall at 26.0, 26.9 and 27.7 seconds.
    QPointer<MainWindow> guard(&window);
    QTimer::singleShot(26000, Qt::CoarseTimer, qApp, [guard] {
        if (!guard) {
            QApplication::quit();
            return;
        }
        saveWidgetPicture(guard, QDir(QString::fromLatin1(kExtraShots)).filePath(QStringLiteral("fix-news-translate.png")));
        guard->switchPage(6);
        QTimer::singleShot(900, Qt::PreciseTimer, qApp, [guard] {
            // A window lost by now only skips the click. The chain still goes on, because the last
            // step is the one that quits.
            if (guard) {
                if (QPushButton* tool = findButtonByText(guard, QStringLiteral("命令生成器")))
                    tool->click();
            }
            QTimer::singleShot(800, Qt::PreciseTimer, qApp, [guard] {
                // The tool is looked for among the top-level windows by its shown title, and the
                // first visible match is pictured.
                for (QWidget* top : QApplication::topLevelWidgets()) {
                    if (top->isVisible() && top->isWindow() && shownTitle(top).contains(QStringLiteral("命令生成器"))) {
                        saveWidgetPicture(top, QDir(QString::fromLatin1(kExtraShots)).filePath(QStringLiteral("cmdgen-28.png")));
                        break;
                    }
                }
                QApplication::quit();
            });
        });
    });
}

} // namespace devmode
