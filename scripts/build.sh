#!/usr/bin/env bash
# Builds both targets: the native Linux service (build/linux) and the 32-bit Windows service
# (build/windows). The Windows build's OpenCV is built once into a cache outside the repository.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
# Build folders: build/linux and build/windows, or others named by the caller.
linux_dir=${VANTREL_BUILD_DIR_LINUX:-$root/build/linux}
windows_dir=${VANTREL_BUILD_DIR_WINDOWS:-$root/build/windows}

cmake -S "$root" -B "$linux_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build "$linux_dir" -j "$jobs"

win_args=()
if [ -x "$root/scripts/build-opencv-mingw.sh" ]; then
  opencv_dir=$("$root/scripts/build-opencv-mingw.sh")
  win_args+=("-DVANTREL_OPENCV_DIR=$opencv_dir")
fi
cmake -S "$root" -B "$windows_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-i686.cmake" "${win_args[@]}" >/dev/null
cmake --build "$windows_dir" -j "$jobs"
