/*
 * Compares the files below a folder with the digests in its checksum list. checkManifest reads the
 * list, then passes each entry through gates in a fixed order: a confined name, a path that
 * resolves, a real path still under the resolved folder, a regular file, a matching digest. The
 * first gate that fails hands the entry to noteBad and ends its check; an entry that passes them
 * all is recorded as Good.
 */
#include "selfcheck/ManifestCheck.h"

#include "selfcheck/ChecksumList.h"
#include "selfcheck/PosixIo.h"
#include "selfcheck/ReportFile.h"
#include "selfcheck/Sha256.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace selfcheck {

namespace {

constexpr int kNamedInSummary = 3;
// A list of our own is a few KB; anything far larger is no list of ours.
constexpr std::size_t kMaxListBytes = 4 * 1024 * 1024;

// The path with links resolved, or empty when it cannot be resolved.
std::string resolved(const std::string& path)
{
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real)
        return {};
    std::string out = real;
    std::free(real);
    return out;
}

// Both paths must be resolved already. With root "/opt/app", "/opt/app/x" is inside but
// "/opt/app2/x" is not, because the character after the prefix must be "/"; the root itself does
// not count as inside.
bool isInside(const std::string& path, const std::string& root)
{
    // This root already ends in "/", so the separator test below would look one character too far.
    if (root == "/")
        return !path.empty();
    return path.size() > root.size() && path.compare(0, root.size(), root) == 0 && path[root.size()] == '/';
}

// The assignment to states replaces an earlier state, while checkManifest stores Good with
// emplace, which does not. A name listed twice therefore stays bad once either line fails,
// whatever their order.
void noteBad(ManifestResult& result, const std::string& name, EntryState state,
             const ReportFile& report, const std::string& line, const char* summaryTag)
{
    report.appendLine(line);
    if (result.badCount < kNamedInSummary)
        result.summary += name + summaryTag + "\n";
    ++result.badCount;
    result.states[name] = state;
}

}  // namespace

ManifestResult checkManifest(const std::string& folder, const ReportFile& report)
{
    ManifestResult result;
    std::string bytes;
    int error = 0;
    if (!readRegularFile(folder + "/SHA256SUMS.txt", kMaxListBytes, &bytes, &error)) {
        const std::string why = error == EINVAL ? std::string("它不是普通文件")
            : error == EFBIG                    ? std::string("文件过大，不是本程序的清单")
                                                : std::string(std::strerror(error));
        report.appendLine(error == ENOENT ? std::string("清单校验：目录里没有 SHA256SUMS.txt，未做文件校验")
                                          : "清单校验：无法读取 SHA256SUMS.txt（" + why + "），未做文件校验");
        // listRead is still false here, so code() gives -1; a list that was read but has no
        // entries gives 0.
        return result;
    }
    result.listRead = true;
    // An empty folder stands for "/", matching the paths built as folder + "/" + name.
    const std::string root = resolved(folder.empty() ? std::string("/") : folder);

    for (const ChecksumEntry& entry : parseChecksumList(bytes)) {
        ++result.entryCount;
        if (!entry.confined) {
            // Never opened: a list must not send the check outside its folder.
            noteBad(result, entry.name, EntryState::Invalid, report,
                    "[无效] " + entry.name + "（清单里的路径不在目录内，未检查）", "（无效）");
            continue;
        }
        const std::string path = folder + "/" + entry.name;
        // realpath fails for an absent file and for a dangling link alike, so both are reported as
        // missing.
        const std::string real = resolved(path);
        if (real.empty()) {
            noteBad(result, entry.name, EntryState::Missing, report,
                    "[缺失] " + entry.name + "（包内清单里有，但磁盘上没有）", "（缺失）");
            continue;
        }
        if (root.empty() || !isInside(real, root)) {
            // A link to somewhere else is never opened: not /dev/zero, not
            // another user's file.
            noteBad(result, entry.name, EntryState::Invalid, report,
                    "[无效] " + entry.name + "（链接指向目录之外，未检查）", "（无效）");
            continue;
        }
        const int fd = openRegularFile(real);
        if (fd < 0) {
            if (errno == EINVAL)
                noteBad(result, entry.name, EntryState::Invalid, report,
                        "[无效] " + entry.name + "（不是普通文件，未检查）", "（无效）");
            else
                noteBad(result, entry.name, EntryState::Missing, report,
                        "[缺失] " + entry.name + "（无法打开：" + std::strerror(errno) + "）", "（缺失）");
            continue;
        }
        std::string digest;
        const bool hashed = sha256Fd(fd, &digest);
        ::close(fd);
        // A read that fails partway counts as damage, just like a wrong digest.
        if (!hashed || digest != entry.hash) {
            noteBad(result, entry.name, EntryState::Damaged, report,
                    "[损坏] " + entry.name + "（SHA256 不符，文件被截断或篡改）", "（损坏）");
            continue;
        }
        result.states.emplace(entry.name, EntryState::Good);
    }

    if (result.badCount > 0)
        report.appendLine("—— 清单校验：" + std::to_string(result.entryCount) + " 个文件中 "
                          + std::to_string(result.badCount) + " 个损坏/缺失，包在解压或传输环节被破坏 ——");
    else if (result.entryCount == 0)
        report.appendLine("清单校验：SHA256SUMS.txt 是空的（没有可识别的条目），未做文件校验");
    else
        report.appendLine("清单校验：全部文件与 SHA256 一致");
    return result;
}

}  // namespace selfcheck
