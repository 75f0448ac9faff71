// The tour's widget actions, its clock and its speed-up.
#include "devtools/TourActions.h"

#include "app/MainWindow.h"
#include "foundation/EnvSwitches.h"
#include "foundation/Trace.h"
#include "ui/TesselSlider.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QCursor>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QMetaObject>
#include <QScrollArea>
#include <QTimer>

namespace devmode {

namespace {

// Trace lines print through %s and need bytes, so names and texts go out in the system's 8-bit
// encoding. Callers take constData() inside the trace call itself, where the temporary array still
// lives; a pointer kept for a later statement would dangle.
QByteArray local(const QString& text)
{
    return text.toLocal8Bit();
}

// The centre is in the widget's own coordinates and QCursor wants screen ones, hence the mapping.
// This moves the real mouse pointer.
void pointAt(QWidget* widget)
{
    QCursor::setPos(widget->mapToGlobal(widget->rect().center()));
}

// The search goes through all descendants and needs both the type and the name to match, so a
// right name on another kind of widget also gives null.
template <typename T>
T* findIn(QObject* root, const QString& name)
{
    return root ? root->findChild<T*>(name) : nullptr;
}

} // namespace

QElapsedTimer& tourClock()
{
    // Created on the first call and shared by all later ones. It stays invalid until someone
    // starts it, which showTourCaption tests for.
    static QElapsedTimer clock;
    return clock;
}

int tourTimeScalePercent()
{
    bool ok = false;
    // `ok` is false for an unset variable and for text that is no number. "50" gives 50, while
    // "0", "150" and "fast" all give 100.
    const int percent = qEnvironmentVariableIntValue(envswitch::kTourTimeScale, &ok);
    return ok && percent >= 1 && percent <= 100 ? percent : 100;
}

int tourScaledMs(int ms)
{
    // The product is taken in 64 bits because ms times 100 can overflow an int. The division drops
    // the fraction: 1375 ms at 50 percent gives 687 ms.
    return int(qint64(ms) * tourTimeScalePercent() / 100);
}

void tourTypeInto(QObject* root, const QString& name, const QString& text, bool pressEnter)
{
    auto* edit = findIn<QLineEdit>(root, name);
    if (!edit) {
        util::trace("[tour] 未找到输入框 %s\n", local(name).constData());
        return;
    }
    pointAt(edit);
    edit->setFocus(Qt::OtherFocusReason);
    edit->setText(text);
    // setText() never emits returnPressed, so the signal is invoked by name to run whatever is
    // connected to the Enter key.
    if (pressEnter)
        QMetaObject::invokeMethod(edit, "returnPressed");
    util::trace("[tour] 输入 %s = %s\n", local(name).constData(), local(text).constData());
}

void tourPickItem(QObject* root, const QString& name, const QString& text)
{
    auto* combo = findIn<QComboBox>(root, name);
    if (!combo)
        return;
    // The first entry with exactly this text wins. With no match the selection stays as it was,
    // yet the pointer still moves and the line is still written.
    for (int i = 0; i < combo->count(); ++i) {
        if (combo->itemText(i) == text) {
            combo->setCurrentIndex(i);
            break;
        }
    }
    pointAt(combo);
    util::trace("[tour] 选择 %s = %s\n", local(name).constData(), local(text).constData());
}

void tourClick(QObject* root, const QString& name)
{
    auto* button = findIn<QAbstractButton>(root, name);
    if (!button) {
        util::trace("[tour] 未找到控件 %s\n", local(name).constData());
        return;
    }
    pointAt(button);
    // The line comes before the click and carries both flags because a disabled button ignores
    // animateClick(); enabled=0 in the log explains a click without effect.
    util::trace("[tour] 点击 %s (enabled=%d visible=%d)\n", local(name).constData(), button->isEnabled() ? 1 : 0,
                 button->isVisible() ? 1 : 0);
    // Returns at once. The button looks pressed and its clicked signal comes 110 ms later from the
    // event loop, so a step that needs the result must be timed after that.
    button->animateClick(110);
}

void tourSetSwitch(QObject* root, const QString& name, bool on)
{
    auto* button = findIn<QAbstractButton>(root, name);
    if (!button) {
        util::trace("[tour] 未找到开关 %s\n", local(name).constData());
        return;
    }
    // A click toggles, so clicking a switch that already has the wanted state would turn it the
    // wrong way.
    if (button->isChecked() == on) {
        util::trace("[tour] 开关 %s 已是 %d\n", local(name).constData(), on ? 1 : 0);
        return;
    }
    pointAt(button);
    // Clicking instead of setChecked() also fires the clicked signal. The state changes only on
    // release, 110 ms later, so the line below names the wanted state and not one read back.
    button->animateClick(110);
    util::trace("[tour] 开关 %s -> %d\n", local(name).constData(), on ? 1 : 0);
}

void tourMoveSlider(QObject* root, const QString& name, int to)
{
    auto* slider = findIn<TesselSlider>(root, name);
    if (!slider) {
        util::trace("[tour] 未找到滑块 %s\n", local(name).constData());
        return;
    }
    pointAt(slider);
    const int from = slider->value();
    // Queues 24 steps, 22 ms apart: step 1 at 282 ms, step 24 at 282 + 22 * 23 = 788 ms. `from` is
    // read once, so every step gets the same start value. The slider is the timers' context, so
    // steps still waiting are dropped if it is destroyed. These times don't pass through
    // tourScaledMs.
    for (int i = 1; i <= 24; ++i)
        QTimer::singleShot(282 + 22 * (i - 1), Qt::PreciseTimer, slider,
                           [slider, from, to, i] { MainWindow::tourSliderStep(slider, from, to, i); });
    util::trace("[tour] 滑块 %s %d -> %d\n", local(name).constData(), from, to);
}

void tourScrollTo(QObject* root, const QString& name)
{
    auto* widget = findIn<QWidget>(root, name);
    auto* scroll = findIn<QScrollArea>(root, QStringLiteral("settingsScroll"));
    if (!widget || !scroll)
        return;
    // Scrolls just far enough, keeping 90 pixels free above or below. The widget must lie inside
    // this scroll area, or Qt leaves the position alone.
    scroll->ensureWidgetVisible(widget, 0, 90);
    util::trace("[tour] 滚动到 %s\n", local(name).constData());
}

void tourFillText(QObject* root, const QString& name, const QString& text)
{
    if (auto* edit = findIn<QLineEdit>(root, name))
        edit->setText(text);
}

void showTourCaption(MainWindow& window, const QString& text)
{
    QLabel* caption = window.tourCaptionLabel();
    if (!caption || text.isEmpty())
        return;
    // elapsed() has no defined result on a clock that was never started. At 12340 ms the line
    // shows 12.34.
    if (tourClock().isValid())
        util::trace("[tour] %6.2f  %s\n", tourClock().elapsed() / 1000.0, text.toUtf8().constData());
    // Comes after the trace, so a clean run still logs its captions.
    if (qEnvironmentVariableIsSet(envswitch::kShotClean)) {
        caption->hide();
        return;
    }
    caption->setText(text);
    // The label must take its new size before the move, which centres by its width. In a 1000 by
    // 700 window a 300 by 40 caption lands at x = 350, y = 632.
    caption->adjustSize();
    caption->move((window.width() - caption->width()) / 2, window.height() - caption->height() - 28);
    caption->show();
    caption->raise();
}

} // namespace devmode
