#pragma once

#include "foundation/Trace.h"

#include <QtGlobal>

#include <cstdio>

namespace devmode {

// A progress printer that writes "<tag> <percent>%  <got>/<total>" (standard
// error, flushed) once per new tenth of the whole; percent is 0 while the
// total is unknown.
class TenthsPrinter {
public:
    explicit TenthsPrinter(const char* tag) : m_tag(tag) {}

    void print(qint64 got, qint64 total)
    {
        const int percent = total < 1 ? 0 : static_cast<int>(got * 100 / total);
        if (percent / 10 == m_lastTenth)
            return;
        m_lastTenth = percent / 10;
        util::trace("%s %d%%  %lld/%lld\n", m_tag, percent, static_cast<long long>(got),
                     static_cast<long long>(total));
        std::fflush(stderr);
    }

private:
    const char* m_tag;
    int m_lastTenth = -1;
};

} // namespace devmode
