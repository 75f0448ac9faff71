#pragma once

#include "tests/support/PooledWork.h"
#include "tests/support/SkipReport.h"
#include "tests/support/TestEnv.h"
#include "ui/Theme.h"
#include "ui/ThemeStyleSheet.h"

#include <QApplication>
#include <QQuickWindow>
#include <QTest>

#include <cstring>
#include <memory>
#include <vector>

// Entry point of the ui tests. The theme is fixed for a process, so a test
// that looks at both themes runs twice: "--dark" as the first argument picks
// the dark theme (removed before Qt Test reads the arguments). The
// application style sheet and the QML scene graph's software backend are
// set the way start-up sets them.
#define VR_UI_TEST_MAIN(TestClass)                                                \
    int main(int argc, char** argv)                                               \
    {                                                                             \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                              \
        std::vector<char*> args(argv, argv + argc);                               \
        if (args.size() > 1 && std::strcmp(args[1], "--dark") == 0) {             \
            themeDark = true;                                                     \
            args.erase(args.begin() + 1);                                         \
        }                                                                         \
        int count = static_cast<int>(args.size());                                \
        args.push_back(nullptr);                                                  \
        auto env = std::make_unique<TestEnv>();                                   \
        if (!env->isValid())                                                      \
            return 3;                                                             \
        QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);       \
        QApplication app(count, args.data());                                     \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                  \
        app.setFont(uiFont(13, 50));                                              \
        installAppStyleSheet();                                                   \
        int result = 0;                                                           \
        {                                                                         \
            TestClass tc;                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                            \
            result = skipreport::exec(&tc, count, args.data());                    \
        }                                                                         \
        waitForPooledWork();                                                      \
        return result;                                                            \
    }
