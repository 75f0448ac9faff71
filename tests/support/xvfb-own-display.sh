#!/usr/bin/env bash
# Runs a command on an X server (Xvfb) of its own, which picks a free display
# number itself (-displayfd), so runs in other roots or containers that share
# the X socket folder never take the same number. Takes xvfb-run's options:
#   xvfb-own-display.sh [-a] [-n <ignored>] [-s "<server arguments>"] command...
# The server accepts only clients that hold its cookie; its output is shown
# only when it fails to start. Exits with the command's exit code.
set -uo pipefail

server_args=(-screen 0 1280x1024x24)
while [ $# -gt 0 ]; do
  case "$1" in
    -a|--auto-servernum) shift ;;
    -n|--server-num) shift 2 ;;
    -s|--server-args) read -r -a server_args <<<"$2"; shift 2 ;;
    --) shift; break ;;
    *) break ;;
  esac
done
if [ $# -eq 0 ]; then
  echo "[xvfb] no command given" >&2
  exit 2
fi

dir=$(mktemp -d "${TMPDIR:-/tmp}/vr-xvfb.XXXXXX") || exit 2
server=
cleanup() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap cleanup EXIT
trap 'exit 143' TERM
trap 'exit 130' INT

auth=$dir/Xauthority
: >"$auth"
cookie=$(od -An -N16 -tx1 /dev/urandom | tr -d ' \n')
# The server loads every cookie of its file, whatever display it names; the
# client's entry for the real number follows once the server has chosen it.
xauth -q -f "$auth" add :0 . "$cookie" || exit 2

mkfifo "$dir/display" || exit 2
Xvfb -displayfd 3 -nolisten tcp -auth "$auth" "${server_args[@]}" 3>"$dir/display" >"$dir/server.log" 2>&1 &
server=$!
display=
read -r display <"$dir/display"
if ! [[ "$display" =~ ^[0-9]+$ ]]; then
  echo "[xvfb] the X server did not start:" >&2
  cat "$dir/server.log" >&2
  exit 2
fi
xauth -q -f "$auth" add ":$display" . "$cookie" || exit 2

DISPLAY=":$display" XAUTHORITY="$auth" "$@"
exit $?
