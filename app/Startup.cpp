#include "app/Startup.h"

#include "foundation/OutsideServices.h"

#include <QApplication>
#include <QMainWindow>
#include <cstdio>

int runLauncher(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("VelmarRivivizi"));
    QApplication::setApplicationDisplayName(QStringLiteral("Velmar Rivivizi"));

    QString error;
    if (!services::initialize(&error))
        std::fprintf(stderr, "[services] %s\n", qPrintable(error));

    QMainWindow window;
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
