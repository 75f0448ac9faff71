#pragma once

#include "ui/StateNotice.h"

#include <functional>

// The one notice every tool shows when the game data it reads (names,
// recipes, textures, skins) is missing: that data is built from an installed
// vanilla game, so the notice says so and its button leads to the versions
// page. The window hands the way there to setVersionsPageOpener.
class GameDataNotice : public StateNotice {
    Q_OBJECT
public:
    explicit GameDataNotice(QWidget* parent = nullptr);

    // A notice laid over the whole of area (kept at its size), for a tool
    // that has nothing to show without the data.
    static GameDataNotice* cover(QWidget* area);

    static QString text();   // "安装任一原版版本后即可使用物品数据"
    // Called through leaveForVersionsPage, once the dialogs are closed.
    static void setVersionsPageOpener(std::function<void()> opener);
    static void openVersionsPage();
    // Closes the dialog holding from and every dialog it was opened from,
    // then opens the versions page.
    static void leaveForVersionsPage(QWidget* from);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_covering = false;
};
