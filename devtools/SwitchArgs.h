#pragma once

#include <QString>
#include <QStringList>

namespace devmode {

// The program's argument list (program path included) read the way every
// switch reads it: a switch is a whole argument, equal to the text, found at
// its first occurrence; its values are the arguments right after it, whatever
// they hold.
class SwitchArgs {
public:
    explicit SwitchArgs(QStringList arguments) : m_args(std::move(arguments)) {}

    const QStringList& all() const { return m_args; }
    bool has(const QString& name) const { return m_args.indexOf(name) >= 0; }
    // True when the switch is present and its first `count` value positions exist.
    bool hasValues(const QString& name, int count) const;
    // The n-th value (1 = the argument right after the switch); empty when absent.
    QString value(const QString& name, int n = 1) const;
    // The n-th value as a base-10 integer; `fallback` when the position does
    // not exist, 0 when it is not a number.
    qint64 number(const QString& name, int n, qint64 fallback) const;

private:
    QStringList m_args;
};

} // namespace devmode
