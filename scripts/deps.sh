#!/usr/bin/env bash
# Installs every Debian 12 package that building, running and testing need.
# Run as root; does nothing when all of them are present already.
set -euo pipefail
packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtdeclarative5-dev qtquickcontrols2-5-dev libqt5svg5-dev
  qml-module-qtquick2 qml-module-qtquick-window2 qml-module-qtgraphicaleffects
  libcurl4-openssl-dev zlib1g-dev libssl-dev openssl ca-certificates
  openjdk-17-jdk-headless
  zip unzip tar gzip
  fonts-wqy-microhei
  xvfb xauth
  dbus-daemon
  coturn
)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "[deps] installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
