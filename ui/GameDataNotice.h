#pragma once

#include "ui/StateNotice.h"

#include <functional>

// The one notice every tool shows when the game data it reads (names,
// recipes, textures, skins) is missing: that data is built from an installed
// vanilla game, so the notice says so and its button leads to the versions
// page. The window hands the way there to setVersionsPageOpener. While the
// data is being built it says so instead; the tool it sits in tells it the
// state of the data (showState).
class GameDataNotice : public StateNotice {
    Q_OBJECT
public:
    enum class DataState { Missing, Building, Ready };

    explicit GameDataNotice(QWidget* parent = nullptr);

    // Missing: the hint to install a version, with its button; Building:
    // buildingText() without it; Ready: the notice hides.
    void showState(DataState state);

    // A notice laid over the whole of area (kept at its size), for a tool
    // that has nothing to show without the data.
    static GameDataNotice* cover(QWidget* area);

    static QString text();   // "安装任一原版版本后即可使用物品数据"
    static QString buildingText();   // "正在读取游戏数据…"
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
