#!/usr/bin/env bash
# Configures and builds into ./build (or $VR_BUILD_DIR). VR_SANITIZE=1 builds
# with AddressSanitizer and UBSan, VR_TSAN=1 with ThreadSanitizer.
# VR_TARGET names one target to build instead of all (scripts/run.sh builds
# only the launcher); VR_JOBS sets the parallel jobs (default: every core).
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${VR_BUILD_DIR:-build}
flags=(-DVR_SANITIZE=OFF -DVR_TSAN=OFF)
[ "${VR_SANITIZE:-0}" = 1 ] && flags=(-DVR_SANITIZE=ON -DVR_TSAN=OFF)
[ "${VR_TSAN:-0}" = 1 ] && flags=(-DVR_SANITIZE=OFF -DVR_TSAN=ON)
cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=${VR_BUILD_TYPE:-RelWithDebInfo} "${flags[@]}" >/dev/null
cmake --build "$dir" -j "${VR_JOBS:-$(nproc)}" ${VR_TARGET:+--target "$VR_TARGET"}
