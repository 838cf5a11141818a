#!/usr/bin/env bash
# Builds both targets: the native Linux service (build/linux) and the 32-bit Windows service
# (build/windows). The Windows build's OpenCV is built once into a cache outside the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=$(nproc)

cmake -S "$root" -B "$root/build/linux" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$root/build/linux" -j "$jobs"

win_args=()
if [ -x "$root/scripts/build-opencv-mingw.sh" ]; then
  opencv_dir=$("$root/scripts/build-opencv-mingw.sh")
  win_args+=("-DVANTREL_OPENCV_DIR=$opencv_dir")
fi
cmake -S "$root" -B "$root/build/windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" "${win_args[@]}" >/dev/null
cmake --build "$root/build/windows" -j "$jobs"
