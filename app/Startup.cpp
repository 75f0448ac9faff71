#include "app/Startup.h"

#include "foundation/OutsideServices.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/TranslateInstallId.h"
#include "mods/ModTranslateSettings.h"
#include "net/DownloadSettings.h"
#include "net/TranslationTransport.h"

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
    RiviviziConfig::instance().load();
    net::publishDownloadSettings(RiviviziConfig::instance());
    modlang::publishTranslateSettings(RiviviziConfig::instance());
    net::installTranslationTransport();
    xlate::installIdentifier();

    QMainWindow window;
    window.resize(1100, 700);
    window.show();
    return app.exec();
}
