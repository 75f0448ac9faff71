/*
 * Turns the asynchronous install of the shared ModManager into one blocking call: its signals are
 * printed as they arrive, and the finishing one ends a local event loop with the exit code.
 */
#include "mods/ModInstallCommand.h"

#include "mods/ModManager.h"

#include <QEventLoop>

namespace devmode {

void printModStage(std::FILE* out, const QString& text)
{
    std::fprintf(out, "[模组] %s\n", text.toUtf8().constData());
    // Flushed per line, since a piped stream is usually buffered and would hold the stages back.
    std::fflush(out);
}

void printModResult(std::FILE* out, const QString& title, int ok, int failed)
{
    std::fprintf(out, "[模组结果] %s：成功 %d，失败 %d\n", title.toUtf8().constData(), ok, failed);
    std::fflush(out);
}

} // namespace devmode

namespace modcli {

int installMod(const QString& slug, std::FILE* out)
{
    ModManager* manager = ModManager::instance();
    QEventLoop loop;
    // Both connections precede installBySlug, so a stage announced during that call is printed
    // too.
    const auto staged = QObject::connect(manager, &ModManager::installStage, &loop,
                                         [out](const QString& text, int) { devmode::printModStage(out, text); });
    const auto finished = QObject::connect(manager, &ModManager::installFinished, &loop,
                                           [out, &loop](int ok, int failed, const QString& title, int) {
                                               devmode::printModResult(out, title, ok, failed);
                                               // Partial success counts as failure: 3 installed and
                                               // 1 failed gives 1.
                                               loop.exit(failed > 0 ? 1 : 0);
                                           });
    manager->installBySlug(slug);
    const int code = loop.exec();
    QObject::disconnect(staged);
    QObject::disconnect(finished);
    return code;
}

} // namespace modcli
