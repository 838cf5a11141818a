#!/usr/bin/env bash
# Builds the minimal static OpenCV the Linux service links: OpenCV 4.6 from Debian's own source
# package with only core, imgproc, imgcodecs (JPEG on Debian's libjpeg-turbo, nothing else) and
# videoio (V4L2 cameras and OpenCV's own MJPG clip reader), so that the service loads no more than
# it uses. Debian's OpenCV packages bring in GDAL, GDCM, poppler, FFmpeg and some 240 shared
# libraries, which cost a quarter of a second and 50 MB at every start.
#
# Usage: build-opencv-linux.sh
# The result is cached outside the repository and reused by every later build, in
# <cache>/opencv-linux-<machine>, where <cache> is VANTREL_OPENCV_CACHE (default /var/cache/vantrel).
# Prints only the install prefix on stdout; progress goes to stderr, tool output to
# <prefix>.log. Two builds may call it at once: the second waits for the first and reuses its
# result.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# Raise when the options below change, so that an older cache is rebuilt.
recipe=1

say() { echo "build-opencv-linux: $*" >&2; }
trap 'say "failed, see $log"' ERR

jobs=${JOBS:-2}
source "$root/scripts/library-cache.sh"
library_cache_begin "opencv-linux-$(uname -m)"
say "building into $prefix (log: $log), several minutes"

source "$root/scripts/debian-source.sh"
say "reading the package sources"
debian_source_init "$work" "$log"
say "fetching the opencv source"
opencv_src=$(debian_source_fetch opencv)
[ -n "$opencv_src" ] || { say "source download failed, see $log"; exit 1; }

# JPEG and zlib: Debian's own static archives (libjpeg62-turbo-dev with its SIMD code, zlib1g-dev).
multiarch=$(gcc -print-multiarch)
libdir=/usr/lib/$multiarch
[ -f "$libdir/libjpeg.a" ] && [ -f "$libdir/libz.a" ] || {
  say "needs libjpeg62-turbo-dev and zlib1g-dev (scripts/install-deps.sh linux)"
  exit 1
}

say "building opencv ($(basename "$opencv_src"))"
off=(BUILD_SHARED_LIBS BUILD_TESTS BUILD_PERF_TESTS BUILD_EXAMPLES BUILD_opencv_apps BUILD_DOCS
  BUILD_JAVA BUILD_opencv_python2 BUILD_opencv_python3 BUILD_ZLIB BUILD_JPEG BUILD_PNG BUILD_TIFF
  BUILD_WEBP BUILD_OPENJPEG BUILD_JASPER BUILD_OPENEXR BUILD_PROTOBUF BUILD_ITT BUILD_IPP_IW
  WITH_FFMPEG WITH_GSTREAMER WITH_LIBV4L WITH_1394 WITH_GPHOTO2 WITH_XINE WITH_ARAVIS WITH_PVAPI
  WITH_XIMEA WITH_UEYE WITH_LIBREALSENSE WITH_OPENNI WITH_OPENNI2 WITH_MFX WITH_OBSENSOR
  WITH_GTK WITH_QT WITH_VTK WITH_OPENGL WITH_OPENCL WITH_VULKAN WITH_CUDA WITH_VA WITH_VA_INTEL
  WITH_IPP WITH_ITT WITH_PNG WITH_TIFF WITH_WEBP WITH_OPENJPEG WITH_JASPER WITH_OPENEXR WITH_PROTOBUF
  WITH_EIGEN WITH_LAPACK WITH_ADE WITH_QUIRC WITH_GDAL WITH_GDCM WITH_OPENVX WITH_HALIDE
  WITH_INF_ENGINE WITH_NGRAPH WITH_TBB WITH_OPENMP WITH_TIMVX WITH_CAROTENE WITH_IMGCODEC_HDR
  WITH_IMGCODEC_SUNRASTER WITH_IMGCODEC_PXM WITH_IMGCODEC_PFM CV_TRACE OPENCV_GENERATE_PKGCONFIG
  INSTALL_CREATE_DISTRIB)
flags=()
for option in "${off[@]}"; do flags+=("-D$option=OFF"); done
cmake -S "$opencv_src" -B "$work/build-opencv" -G Ninja \
  -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX="$staging" \
  -DCMAKE_POSITION_INDEPENDENT_CODE=ON \
  -DBUILD_LIST=core,imgproc,imgcodecs,videoio \
  -DWITH_V4L=ON -DWITH_JPEG=ON -DWITH_PTHREADS_PF=ON \
  -DJPEG_INCLUDE_DIR=/usr/include -DJPEG_LIBRARY="$libdir/libjpeg.a" \
  -DZLIB_INCLUDE_DIR=/usr/include -DZLIB_LIBRARY="$libdir/libz.a" \
  -DOPENCV_LIB_INSTALL_PATH=lib -DOPENCV_3P_LIB_INSTALL_PATH=lib \
  -DOPENCV_CONFIG_INSTALL_PATH=lib/cmake/opencv4 -DOPENCV_INCLUDE_INSTALL_PATH=include \
  -DOPENCV_BIN_INSTALL_PATH=bin -DOPENCV_OTHER_INSTALL_PATH=share/opencv4 \
  -DOPENCV_LICENSES_INSTALL_PATH=share/licenses/opencv4 \
  "${flags[@]}" >>"$log" 2>&1
cmake --build "$work/build-opencv" -j "$jobs" >>"$log" 2>&1
cmake --install "$work/build-opencv" >>"$log" 2>&1

library_cache_publish
