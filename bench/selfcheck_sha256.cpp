// Hashing rate of the self-check's SHA-256 beside sha256sum and openssl dgst
// (usually the faster reference) on the same file in the same run; the ratios
// come last. Usage: bench_selfcheck_sha256 [size in MiB, default 1024]
#include "selfcheck/Sha256.h"

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

// Fills a temporary file with pseudo-random data, reads it once, then has the in-process hash,
// sha256sum and openssl digest it in turn for two rounds, keeping each one's best time. Both
// external tools go through runTool, which spawns the program with its output on a pipe and takes
// the digest from there. The file and its directory are removed before the rates are worked out.
// The exit status reports only whether all three digests agree, not whether the speed aim was met.
extern char** environ;

namespace {

// The steady clock never goes backwards, so a change of the system time during a run cannot
// distort the figure.
double seconds(std::chrono::steady_clock::time_point since)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Writes mib pieces of 1 MiB each and returns false if opening, any write or the final close
// fails. A count of 0 leaves an empty file and still returns true.
bool writeTestFile(const std::string& path, std::size_t mib)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0)
        return false;
    // 1,048,576 bytes / 8 = 131,072 words, which is exactly one write of 1 << 20 bytes.
    std::vector<std::uint64_t> piece((1 << 20) / 8);
    // State of a xorshift generator. It must not be zero, since shifts and XORs would then yield
    // zeros for ever. The fixed start gives the same data on every run, and the state carries over
    // from piece to piece, so the pieces are not copies of each other.
    std::uint64_t x = 0x9e3779b97f4a7c15ull;
    bool ok = true;
    for (std::size_t i = 0; i < mib && ok; ++i) {
        for (auto& word : piece) {
            x ^= x << 13;
            x ^= x >> 7;
            x ^= x << 17;
            word = x;
        }
        // A short write counts as a failure and ends the loop; the rest is not retried.
        ok = ::write(fd, piece.data(), 1 << 20) == (1 << 20);
    }
    // close comes first in the condition so that the descriptor is released even when a write has
    // failed.
    return ::close(fd) == 0 && ok;
}

// Reads the file once so that both contenders start from the page cache.
void warm(const std::string& path)
{
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<char> piece(1 << 20);
    // read returns 0 at the end and -1 on an error, and both end the loop; after a failed open it
    // is not entered.
    while (fd >= 0 && ::read(fd, piece.data(), piece.size()) > 0) {
    }
    if (fd >= 0)
        ::close(fd);
}

// Runs a digest tool on the file; returns the 64 hexadecimal digits its
// output starts with ("" on failure).
std::string runTool(const std::vector<std::string>& command, const std::string& path)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return std::string();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // In the child, standard output becomes the pipe's write end, and the read end, which only the
    // parent uses, is closed.
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    // argv needs writable, null-terminated strings, so it points into this copy. The vector must
    // outlive the spawn and must not change once the pointers are taken.
    std::vector<std::string> words = command;
    std::vector<char*> argv;
    for (std::string& w : words)
        argv.push_back(&w[0]);
    argv.push_back(const_cast<char*>(path.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    // The parent's own write end has to be closed before the reading starts: while it is open,
    // read would never report the end of the output.
    posix_spawn_file_actions_destroy(&actions);
    ::close(fds[1]);
    std::string out;
    char buffer[256];
    ssize_t got;
    // The output is drained before waitpid, so the child cannot block on a full pipe while the
    // parent waits for it to exit.
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        out.append(buffer, std::size_t(got));
    ::close(fds[0]);
    int status = 0;
    // The spawn result is tested first, so waitpid is not called with a pid that was never set. A
    // signal or a non-zero exit status also gives the empty string.
    if (spawned != 0 || ::waitpid(pid, &status, 0) < 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::string();
    return out.size() >= 64 ? out.substr(0, 64) : std::string();
}

std::string runSha256sum(const std::string& path)
{
    return runTool({"sha256sum"}, path);
}

// With -r openssl prints "<digest> *<path>", as sha256sum does.
std::string runOpenssl(const std::string& path)
{
    return runTool({"openssl", "dgst", "-sha256", "-r"}, path);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::size_t mib = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1024;
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X's in place, which is
    // why the string is writable.
    std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/vr-bench-sha256-XXXXXX";
    if (!::mkdtemp(&dir[0])) {
        std::perror("mkdtemp");
        return 1;
    }
    const std::string path = dir + "/data.bin";
    if (!writeTestFile(path, mib)) {
        std::fprintf(stderr, "cannot write %s\n", path.c_str());
        ::unlink(path.c_str());
        ::rmdir(dir.c_str());
        return 1;
    }
    warm(path);

    double ownBest = 1e30, toolBest = 1e30, opensslBest = 1e30;
    std::string ownDigest, toolDigest, opensslDigest;
    for (int round = 0; round < 2; ++round) {
        auto start = std::chrono::steady_clock::now();
        // A failed hash leaves an empty digest, which the match test below rejects.
        if (!selfcheck::sha256File(path, &ownDigest))
            ownDigest.clear();
        ownBest = std::min(ownBest, seconds(start));

        start = std::chrono::steady_clock::now();
        // The tools' times include starting the process and reading its output through the pipe;
        // the in-process hash has neither cost.
        toolDigest = runSha256sum(path);
        toolBest = std::min(toolBest, seconds(start));

        start = std::chrono::steady_clock::now();
        opensslDigest = runOpenssl(path);
        opensslBest = std::min(opensslBest, seconds(start));
        // These are the best times so far, so the second line can only repeat or lower those of
        // the first.
        std::printf("round %d: own %.3f s, sha256sum %.3f s, openssl dgst %.3f s\n", round + 1, ownBest, toolBest,
                    opensslBest);
    }
    ::unlink(path.c_str());
    ::rmdir(dir.c_str());

    const double ownRate = double(mib) / ownBest;
    const double toolRate = double(mib) / toolBest;
    const double opensslRate = double(mib) / opensslBest;
    // The test for an empty digest is needed because three failures would otherwise compare as
    // equal.
    const bool match = !ownDigest.empty() && ownDigest == toolDigest && ownDigest == opensslDigest;
    std::printf("own digest       %s\nsha256sum digest %s\nopenssl digest   %s\n", ownDigest.c_str(),
                toolDigest.c_str(), opensslDigest.c_str());
    std::printf("sha256: %zu MiB, own %.1f MiB/s, sha256sum %.1f MiB/s, openssl dgst %.1f MiB/s, digests %s\n", mib,
                ownRate, toolRate, opensslRate, match ? "match" : "DIFFER");
    // Both rates share the same size, so each ratio is the tool's time over the own time: 1.6 s
    // against 2.0 s gives 0.80.
    std::printf("ratio own/sha256sum %.2f (aim >= 0.80), own/openssl %.2f\n", ownRate / toolRate,
                ownRate / opensslRate);
    return match ? 0 : 1;
}
