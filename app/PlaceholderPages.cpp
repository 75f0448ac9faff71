/*
 * Builds simple page widgets: a card with a heading and a note, and a page that stacks the
 * settings with a tool hub. The hub is made on demand and then stays in the stack. The show
 * methods bring it to the front and pick one of its pages by number.
 */
#include "app/PlaceholderPages.h"

#include "tools/ToolHubPage.h"
#include "ui/Card.h"

#include <QAbstractButton>
#include <QLabel>
#include <QStackedWidget>
#include <QVBoxLayout>

PlaceholderPage::PlaceholderPage(const QString& title, QWidget* parent)
    : QWidget(parent)
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 4, 4, 4);
    auto* card = new Card(this);
    auto* cardLayout = new QVBoxLayout(card);
    cardLayout->setContentsMargins(24, 20, 24, 20);
    auto* heading = new QLabel(title, card);
    heading->setObjectName(QStringLiteral("h1"));
    auto* note = new QLabel(QStringLiteral("此页面正在建设中"), card);
    note->setObjectName(QStringLiteral("muted"));
    cardLayout->addWidget(heading);
    cardLayout->addWidget(note);
    // The stretch takes the spare height, so both labels stay at the top of the card.
    cardLayout->addStretch(1);
    layout->addWidget(card, 1);
}

ModsPage::ModsPage(QWidget* parent) : PlaceholderPage(QStringLiteral("模组"), parent) {}
MorePage::MorePage(QWidget* parent)
    : QWidget(parent)
    , m_settings(new SettingsPage(this))
    , m_stack(new QStackedWidget(this))
{
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    // The first widget added to an empty stack becomes the current one, so the settings show at
    // first.
    m_stack->addWidget(m_settings);
    layout->addWidget(m_stack);
}

ToolHubPage* MorePage::toolHub()
{
    // The stack owns the hub, and later calls return the same one.
    if (!m_toolHub) {
        m_toolHub = new ToolHubPage(m_stack);
        m_stack->addWidget(m_toolHub);
    }
    return m_toolHub;
}

void MorePage::showSeedMap()
{
    // toolHub() must run before the next line, as m_toolHub may be null until then.
    m_stack->setCurrentWidget(toolHub());
    m_toolHub->setPage(0);
}

void MorePage::showSchematic()
{
    m_stack->setCurrentWidget(toolHub());
    m_toolHub->setPage(2);
}
