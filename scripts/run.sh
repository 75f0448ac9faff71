#!/usr/bin/env bash
# Installs the dependencies, builds the launcher (nothing else) and starts it.
# Started through sudo, it installs the packages as root and then builds and
# starts the launcher as the user who called sudo, with that user's home and
# display. As plain root it runs as root, and says where its files go.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VR_BUILD_DIR:-build}

# The launcher needs a display: say so at once, not after installing and
# building. Platforms other than X11 and Wayland (offscreen, vnc) need none;
# the launcher itself checks that the display answers.
platform=${QT_QPA_PLATFORM:-}
args=("$@")
for ((i = 0; i + 1 < ${#args[@]}; i++)); do
  [ "${args[i]}" = -platform ] && platform=${args[i + 1]}
done
platform=${platform%%[:;]*}
case "$platform" in
  ""|xcb) need=DISPLAY; have=${DISPLAY:-} ;;
  wayland*) need=WAYLAND_DISPLAY; have=${WAYLAND_DISPLAY:-}
            # Without the variable a compositor listens on wayland-0.
            if [ -z "$have" ] && [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/wayland-0" ]; then
              have=wayland-0
            fi ;;
  *) need= ; have=none-needed ;;
esac
if [ -z "$have" ]; then
  echo "[run] 未找到可用的图形显示（$need 未设置）。请在桌面会话中启动，或使用：xvfb-run -a bash scripts/run.sh" >&2
  echo "[run] No usable display found ($need is not set). Start it in a desktop session, or use: xvfb-run -a bash scripts/run.sh" >&2
  echo "[run] 只构建不启动 / to build only: bash scripts/build.sh" >&2
  exit 1
fi

bash scripts/deps.sh   # as root installs what is missing, otherwise only checks
if [ "$(id -u)" = 0 ]; then
  user=${SUDO_USER:-}
  if [ -n "$user" ] && [ "$user" != root ] && id -u "$user" >/dev/null 2>&1; then
    uid=$(id -u "$user")
    home=$(getent passwd "$user" | cut -d: -f6)
    if ! runuser -u "$user" -- test -w . ; then
      echo "[run] $user 无法写入 $(pwd)：请以该用户克隆仓库，或直接以 root 运行 bash scripts/run.sh" >&2
      echo "[run] $user cannot write to $(pwd): clone the repository as that user, or run bash scripts/run.sh as root" >&2
      exit 1
    fi
    # A build folder an earlier run as root left behind goes to the user.
    if [ -d "$dir" ] && [ "$(stat -c %u "$dir")" != "$uid" ]; then
      chown -R "$uid:$(id -g "$user")" "$dir"
    fi
    runtime=/run/user/$uid
    [ -d "$runtime" ] || runtime=
    exec runuser -u "$user" -- env -i \
      PATH="/usr/local/bin:/usr/bin:/bin" HOME="$home" USER="$user" LOGNAME="$user" \
      LANG="${LANG:-C.UTF-8}" TERM="${TERM:-dumb}" \
      ${DISPLAY:+DISPLAY="$DISPLAY"} XAUTHORITY="${XAUTHORITY:-$home/.Xauthority}" \
      ${WAYLAND_DISPLAY:+WAYLAND_DISPLAY="$WAYLAND_DISPLAY"} ${runtime:+XDG_RUNTIME_DIR="$runtime"} \
      ${QT_QPA_PLATFORM:+QT_QPA_PLATFORM="$QT_QPA_PLATFORM"} ${VR_JOBS:+VR_JOBS="$VR_JOBS"} \
      VR_BUILD_DIR="$dir" bash scripts/run.sh "$@"
  fi
  echo "[run] 以 root 身份运行：启动器的设置和游戏文件保存在 $HOME 下 / running as root: the launcher's files go to $HOME"
fi

VR_TARGET=VelmarRivivizi bash scripts/build.sh

# A desktop entry and icon in the user's own data folder, so desktops list the
# launcher and match its window to the entry.
data=${XDG_DATA_HOME:-$HOME/.local/share}
mkdir -p "$data/applications" "$data/icons/hicolor/256x256/apps"
sed "s|@VR_DESKTOP_EXEC@|$(pwd)/$dir/bin/VelmarRivivizi|" resources/VelmarRivivizi.desktop.in \
  > "$data/applications/VelmarRivivizi.desktop"
cp resources/velmar-rivivizi-256.png "$data/icons/hicolor/256x256/apps/velmar-rivivizi.png"

exec "$dir/bin/VelmarRivivizi" "$@"
