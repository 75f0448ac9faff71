/*
 * Prepares and starts one game run: it resolves the version, builds the JVM and game argument
 * lists, picks a Java runtime, checks libraries and natives, and hands the result to startProcess.
 * The order matters, since the placeholder table needs the finished class path and natives folder,
 * and the window size must follow the user's own game arguments. Each check that fails ends the
 * launch with a text for the caller. The `launching` flag is held for the whole of launch and
 * released on every way out.
 */
#include "game/GameRivivizi.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/JavaDetect.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/SafePath.h"
#include "foundation/Util.h"
#include "game/GameCommandLine.h"
#include "game/JavaManager.h"
#include "game/LoggingConfig.h"
#include "game/Natives.h"
#include "game/VersionManager.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QSet>

namespace {

// The description files of a version and of every version it inherits
// from; the class-path cache is stale when any of them is newer.
QStringList chainDescriptionFiles(const QString& versionId)
{
    QStringList files;
    // Stops a circular chain: if A inherits from B and B from A, the result is A, B and the loop
    // ends.
    QSet<QString> seen;
    QString id = versionId;
    while (!id.isEmpty() && !seen.contains(id)) {
        seen.insert(id);
        const QString path = VersionManager::versionJsonPath(id);
        // A missing parent ends the chain but keeps the files found so far.
        if (path.isEmpty() || !QFileInfo(path).isFile())
            break;
        files << path;
        id = VersionManager::readJson(path).value(QStringLiteral("inheritsFrom")).toString();
    }
    return files;
}

// launch leaves a library out of the class path when this path comes back empty.
QString libraryFile(const QString& libraryRoot, const LibraryEntry& entry)
{
    return safepath::join(libraryRoot, entry.path);
}

// The non-native libraries with a declared size whose file is missing or
// of another size; the file name of the first, and how many.
int incompleteLibraries(const QString& libraryRoot, const QList<LibraryEntry>& libraries, QString* first)
{
    int count = 0;
    for (const LibraryEntry& e : libraries) {
        // Native archives are left to natives::prepare, which receives their sizes; without a
        // declared size there is nothing to compare.
        if (e.native || e.size <= 0)
            continue;
        const QFileInfo info(libraryFile(libraryRoot, e));
        if (info.isFile() && info.size() == e.size)
            continue;
        // The count is still 0 only at the first hit, so later ones do not replace the name.
        // "org/a/b-1.0.jar" is reported as "b-1.0.jar".
        if (count++ == 0)
            *first = e.path.section(QLatin1Char('/'), -1);
    }
    return count;
}

} // namespace

void GameRivivizi::expandArguments(const QJsonArray& arguments, const QHash<QString, QString>& table,
                                   QStringList& out)
{
    launchcmd::expand(arguments, table, &VersionManager::rulesAllow, out);
}

QString GameRivivizi::ensureNatives(const QString& id, const QString& folder)
{
    const QString libraryRoot = GameFolderLayout(RiviviziConfig::instance().gameDir).librariesDir() + QLatin1Char('/');
    QList<natives::Archive> archives;
    // Resolves the description by id itself, so it does not depend on a launch having loaded it.
    for (const LibraryEntry& e : VersionManager::libraries(VersionManager::instance()->resolvedJson(id))) {
        if (e.native)
            archives << natives::Archive{e.path, e.size};
    }
    return natives::prepare(folder, libraryRoot, archives);
}

