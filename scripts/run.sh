#!/usr/bin/env bash
# Sets up, builds the Linux service and the virtual devices (not the tests) and runs it in the foreground (Ctrl+C or SIGTERM ends it, as
# "Exit" does on Windows). Where no real device library lies beside the executable, the virtual
# one is put there; where no camera is attached, the virtual camera plays a sample clip.
# The Windows builds are made by scripts/build-windows.sh (see README).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh linux
# The service, its device host (which loads the pad's and the card reader's libraries), its desktop
# companion (the tray and the question about a page where there is a display) and the virtual
# devices only: the tests and GoogleTest are the test command's.
bash scripts/build-linux.sh vantrel vantrel_device_host vantrel_desktop_companion PiboSignF node termb sample_clip

dir=${VANTREL_BUILD_DIR_LINUX:-$root/build/linux}
bin="$dir/bin"
virtual="$dir/virtual"
for lib in libPiboSignF.so libnode.so libtermb.so; do
  if [ ! -e "$bin/$lib" ] && [ -e "$virtual/$lib" ]; then
    cp "$virtual/$lib" "$bin/$lib"
    echo "using the virtual $lib"
  fi
done

if ! ls /dev/video* >/dev/null 2>&1 && [ -z "${VANTREL_VIRTUAL_CAMERA:-}" ] && [ -e "$virtual/sample.avi" ]; then
  export VANTREL_VIRTUAL_CAMERA="$virtual/sample.avi"
  echo "no camera attached: the virtual camera plays $VANTREL_VIRTUAL_CAMERA"
fi
export VANTREL_VIRTUAL_PAD_PORT=${VANTREL_VIRTUAL_PAD_PORT:-12101}
export VANTREL_VIRTUAL_CARD_PORT=${VANTREL_VIRTUAL_CARD_PORT:-12102}
echo "virtual pad control:         127.0.0.1:$VANTREL_VIRTUAL_PAD_PORT (see README)"
echo "virtual card reader control: 127.0.0.1:$VANTREL_VIRTUAL_CARD_PORT (see README)"
echo "service: ws://127.0.0.1:12001/pc and /sign; log in $bin/log"
echo
echo "open the demo page: http://127.0.0.1:12001/"
echo "stop the service: Ctrl+C (or kill -TERM $$)"
echo
exec "$bin/vantrel"
