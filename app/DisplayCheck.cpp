/*
 * Works out which platform plugin is asked for, finds the display it would use and tries to
 * connect to that display's local socket. problem() takes these steps in order and words the
 * failure. What it learns about the outside comes through Inputs, so the same logic can run on
 * made-up environments and probes; thisProcess fills in the real ones, with socketAccepts as the
 * probe.
 */
#include "app/DisplayCheck.h"

#include <QByteArray>
#include <QFile>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>

namespace displaycheck {

namespace {

bool socketAccepts(const QString& name)
{
    const QByteArray path = QFile::encodeName(name);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // Leaves room for the closing NUL: a name that would fill sun_path is refused rather than cut.
    if (path.isEmpty() || size_t(path.size()) >= sizeof(address.sun_path))
        return false;
    std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
    // The kernel takes an abstract name by its length, so a closing NUL would become part of it.
    // "@/tmp/.X11-unix/X0" counts 18 bytes, the "@" turned into the leading NUL; the file
    // "/tmp/.X11-unix/X0" counts 17 and one more for its closing NUL.
    socklen_t length = socklen_t(offsetof(sockaddr_un, sun_path) + size_t(path.size()));
    if (path.startsWith('@'))
        address.sun_path[0] = '\0'; // the abstract namespace
    else
        length += 1;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&address), length) == 0;
    ::close(fd);
    return ok;
}

QString platformName(const Inputs& in)
{
    const int flag = in.arguments.indexOf(QStringLiteral("-platform"));
    QString name = flag >= 0 && flag + 1 < in.arguments.size() ? in.arguments.at(flag + 1) : in.env("QT_QPA_PLATFORM");
    // Keeps the first choice without its options: "wayland;xcb" gives "wayland" and
    // "xcb:name=value" gives "xcb".
    return name.section(QLatin1Char(':'), 0, 0).section(QLatin1Char(';'), 0, 0).trimmed();
}

// An X display of this machine (":0", "unix:1.0") has its socket in
// /tmp/.X11-unix, in the abstract namespace or as a file; one on another
// host ("localhost:10.0", as ssh forwards it) is taken as it is.
bool x11Reachable(const Inputs& in, const QString& display)
{
    const int colon = display.lastIndexOf(QLatin1Char(':'));
    if (colon < 0)
        return false;
    const QString host = display.left(colon);
    if (!host.isEmpty() && host != QLatin1String("unix"))
        return true;
    bool numeric = false;
    const int number = display.mid(colon + 1).section(QLatin1Char('.'), 0, 0).toInt(&numeric);
    if (!numeric)
        return false;
    const QString socket = QStringLiteral("/tmp/.X11-unix/X%1").arg(number);
    return in.reachable(QLatin1Char('@') + socket) || in.reachable(socket);
}

bool waylandReachable(const Inputs& in, const QString& display)
{
    const QString runtime = in.env("XDG_RUNTIME_DIR");
    if (display.startsWith(QLatin1Char('/')))
        return in.reachable(display);
    // A plain name is relative to the runtime folder: "wayland-0" with "/run/user/1000" is probed
    // as "/run/user/1000/wayland-0". Without that folder there is nothing to probe.
    return !runtime.isEmpty() && in.reachable(runtime + QLatin1Char('/') + display);
}

} // namespace

Inputs thisProcess(int argc, char** argv)
{
    Inputs in;
    in.env = [](const char* name) { return QString::fromLocal8Bit(qgetenv(name)); };
    for (int i = 0; i < argc; ++i)
        in.arguments << QString::fromLocal8Bit(argv[i]);
    in.reachable = socketAccepts;
    return in;
}

QString problem(const Inputs& in)
{
    const QString platform = platformName(in);
    const bool x11 = platform.isEmpty() || platform == QLatin1String("xcb");
    const bool wayland = platform.startsWith(QLatin1String("wayland"));
    if (!x11 && !wayland)
        return QString(); // offscreen, vnc, eglfs ...: no desktop needed

    const QString display = wayland ? in.env("WAYLAND_DISPLAY") : in.env("DISPLAY");
    // Wayland has a default name when its variable is empty, X11 has none. `display` itself stays
    // empty, so the message below reports the unset variable and not the default.
    const bool usable = wayland ? waylandReachable(in, display.isEmpty() ? QStringLiteral("wayland-0") : display)
                                : !display.isEmpty() && x11Reachable(in, display);
    if (usable)
        return QString();
    const QString what = display.isEmpty() ? QStringLiteral("%1 未设置").arg(wayland ? "WAYLAND_DISPLAY" : "DISPLAY")
                                           : QStringLiteral("无法连接 %1").arg(display);
    const QString whatEn = display.isEmpty() ? QStringLiteral("%1 is not set").arg(wayland ? "WAYLAND_DISPLAY" : "DISPLAY")
                                             : QStringLiteral("cannot connect to %1").arg(display);
    // The two-argument arg() fills both places in one pass, so a "%2" inside a display name is
    // left as it is.
    return QStringLiteral("未找到可用的图形显示（%1）。请在桌面会话中启动，或使用：xvfb-run -a bash scripts/run.sh\n"
                          "No usable display found (%2). Start it in a desktop session, or use: "
                          "xvfb-run -a bash scripts/run.sh")
        .arg(what, whatEn);
}

} // namespace displaycheck
