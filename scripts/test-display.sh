#!/usr/bin/env bash
# Starts an X server with two monitors side by side, as at a counter with a pad attached:
# 1280x1024 primary at the origin and 800x600 to its right. Xvfb cannot place a second monitor
# beside the first, so this uses Xorg's dummy driver.
# Usage: source scripts/test-display.sh; start_test_display   (sets DISPLAY, VANTREL_XORG_PID)
start_test_display() {
  local number=${1:-77}
  local dir
  dir=$(mktemp -d /tmp/vantrel-xorg.XXXXXX)
  cat > "$dir/xorg.conf" <<CONF
Section "Device"
  Identifier "dummy"
  Driver "dummy"
  VideoRam 256000
EndSection
Section "Monitor"
  Identifier "monitor"
  HorizSync 5.0-1000.0
  VertRefresh 5.0-200.0
EndSection
Section "Screen"
  Identifier "screen"
  Device "dummy"
  Monitor "monitor"
  DefaultDepth 24
  SubSection "Display"
    Depth 24
    Virtual 2080 1080
  EndSubSection
EndSection
CONF
  Xorg ":$number" -config "$dir/xorg.conf" -noreset -nolisten tcp -logfile "$dir/xorg.log" >/dev/null 2>&1 &
  VANTREL_XORG_PID=$!
  export DISPLAY=":$number"
  for _ in $(seq 1 100); do
    xrandr >/dev/null 2>&1 && break
    sleep 0.1
  done
  xrandr --output DUMMY0 --mode 1280x1024 >/dev/null
  xrandr --addmode DUMMY1 800x600 >/dev/null
  xrandr --output DUMMY1 --mode 800x600 --right-of DUMMY0 >/dev/null
  xrandr --output DUMMY0 --primary >/dev/null 2>&1 || true
}

stop_test_display() {
  [ -n "${VANTREL_XORG_PID:-}" ] && kill "$VANTREL_XORG_PID" 2>/dev/null || true
}
