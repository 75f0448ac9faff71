/*
 * Collects paths where a Java executable may be, runs each with -version and turns the printed
 * text into a JavaInfo. detectJavas joins the steps: it copies the settings, builds the candidate
 * paths, probes them one after another, drops duplicates and keeps the sorted list in a cache
 * shared by all threads behind a mutex. pickJava chooses from that list, while scanJavaFolder
 * walks a given folder with the same probe and leaves the cache alone. A failed probe yields the
 * empty JavaInfo, which addUnique discards.
 */
#include "foundation/JavaDetect.h"

#include "foundation/AppThread.h"
#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "foundation/Util.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

#include <algorithm>
#include <atomic>
#include <mutex>

namespace util {
namespace {

constexpr int kProbeTimeoutMs = 4000;
constexpr qint64 kCacheLifetimeSeconds = 60;
constexpr int kMinScanBudget = 500;

struct DetectionCache {
    std::mutex mutex;
    QList<JavaInfo> list;
    QDateTime storedAt; // invalid until the first store and after a clear
};

DetectionCache& cache()
{
    static DetectionCache c;
    return c;
}

// Added to the real clock by cacheNow; atomic because the cache mutex is not held where it is
// changed.
std::atomic<qint64> g_clockShiftMs{0};

QDateTime cacheNow()
{
    return QDateTime::currentDateTimeUtc().addMSecs(g_clockShiftMs.load());
}

void sortByMajorDescending(QList<JavaInfo>& list)
{
    std::sort(list.begin(), list.end(), [](const JavaInfo& a, const JavaInfo& b) { return a.major > b.major; });
}

// The file a java path finally names: "/usr/bin/java" and the runtime's own
// "bin/java" behind its links are one runtime.
QString resolvedJava(const QString& path)
{
    const QString canonical = QFileInfo(path).canonicalFilePath();
    // canonicalFilePath is empty for a path that does not exist; the path itself then stands in.
    return canonical.isEmpty() ? path : canonical;
}

// Keeps the first path under which a runtime turns up, so the order in which paths are offered
// decides which spelling survives.
void addUnique(QList<JavaInfo>& list, const JavaInfo& info)
{
    if (info.major <= 0)
        return;
    const QString resolved = resolvedJava(info.path);
    for (const JavaInfo& known : list) {
        if (known.path == info.path || resolvedJava(known.path) == resolved)
            return;
    }
    list.append(info);
}

// "17" -> 17; anything that is not a plain decimal number counts as 0.
int plainNumber(const QString& piece)
{
    if (piece.isEmpty())
        return 0;
    for (const QChar c : piece) {
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return 0;
    }
    bool ok = false;
    const int value = piece.toInt(&ok);
    // A number too large for int, such as 99999999999, fails the conversion and counts as 0 as
    // well.
    return ok ? value : 0;
}

// Sub-folders in the order the file system lists them, hidden ones left out.
QStringList subFolders(const QString& dir)
{
    return QDir(dir).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::NoSort);
}

struct DetectSettings {
    QString gameDir;
    QString javaPath;
};

// The record is edited on the application's thread without a lock, so a
// worker gets its copy from there.
DetectSettings readSettings()
{
    DetectSettings s;
    runOnAppThread([&s] {
        const RiviviziConfig& config = RiviviziConfig::instance();
        s.gameDir = config.gameDir;
        s.javaPath = config.javaPath;
    });
    return s;
}

QStringList systemRoots()
{
    const QString os = osName();
    if (os == QLatin1String("windows"))
        return {QStringLiteral("C:/Program Files/Java"), QStringLiteral("C:/Program Files/Eclipse Adoptium"),
                QStringLiteral("C:/Program Files/Zulu"), QStringLiteral("C:/Program Files/Microsoft/jdk"),
                QStringLiteral("C:/Program Files/BellSoft")};
    if (os == QLatin1String("osx"))
        return {QStringLiteral("/Library/Java/JavaVirtualMachines")};
    return {QStringLiteral("/usr/lib/jvm"), QStringLiteral("/usr/java")};
}

// Lists paths without checking that the executables exist; probeJava turns away what is not a
// file.
QStringList candidates(const DetectSettings& settings)
{
    const QString suffix = javaExecutableSuffix();
    QStringList out;
    if (!settings.javaPath.isEmpty())
        out << settings.javaPath;
    const QString javaHome = qEnvironmentVariable("JAVA_HOME");
    if (!javaHome.isEmpty())
        out << javaHome + suffix;
    const QString onPath = QStandardPaths::findExecutable(QStringLiteral("java"));
    if (!onPath.isEmpty())
        out << onPath;

    QStringList roots;
    // Without a game folder there is no "runtime" folder to look in.
    if (!settings.gameDir.isEmpty())
        roots << GameFolderLayout(settings.gameDir).runtimeDir();
    roots << systemRoots();

    const bool mac = osName() == QLatin1String("osx");
    for (const QString& root : roots) {
        if (!QFileInfo(root).isDir())
            continue;
        for (const QString& n : subFolders(root)) {
            const QString level1 = root + QLatin1Char('/') + n;
            // For a folder "jdk" below a root this gives jdk/bin/java, or
            // jdk/Contents/Home/bin/java on macOS; the inner loop adds jdk/sub/bin/java for each
            // sub-folder.
            out << (mac ? level1 + QStringLiteral("/Contents/Home") + suffix : level1 + suffix);
            for (const QString& m : subFolders(level1))
                out << level1 + QLatin1Char('/') + m + suffix;
        }
    }
    return out;
}

bool isJavaFileName(const QString& name)
{
    // "java" is the program here; the Windows names cost nothing to accept.
    return name == QLatin1String("java") || name.compare(QLatin1String("java.exe"), Qt::CaseInsensitive) == 0
           || name.compare(QLatin1String("javaw.exe"), Qt::CaseInsensitive) == 0;
}

} // namespace

