/*
 * Turns a finished game run into a CrashAnalysis and that into plain text. analyze() looks for a
 * report file, reads and masks it, and falls back to the masked output lines when there is no
 * report text. Whichever text it settles on is the one source for the title, the facts and the
 * advice. Title and facts are picked out by line patterns, then a table of known failure texts
 * adds advice and may replace the title. Masking comes before anything is extracted, so later
 * steps work on masked text and new ones should do the same.
 */
#include "game/CrashAnalysis.h"

#include "foundation/GameFolderLayout.h"
#include "foundation/RiviviziConfig.h"
#include "game/TokenMask.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A crash report is read only this far; the facts sit at its top.
constexpr qint64 kReportReadLimit = 512 * 1024;
// Output lines kept as details when there is no report.
constexpr int kDetailLines = 90;
constexpr int kTitleLimit = 72;

const QString kFactSeparator = QStringLiteral("　·　");

// Case-sensitive substring search that stops at the first hit; the needles must be Latin-1
// literals.
bool containsAny(const QString& text, std::initializer_list<const char*> needles)
{
    for (const char* needle : needles) {
        if (text.contains(QLatin1String(needle)))
            return true;
    }
    return false;
}

// Returns an empty string on failure, which analyze() treats like a missing report and answers by
// using the output lines instead.
QString readReport(const QString& path)
{
    // Reports are read only as regular files, opened without blocking.
    QFile f;
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    struct stat st {};
    if (fd < 0)
        return QString();
    // The type is asked of the open descriptor, not of the path, so the test and the read concern
    // the same file. Once f.open succeeds the QFile closes the descriptor; in this branch it has
    // to be closed by hand.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return QString();
    }
    QByteArray data = f.read(kReportReadLimit);
    // Text from the first NUL byte on is dropped.
    const int nul = data.indexOf('\0');
    if (nul >= 0)
        data.truncate(nul);
    // Reports written on Windows end their lines with CR LF; the line rules
    // below read one line at a time and must not see the CR.
    data.replace("\r\n", "\n");
    return QString::fromUtf8(data);
}

// With 200 lines and a count of 90, the first 110 go. A line break at the end of the text counts
// as starting one more, empty line.
QString lastLines(const QString& text, int count)
{
    QStringList lines = text.split(QLatin1Char('\n'));
    if (lines.size() > count)
        lines = lines.mid(lines.size() - count);
    return lines.join(QLatin1Char('\n'));
}

QString shortened(const QString& text)
{
    // Joins line breaks and runs of blanks into single spaces first, so the limit counts what is
    // shown.
    const QString simple = text.simplified();
    if (simple.size() <= kTitleLimit)
        return simple;
    // Counts UTF-16 units. If unit 72 is the first half of a surrogate pair, the cut moves to 71
    // and the whole pair goes; the "…" comes on top of the limit.
    int cut = kTitleLimit;
    if (simple.at(cut - 1).isHighSurrogate())
        --cut; // never leave half a character behind
    return simple.left(cut) + QStringLiteral("…");
}

// Prefers what the report says about the running Java; the path is a fallback for reports without
// that line and for plain output.
QString javaFact(const QString& source, const QString& javaPath)
{
    const QString reported = CrashAnalysis::reportValue(source, QStringLiteral("Java Version"));
    if (!reported.isEmpty())
        return reported;
    if (javaPath.isEmpty())
        return QString();
    // A path containing "temurin-21-jre" gives "Temurin 21 JRE".
    static const QRegularExpression temurin(QStringLiteral("temurin-(\\d+)-(jre|jdk)"),
                                            QRegularExpression::CaseInsensitiveOption);
    const QRegularExpressionMatch m = temurin.match(javaPath);
    if (m.hasMatch())
        return QStringLiteral("Temurin %1 %2").arg(m.captured(1), m.captured(2).toUpper());
    return QFileInfo(javaPath).dir().dirName();
}

