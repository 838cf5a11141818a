#!/usr/bin/env bash
# Builds the Windows service, its tests, wintool and virtual devices with mingw-w64:
#   i686    the release, 32-bit like most device makers' libraries  -> build/windows
#   x86_64  for sites whose device libraries are 64-bit             -> build/windows-x64
# Usage: build-windows.sh [i686] [x86_64]   (no argument: i686)
# Each architecture's static OpenCV is built once into a cache outside the repository
# (scripts/build-opencv-mingw.sh, about 5 minutes on two cores) and reused afterwards.
# VANTREL_BUILD_DIR_WINDOWS and VANTREL_BUILD_DIR_WINDOWS_X64 name other build folders.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
jobs=${JOBS:-$(nproc)}
(($#)) || set -- i686

for arch in "$@"; do
  case $arch in
    i686) dir=${VANTREL_BUILD_DIR_WINDOWS:-$root/build/windows} ;;
    x86_64 | x64) arch=x86_64; dir=${VANTREL_BUILD_DIR_WINDOWS_X64:-$root/build/windows-x64} ;;
    *) echo "build-windows: unknown architecture '$arch' (i686 or x86_64)" >&2; exit 2 ;;
  esac
  opencv_dir=$(bash "$root/scripts/build-opencv-mingw.sh" "$arch")
  cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/mingw-$arch.cmake" -DVANTREL_OPENCV_DIR="$opencv_dir" >/dev/null
  cmake --build "$dir" -j "$jobs"
done
