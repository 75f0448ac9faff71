/*
 * Exercises the tool dialogs without a user: opening each, fuzzing their controls, dumping the
 * command list and repainting the dye dialog. Sweep and fuzz share one runner, which changes the
 * page, collects the tool buttons once and then calls a tick with the timer, the buttons and an
 * index. A tick handles one tool, moves the index on and quits the program when the index reaches
 * the end. Clicks can delete widgets or run nested events, so pointers are guarded and the timer
 * rests during a tick.
 */
#include "devtools/ToolAudits.h"

#include "app/MainWindow.h"
#include "devtools/HookOutput.h"
#include "tools/items/DyeDialog.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>

#include <algorithm>
#include <memory>

namespace devmode {

namespace {

using ButtonList = QList<QPointer<QPushButton>>;

// Runs `tick` every `interval` ms on the tool buttons found 700 ms after
// the page change.
template <typename Tick>
void startToolRun(MainWindow& window, int page, int interval, Tick tick)
{
    window.switchPage(page);
    QPointer<MainWindow> guard(&window);
    QTimer::singleShot(700, Qt::PreciseTimer, qApp, [guard, interval, tick] {
        if (!guard) {
            QApplication::quit();
            return;
        }
        // Buttons and index live in shared pointers because the tick lambda outlives this one; it
        // hands them to the tick by reference, so the index carries over between ticks.
        auto buttons = std::make_shared<ButtonList>(toolButtons(*guard));
        auto index = std::make_shared<int>(0);
        auto* timer = new QTimer(qApp);
        // The timer is its own context object, so the connection ends with it.
        QObject::connect(timer, &QTimer::timeout, timer, [guard, timer, buttons, index, tick] {
            if (!guard) {
                timer->stop();
                QApplication::quit();
                return;
            }
            tick(*guard, timer, *buttons, *index);
        });
        timer->start(interval);
    });
}

// A click may open a dialog in its own event loop; this closes whatever
// modal window appears meanwhile, so the fuzz always gets its click back.
void closeActiveModal()
{
    if (QWidget* modal = QApplication::activeModalWidget()) {
        hookLine(QStringLiteral("[toolfuzz]   关闭模态框 %1").arg(QString::fromLatin1(modal->metaObject()->className())));
        modal->close();
        QApplication::processEvents();
    }
}

// Copies the found controls into guarded pointers, so a control deleted while the list is walked
// reads as null.
template <typename Control>
QList<QPointer<Control>> guarded(QWidget* root)
{
    QList<QPointer<Control>> controls;
    for (Control* control : root->findChildren<Control*>())
        controls.append(control);
    return controls;
}

// Takes the first visible top-level dialog without a parent widget; a dialog that has a parent is
// passed over. Null when there is none.
QDialog* openedToolDialog(const MainWindow& window)
{
    for (QWidget* top : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QDialog*>(top);
        if (dialog && dialog->isVisible() && static_cast<const QWidget*>(dialog) != &window && !dialog->parentWidget())
            return dialog;
    }
    return nullptr;
}

} // namespace

const QStringList& toolNames()
{
    static const QStringList names = {
        QStringLiteral("合成表查询"), QStringLiteral("格式化代码"), QStringLiteral("伤害计算"),
        QStringLiteral("皮革染色"), QStringLiteral("药水酿造"), QStringLiteral("铁砧成本"),
        QStringLiteral("命令生成器"), QStringLiteral("旗帜设计"), QStringLiteral("渐变文字"),
    };
    return names;
}

QList<QPointer<QPushButton>> toolButtons(QWidget& root)
{
    ButtonList buttons;
    for (QPushButton* button : root.findChildren<QPushButton*>()) {
        // Matching is by the exact visible text, so a renamed button has to be renamed in
        // toolNames() as well or it drops out of the run.
        if (button->isVisible() && toolNames().contains(button->text()) && !buttons.contains(button))
            buttons.append(button);
    }
    return buttons;
}

bool fuzzMayClick(const QString& text)
{
    static const QStringList skip = {
        QStringLiteral("关闭"), QStringLiteral("取消"), QStringLiteral("复制"),     QStringLiteral("打开"),
        QStringLiteral("浏览"), QStringLiteral("取色"), QStringLiteral("选色"),     QStringLiteral("颜色"),
        QStringLiteral("选择文件"), QStringLiteral(".."), QStringLiteral("✕"),
    };
    // Words match anywhere in the text: "复制命令" contains "复制" and is not clicked.
    return std::none_of(skip.begin(), skip.end(), [&text](const QString& word) { return text.contains(word); });
}

void startToolSweep(MainWindow& window, int page)
{
    startToolRun(window, page, 850, toolSweepTick);
}

void toolSweepTick(MainWindow& window, QTimer* timer, ButtonList& buttons, int& index)
{
    // Tested before the tool is handled, so a page without tool buttons reports 0 and quits on the
    // first tick.
    if (index >= buttons.size()) {
        timer->stop();
        hookLine(QStringLiteral("[toolsweep] 全部 %1 个工具已打开").arg(buttons.size()));
        QApplication::quit();
        return;
    }
    const QPointer<QPushButton> button = buttons.at(index);
    // Events processed here must not run the next tick inside this one.
    timer->stop();
    QElapsedTimer clock;
    clock.start();
    const QString text = button ? button->text() : QString();
    if (button)
        button->click();
    QApplication::processEvents();
    // The time covers the click and the events processed right after it, not the construction
    // alone.
    hookLine(QStringLiteral("[toolsweep] %1 构造 %2ms").arg(text).arg(clock.elapsed()));
    for (QWidget* other : otherTopLevelWindows(&window))
        other->close();
    ++index;
    // Started again only now, so the full interval passes between the end of one tool and the
    // next.
    timer->start();
}

void startToolFuzz(MainWindow& window, int page)
{
    startToolRun(window, page, 1200, toolFuzzTick);
}

// Changes combo boxes first, then line edits, then clicks buttons, and returns how many controls
// were used. The limits apply to the running total: combos stop at 15, edits at 21, buttons at 31.
// With 15 combos used, six edits can still follow; with 2 combos, up to 19.
int fuzzDialog(QWidget* dialog)
{
    int k = 0;
    // A change may rebuild part of the dialog, so every control is held
    // through a guard.
    const QPointer<QWidget> guard(dialog);
    for (const QPointer<QComboBox>& combo : guarded<QComboBox>(dialog)) {
        if (k > 14 || !guard)
            break;
        if (!combo || combo->count() <= 1)
            continue;
        const int picks = std::min(combo->count(), 4);
        // A box of 10 entries is set to 0, 1, 2 and 3. The guard is tested on each turn because
        // processing events may delete the box.
        for (int i = 0; i < picks && combo; ++i) {
            combo->setCurrentIndex(i);
            QApplication::processEvents();
        }
        ++k;
    }
    for (const QPointer<QLineEdit>& edit : guarded<QLineEdit>(dialog)) {
        if (k > 20 || !guard)
            break;
        if (!edit || edit->isReadOnly())
            continue;
        for (const char* text : {"2", "0", "-1"}) {
            if (!edit)
                break;
            edit->setText(QString::fromLatin1(text));
            QApplication::processEvents();
        }
        ++k;
    }
    for (const QPointer<QPushButton>& button : guarded<QPushButton>(dialog)) {
        if (!guard)
            break;
        if (k > 30)
            break;
        // The null test has to come first, as an earlier click may have removed this button.
        if (!button || !fuzzMayClick(button->text()) || !button->isVisible() || !button->isEnabled())
            continue;
        hookLine(QStringLiteral("[toolfuzz]   click %1").arg(button->text().left(24)));
        // Armed before the click, because a modal dialog may keep click() from returning; the
        // timer still fires in the dialog's own event loop and closes it.
        QTimer::singleShot(300, Qt::PreciseTimer, qApp, closeActiveModal);
        button->click();
        QApplication::processEvents();
        // Catches a modal window that came up without blocking, before the next button is clicked.
        closeActiveModal();
        ++k;
    }
    return k;
}

void toolFuzzTick(MainWindow& window, QTimer* timer, ButtonList& buttons, int& index)
{
    if (index >= buttons.size()) {
        timer->stop();
        hookLine(QStringLiteral("[toolfuzz] 全部 %1 个工具交互完成").arg(buttons.size()));
        QApplication::quit();
        return;
    }
    const QPointer<QPushButton> button = buttons.at(index);
    hookLine(QStringLiteral("[toolfuzz] === %1 ===").arg(button ? button->text() : QString()));
    // Events processed here must not run the next tick inside this one.
    timer->stop();
    if (button)
        button->click();
    QApplication::processEvents();
    if (QPointer<QDialog> dialog = openedToolDialog(window)) {
        fuzzDialog(dialog);
        // The fuzz may have closed and deleted the dialog itself, so the guard is tested again.
        if (dialog) {
            // Hidden at once so the next tick does not find this dialog again; the deletion waits
            // for the event loop.
            dialog->hide();
            dialog->deleteLater();
        }
        QApplication::processEvents();
    }
    ++index;
    timer->start();
}

void startCommandDump(MainWindow& window)
{
    window.switchPage(6);
    QPointer<MainWindow> guard(&window);
    QTimer::singleShot(700, Qt::PreciseTimer, qApp, [guard] {
        if (guard)
            dumpCommandCatalogue(*guard);
        else
            QApplication::quit();
    });
}

void dumpCommandCatalogue(MainWindow& window)
{
    QPushButton* tool = findButtonByText(&window, QStringLiteral("命令生成器"));
    if (!tool) {
        QApplication::quit();
        return;
    }
    tool->click();
    QApplication::processEvents();
    QListWidget* list = nullptr;
    // The list is looked for in the other top-level windows, since the tool opens in one of its
    // own.
    for (QWidget* top : otherTopLevelWindows(&window)) {
        list = top->findChild<QListWidget*>();
        if (list)
            break;
    }
    if (!list) {
        hookLine(QStringLiteral("[cmdtest] 没找到列表"));
        QApplication::quit();
        return;
    }
    int printed = 0;
    // The limit counts printed commands, so skipped rows do not use it up.
    for (int row = 0; row < list->count() && printed < 41; ++row) {
        const QVariant entry = list->item(row)->data(Qt::UserRole);
        // Rows without a number of 0 or above in the user role are passed over.
        if (!entry.isValid() || entry.toInt() < 0)
            continue;
        list->setCurrentRow(row);
        QApplication::processEvents();
        // Looked up again for each row, after the selection's events have run, so a label rebuilt
        // meanwhile is still found.
        const auto* output = list->window()->findChild<QLabel*>(QStringLiteral("cmdOutput"));
        hookLine(QStringLiteral("[cmdtest] %1").arg(output ? output->text().left(160) : QString()));
        ++printed;
    }
    hookLine(QStringLiteral("[cmdtest] 共 %1 条").arg(printed));
    QApplication::quit();
}

// With pick the program keeps running and the dialog stays open; without it the test quits, even
// when the dialog was closed before the timer fired.
void runDyeTest(bool pick)
{
    hookLine(QStringLiteral("[dyetest] new DyeDialog"));
    auto* dialog = new DyeDialog();
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QApplication::processEvents();
    hookLine(QStringLiteral("[dyetest] shown ok"));
    QPointer<QWidget> guard(dialog);
    QTimer::singleShot(300, Qt::PreciseTimer, qApp, [guard, pick] {
        if (guard)
            dyeTestRepaint(guard, pick);
        else if (!pick)
            QApplication::quit();
    });
}

// The progress lines stand around each step, so the last one printed shows how far the test came.
void dyeTestRepaint(QWidget* dialog, bool pick)
{
    if (pick) {
        for (const char* name : {"dye0", "dye2", "dye4"}) {
            // A swatch that is not found is skipped, yet the line below is the same.
            if (auto* swatch = dialog->findChild<QPushButton*>(QString::fromLatin1(name)))
                swatch->click();
        }
        hookLine(QStringLiteral("[dyetest] picked 3 dyes"));
    }
    hookLine(QStringLiteral("[dyetest] repaint"));
    dialog->repaint();
    QApplication::processEvents();
    hookLine(QStringLiteral("[dyetest] repaint ok"));
    if (!pick)
        QApplication::quit();
}

} // namespace devmode
