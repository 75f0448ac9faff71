#!/usr/bin/env bash
# Installs the dependencies, builds and runs every test. The tests run
# offscreen (those that need an X server start an Xvfb of their own);
# VR_SANITIZE=1 (the default here) builds with ASan and UBSan. Nothing here
# leans on the caller's locale or display: .ci/run calls it from an empty
# environment.
set -euo pipefail
cd "$(dirname "$0")/.."
export VR_SANITIZE=${VR_SANITIZE:-1}
export VR_BUILD_DIR=${VR_BUILD_DIR:-build-test}
export QT_QPA_PLATFORM=${QT_QPA_PLATFORM:-offscreen}
bash scripts/deps.sh
bash scripts/check_game_data.sh
bash scripts/build.sh
ctest --test-dir "$VR_BUILD_DIR" --output-on-failure -j "$(nproc)" "$@"
