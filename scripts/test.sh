#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test. The tests run
# offscreen; VR_SANITIZE=1 (the default here) builds with ASan and UBSan.
set -euo pipefail
cd "$(dirname "$0")/.."
export VR_SANITIZE=${VR_SANITIZE:-1}
export VR_BUILD_DIR=${VR_BUILD_DIR:-build-test}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bash scripts/deps.sh
bash scripts/check_game_data.sh
bash scripts/build.sh
ctest --test-dir "$VR_BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
