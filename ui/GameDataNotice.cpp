#include "ui/GameDataNotice.h"

#include "ui/TesselButton.h"
#include "ui/Theme.h"

#include <QDialog>
#include <QEvent>
#include <QPainter>
#include <QPointer>

namespace {

std::function<void()>& opener()
{
    static std::function<void()> open;
    return open;
}

} // namespace

GameDataNotice::GameDataNotice(QWidget* parent)
    : StateNotice(text(), QStringLiteral("去安装版本"), StateNotice::Hint, parent)
{
    setObjectName(QStringLiteral("gameDataNotice"));
    connect(this, &StateNotice::triggered, this, [this] { leaveForVersionsPage(this); });
}

GameDataNotice* GameDataNotice::cover(QWidget* area)
{
    auto* notice = new GameDataNotice(area);
    notice->m_covering = true;
    notice->setGeometry(area->rect());
    area->installEventFilter(notice);
    notice->raise();
    notice->show();
    return notice;
}

bool GameDataNotice::eventFilter(QObject* watched, QEvent* event)
{
    if (m_covering && watched == parentWidget() && event->type() == QEvent::Resize)
        setGeometry(parentWidget()->rect());
    return StateNotice::eventFilter(watched, event);
}

void GameDataNotice::paintEvent(QPaintEvent* event)
{
    // Laid over a tool, it hides the empty controls below it.
    if (m_covering) {
        QPainter painter(this);
        painter.fillRect(rect(), themePick("#141A22", "#F7F9FD"));
    }
    StateNotice::paintEvent(event);
}

void GameDataNotice::showState(DataState state)
{
    setText(state == DataState::Building ? buildingText() : text());
    button()->setVisible(state == DataState::Missing);
    setVisible(state != DataState::Ready);
}

QString GameDataNotice::buildingText()
{
    return QStringLiteral("正在读取游戏数据…");
}

QString GameDataNotice::text()
{
    return QStringLiteral("安装任一原版版本后即可使用物品数据");
}

void GameDataNotice::setVersionsPageOpener(std::function<void()> open)
{
    opener() = std::move(open);
}

void GameDataNotice::leaveForVersionsPage(QWidget* from)
{
    // Every dialog from the one holding the control up to the main window
    // would stand in front of the page it leads to (the loot table opened
    // from the structure finder opened from the seed map): all are closed.
    QList<QPointer<QDialog>> chain;
    auto* dialog = from ? qobject_cast<QDialog*>(from->window()) : nullptr;
    while (dialog) {
        chain << dialog;
        QWidget* opener = dialog->parentWidget();
        dialog = opener ? qobject_cast<QDialog*>(opener->window()) : nullptr;
    }
    for (const QPointer<QDialog>& dialog : qAsConst(chain))
        if (dialog)
            dialog->reject();
    openVersionsPage();
}

void GameDataNotice::openVersionsPage()
{
    if (opener())
        opener()();
}
