#!/usr/bin/env bash
# Builds the OpenCV the Windows service links statically: OpenCV 4.6 (core, imgproc, imgcodecs,
# videoio with DirectShow) on libjpeg-turbo with its SIMD code, both from Debian's own source
# packages, with the mingw-w64 toolchain of one architecture. Debian ships no mingw OpenCV.
#
# Usage: build-opencv-mingw.sh [i686|x86_64]   (default i686, the release's architecture)
# The result is cached outside the repository and reused by every later build, in
# <cache>/opencv-mingw-<arch>, where <cache> is VANTREL_OPENCV_CACHE (default /var/cache/vantrel).
# Prints only the install prefix on stdout; progress goes to stderr, tool output to
# <prefix>.log. Two builds may call it at once: the second waits for the first and reuses its
# result.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
arch=${1:-i686}
case $arch in
  i686 | x86_64) ;;
  *) echo "build-opencv-mingw: unknown architecture '$arch' (i686 or x86_64)" >&2; exit 2 ;;
esac
# Raise when the options below change, so that an older cache is rebuilt.
recipe=1

say() { echo "build-opencv-mingw: $*" >&2; }
trap 'say "failed, see $log"' ERR

jobs=${JOBS:-2}
source "$root/scripts/library-cache.sh"
library_cache_begin "opencv-mingw-$arch"
say "building for $arch into $prefix (log: $log)"

source "$root/scripts/debian-source.sh"
say "reading the package sources"
debian_source_init "$work" "$log"
say "fetching libjpeg-turbo and opencv sources"
jpeg_src=$(debian_source_fetch libjpeg-turbo)
opencv_src=$(debian_source_fetch opencv)
[ -n "$jpeg_src" ] && [ -n "$opencv_src" ] || { say "source download failed, see $log"; exit 1; }

toolchain=$root/cmake/mingw-$arch.cmake  # the project's own, so both builds use one toolchain

say "building libjpeg-turbo ($(basename "$jpeg_src"))"
cmake -S "$jpeg_src" -B "$work/build-jpeg" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$staging" \
  -DCMAKE_ASM_NASM_COMPILER=nasm -DREQUIRE_SIMD=ON \
  -DENABLE_SHARED=OFF -DENABLE_STATIC=ON -DWITH_TURBOJPEG=OFF -DWITH_JAVA=OFF \
  >>"$log" 2>&1
cmake --build "$work/build-jpeg" -j "$jobs" >>"$log" 2>&1
cmake --install "$work/build-jpeg" >>"$log" 2>&1

say "building opencv ($(basename "$opencv_src")), several minutes"
sysroot=/usr/$arch-w64-mingw32
zlib=$sysroot/lib/libz.a
off=(BUILD_SHARED_LIBS BUILD_TESTS BUILD_PERF_TESTS BUILD_EXAMPLES BUILD_opencv_apps BUILD_DOCS
  BUILD_JAVA BUILD_opencv_python2 BUILD_opencv_python3 BUILD_ZLIB BUILD_JPEG BUILD_PNG BUILD_TIFF
  BUILD_WEBP BUILD_OPENJPEG BUILD_JASPER BUILD_OPENEXR BUILD_PROTOBUF BUILD_ITT BUILD_IPP_IW
  WITH_MSMF WITH_MSMF_DXVA WITH_FFMPEG WITH_GSTREAMER WITH_OPENCL WITH_IPP WITH_ITT WITH_PNG WITH_TIFF
  WITH_WEBP WITH_OPENJPEG WITH_JASPER WITH_OPENEXR WITH_PROTOBUF WITH_EIGEN WITH_LAPACK WITH_ADE
  WITH_QUIRC WITH_1394 WITH_VTK WITH_OBSENSOR WITH_WIN32UI WITH_DIRECTX WITH_OPENGL WITH_CUDA
  WITH_IMGCODEC_HDR WITH_IMGCODEC_SUNRASTER WITH_IMGCODEC_PXM WITH_IMGCODEC_PFM WITH_GDAL WITH_GDCM
  WITH_OPENVX WITH_VA WITH_VA_INTEL WITH_HALIDE WITH_INF_ENGINE WITH_TBB WITH_OPENMP
  WITH_TIMVX WITH_CAROTENE CV_TRACE OPENCV_GENERATE_PKGCONFIG INSTALL_CREATE_DISTRIB)
flags=()
for option in "${off[@]}"; do flags+=("-D$option=OFF"); done
cmake -S "$opencv_src" -B "$work/build-opencv" -G Ninja \
  -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_INSTALL_PREFIX="$staging" \
  -DBUILD_LIST=core,imgproc,imgcodecs,videoio \
  -DWITH_DSHOW=ON -DWITH_JPEG=ON \
  -DJPEG_INCLUDE_DIR="$staging/include" -DJPEG_LIBRARY="$staging/lib/libjpeg.a" \
  -DZLIB_INCLUDE_DIR=$sysroot/include -DZLIB_LIBRARY="$zlib" \
  -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_3P_LIB_INSTALL_PATH=lib \
  -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 -DOPENCV_INCLUDE_INSTALL_PATH=include \
  -DOPENCV_BIN_INSTALL_PATH=bin -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
  -DOPENCV_LICENSES_INSTALL_PATH=share/licenses/opencv4 \
  "${flags[@]}" >>"$log" 2>&1
cmake --build "$work/build-opencv" -j "$jobs" >>"$log" 2>&1
cmake --install "$work/build-opencv" >>"$log" 2>&1

library_cache_publish
