#pragma once

#include <QString>

namespace util {

// Fills an optional error out-parameter; callers may pass null.
inline void setError(QString* error, const QString& text)
{
    if (error)
        *error = text;
}

} // namespace util
