#include "selfcheck/LibraryLoader.h"

#include "selfcheck/PosixIo.h"

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <link.h>
#include <poll.h>
#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace selfcheck {

namespace {

enum class PlanKind { Settled, LoadPath, LoadSystem, LoadBeside };

// How long one library may take to load in the probing process, and how long
// the parent waits for the next report before it gives up on the process.
constexpr unsigned kLoadSeconds = 10;
constexpr int kReportWaitMs = 15000;
const char kTimedOut[] = "加载超时（库在加载时卡住，检测进程已结束）";

// What the parent decided for one entry before any loading.
struct PlanStep {
    PlanKind kind = PlanKind::Settled;
    std::string target;   // path, soname, or path relative to the anchor's folder
    int anchor = -1;      // for LoadBeside: index of the entry that tells the folder
};

std::vector<PlanStep> makePlan(const std::string& folder, const std::vector<RuntimeLibrary>& table,
                               const std::map<std::string, EntryState>& listStates,
                               std::vector<LoadResult>& results)
{
    std::vector<PlanStep> plan(table.size());
    for (std::size_t i = 0; i < table.size(); ++i) {
        const RuntimeLibrary& lib = table[i];
        const std::string bundledPath = folder + "/" + lib.name;
        LoadResult& result = results[i];
        result.path = bundledPath;
        result.bundled = true;

        const auto listed = listStates.find(lib.name);
        if (listed != listStates.end() && listed->second != EntryState::Good) {
            result.state = listed->second == EntryState::Missing ? LoadState::Missing : LoadState::HeldBack;
            result.error = listed->second == EntryState::Missing ? "包内清单里有，但磁盘上没有"
                                                                 : "清单校验未通过，损坏的文件不加载";
            continue;
        }
        struct stat st;
        if (::stat(bundledPath.c_str(), &st) == 0) {
            if (S_ISDIR(st.st_mode)) {
                result.state = LoadState::Missing;
                result.error = "这个位置是一个文件夹";
            } else {
                plan[i] = {PlanKind::LoadPath, bundledPath, -1};
            }
            continue;
        }
        result.bundled = false;
        result.path = lib.systemName;
        if (lib.besideOf.empty()) {
            plan[i] = {PlanKind::LoadSystem, lib.systemName, -1};
            continue;
        }
        int anchor = -1;
        for (std::size_t j = 0; j < i; ++j)
            if (table[j].name == lib.besideOf)
                anchor = int(j);
        plan[i] = {PlanKind::LoadBeside, lib.systemName, anchor};
    }
    return plan;
}

// One report from the probing process: [u32 index][u8 state][u32 n][path][u32 n][error].
void putU32(std::string& out, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        out += char((v >> (8 * i)) & 0xff);
}

bool getU32(const std::string& in, std::size_t& pos, std::uint32_t* v)
{
    if (in.size() - pos < 4)
        return false;
    *v = 0;
    for (int i = 0; i < 4; ++i)
        *v |= std::uint32_t(std::uint8_t(in[pos + i])) << (8 * i);
    pos += 4;
    return true;
}

bool getText(const std::string& in, std::size_t& pos, std::string* text)
{
    std::uint32_t n = 0;
    if (!getU32(in, pos, &n) || in.size() - pos < n)
        return false;
    *text = in.substr(pos, n);
    pos += n;
    return true;
}

void sendRecord(int fd, std::size_t index, LoadState state, const std::string& path, const std::string& error)
{
    std::string record;
    putU32(record, std::uint32_t(index));
    record += char(state);
    putU32(record, std::uint32_t(path.size()));
    record += path;
    putU32(record, std::uint32_t(error.size()));
    record += error;
    writeAll(fd, record.data(), record.size());
}

std::string loadedPath(void* handle, const std::string& fallback)
{
    struct link_map* map = nullptr;
    if (::dlinfo(handle, RTLD_DI_LINKMAP, &map) == 0 && map && map->l_name && map->l_name[0])
        return map->l_name;
    return fallback;
}

// The probing process: loads every planned entry from `start` on and reports
// each; the entries before `start` were tried by an earlier process that
// died, and those that loaded there are loaded again silently first.
[[noreturn]] void probe(int fd, const std::vector<PlanStep>& plan, const std::vector<LoadResult>& results,
                        std::size_t start)
{
    // Whatever the libraries print must not mix with the verdict on standard output.
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    // Its own process group, so the parent can end it together with anything
    // a library's constructor started.
    ::setpgid(0, 0);
    std::vector<void*> handles(plan.size(), nullptr);
    std::vector<void*> order;
    for (std::size_t i = 0; i < plan.size(); ++i) {
        const PlanStep& step = plan[i];
        if (step.kind == PlanKind::Settled)
            continue;
        if (i < start) {
            if (results[i].state == LoadState::Loaded)
                handles[i] = ::dlopen(results[i].path.c_str(), RTLD_NOW | RTLD_LOCAL);
            if (handles[i])
                order.push_back(handles[i]);
            continue;
        }
        std::string target = step.target;
        if (step.kind == PlanKind::LoadBeside) {
            if (step.anchor < 0 || !handles[std::size_t(step.anchor)]) {
                sendRecord(fd, i, LoadState::Failed, target, "无法确定系统里的位置：它所在的库没有加载");
                continue;
            }
            target = folderOf(loadedPath(handles[std::size_t(step.anchor)], "")) + "/" + step.target;
            struct stat st;
            if (::stat(target.c_str(), &st) != 0 || S_ISDIR(st.st_mode)) {
                sendRecord(fd, i, LoadState::Missing, target, "随包和系统里都没有");
                continue;
            }
        }
        ::dlerror();
        // A library that hangs while loading ends this process by the alarm.
        ::alarm(kLoadSeconds);
        void* handle = ::dlopen(target.c_str(), RTLD_NOW | RTLD_LOCAL);
        ::alarm(0);
        if (handle) {
            handles[i] = handle;
            order.push_back(handle);
            sendRecord(fd, i, LoadState::Loaded, loadedPath(handle, target), std::string());
            continue;
        }
        const char* message = ::dlerror();
        const std::string error = message ? message : "未知错误";
        // The loader's own search found no file of that name at all.
        const bool notFound = step.kind == PlanKind::LoadSystem
            && error.rfind(target + ": cannot open shared object file", 0) == 0;
        if (notFound)
            sendRecord(fd, i, LoadState::Missing, target, "随包和系统里都没有");
        else
            sendRecord(fd, i, LoadState::Failed, target, error);
    }
    for (auto it = order.rbegin(); it != order.rend(); ++it)
        ::dlclose(*it);
    ::_exit(0);
}

std::string describeEnd(int status)
{
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM)
        return kTimedOut;
    if (WIFSIGNALED(status)) {
        const int sig = WTERMSIG(status);
        const char* name = ::strsignal(sig);
        return "加载时检测进程被信号 " + std::to_string(sig) + "（" + (name ? name : "?") + "）终止";
    }
    if (WIFEXITED(status))
        return "加载时检测进程提前结束，退出码 " + std::to_string(WEXITSTATUS(status));
    return "加载时检测进程意外结束";
}

