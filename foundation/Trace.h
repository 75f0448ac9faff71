#pragma once

#include <QtGlobal>

namespace util {

// Writes one trace line to standard error, exactly as printf would write it:
// `format` starts with the bracketed tag ("[versions] ...") and ends with the
// newline, and text arguments arrive already encoded the way the line wants
// them (qUtf8Printable, toLocal8Bit). Standard error is unbuffered, so a
// line from one thread never mixes with another's.
void trace(const char* format, ...) Q_ATTRIBUTE_FORMAT_PRINTF(1, 2);

} // namespace util
