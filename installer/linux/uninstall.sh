#!/usr/bin/env bash
# Removes the ZEKT Multi-function Service (Vantrel) installed in this script's folder (or the folder
# given): ends the running service (SIGTERM, its "Exit" path), removes its autostart entry and the
# files install.sh put there. The log folder and every other file (device libraries, their settings)
# are kept unless --purge is given, which removes the whole folder.
#
# Usage: uninstall.sh [--purge] [FOLDER]
# Exit codes: 0 removed, 1 wrong use, 2 the running service did not end (nothing changed).
set -euo pipefail

purge=no
dir=
for arg in "$@"; do
  case $arg in
    --purge) purge=yes ;;
    -*) echo "usage: uninstall.sh [--purge] [FOLDER]" >&2; exit 1 ;;
    *) dir=$arg ;;
  esac
done
dir=$(realpath -m "${dir:-$(dirname "$0")}")
autostart=${XDG_CONFIG_HOME:-$HOME/.config}/autostart/Vantrel.desktop

say() { echo "vantrel uninstall: $*"; }

if [ ! -e "$dir/vantrel" ] && [ ! -e "$dir/version" ]; then
  say "no installed service in $dir"
  exit 1
fi

# shellcheck source=service-control.sh
source "$(dirname "$0")/service-control.sh"
end_service

# The entry is the service's own: removed only while it starts this installation.
if [ -f "$autostart" ] && grep -qF "Exec=\"$dir/vantrel\"" "$autostart"; then
  rm -f "$autostart"
fi

rm -f "$dir/vantrel" "$dir/vantrel-browser-policies" "$dir/uninstall.sh" "$dir/service-control.sh" "$dir/README.txt" "$dir/version"
rm -rf "$dir/virtual-devices" "$dir/browser-policies"
# Images the devices left for the service: signatures, fingerprints and card photos.
rm -f "$dir/sign.png" "$dir/finger.png" "$dir/signF.png" "$dir/zp.jpg"
if [ $purge = yes ]; then
  rm -rf "$dir"
  say "removed $dir with its logs and settings"
else
  rmdir "$dir" 2>/dev/null || say "kept $dir with the log folder and files the service did not install"
  say "removed Vantrel"
fi
