/*
 * Points descriptor 2 at a temporary file until the first text() call or destruction, then
 * restores it and reads the file back. Writes that bypass the stderr stream are caught too.
 */
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>
#include <unistd.h>

// Standard error of this process while it lives, read back as text.
class StderrCapture {
public:
    StderrCapture()
    {
        // Text buffered earlier still goes to the old target.
        std::fflush(stderr);
        m_saved = ::dup(2);
        m_file = std::tmpfile();
        if (m_file)
            ::dup2(::fileno(m_file), 2);
    }
    ~StderrCapture() { stop(); }
    QString text()
    {
        stop();
        return m_text;
    }

private:
    void stop()
    {
        // Also makes a second stop() harmless: the text already read is kept.
        if (m_saved < 0)
            return;
        std::fflush(stderr);
        ::dup2(m_saved, 2);
        ::close(m_saved);
        m_saved = -1;
        if (!m_file)
            return;
        // Both descriptors share one offset, which stands at the end after the writes.
        std::rewind(m_file);
        QByteArray bytes;
        char buffer[4096];
        size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, m_file)) > 0)
            bytes.append(buffer, int(n));
        std::fclose(m_file);
        m_file = nullptr;
        m_text = QString::fromLocal8Bit(bytes);
    }

    int m_saved = -1;
    std::FILE* m_file = nullptr;
    QString m_text;
};
