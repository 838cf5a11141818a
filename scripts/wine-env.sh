#!/usr/bin/env bash
# A Wine prefix of the test run's own, with the code page 936 of a Chinese desktop.
# Usage: source scripts/wine-env.sh; make_wine_prefix DIR
make_wine_prefix() {
  export WINEPREFIX="$1"
  export WINEDEBUG=-all
  export WINEDLLOVERRIDES="mscoree,mshtml,winemenubuilder.exe="
  export WINE_LANG=zh_CN.UTF-8
  mkdir -p "$WINEPREFIX"
  LANG=$WINE_LANG wineboot -i >/dev/null 2>&1 || true
  LANG=$WINE_LANG wineserver -w || true
}
