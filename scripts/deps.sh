#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing need.
# Run as root; does nothing when all of them are present already.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev libqt5svg5-dev
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtgraphicaleffects
  libcurl4-openssl-dev zlib1g-dev libssl-dev openssl ca-certificates
  openjdk-17-jdk-headless qttranslations5-l10n
  zip unzip tar gzip
  python3
  fonts-wqy-microhei fonts-noto-cjk
  xvfb xauth libxcb1-dev
  dbus-daemon
  qt5-image-formats-plugins
  coturn miniupnpd
  iproute2 nftables
  ffmpeg
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  if [ "$(id -u)" != 0 ]; then
    echo "[deps] missing packages: ${missing[*]}; install them as root: sudo bash scripts/deps.sh" >&2
    exit 1
  fi
  # apt prints a line per package and step: kept in a log that is shown only
  # when something fails.
  log=$(mktemp)
  trap 'rm -f "$log"' EXIT
  export DEBIAN_FRONTEND=noninteractive
  if ! { apt-get update -qq && apt-get install -y -qq --no-install-recommends "${missing[@]}"; } >"$log" 2>&1; then
    cat "$log" >&2
    echo "[deps] installing ${missing[*]} failed (apt output above)" >&2
    exit 1
  fi
  echo "[deps] installed ${#missing[@]} packages: ${missing[*]}"
fi
