#!/usr/bin/env bash
# Installs the Debian packages the builds, the service and the tests need. Safe to run again.
# Usage: install-deps.sh [linux] [windows] [test] [bench]   (no argument: the first three)
#   linux    build and run the Linux service
#   windows  build the Windows services (both architectures) and run them under Wine
#   test     test displays and clients, and the tools that check the built files
#   bench    the Boost.Beast echo server the service bench compares against (bench/service-bench.sh)
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive
(($#)) || set -- linux windows test

linux=(
  build-essential cmake ninja-build pkg-config googletest
  # the minimal static OpenCV is built from Debian's source package (apt-get source)
  dpkg-dev
  libopencv-core-dev libopencv-imgproc-dev libopencv-imgcodecs-dev libopencv-videoio-dev libjpeg62-turbo-dev zlib1g-dev
  libx11-dev libxrandr-dev
  # the desktop companion (vantrel-desktop): the built-in web view, the question about a page, the tray
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev
)
windows=(
  # mingw-w64 for the 32-bit release and the 64-bit build
  g++-mingw-w64-i686 g++-mingw-w64-x86-64 mingw-w64-tools libz-mingw-w64-dev nasm
  # Wine: wine32 where this machine runs 32-bit programs, wine64 everywhere
  wine wine32:i386 wine64
  # 32-bit Wine sees the monitors of the X server through these (otherwise one big monitor)
  libxrandr2:i386 libxinerama1:i386
  # fetching and building third-party sources for the Windows OpenCV
  dpkg-dev
  # the icon is drawn at build time
  python3
  # the setup programs (makensis), the MSIs (wixl; msiinfo reads their tables) and their signing
  # (osslsigncode; the tests sign with a throwaway certificate made by openssl)
  nsis msitools wixl osslsigncode openssl
)
test=(
  xvfb xserver-xorg-core xserver-xorg-video-dummy x11-xserver-utils x11-utils xdotool
  # the tray's tests: a session bus of their own, and a tray watcher and calls on it through Gio
  dbus-daemon python3-gi gir1.2-glib-2.0
  # ss names what holds a port a test service left behind; ip makes the namespace of the browser's
  # policy test
  iproute2
  python3 python3-websockets python3-pytest chromium firefox-esr locales
  # a CJK font, so the demo's Chinese texts (and the README's picture of it) are not boxes
  fonts-wqy-zenhei
  # the web kit's pages on other sites: their https certificate
  openssl
  # the minimal Debian 11 root where the service is tried on an older C library
  # (scripts/build-old-glibc-root.sh)
  debootstrap
  # the fuzz targets: clang with libFuzzer and the sanitizers' runtimes, and the symbolizer
  clang-14 libclang-rt-14-dev llvm-14
)
bench=(libboost-dev)

# The web kit's tests run in Node (the machine image brings a newer one than Debian's).
if [[ " $* " == *" test "* ]] && ! command -v node >/dev/null; then
  test+=(nodejs npm)
fi

packages=()
for group in "$@"; do
  case $group in
    linux) packages+=("${linux[@]}") ;;
    windows) packages+=("${windows[@]}") ;;
    test) packages+=("${test[@]}") ;;
    bench) packages+=("${bench[@]}") ;;
    *) echo "install-deps: unknown group '$group' (linux, windows, test or bench)" >&2; exit 2 ;;
  esac
done

if [[ " ${packages[*]} " == *:i386* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
  dpkg --add-architecture i386
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
# On a fresh machine the system's own unattended upgrade often holds apt's locks for a while:
# wait for them (up to 10 minutes each), and say so, rather than fail at once. apt-get waits for
# dpkg's lock itself with DPkg::Lock::Timeout; the lists lock of "update" it does not wait for.
wait_for_lock() {
  local file=$1 waited=0
  while lslocks -n -r -o PATH 2>/dev/null | grep -qxF "$file"; do
    if ((waited == 0)); then
      echo "install-deps: another package manager holds $file; waiting for it (up to 10 minutes)" >&2
    elif ((waited >= 600)); then
      echo "install-deps: $file is still held after 10 minutes; trying anyway" >&2
      return
    fi
    sleep 5
    waited=$((waited + 5))
  done
  ((waited == 0)) || echo "install-deps: $file is free after ${waited} s" >&2
}
apt_get() {
  wait_for_lock /var/lib/dpkg/lock-frontend
  apt-get -o DPkg::Lock::Timeout=600 "$@"
}
if ((${#missing[@]})); then
  wait_for_lock /var/lib/apt/lists/lock
  apt_get update -qq
  apt_get install -y -qq --no-install-recommends "${missing[@]}"
fi

# Wine and the tests use a GBK (code page 936) locale to check Chinese texts.
if [[ " $* " == *" test "* ]] && ! locale -a 2>/dev/null | grep -qi '^zh_CN.utf8$'; then
  sed -i 's/^# *zh_CN.UTF-8 UTF-8/zh_CN.UTF-8 UTF-8/; s/^# *zh_CN.GBK GBK/zh_CN.GBK GBK/' /etc/locale.gen
  grep -q '^zh_CN.UTF-8 UTF-8' /etc/locale.gen || echo 'zh_CN.UTF-8 UTF-8' >> /etc/locale.gen
  grep -q '^zh_CN.GBK GBK' /etc/locale.gen || echo 'zh_CN.GBK GBK' >> /etc/locale.gen
  locale-gen >/dev/null
fi
