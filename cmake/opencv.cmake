# OpenCV for the camera. Linux: Debian's packages. Windows: a static i686 build made by
# scripts/build-opencv-mingw.sh into a cache outside the repository (VANTREL_OPENCV_DIR).
set(VANTREL_OPENCV_LIBS)
set(VANTREL_OPENCV_INCLUDES)
