#pragma once

#include "tests/support/PooledWork.h"
#include "tests/support/SkipReport.h"
#include "tests/support/TestEnv.h"

#include <QApplication>
#include <QTest>
#include <memory>

// Test entry point: every test process runs inside its own TestEnv, made
// before the application object so that nothing ever sees the real HOME,
// and with the offscreen platform unless the caller chose another.
#define VR_TEST_MAIN(TestClass)                                                   \
    int main(int argc, char** argv)                                               \
    {                                                                             \
        if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))                        \
            qputenv("QT_QPA_PLATFORM", "offscreen");                              \
        auto env = std::make_unique<TestEnv>();                                   \
        if (!env->isValid())                                                      \
            return 3;                                                             \
        QApplication app(argc, argv);                                             \
        app.setAttribute(Qt::AA_Use96Dpi, true);                                  \
        int result = 0;                                                           \
        {                                                                         \
            TestClass tc;                                                         \
            QTEST_SET_MAIN_SOURCE_PATH                                            \
            result = skipreport::exec(&tc, argc, argv);                            \
        }                                                                         \
        waitForPooledWork();                                                      \
        return result;                                                            \
    }
