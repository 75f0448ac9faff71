// The command generator with a game's worth of items (1,500 picker
// entries): construction, a template switch for each of the 39 templates
// (mean and max), and one filtering keystroke in the item picker.

#include "bench/BenchRecipes.h"
#include "foundation/RiviviziConfig.h"
#include "tests/support/TestEnv.h"
#include "tools/commands/CommandCatalogue.h"
#include "tools/commands/CommandDialog.h"
#include "tools/commands/ItemPicker.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QCompleter>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLineEdit>
#include <QListWidget>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <memory>

namespace {

// Writes 1,500 recipes, then times a first and a second CommandDialog, the separate parts of a
// picker, a switch to each catalogue entry and one key typed into the picker. The recipes must
// exist before the first dialog, which loads the game data that the later figures take as already
// loaded. The second dialog stays open and serves both the switches and the keystroke. All times
// pass through this helper, which turns the timer's nanoseconds into milliseconds. A missed aim
// changes only the summary text, not the exit status.
double ms(const QElapsedTimer& t) { return t.nsecsElapsed() / 1e6; }

} // namespace

int main(int argc, char** argv)
{
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Declared before the application, so it is destroyed after it.
    auto env = std::make_unique<TestEnv>();
    QApplication app(argc, argv);
    RiviviziConfig::instance().gameDir.clear();
    if (!writeBenchRecipes(1500)) {
        std::fprintf(stderr, "cannot write the recipes\n");
        return 1;
    }

    // The first dialog also loads the game data; the second is the one a
    // player opening the generator again waits for.
    QElapsedTimer clock;
    clock.start();
    auto first = std::make_unique<CommandDialog>();
    const double firstMs = ms(clock);
    // Destroyed before the next measurements, so only the loaded game data is carried over from
    // it.
    first.reset();
    {
        // The parts of one picker, the game data already loaded.
        QElapsedTimer part;
        part.start();
        const QVector<ItemPickerEntry> entries = itemPickerEntries(*GameAssets::instance());
        const double entriesMs = ms(part);
        part.restart();
        // The figure covers both building and deleting the picker, as the one for the dialog base
        // below covers its destruction.
        delete makeItemPicker(entries, nullptr);
        const double pickerMs = ms(part);
        part.restart();
        { ToolDialog base(QStringLiteral("x")); }
        std::printf("parts: entries %.1f ms, picker %.1f ms, dialog base %.1f ms\n", entriesMs, pickerMs, ms(part));
    }
    clock.restart();
    CommandDialog dialog;
    const double constructMs = ms(clock);
    dialog.show();
    QTest::qWaitForWindowExposed(&dialog);
    // The cast gives null when there is no such widget or it is not a combo box; the print then
    // shows -1.
    auto* picker = qobject_cast<QComboBox*>(dialog.paramWidgets.value(1));
    std::printf("picker entries: %d\n", picker ? picker->count() : -1);

    double sum = 0, worst = 0;
    int switches = 0;
    QString worstTitle;
    const QVector<CommandTemplate>& catalogue = commandCatalogue();
    for (int index = 0; index < catalogue.size(); ++index) {
        // List rows need not equal catalogue indexes, so the row is looked up through the index
        // stored in each item. If several match, the last one wins.
        int row = -1;
        for (int r = 0; r < dialog.templateList->count(); ++r) {
            if (dialog.templateList->item(r)->data(Qt::UserRole).toInt() == index)
                row = r;
        }
        // Selecting the row that is already current would emit no change and time nothing. From
        // row 1 the detour goes to row 2, from any other row to row 1, and the clock restarts only
        // afterwards.
        if (index == dialog.currentTemplate)
            dialog.templateList->setCurrentRow(row == 1 ? 2 : 1);   // away first, so each switch rebuilds
        clock.restart();
        dialog.templateList->setCurrentRow(row);
        const double took = ms(clock);
        QApplication::processEvents();   // the old rows are deleted here, outside the figure
        sum += took;
        ++switches;
        if (took > worst) {
            worst = took;
            worstTitle = catalogue.at(index).title;
        }
    }

    // The picker is fetched again because the switches replaced the parameter widgets, so the
    // earlier pointer must not be used any more.
    dialog.templateList->setCurrentRow(1);
    picker = qobject_cast<QComboBox*>(dialog.paramWidgets.value(1));
    picker->setFocus();
    // The first six characters are typed outside the figure; the timed key then turns "item_1"
    // into "item_12".
    QTest::keyClicks(picker->lineEdit(), QStringLiteral("item_1"));
    // Hidden so that the timed key starts from a closed popup.
    picker->completer()->popup()->hide();
    clock.restart();
    QTest::keyClick(picker->lineEdit(), Qt::Key_2);
    // Inside the figure, unlike in the switch loop, so work the key has queued is counted too.
    QApplication::processEvents();
    const double keyMs = ms(clock);
    const int matches = picker->completer()->completionModel()->rowCount();

    std::printf("first construction (loads 1,500 items): %.1f ms\n", firstMs);
    std::printf("construction: %.1f ms\n", constructMs);
    std::printf("template switch over %d templates: mean %.2f ms, max %.2f ms (%s)\n", switches, sum / switches, worst,
                worstTitle.toUtf8().constData());
    std::printf("picker keystroke \"item_12\" (%d matches): %.2f ms\n", matches, keyMs);
    // Judges the second construction and the slowest switch; the first construction and the mean
    // are only reported.
    const bool within = constructMs < 50 && worst < 50 && keyMs < 50;
    std::printf("summary: construction %.1f ms, switch mean %.2f / max %.2f ms, keystroke %.2f ms; aim 50 ms each: %s\n",
                constructMs, sum / switches, worst, keyMs, within ? "met" : "missed");
    return 0;
}
