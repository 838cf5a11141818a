#!/usr/bin/env bash
# Wine for the tests of the Windows builds: which builds this machine can run, and a prefix of the
# test run's own per architecture, with the code page 936 of a Chinese desktop.
# Usage: source scripts/wine-env.sh; runs_32bit_programs; make_wine_prefix DIR LOADER
export WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
export WINE_LANG=zh_CN.UTF-8

WINE32=wine                   # Debian's wrapper, which picks wine32
WINE64=/usr/lib/wine/wine64   # wine64 itself: the wrapper would pick wine32 for a new prefix

# Some machines' kernels run no 32-bit programs ("Exec format error"): neither wine32 nor
# anything under it can start there.
runs_32bit_programs() {
  /lib/ld-linux.so.2 --version >/dev/null 2>&1
}

# A new prefix, with Wine's crash debugger turned off: a program that crashes then ends at once
# with its exception code, instead of staying under the debugger (or its dialog) with its sockets.
make_wine_prefix() {
  local dir=$1 loader=$2 key='HKLM\Software\Microsoft\Windows NT\CurrentVersion\AeDebug'
  mkdir -p "$dir"
  WINEPREFIX=$dir LANG=$WINE_LANG "$loader" wineboot -i >/dev/null 2>&1 || true
  WINEPREFIX=$dir "$loader" reg add "$key" /v Debugger /t REG_SZ /d "" /f >/dev/null 2>&1
  WINEPREFIX=$dir "$loader" reg add "$key" /v Auto /t REG_SZ /d 1 /f >/dev/null 2>&1
  WINEPREFIX=$dir wineserver -w || true
}