// Reads the probing process's reports until the pipe closes or the process
// has ended (a process a library forked may hold the pipe open for ever), or
// until no report came for kReportWaitMs. True when it timed out.
bool readReports(int fd, pid_t pid, std::string* bytes)
{
    int quietMs = 0;
    bool ended = false;
    for (;;) {
        struct pollfd p = {fd, POLLIN, 0};
        const int ready = ::poll(&p, 1, ended ? 0 : 100);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready > 0) {
            char piece[8192];
            const ssize_t got = ::read(fd, piece, sizeof piece);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                return false;
            bytes->append(piece, std::size_t(got));
            quietMs = 0;
            continue;
        }
        if (ended)
            return false; // exited and everything it wrote is read
        siginfo_t info = {};
        // WNOWAIT: the child stays unreaped, so its group can still be killed.
        if (::waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT) == 0 && info.si_pid == pid) {
            ended = true;
            continue;
        }
        quietMs += 100;
        if (quietMs >= kReportWaitMs)
            return true;
    }
}

// Runs one probing process from `start`; fills the results it reports and
// returns the index of the first planned entry it never reported (the one
// that ended it), or plan.size() when all were reported.
std::size_t runProbe(const std::vector<PlanStep>& plan, std::vector<LoadResult>& results,
                     std::vector<bool>& reported, std::size_t start)
{
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) {
        const std::string why = std::string("无法创建检测管道：") + std::strerror(errno);
        for (std::size_t i = start; i < plan.size(); ++i)
            if (plan[i].kind != PlanKind::Settled)
                results[i].error = why;
        return plan.size();
    }
    std::fflush(nullptr);
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::close(fds[0]);
        probe(fds[1], plan, results, start);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        const std::string why = std::string("无法创建检测进程：") + std::strerror(errno);
        for (std::size_t i = start; i < plan.size(); ++i)
            if (plan[i].kind != PlanKind::Settled)
                results[i].error = why;
        return plan.size();
    }
    ::setpgid(pid, pid); // also here, so no kill below can miss the group
    std::string bytes;
    const bool timedOut = readReports(fds[0], pid, &bytes);
    ::close(fds[0]);
    // The child is still unreaped, so its group id cannot have been reused:
    // end it and whatever a constructor forked into it.
    ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }

    std::size_t pos = 0;
    for (;;) {
        std::uint32_t index = 0;
        std::string path, error;
        if (!getU32(bytes, pos, &index) || pos >= bytes.size())
            break;
        const auto state = LoadState(std::uint8_t(bytes[pos++]));
        if (!getText(bytes, pos, &path) || !getText(bytes, pos, &error) || index >= plan.size())
            break;
        results[index].state = state;
        results[index].path = path;
        results[index].error = error;
        reported[index] = true;
    }
    for (std::size_t i = start; i < plan.size(); ++i) {
        if (plan[i].kind == PlanKind::Settled || reported[i])
            continue;
        const bool hung = timedOut || (WIFSIGNALED(status) && WTERMSIG(status) == SIGALRM);
        results[i].state = hung ? LoadState::Failed : LoadState::Crashed;
        results[i].error = hung ? std::string(kTimedOut) : describeEnd(status);
        reported[i] = true;
        return i;
    }
    return plan.size();
}

}  // namespace

std::vector<LoadResult> loadLibraries(const std::string& folder, const std::vector<RuntimeLibrary>& table,
                                      const std::map<std::string, EntryState>& listStates)
{
    std::vector<LoadResult> results(table.size());
    const std::vector<PlanStep> plan = makePlan(folder, table, listStates, results);
    std::vector<bool> reported(table.size(), false);
    std::size_t start = 0;
    while (start < plan.size()) {
        const std::size_t ended = runProbe(plan, results, reported, start);
        start = ended + 1;   // the entry that ended a probe is settled; go on after it
    }
    return results;
}

}  // namespace selfcheck
