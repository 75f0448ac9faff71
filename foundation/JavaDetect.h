#pragma once

#include <QList>
#include <QString>
#include <QtGlobal>

// One usable Java executable. The empty value (no path, major 0) means "no
// runtime"; every function below returns it when it has nothing to give.
struct JavaInfo {
    QString path;    // absolute, forward slashes
    int major = 0;   // 8, 11, 17, 21...; 0: not usable
    QString version; // as the runtime printed it ("17.0.8", "1.8.0_381"), or the major
};

// Finding the Java runtimes of this machine. Every function may be called
// from any thread; none shows anything to the user.
namespace util {

// "/bin/java" here ("/bin/java.exe" on Windows), appended to a runtime's home.
QString javaExecutableSuffix();

// Runs `path -version` (at most 4 s; the child is killed after that) and reads
// the major and version from what it prints.
JavaInfo probeJava(const QString& path);

// Every usable runtime in the usual places (configured path, JAVA_HOME, the
// program search path, two folder levels below the game folder's "runtime"
// and the system's JVM folders), once per path, highest major first. A
// non-empty result is served from a cache for 60 seconds. Blocks while it
// probes. The two settings it reads (game folder, configured Java) are copied
// on the application's thread: a call from a worker waits until that thread
// has handed them over, so that thread must not wait for such a worker.
QList<JavaInfo> detectJavas();

// The detected runtime with the smallest major that is at least minMajor
// (the first listed among equals); the empty JavaInfo when none qualifies.
JavaInfo pickJava(int minMajor);

// Runtimes anywhere below a folder the user chose, highest major first. The
// walk counts at most max(limit, 500) entries; when that budget runs out it
// stops and says so in `error`, returning what it found until then.
QList<JavaInfo> scanJavaFolder(const QString& dir, int limit, QString* error = nullptr);

// Forgets the cached detection, so the next one scans again.
void clearJavaCache();

// Moves the cache's clock forward, so tests can step past its lifetime.
void advanceJavaCacheClockForTesting(qint64 ms);

} // namespace util
