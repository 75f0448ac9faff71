#pragma once

#include "app/HomePage.h"

#include <QTest>
#include <QWidget>

#include <memory>

// The home page in a window of its own, the way a player sees it.
struct HostedPage {
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    HomePage* page = new HomePage(window.get());

    HostedPage()
    {
        window->resize(1100, 700);
        page->setGeometry(window->rect());
        window->show();
        if (!QTest::qWaitForWindowExposed(window.get()))
            qWarning("the page window was not exposed");
    }
};
