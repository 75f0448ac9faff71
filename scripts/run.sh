#!/usr/bin/env bash
# Installs the dependencies, builds and starts the launcher.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
bash scripts/build.sh
exec "${VR_BUILD_DIR:-build}/bin/VelmarRivivizi" "$@"