// Collects the tokens of all accounts, not just the current one, since the text to be masked may
// hold any of them.
QStringList configSecrets(const RiviviziConfig& config)
{
    QStringList secrets;
    for (const Account& a : config.accounts) {
        secrets << a.accessToken << a.refreshToken;
    }
    return secrets;
}

// Appends advice in rule order; a text is listed once.
class AdviceList {
public:
    // Several rules may call for the same text; the first position wins.
    void add(const QString& text)
    {
        if (!m_items.contains(text))
            m_items.append(text);
    }
    QStringList items() const { return m_items; }
    bool isEmpty() const { return m_items.isEmpty(); }

private:
    QStringList m_items;
};

// The table of known failure texts; a rule that names a title replaces the
// title worked out from the exception.
void applyRules(const QString& source, AdviceList& advice, QString& title)
{
    // The JVM prints this text along with its general initialization error, so the specific case
    // is tested first and the general one only in the else branch; otherwise the vaguer title
    // would win.
    const bool heapConflict = source.contains(
        QLatin1String("Initial heap size set to a larger value than the maximum heap size"));
    if (heapConflict) {
        title = QStringLiteral("JVM 参数冲突：-Xms 大于 -Xmx");
        advice.add(QStringLiteral("「最小内存」不能大于「最大内存」，把最小内存调小，或检查附加 JVM 参数里的 -Xmx"));
    } else if (source.contains(QLatin1String("Error occurred during initialization of VM"))) {
        title = QStringLiteral("Java 虚拟机初始化失败");
        advice.add(QStringLiteral("检查附加 JVM 参数里是否有不被支持的 -XX 选项，以及内存是否超过机器可用内存"));
    }
    if (containsAny(source, {"UnsupportedClassVersionError", "has been compiled by a more recent version"}))
        advice.add(QStringLiteral("Java 版本低于游戏要求：到「设置 → Java 运行环境」下载对应大版本，或让启动器自动选择"));
    if (containsAny(source, {"OutOfMemoryError", "Java heap space"}))
        advice.add(QStringLiteral("内存不足：把「最大内存」调到 4096–8192 MB，并检查是否有内存泄漏的模组"));
    if (containsAny(source, {"DuplicateModsFoundException", "duplicate mods"}))
        advice.add(QStringLiteral("mods 目录里同一个模组存在多个版本：删掉旧的那个再启动"));
    if (containsAny(source, {"Missing or unsupported mandatory dependencies", "Incompatible mod set"}))
        advice.add(QStringLiteral("模组依赖不满足：缺少前置或版本不匹配，按报告里的依赖列表补齐"));
    if (containsAny(source, {"NoSuchMethodError", "NoClassDefFoundError", "Mixin apply", "MixinTransformerError"}))
        advice.add(QStringLiteral("模组与当前游戏版本不匹配：禁用最近安装的模组，逐个排查"));
    if (containsAny(source, {"GLFW error", "Pixel format not accelerated", "Failed to create window", "OpenGL",
                             "Vulkan"}))
        advice.add(QStringLiteral("图形初始化失败：更新显卡驱动，或在「设置 → 图形后端」里换一个后端"));
    if (containsAny(source, {"Watchdog", "Server thread stalled"}))
        advice.add(QStringLiteral("游戏主线程卡死：通常是某个模组死循环，移除最近添加的模组"));
    // Only a native library that failed to load: every game stack trace
    // passes through lwjgl frames, so the bare name says nothing.
    if (containsAny(source, {"UnsatisfiedLinkError", "Failed to locate library"})) {
        title = QStringLiteral("图形库（LWJGL）加载失败");
        advice.add(QStringLiteral("natives 本机库损坏或不完整：删除游戏目录下 versions/<版本>/natives 整个文件夹，再启动一次（启动器会重新解压）"));
        advice.add(QStringLiteral("如果重装后仍然报错，说明 libraries 里的运行库没下全：删除 libraries 目录后重新安装该版本"));
        advice.add(QStringLiteral("可能是 Java 版本太新导致本机库路径失效：在设置里换一个 Java 21 运行时再试"));
        advice.add(QStringLiteral("检查安全软件是否隔离了 liblwjgl.so / libjemalloc.so 等文件"));
    }
    if (source.contains(QLatin1String("java.io.IOException")) && source.contains(QLatin1String("AccessDenied")))
        advice.add(QStringLiteral("文件被占用或没有写权限：关闭杀毒软件的实时扫描，或换一个游戏目录"));
    // General hints appear only when no rule matched, so this test has to stay behind the last
    // rule.
    if (advice.isEmpty()) {
        advice.add(QStringLiteral("查看报告里第一段 Caused by 的堆栈，通常是出错的那一行模组/库"));
        advice.add(QStringLiteral("如果刚装过模组或光影，先禁用它们再启动一次"));
    }
}

} // namespace

