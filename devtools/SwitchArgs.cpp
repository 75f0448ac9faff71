/*
 * Finds switches and their values by position in the argument list, searching from the front on
 * each call.
 */
#include "devtools/SwitchArgs.h"

namespace devmode {

bool SwitchArgs::hasValues(const QString& name, int count) const
{
    const int at = m_args.indexOf(name);
    // With the switch at index 3 of 5 arguments, one value fits (4 < 5), two do not.
    return at >= 0 && at + count < m_args.size();
}

QString SwitchArgs::value(const QString& name, int n) const
{
    const int at = m_args.indexOf(name);
    if (at < 0 || at + n >= m_args.size())
        return QString();
    return m_args.at(at + n);
}

qint64 SwitchArgs::number(const QString& name, int n, qint64 fallback) const
{
    if (!hasValues(name, n))
        return fallback;
    bool ok = false;
    const qint64 parsed = value(name, n).toLongLong(&ok, 10);
    return ok ? parsed : 0;
}

} // namespace devmode
