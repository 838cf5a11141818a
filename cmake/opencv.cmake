# OpenCV for the camera, and the libjpeg-turbo under its JPEG codec. Windows: a static mingw build made
# by scripts/build-opencv-mingw.sh into a cache outside the repository (VANTREL_OPENCV_DIR). Linux:
# likewise a minimal static build of scripts/build-opencv-linux.sh, or with VANTREL_DEBIAN_OPENCV=ON
# Debian's shared packages.
option(VANTREL_DEBIAN_OPENCV "Linux: link Debian's shared OpenCV packages instead of the minimal static build" OFF)
#
# Both set VANTREL_OPENCV_LIBS to one imported target, whose include directories count as system
# headers (OpenCV's own headers warn under C++20), and VANTREL_OPENCV_INCLUDES to those directories.
set(VANTREL_OPENCV_LIBS)
set(VANTREL_OPENCV_INCLUDES)
set(opencv_link)

if(WIN32)
  set(VANTREL_OPENCV_DIR "" CACHE PATH "Install prefix of the static mingw OpenCV (scripts/build-opencv-mingw.sh)")
  if(NOT VANTREL_OPENCV_DIR OR NOT EXISTS "${VANTREL_OPENCV_DIR}/include/opencv2/core.hpp")
    message(FATAL_ERROR "The Windows build needs the static OpenCV: run scripts/build-opencv-mingw.sh and "
                        "pass the prefix it prints as -DVANTREL_OPENCV_DIR=<prefix>")
  endif()
  set(VANTREL_OPENCV_INCLUDES "${VANTREL_OPENCV_DIR}/include")
  # Static archives in dependency order: each one only needs those after it.
  foreach(module videoio imgcodecs imgproc core)
    list(APPEND opencv_link "${VANTREL_OPENCV_DIR}/lib/libopencv_${module}460.a")
  endforeach()
  list(APPEND opencv_link
    "${VANTREL_OPENCV_DIR}/lib/libjpeg.a"
    # zlib as a static archive, or the executable would need zlib1.dll beside it.
    "${CMAKE_FIND_ROOT_PATH}/lib/libz.a"
    # DirectShow capture and the Windows parts OpenCV's core uses.
    ole32 oleaut32 uuid strmiids gdi32 user32 advapi32)
elseif(NOT VANTREL_DEBIAN_OPENCV)
  # The minimal static OpenCV of scripts/build-opencv-linux.sh: only the four modules, JPEG and V4L2,
  # so the service loads no more than it uses.
  set(VANTREL_OPENCV_DIR "" CACHE PATH "Install prefix of the minimal static OpenCV (scripts/build-opencv-linux.sh)")
  if(NOT VANTREL_OPENCV_DIR OR NOT EXISTS "${VANTREL_OPENCV_DIR}/include/opencv2/core.hpp")
    message(FATAL_ERROR "The Linux build links the minimal static OpenCV: run scripts/build-opencv-linux.sh and "
                        "pass the prefix it prints as -DVANTREL_OPENCV_DIR=<prefix>, or use Debian's packages "
                        "with -DVANTREL_DEBIAN_OPENCV=ON")
  endif()
  set(VANTREL_OPENCV_INCLUDES "${VANTREL_OPENCV_DIR}/include")
  foreach(module videoio imgcodecs imgproc core)
    list(APPEND opencv_link "${VANTREL_OPENCV_DIR}/lib/libopencv_${module}.a")
  endforeach()
  # Debian's static libjpeg-turbo (under OpenCV's codec and the camera's own encoder) and zlib.
  find_path(VANTREL_JPEG_INCLUDE_DIR jpeglib.h REQUIRED)
  find_library(VANTREL_JPEG_STATIC_LIBRARY libjpeg.a REQUIRED)
  find_library(VANTREL_ZLIB_STATIC_LIBRARY libz.a REQUIRED)
  list(APPEND VANTREL_OPENCV_INCLUDES ${VANTREL_JPEG_INCLUDE_DIR})
  list(APPEND opencv_link ${VANTREL_JPEG_STATIC_LIBRARY} ${VANTREL_ZLIB_STATIC_LIBRARY} ${CMAKE_DL_LIBS} m rt)
else()
  # Debian's per-module packages (libopencv-<module>-dev), kept to compare against: they bring in
  # some 240 shared libraries. OpenCV's CMake package file comes only with libopencv-dev, which
  # pulls in every module and their dependencies, so the four modules are found one by one.
  find_path(VANTREL_OPENCV_INCLUDE_DIR opencv2/core.hpp PATH_SUFFIXES opencv4 REQUIRED)
  set(VANTREL_OPENCV_INCLUDES ${VANTREL_OPENCV_INCLUDE_DIR})
  foreach(module videoio imgcodecs imgproc core)
    find_library(VANTREL_OPENCV_${module}_LIBRARY opencv_${module} REQUIRED)
    list(APPEND opencv_link ${VANTREL_OPENCV_${module}_LIBRARY})
  endforeach()
  # The libjpeg-turbo OpenCV's codec is built on (libjpeg62-turbo-dev); the camera encodes through
  # it directly.
  find_path(VANTREL_JPEG_INCLUDE_DIR jpeglib.h REQUIRED)
  find_library(VANTREL_JPEG_LIBRARY jpeg REQUIRED)
  list(APPEND VANTREL_OPENCV_INCLUDES ${VANTREL_JPEG_INCLUDE_DIR})
  list(APPEND opencv_link ${VANTREL_JPEG_LIBRARY})
endif()

if(NOT TARGET vantrel_opencv)
  add_library(vantrel_opencv INTERFACE IMPORTED GLOBAL)
  set_target_properties(vantrel_opencv PROPERTIES
    INTERFACE_INCLUDE_DIRECTORIES "${VANTREL_OPENCV_INCLUDES}"
    INTERFACE_LINK_LIBRARIES "${opencv_link}")
endif()
set(VANTREL_OPENCV_LIBS vantrel_opencv)