// Sorts by modification time, oldest first, so the first file that passes the time test is the
// earliest report of the run and not a later one.
QString CrashAnalysis::findReport(const QString& gameDir, const QDateTime& launchTime)
{
    const QDir dir(GameFolderLayout(gameDir).crashReportsDir());
    if (!dir.exists())
        return QString();
    QFileInfoList files = dir.entryInfoList({QStringLiteral("*.txt")}, QDir::Files | QDir::NoDotAndDotDot);
    std::stable_sort(files.begin(), files.end(), [](const QFileInfo& a, const QFileInfo& b) {
        return a.lastModified() < b.lastModified();
    });
    if (files.isEmpty())
        return QString();
    if (!launchTime.isValid())
        return files.first().absoluteFilePath();
    // The margin allows for a file time slightly before the recorded launch: for a launch at
    // 12:00:00, a report from 11:59:50 counts and one from 11:59:40 does not.
    const QDateTime threshold = launchTime.addSecs(-15);
    for (const QFileInfo& f : files) {
        if (f.lastModified() >= threshold)
            return f.absoluteFilePath();
    }
    return QString();
}

// The key is escaped and matched literally, and the multiline option lets it start at any line.
// For the key "Java Version", the line "  Java Version: 21.0.1" gives "21.0.1".
QString CrashAnalysis::reportValue(const QString& text, const QString& key)
{
    const QRegularExpression re(QStringLiteral("^\\s*%1:\\s*(.+)$").arg(QRegularExpression::escape(key)),
                                QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = re.match(text);
    return m.hasMatch() ? m.captured(1).trimmed() : QString();
}

CrashAnalysis CrashAnalysis::analyze(const RiviviziConfig& config, const QString& versionId,
                                     const QDateTime& launchTime, int exitCode, const QString& javaPath,
                                     const QStringList& recentLines)
{
    CrashAnalysis a;
    const QStringList secrets = configSecrets(config);

    a.reportPath = findReport(config.gameDir, launchTime);
    // The report is masked as a whole before details, title or facts are cut from it.
    const QString report = a.reportPath.isEmpty() ? QString() : tokenmask::mask(readReport(a.reportPath), secrets);
    const QString log = tokenmask::mask(recentLines.join(QLatin1Char('\n')), secrets);

    // Also taken when a report file was found but gave no text; reportPath then stays set, and the
    // summary still names the file.
    if (report.isEmpty()) {
        // Without a report, a nonzero exit code is enough to count as a crash. The markers catch
        // runs that ended with code 0 although the output shows a failure.
        const bool marker = containsAny(log, {"A fatal error has been detected", "Exception in thread",
                                              "java.lang.OutOfMemoryError", "---- Minecraft Crash Report ----"});
        a.crashed = exitCode != 0 || marker;
        // A normal end returns here with the other fields still empty, so callers look at crashed
        // first.
        if (!a.crashed)
            return a;
        a.details = lastLines(log, kDetailLines);
    } else {
        a.crashed = true;
        a.details = report;
    }
    const QString& source = report.isEmpty() ? log : report;

    QString description = reportValue(source, QStringLiteral("Description"));
    // Needs a qualified class name at the very start of a line that ends in Exception or Error,
    // with or without "Caused by: ". "java.lang.IllegalStateException: Not ready" gives the class
    // and the message "Not ready"; indented "at ..." stack lines do not match. The first match in
    // the text is used, which in a usual stack trace is the outermost exception and not its cause.
    static const QRegularExpression exceptionLine(
        QStringLiteral("^(?:Caused by: )?((?:[a-zA-Z_$][\\w$]*\\.)+[A-Za-z_$][\\w$]*(?:Exception|Error))(?::\\s*(.*))?$"),
        QRegularExpression::MultilineOption);
    const QRegularExpressionMatch m = exceptionLine.match(source);
    const QString exceptionClass = m.hasMatch() ? m.captured(1) : QString();
    const QString message = m.hasMatch() ? m.captured(2).trimmed() : QString();

    QString exception;
    if (!exceptionClass.isEmpty())
        exception = message.isEmpty() ? exceptionClass + QStringLiteral("（无详细信息）")
                                      : exceptionClass + QStringLiteral(": ") + message;
    if (description.isEmpty())
        description = exception;
    // Last resort when the source has neither a description nor an exception line; the code is
    // named only when it says something.
    if (description.isEmpty())
        description = exitCode != 0 ? QStringLiteral("游戏进程异常退出（代码 %1）").arg(exitCode)
                                    : QStringLiteral("游戏异常退出");

    QString shortClass;
    const int dot = exceptionClass.lastIndexOf(QLatin1Char('.'));
    // Drops the package: "java.lang.IllegalStateException" becomes "IllegalStateException", which
    // leaves more of the limited title for the message.
    if (dot > 0)
        shortClass = exceptionClass.mid(dot + 1);
    // An exception beats the report's description, since it says more precisely what failed.
    QString title = description;
    if (!shortClass.isEmpty())
        title = message.isEmpty() ? shortClass : shortClass + QStringLiteral(": ") + message;
    a.title = shortened(title);

    QStringList facts;
    const QString gameVersion = reportValue(source, QStringLiteral("Minecraft Version"));
    // The version named in the source wins over the id passed in; the id is used when the source
    // has no such line.
    facts << QStringLiteral("版本：%1").arg(gameVersion.isEmpty() ? versionId : gameVersion);
    const QString java = javaFact(source, javaPath);
    if (!java.isEmpty())
        facts << QStringLiteral("Java：%1").arg(java);
    const QString os = reportValue(source, QStringLiteral("Operating System"));
    if (!os.isEmpty())
        facts << QStringLiteral("系统：%1").arg(os);
    facts << QStringLiteral("退出码：%1").arg(exitCode);
    if (!a.reportPath.isEmpty())
        facts << QStringLiteral("报告：%1").arg(QFileInfo(a.reportPath).fileName());
    a.summary = facts.join(kFactSeparator);

    AdviceList advice;
    QString ruleTitle;
    // Rules see the whole source, not the shortened title, and a title they name replaces the one
    // set above.
    applyRules(source, advice, ruleTitle);
    if (!ruleTitle.isEmpty())
        a.title = ruleTitle;
    a.advice = advice.items();
    return a;
}

// Leaves out the advice and details sections, with their headings, when there is nothing to put in
// them. The time printed is the moment this text is made.
QString CrashAnalysis::toText(const CrashAnalysis& analysis)
{
    QString out;
    const auto line = [&out](const QString& text) {
        out += text;
        out += QLatin1Char('\n');
    };
    line(QStringLiteral("Velmar Rivivizi 崩溃分析"));
    line(QString(20, QLatin1Char('=')));
    line(QStringLiteral("时间：") + QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
    line(QStringLiteral("原因：") + analysis.title);
    line(analysis.summary);
    if (!analysis.advice.isEmpty()) {
        line(QString());
        line(QStringLiteral("处理建议"));
        for (const QString& text : analysis.advice)
            line(QStringLiteral("  - ") + text);
    }
    if (!analysis.details.isEmpty()) {
        line(QString());
        line(QStringLiteral("---- 详细信息 ----"));
        // A record built elsewhere may carry an unmasked report.
        line(tokenmask::mask(analysis.details.trimmed()));
    }
    return out;
}
