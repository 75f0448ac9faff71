/*
 * Formats printf-style arguments straight onto standard error through a va_list.
 */
#include "foundation/Trace.h"

#include <cstdarg>
#include <cstdio>

namespace util {

void trace(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    std::vfprintf(stderr, format, args);
    va_end(args);
}

} // namespace util
