/*
 * Turns the results of two checks into one verdict and shows it. A Verdict starts out bad with
 * exit code 1, and decideVerdict returns at the first finding, so only a run without findings
 * reaches the lines that make it good.
 */
#include "selfcheck/Verdict.h"

#include "selfcheck/LibraryCheck.h"
#include "selfcheck/ManifestCheck.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace selfcheck {

namespace {

const char kTitle[] = "Velmar Rivivizi 自检";

bool hasDesktop()
{
    for (const char* name : {"DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value && *value)
            return true;
    }
    return false;
}

// Starts a message program with an argument list (never through a shell,
// the folder name may hold anything) and waits until it is closed. False
// when the program is not there.
bool runMessageProgram(const std::vector<std::string>& args)
{
    // The pointers borrow the strings of args, which outlive the call.
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    // Reports failure through its return value, not errno, and looks the program up in PATH.
    if (::posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0)
        return false;
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // The exit status is not looked at: once a program has started, no second one is tried.
    return true;
}

}  // namespace

Verdict decideVerdict(const ManifestResult& manifest, const LibraryCheckResult& libraries,
                      std::size_t libraryCount, const std::string& reportPath)
{
    Verdict v;
    if (manifest.code() > 0) {
        v.text = "目录里的文件被损坏了（" + std::to_string(manifest.badCount)
            + " 个与包内清单不符），这就是打不开的原因。\n\n损坏的文件（前几个）：\n" + manifest.summary
            + "\n这不是程序 bug，是 zip 在下载或解压时被破坏。\n"
              "解决办法：删除整个目录，重新解压 zip；如果重解压还坏，\n"
              "先核对 zip 的 SHA256（包内 SHA256SUMS.txt 同级有校验说明）。";
        return v;
    }
    if (libraries.failureCount > 0) {
        v.text = "发现 " + std::to_string(libraries.failureCount) + " 个运行库加载失败：\n\n" + libraries.summary
            + "\n完整结果在：\n" + reportPath;
        return v;
    }
    v.good = true;
    v.exitCode = 0;
    v.text = "自检通过：" + std::to_string(libraryCount)
        + " 个运行库全部加载正常。\n\n如果程序仍然打不开，说明问题不在依赖文件上，\n请把下面这个文件发给我：\n"
        + reportPath;
    return v;
}

void showVerdict(const Verdict& verdict)
{
    std::FILE* stream = verdict.good ? stdout : stderr;
    std::fputs(verdict.text.c_str(), stream);
    std::fputc('\n', stream);
    // Flushed before a window opens, because the message program is waited for until it closes.
    std::fflush(stream);

    // One stream on a terminal is enough to do without the window.
    if (::isatty(STDOUT_FILENO) || ::isatty(STDERR_FILENO) || !hasDesktop())
        return;
    const std::string title = kTitle;
    // Without markup, characters such as "&" or "<" in file names are shown as they are.
    if (runMessageProgram({"zenity", verdict.good ? "--info" : "--error", "--no-markup",
                           "--title=" + title, "--text=" + verdict.text}))
        return;
    runMessageProgram({"kdialog", "--title", title, verdict.good ? "--msgbox" : "--error", verdict.text});
}

}  // namespace selfcheck
