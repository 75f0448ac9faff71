#pragma once

#include <QString>
#include <QStringList>

#include <functional>

// Whether the window system Qt is about to use can be reached, checked
// before the application object exists: without a display Qt aborts with a
// message that tells a player nothing.
namespace displaycheck {

// Where a display can be looked for: the environment, the program's
// arguments ("-platform NAME"), and a probe that says whether a local
// socket (a path, or "@name" in the abstract namespace) accepts connections.
struct Inputs {
    std::function<QString(const char*)> env;
    QStringList arguments;
    std::function<bool(const QString& socket)> reachable;
};

// The inputs of this process.
Inputs thisProcess(int argc, char** argv);

// Empty when a display is usable (or none is needed, as for "offscreen");
// otherwise the two lines for the player, Chinese then English.
QString problem(const Inputs& in);

} // namespace displaycheck
