/*
 * Turns the outcome of trial loads into report lines and a short summary for the user.
 * checkLibraries hands a table to loadLibraries, walks the results by index, and asks
 * failureReason to translate the message of a failed or crashed load. When that message says the
 * tried file itself cannot be opened, reasonFromHeader compares the file's ELF header with that of
 * the running program.
 */
#include "selfcheck/LibraryCheck.h"

#include "selfcheck/ReportFile.h"

#include <fcntl.h>
#include <unistd.h>

namespace selfcheck {

namespace {

constexpr int kNamedInSummary = 3;

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// The first 20 bytes of an ELF file: identification and machine type.
std::string elfHead(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return std::string();
    char head[20];
    const ssize_t got = ::read(fd, head, sizeof head);
    ::close(fd);
    // A short file gives a short string and a failed read an empty one, so the size must be tested
    // before a byte is indexed.
    return got > 0 ? std::string(head, std::size_t(got)) : std::string();
}

// The loader says "cannot open" for a file of another processor as if it
// were absent; the file's own header tells what is really wrong with it.
std::string reasonFromHeader(const std::string& path)
{
    const std::string file = elfHead(path);
    // The literal is split because "E" is a hex digit and would otherwise be taken into the \x
    // escape.
    if (file.size() < 20 || file.compare(0, 4, "\x7f" "ELF") != 0)
        return "文件损坏无法读取（解压/传输/磁盘问题）";
    const std::string own = elfHead("/proc/self/exe");
    // Bytes 4 and 5 hold the word size and byte order, 18 and 19 the machine. Without a full
    // header of our own nothing is compared, so no mismatch is claimed.
    if (own.size() == 20 && (file[4] != own[4] || file[5] != own[5] || file.compare(18, 2, own, 18, 2) != 0))
        return "映像格式无效（与本机处理器架构不符）";
    return std::string();
}

}  // namespace

const std::vector<RuntimeLibrary>& launcherLibraries()
{
    static const std::vector<RuntimeLibrary> table = {
        {"libgcc_s.so.1", "libgcc_s.so.1", ""},
        {"libstdc++.so.6", "libstdc++.so.6", ""},
        {"libz.so.1", "libz.so.1", ""},
        {"libcrypto.so.3", "libcrypto.so.3", ""},
        {"libssl.so.3", "libssl.so.3", ""},
        {"libcurl.so.4", "libcurl.so.4", ""},
        {"libQt5Core.so.5", "libQt5Core.so.5", ""},
        {"libQt5Gui.so.5", "libQt5Gui.so.5", ""},
        {"libQt5Network.so.5", "libQt5Network.so.5", ""},
        {"libQt5Widgets.so.5", "libQt5Widgets.so.5", ""},
        {"libQt5Concurrent.so.5", "libQt5Concurrent.so.5", ""},
        {"libQt5Qml.so.5", "libQt5Qml.so.5", ""},
        {"libQt5Quick.so.5", "libQt5Quick.so.5", ""},
        {"libQt5QuickWidgets.so.5", "libQt5QuickWidgets.so.5", ""},
        // The system keeps Qt's plugins below the folder of its core library.
        {"platforms/libqxcb.so", "qt5/plugins/platforms/libqxcb.so", "libQt5Core.so.5"},
    };
    return table;
}

std::string failureReason(const LoadResult& result)
{
    const std::string& error = result.error;
    if (result.state == LoadState::Crashed)
        return "库初始化失败";
    if (contains(error, "加载超时"))
        return "加载超时";
    if (contains(error, "undefined symbol"))
        return "找不到导出函数";
    if (contains(error, "wrong ELF class"))
        return "映像格式无效（与本机处理器架构不符）";
    // Must come before the "cannot open shared object file" tests, because the loader puts both
    // phrases in one message when access is denied.
    if (contains(error, "Permission denied"))
        return "拒绝访问（权限）";
    // rfind with position 0 is a prefix test. A message that starts with another name, such as
    // "libz.so.1: cannot open shared object file" while libcurl.so.4 was tried, falls to the next
    // test and means a dependency.
    if (error.rfind(result.path + ": cannot open shared object file", 0) == 0)
        return reasonFromHeader(result.path);
    if (contains(error, "cannot open shared object file"))
        return "找不到它依赖的库";
    if (contains(error, "file too short") || contains(error, "invalid ELF header")
        || contains(error, "cannot read file data") || contains(error, "ELF load command"))
        return "文件损坏无法读取（解压/传输/磁盘问题）";
    return std::string();
}

LibraryCheckResult checkLibraries(const std::string& folder, const std::vector<RuntimeLibrary>& table,
                                  const std::map<std::string, EntryState>& listStates,
                                  const ReportFile& report)
{
    LibraryCheckResult check;
    const std::vector<LoadResult> results = loadLibraries(folder, table, listStates);
    for (std::size_t i = 0; i < table.size(); ++i) {
        const std::string& name = table[i].name;
        const LoadResult& result = results[i];
        std::string summaryLine;
        // The continue in the Loaded case goes on to the next library, so a loaded one never
        // reaches the counting below the switch.
        switch (result.state) {
        case LoadState::Loaded:
            report.appendLine("[正常] " + name + "  " + result.path + (result.bundled ? "（随包）" : "（系统）"));
            continue;
        case LoadState::Missing:
            report.appendLine("[缺失] " + name + "（" + result.error + "）");
            summaryLine = name + "（文件缺失）";
            break;
        case LoadState::HeldBack:
            report.appendLine("[未加载] " + name + "（" + result.error + "）");
            summaryLine = name + "（已损坏，未加载）";
            break;
        case LoadState::Failed:
        case LoadState::Crashed: {
            const std::string reason = failureReason(result);
            report.appendLine("[失败] " + name + "  错误 " + result.error + (reason.empty() ? "" : " " + reason));
            summaryLine = name + "（" + (reason.empty() ? std::string("加载失败") : reason) + "）";
            break;
        }
        }
        // The count is compared before it grows: with five failures the first three are named and
        // failureCount ends at 5.
        if (check.failureCount < kNamedInSummary)
            check.summary += summaryLine + "\n";
        ++check.failureCount;
    }
    return check;
}

}  // namespace selfcheck
