#!/usr/bin/env bash
# Installs every Debian package the builds, the service and the tests need. Safe to run again.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  # Linux build
  build-essential cmake ninja-build pkg-config googletest
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev libjpeg62-turbo-dev
  libx11-dev libxrandr-dev
  # Windows build (32-bit) and its test runner
  g++-mingw-w64-i686 mingw-w64-tools libz-mingw-w64-dev nasm wine wine32:i386
  # 32-bit Wine sees the monitors of the X server through these (otherwise one big monitor)
  libxrandr2:i386 libxinerama1:i386
  # test displays and clients
  xvfb xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils xdotool
  python3 python3-websockets python3-pytest chromium locales
  # fetching and building third-party sources for the Windows OpenCV
  dpkg-dev
)

if ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  apt-get -o DPkg::Lock::Timeout=600 update -qq
  apt-get -o DPkg::Lock::Timeout=600 install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine and the tests use a GBK (code page 936) locale to check Chinese texts.
if ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/; s/^# *zh_CN.GBK GBK/zh_CN.GBK GBK/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  grep -q '^zh_CN.GBK GBK' /etc/locale.gen || echo 'zh_CN.GBK GBK' >> /etc/locale.gen
  locale-gen >/dev/null
fi
