#pragma once

#include <string>

namespace selfcheck {

// The run's report: UTF-8 with a byte-order mark, CR LF line ends, opened
// and closed once per line so that every line written so far survives
// whatever happens later in the run. A report that cannot be written loses
// its lines without a word; the checks go on.
class ReportFile {
public:
    explicit ReportFile(std::string path);

    const std::string& path() const { return m_path; }
    // Deletes the report of an earlier run; a failure is ignored.
    void clear() const;
    void appendLine(const std::string& utf8Line) const;

private:
    std::string m_path;
};

}  // namespace selfcheck