QString javaExecutableSuffix()
{
    return osName() == QLatin1String("windows") ? QStringLiteral("/bin/java.exe") : QStringLiteral("/bin/java");
}

JavaInfo probeJava(const QString& path)
{
    // The file test comes first so that a listed but missing path costs no process start.
    const QFileInfo file(path);
    if (path.isEmpty() || !file.isFile())
        return {};

    QProcess process;
    process.setProcessChannelMode(QProcess::SeparateChannels);
    process.start(file.absoluteFilePath(), {QStringLiteral("-version")}, QIODevice::ReadOnly);
    // Starting and finishing have separate time limits. After the kill, the short wait lets the
    // process end before the QProcess is destroyed.
    if (!process.waitForStarted(kProbeTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    if (!process.waitForFinished(kProbeTimeoutMs)) {
        process.kill();
        process.waitForFinished(1000);
        return {};
    }
    // java -version writes to standard error, so that text goes first, and the match below takes
    // the first quoted number.
    const QString text = QString::fromLocal8Bit(process.readAllStandardError())
                         + QString::fromLocal8Bit(process.readAllStandardOutput());

    static const QRegularExpression numericToken(QStringLiteral("\"([0-9][0-9._]*)\""));
    const QRegularExpressionMatch token = numericToken.match(text);
    if (!token.hasMatch())
        return {};
    const QStringList pieces = token.captured(1).split(QLatin1Char('.'));
    // Up to Java 8 the version began with "1.": "1.8.0_381" splits into 1, 8 and 0_381 and gives
    // 8, while "17.0.8" gives 17.
    const int major = (pieces.size() >= 2 && pieces.first() == QLatin1String("1")) ? plainNumber(pieces.at(1))
                                                                                     : plainNumber(pieces.first());
    if (major <= 0)
        return {};

    static const QRegularExpression versionText(QStringLiteral("version \"([^\"]+)\""));
    const QRegularExpressionMatch version = versionText.match(text);

    JavaInfo info;
    info.path = file.absoluteFilePath();
    info.major = major;
    info.version = version.hasMatch() ? version.captured(1) : QString::number(major);
    return info;
}

QList<JavaInfo> detectJavas()
{
    DetectionCache& c = cache();
    {
        // The lock is let go before probing, which can take seconds per candidate. Two threads may
        // therefore probe at once, and the later one to finish fills the cache.
        std::lock_guard<std::mutex> lock(c.mutex);
        // An empty list is never served from here, so a machine without Java is searched again on
        // each call. secsTo counts whole seconds, and at 60 the list is too old.
        if (!c.list.isEmpty() && c.storedAt.isValid() && c.storedAt.secsTo(cacheNow()) < kCacheLifetimeSeconds)
            return c.list;
    }

    QList<JavaInfo> found;
    for (const QString& candidate : candidates(readSettings())) {
        if (!candidate.isEmpty())
            addUnique(found, probeJava(candidate));
    }
    sortByMajorDescending(found);

    std::lock_guard<std::mutex> lock(c.mutex);
    c.list = found;
    c.storedAt = cacheNow();
    return found;
}

JavaInfo pickJava(int minMajor)
{
    JavaInfo chosen;
    for (const JavaInfo& info : detectJavas()) {
        // With majors 21, 17 and 8 and a minimum of 11, 21 is taken first, 17 replaces it and 8 is
        // refused. The strict comparison keeps the first of equal majors.
        if (info.major >= minMajor && (chosen.major == 0 || info.major < chosen.major))
            chosen = info;
    }
    return chosen;
}

QList<JavaInfo> scanJavaFolder(const QString& dir, int limit, QString* error)
{
    if (error)
        error->clear();
    if (!QFileInfo(dir).isDir()) {
        if (error)
            *error = QStringLiteral("目录不存在");
        return {};
    }

    const int budget = std::max(limit, kMinScanBudget);
    QList<JavaInfo> found;
    QStringList stack{dir};
    int counted = 0;
    bool exhausted = false;
    while (!stack.isEmpty() && !exhausted) {
        const QString folder = stack.takeLast();
        const QFileInfoList entries =
            QDir(folder).entryInfoList(QDir::Dirs | QDir::Files | QDir::NoDotAndDotDot, QDir::NoSort);
        for (const QFileInfo& entry : entries) {
            // Files and folders count alike. The test comes before the count, so a tree of exactly
            // budget entries is finished without an error. The budget also ends a walk that folder
            // links would lead in circles.
            if (counted >= budget) {
                exhausted = true;
                break;
            }
            ++counted;
            if (entry.isDir())
                stack.append(entry.absoluteFilePath());
            else if (isJavaFileName(entry.fileName()))
                addUnique(found, probeJava(entry.absoluteFilePath()));
        }
    }
    // The error comes together with a usable list, so a caller should not take a set error for an
    // empty result.
    if (exhausted && error)
        *error = QStringLiteral("文件夹内文件过多（>%1），请选择更精确的 Java 安装目录").arg(budget);
    sortByMajorDescending(found);
    return found;
}

void clearJavaCache()
{
    DetectionCache& c = cache();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.list.clear();
    c.storedAt = QDateTime();
}

void advanceJavaCacheClockForTesting(qint64 ms)
{
    // Shifts add up over calls and last for the life of the process.
    g_clockShiftMs.fetch_add(ms);
}

} // namespace util