bool GameRivivizi::launch(const QString& id, QString* error)
{
    const auto fail = [error](const QString& message) {
        if (error)
            *error = message;
        return false;
    };
    // Turns away a second call made while this one still runs, for example from a slot connected
    // to a signal emitted below.
    if (launching)
        return fail(QStringLiteral("正在准备启动…"));
    launching = true;
    // Declared after the test above, so a call that was turned away does not clear the flag of the
    // launch in progress.
    struct ClearOnReturn {
        bool& flag;
        ~ClearOnReturn() { flag = false; }
    } clear{launching};

    if (isRunning())
        return fail(QStringLiteral("游戏已在运行中"));
    const QJsonObject version = VersionManager::instance()->resolvedJson(id);
    if (version.isEmpty())
        return fail(QStringLiteral("版本 ") + id + QStringLiteral(" 未安装或 JSON 损坏"));

    RiviviziConfig& config = RiviviziConfig::instance();
    // "_jar" names the version whose client jar is used; without it the version uses its own.
    const QString jar = version.value(QStringLiteral("_jar")).toString(id);
    resetRun(id, jar);
    const Account& account = config.currentAccount();
    m_secrets = QStringList{account.accessToken, account.refreshToken};

    const QString gameDir = config.gameDir;
    const GameFolderLayout layout(gameDir);
    const QString nativesDir = layout.nativesDir(id);
    const QString clientJar = layout.versionJar(jar);
    const QString libraryRoot = layout.librariesDir() + QLatin1Char('/');
    if (clientJar.isEmpty() || !QFileInfo(clientJar).isFile())
        return fail(QStringLiteral("缺少客户端 jar：") + clientJar);

    QElapsedTimer preparation;
    preparation.start();

    const QList<LibraryEntry> libraries = VersionManager::libraries(version);
    const QString cachePath = layout.inVersion(id, QStringLiteral(".classpath"));
    QStringList classPath = launchcmd::readClassPathCache(cachePath, chainDescriptionFiles(id));
    // An empty list means the cache cannot be used. Native entries get an empty path in the
    // rebuild and so stay off the class path.
    if (classPath.isEmpty()) {
        QStringList files;
        for (const LibraryEntry& e : libraries) {
            const QString file = e.native ? QString() : libraryFile(libraryRoot, e);
            if (!file.isEmpty())
                files << file;
        }
        classPath = launchcmd::buildClassPath(clientJar, files);
        launchcmd::writeClassPathCache(cachePath, classPath);
    }

    // Has to come after the class path is settled, because the table carries it to the arguments
    // and to "-cp" below.
    const launchcmd::Table table = launchcmd::placeholders(config, version, id, nativesDir, classPath);
    const QJsonObject arguments = version.value(QStringLiteral("arguments")).toObject();

    QStringList jvm = launchcmd::fixedJvmFlags(config.minMemory, config.maxMemory);
    QString loggingArgument, loggingError;
    if (!loggingconfig::jvmArgument(version, gameDir, &loggingArgument, &loggingError))
        return fail(loggingError);
    if (!loggingArgument.isEmpty())
        jvm << loggingArgument;
    if (arguments.value(QStringLiteral("jvm")).isArray()) {
        QStringList expanded;
        expandArguments(arguments.value(QStringLiteral("jvm")).toArray(), table, expanded);
        launchcmd::appendDescriptionJvm(expanded, jvm);
    }
    // appendDescriptionJvm has dropped the description's own class path and library path, so these
    // are the ones that count.
    jvm << QStringLiteral("-Djava.library.path=") + nativesDir << QStringLiteral("-Dorg.lwjgl.librarypath=") + nativesDir
        << QStringLiteral("-cp") << table.value(QStringLiteral("classpath"));

    const QString mainClass = version.value(QStringLiteral("mainClass")).toString();
    if (mainClass.isEmpty())
        return fail(QStringLiteral("版本 JSON 缺少 mainClass"));
    if (!launchcmd::isJavaClassName(mainClass))
        return fail(QStringLiteral("版本 %1 的 mainClass 不是有效的 Java 类名：%2").arg(id, mainClass));

    QStringList game;
    if (arguments.value(QStringLiteral("game")).isArray())
        expandArguments(arguments.value(QStringLiteral("game")).toArray(), table, game);
    else
        game = launchcmd::legacyGameArguments(version.value(QStringLiteral("minecraftArguments")).toString(), table);

    // Absent levels read as 0, which leads to the estimate from the version id.
    int major = version.value(QStringLiteral("javaVersion")).toObject().value(QStringLiteral("majorVersion")).toInt();
    if (major <= 0)
        major = util::requiredJavaMajor(id);

    // A runtime of our own folder is chosen by major, never taken as configured:
    // it may be the wrong one for this version.
    QString java = config.javaPath;
    // The slash keeps a neighbouring folder from matching: with a runtime folder "/x/java",
    // "/x/java-old/bin/java" stays as configured.
    if (java.startsWith(JavaManager::runtimeDir() + QLatin1Char('/')))
        java.clear();
    if (java.isEmpty() || !QFileInfo::exists(java)) {
        const JavaInfo detected = util::pickJava(major);
        java = detected.path;
        // Logged instead of `major` because the detected runtime may have another major than the
        // required one.
        int shownMajor = detected.major;
        if (java.isEmpty()) {
            emitLog(QStringLiteral("[启动器] 未找到 Java %1，尝试自动下载…").arg(major));
            java = JavaManager::instance()->downloadSync(major, QStringLiteral("jre"), QStringLiteral("auto"));
            shownMajor = major;
            if (java.isEmpty()) {
                // The search is repeated when the download gives no path; the launch fails only if
                // this finds nothing either.
                const JavaInfo again = util::pickJava(major);
                java = again.path;
                shownMajor = again.major;
            }
        }
        if (java.isEmpty())
            return fail(QStringLiteral("未找到可用的 Java（需要 Java %1）。请在设置中下载或指定 Java 路径").arg(major));
        emitLog(QStringLiteral("[启动器] 使用 Java %1: %2").arg(shownMajor).arg(java));
    }
    javaPath = java;
    // Sent before the library and natives checks, so receivers can get it for a launch that then
    // fails.
    emit prepared(java, major, id);

    QString firstIncomplete;
    // Checked on every launch, even with a cached class path, since a listed file may have
    // vanished or been cut short since the cache was written.
    const int incomplete = incompleteLibraries(libraryRoot, libraries, &firstIncomplete);
    if (incomplete > 0)
        return fail(QStringLiteral("有 %1 个运行库文件不完整（例：%2）。请重新下载该版本，或删除 libraries 目录后重装。")
                        .arg(incomplete)
                        .arg(firstIncomplete));

    const QString nativesError = ensureNatives(id, nativesDir);
    if (!nativesError.isEmpty())
        return fail(nativesError);
    // The time runs from just after the client jar check and includes a Java download if there was
    // one.
    emitLog(QStringLiteral("[启动器] 准备耗时 %1 ms（classpath %2 项，natives 已就绪）")
                .arg(preparation.elapsed())
                .arg(classPath.size()));

    // Still ahead of the main class, so the JVM reads these as its own options; behind it they
    // would go to the game.
    if (!config.extraJvmArgs.trimmed().isEmpty())
        jvm << splitArguments(config.extraJvmArgs);
    if (!config.extraGameArgs.trimmed().isEmpty())
        game << splitArguments(config.extraGameArgs);
    // Comes after the user's game arguments so that a window size given there is seen and not
    // added twice.
    launchcmd::appendWindowSize(game, config.windowWidth, config.windowHeight);

    const QString modsDir = layout.modsDir();
    emitLog(launchcmd::modsLine(modsDir, id));
    const QString rendererNote = launchcmd::rendererLine(modsDir, config.renderer);
    if (!rendererNote.isEmpty())
        emitLog(rendererNote);
    // With the automatic renderer and no fullscreen, options.txt is not touched at all.
    if (!config.isAutoRenderer() || config.fullscreen)
        launchcmd::rewriteOptions(layout.optionsFile(), config.fullscreen);

    // Java takes everything before the class name as JVM options and everything after it as
    // program arguments.
    const QStringList argv = jvm + QStringList{mainClass} + game;
    emitLog(QStringLiteral("[启动器] 版本: %1    内存: %2MB    线程: %3").arg(id).arg(config.maxMemory).arg(config.threads));
    emitLog(QStringLiteral("[启动器] JVM: ") + java);
    return startProcess(java, argv, error);
}
