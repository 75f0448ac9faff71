/*
 * Lays out the tool hub: a narrow rail of buttons on the left and a stack of embedded pages on the
 * right. The upper buttons switch pages through setPage, which also keeps their highlight in step
 * with the stack. The lower ones come from the launchers table and open a separate dialog window
 * through launch, leaving the current page as it is. The embedded pages are created once with the
 * hub, whereas a dialog is created anew on each click.
 */
#include "tools/ToolHubPage.h"

#include "tools/commands/CommandDialog.h"
#include "tools/items/AnvilDialog.h"
#include "tools/items/BannerDialog.h"
#include "tools/items/BrewDialog.h"
#include "tools/items/CraftDialog.h"
#include "tools/items/DamageDialog.h"
#include "tools/items/DyeDialog.h"
#include "tools/schematics/SchematicPage.h"
#include "tools/seedmap/ToolsPage.h"
#include "tools/skins/SkinLookupPage.h"
#include "tools/text/FormatCodeDialog.h"
#include "tools/text/GradientTextDialog.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"
#include "ui/ToolDialog.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace {

// Wraps the construction of one dialog type in a callable, so the table can list tools without
// creating them. The type must derive from ToolDialog and accept a null parent.
template <typename Dialog>
ToolFactory factoryOf()
{
    // The cast gives each lambda the same return type, a ToolDialog pointer, whatever the concrete
    // dialog is.
    return [] { return static_cast<ToolDialog*>(new Dialog(nullptr)); };
}

QLabel* railCaption(const QString& text, const QMargins& margins, QWidget* parent)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QStringLiteral("tiny"));
    label->setContentsMargins(margins);
    return label;
}

TesselButton* railButton(const QString& text, QWidget* parent)
{
    auto* button = new TesselButton(text, TesselButton::Seg, parent);
    button->setFixedHeight(32);
    button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    button->textAlign = Qt::AlignLeft | Qt::AlignVCenter;
    return button;
}

} // namespace

// Table order is button order on the rail. A new small tool needs just its include and a line
// here.
const QList<QPair<QString, ToolFactory>>& ToolHubPage::launchers()
{
    static const QList<QPair<QString, ToolFactory>> table = {
        {QStringLiteral("合成表查询"), factoryOf<CraftDialog>()},
        {QStringLiteral("格式化代码"), factoryOf<FormatCodeDialog>()},
        {QStringLiteral("伤害计算"), factoryOf<DamageDialog>()},
        {QStringLiteral("皮革染色"), factoryOf<DyeDialog>()},
        {QStringLiteral("药水酿造"), factoryOf<BrewDialog>()},
        {QStringLiteral("铁砧成本"), factoryOf<AnvilDialog>()},
        {QStringLiteral("命令生成器"), factoryOf<CommandDialog>()},
        {QStringLiteral("旗帜设计"), factoryOf<BannerDialog>()},
        {QStringLiteral("渐变文字"), factoryOf<GradientTextDialog>()},
    };
    return table;
}

ToolHubPage::ToolHubPage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    auto* rail = new QFrame(this);
    rail->setObjectName(QStringLiteral("navRail"));
    rail->setFixedWidth(150);
    auto* railLayout = new QVBoxLayout(rail);
    railLayout->setContentsMargins(10, 12, 10, 12);
    railLayout->setSpacing(2);

    railLayout->addWidget(railCaption(QStringLiteral("内嵌工具"), QMargins(14, 0, 0, 6), rail));
    const QStringList embedded = {QStringLiteral("种子地图"), QStringLiteral("皮肤查询"), QStringLiteral("投影工坊")};
    for (int i = 0; i < embedded.size(); ++i) {
        TesselButton* entry = railButton(embedded.at(i), rail);
        entry->setObjectName(QStringLiteral("toolEntry%1").arg(i));
        entry->setCheckable(true);
        // The loop index is also the page index, so the labels above must stay in the order in
        // which the pages are added to the stack below. It is captured by value because the loop
        // variable is gone when the click arrives.
        connect(entry, &QAbstractButton::clicked, this, [this, i] { setPage(i); });
        railLayout->addWidget(entry);
        entries.append(entry);
    }

    railLayout->addWidget(railCaption(QStringLiteral("小工具"), QMargins(14, 10, 0, 3), rail));
    for (const auto& launcher : launchers()) {
        TesselButton* button = railButton(launcher.first, rail);
        // A copy for the lambda to hold, so the handler does not depend on the loop's reference.
        const ToolFactory factory = launcher.second;
        connect(button, &QAbstractButton::clicked, this, [factory] { launch(factory); });
        railLayout->addWidget(button);
    }
    railLayout->addStretch(1);

    // Built without a parent and handed to the stack, which owns them from
    // then on; they live as long as the hub.
    stack = new QStackedWidget(this);
    tools = new ToolsPage(nullptr);
    skinLookup = new SkinLookupPage(nullptr);
    schematic = new SchematicPage(nullptr);
    stack->addWidget(tools);
    stack->addWidget(skinLookup);
    stack->addWidget(schematic);
    connect(skinLookup, &SkinLookupPage::skinApplied, this, [this](const QString& path) { emit skinApplied(path); });
    Motion::stackFade(stack, themeColor(ThemeRole::WindowBackground));

    layout->addWidget(rail, 0);
    layout->addWidget(stack, 1);
    // Runs after the stack is filled: with no pages the range check in setPage would reject index
    // 0, and no entry would be highlighted.
    setPage(0);
}

void ToolHubPage::setPage(int index)
{
    // An index outside the stack changes nothing, neither the page nor the highlight.
    if (index < 0 || index >= stack->count())
        return;
    current = index;
    stack->setCurrentIndex(index);
    for (int i = 0; i < entries.size(); ++i) {
        auto* button = static_cast<TesselButton*>(entries.at(i));
        // Needed even when the page stays the same: clicking the checkable button of the current
        // page has just unchecked it, and this checks it again. setChecked does not emit clicked,
        // so setPage is not called back.
        button->setChecked(i == index);
        button->setKind(i == index ? TesselButton::SegOn : TesselButton::Seg);
    }
}

void ToolHubPage::launch(const ToolFactory& factory)
{
    ToolDialog* dialog = factory();
    if (!dialog)
        return;
    // The dialog has no parent and no pointer to it is kept, so closing it has to delete it. Two
    // clicks on a tool open two independent windows.
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->raise();
    // The keyboard goes to the tool just opened (Escape closes it, typing
    // reaches its search), not to the window that stays behind it.
    dialog->activateWindow();
}
