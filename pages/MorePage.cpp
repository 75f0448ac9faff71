/*
 * Builds a narrow rail of checkable buttons beside a stack of pages and keeps the two in step.
 * Rail clicks, the show functions and the environment hooks lead to setPage, which switches the
 * stack and then re-marks the buttons. A button's place in the rail, its pageIndex property and
 * the page's place in the stack are the same number, so the three must change together. Jumps into
 * the toolbox go through showToolHubPage, which also picks the page inside it.
 */
#include "pages/MorePage.h"

#include "foundation/EnvSwitches.h"
#include "pages/AboutPage.h"
#include "pages/LuckyPage.h"
#include "pages/SettingsPage.h"
#include "pages/TutorialPage.h"

#include "tools/ToolHubPage.h"
#include "ui/EdgeShadow.h"
#include "ui/Motion.h"
#include "ui/TesselButton.h"
#include "ui/Theme.h"
#include "ui/ThemeRoles.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

MorePage::MorePage(QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    rail = new QFrame(this);
    rail->setObjectName(QStringLiteral("navRail"));
    rail->setFixedWidth(150);
    if (themeShadows) {
        railShadow = new EdgeShadow(2, this);
        railShadow->setObjectName(QStringLiteral("moreRailShadow"));
        railShadow->stackUnder(rail);
    }

    auto* railLayout = new QVBoxLayout(rail);
    railLayout->setContentsMargins(10, 12, 10, 12);
    railLayout->setSpacing(2);
    auto* caption = new QLabel(QStringLiteral("更多"), rail);
    caption->setObjectName(QStringLiteral("tiny"));
    caption->setContentsMargins(14, 0, 0, 6);
    railLayout->addWidget(caption);
    // The order must match the order in which the pages enter the stack below: button 2 opens
    // stack index 2, the lucky page.
    const QStringList labels = {QStringLiteral("设置"), QStringLiteral("工具箱"), QStringLiteral("测运气"),
                                QStringLiteral("教程"), QStringLiteral("关于")};
    for (int i = 0; i < labels.size(); ++i) {
        auto* entry = new TesselButton(labels.at(i), TesselButton::Seg, rail);
        entry->setObjectName(QStringLiteral("moreEntry%1").arg(i));
        entry->setCheckable(true);
        entry->setProperty("pageIndex", i);
        entry->setFixedHeight(32);
        entry->setMinimumWidth(0);
        entry->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        entry->textAlign = Qt::AlignLeft | Qt::AlignVCenter;
        connect(entry, &QAbstractButton::clicked, this, [this, i] { setPage(i); });
        railLayout->addWidget(entry);
        entries.append(entry);
    }
    railLayout->addStretch(1);

    // Built without a parent; the stack owns them from here on.
    stack = new QStackedWidget(this);
    settings = new SettingsPage(nullptr);
    toolHubPage = new ToolHubPage(nullptr);
    lucky = new LuckyPage(nullptr);
    tutorial = new TutorialPage(nullptr);
    about = new AboutPage(nullptr);
    for (QWidget* page : {static_cast<QWidget*>(settings), static_cast<QWidget*>(toolHubPage),
                          static_cast<QWidget*>(lucky), static_cast<QWidget*>(tutorial), static_cast<QWidget*>(about)})
        stack->addWidget(page);
    connect(toolHubPage, &ToolHubPage::skinApplied, this, [this] { emit accountChanged(); });

    layout->addWidget(rail, 0);
    layout->addWidget(stack, 1);
    Motion::stackFade(stack, themeColor(ThemeRole::WindowBackground));
    // The stack already shows index 0 after its first addWidget; this call is what marks the rail
    // button.
    setPage(0);

    // Developer hooks: only presence counts; a later one wins.
    if (qEnvironmentVariableIsSet(envswitch::kMoreTools))
        setPage(1);
    if (qEnvironmentVariableIsSet(envswitch::kMoreTutorial))
        setPage(3);
    if (qEnvironmentVariableIsSet(envswitch::kMoreAbout))
        setPage(4);
    if (qEnvironmentVariableIsSet(envswitch::kMoreSeed))
        showSeedMap();
    if (qEnvironmentVariableIsSet(envswitch::kMoreSkin))
        showSkinLookup();
    if (qEnvironmentVariableIsSet(envswitch::kMoreSchematic))
        showSchematic();
    if (qEnvironmentVariableIsSet(envswitch::kMoreLucky))
        setPage(2);
}

MorePage::~MorePage()
{
    // Drops only the pointers; the buttons are children of the rail and are deleted with it.
    entries.clear();
}

void MorePage::setPage(int index)
{
    if (index < 0 || index >= stack->count())
        return;
    stack->setCurrentIndex(index);
    for (QWidget* w : qAsConst(entries)) {
        auto* entry = static_cast<TesselButton*>(w);
        // A click on a checkable button flips its checked state before clicked is emitted, so
        // clicking the current entry unchecks it. Setting the state on every button here puts it
        // back and clears the previous one.
        const bool selected = entry->property("pageIndex").toInt() == index;
        entry->setChecked(selected);
        entry->setKind(selected ? TesselButton::SegOn : TesselButton::Seg);
    }
}

int MorePage::currentPage() const
{
    return stack->currentIndex();
}

ToolsPage* MorePage::toolsPage() const
{
    return toolHubPage ? toolHubPage->toolsPage() : nullptr;
}

SkinLookupPage* MorePage::skinLookupPage() const
{
    return toolHubPage ? toolHubPage->skinLookupPage() : nullptr;
}

SchematicPage* MorePage::schematicPage() const
{
    return toolHubPage ? toolHubPage->schematicPage() : nullptr;
}

void MorePage::showToolHubPage(int index)
{
    // The inner page is chosen before the toolbox comes to the front, so the toolbox appears
    // already on the right one.
    if (toolHubPage)
        toolHubPage->setPage(index);
    setPage(1);
}

void MorePage::showSettings() { setPage(0); }
void MorePage::showSeedMap() { showToolHubPage(0); }
void MorePage::showSkinLookup() { showToolHubPage(1); }
void MorePage::showSchematic() { showToolHubPage(2); }
void MorePage::showLucky() { setPage(2); }
void MorePage::showTutorial() { setPage(3); }
void MorePage::showAbout() { setPage(4); }

void MorePage::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (!railShadow || !rail)
        return;
    // The shadow reaches 14 px past the rail on every side: a 150 by 600 rail at (0, 0) gives a
    // rectangle at (-14, -14) of 178 by 628.
    railShadow->setGeometry(QRect(rail->mapTo(this, QPoint(0, 0)), rail->size()).adjusted(-14, -14, 14, 14));
    // From back to front the order must be stack, shadow, rail. A stack above the shadow would
    // cover it, and a shadow above the rail would lie over the buttons.
    stack->stackUnder(railShadow);
    railShadow->stackUnder(rail);
    rail->raise();
}
