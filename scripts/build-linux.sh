#!/usr/bin/env bash
# Builds the native Linux service, its tests and virtual devices into build/linux
# (VANTREL_BUILD_DIR_LINUX names another folder). The service links a minimal static OpenCV, built
# once into a cache outside the repository (scripts/build-opencv-linux.sh, about ten minutes on two
# cores) and reused afterwards; VANTREL_DEBIAN_OPENCV=1 links Debian's shared packages instead.
# VANTREL_SANITIZE=address,undefined builds it with those sanitizers.
# Usage: build-linux.sh [TARGET ...]   (no target: everything, the tests included)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VANTREL_BUILD_DIR_LINUX:-$root/build/linux}
if [ "${VANTREL_DEBIAN_OPENCV:-0}" = 1 ]; then
  opencv=(-DVANTREL_DEBIAN_OPENCV=ON)
else
  opencv=(-DVANTREL_DEBIAN_OPENCV=OFF -DVANTREL_OPENCV_DIR="$(bash "$root/scripts/build-opencv-linux.sh")")
fi
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release "${opencv[@]}" \
  -DVANTREL_SANITIZE="${VANTREL_SANITIZE:-}" >/dev/null
targets=()
for target in "$@"; do targets+=(--target "$target"); done
cmake --build "$dir" -j "${JOBS:-$(nproc)}" "${targets[@]}"
