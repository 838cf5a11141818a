#!/usr/bin/env bash
# Removes the ZEKT Multi-function Service (Vantrel) installed in this script's folder (or the folder
# given): ends its guardian first, so that nothing starts the service again, then the running
# service (SIGTERM, its "Exit" path; killed when it has not ended after ten seconds), removes its autostart entry, the files install.sh put there, the browser policies
# vantrel-browser-policies wrote beside itself and the image files the devices left. The log
# folder, Vantrel.ini and Vantrel.origins are kept unless --purge is given. Files the service did
# not make and install.sh did not put there are never removed; the folder goes only when nothing
# else is left in it.
#
# Usage: uninstall.sh [--purge] [FOLDER]
# Exit codes: 0 removed; 1 wrong use or no installation in the folder; 2 the running service could
# not be ended; 3 another install.sh or uninstall.sh still running. Nothing is changed unless 0.
if [ -z "${BASH_VERSION:-}" ]; then exec bash "$0" "$@"; fi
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
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath -m "${dir:-$here}")

say() { echo "vantrel uninstall: $*"; }

# shellcheck source=installation.sh
if [ -f "$here/installation.sh" ]; then
  source "$here/installation.sh"
else
  source "$dir/installation.sh" 2>/dev/null || { say "no installed service in $dir"; exit 1; }
fi
# shellcheck source=service-control.sh
source "$here/service-control.sh"

if ! holds_installation "$dir"; then
  say "no installed service in $dir"
  exit 1
fi
take_lock
end_service

# The entry is the service's own: removed only while it starts this installation.
if autostart_starts "$dir"; then
  rm -f "$autostart"
fi
if [ -f "$record" ] && [ "$(cat "$record")" = "$dir" ]; then
  rm -f "$record"
fi

# Read whole before the list itself goes.
files=$(installed_files "$dir")
for file in $files; do
  rm -f "$dir/$file"
done
rmdir "$dir/virtual-devices" 2>/dev/null || true
remove_browser_policies "$dir"
# Images the devices left for the service: signatures, fingerprints and card photos.
rm -f "$dir/sign.png" "$dir/finger.png" "$dir/signF.png" "$dir/zp.jpg"
if [ $purge = yes ]; then
  # The service's own: its logs (one file a day) and its settings.
  find "$dir/log" -maxdepth 1 -type f -name '[0-9][0-9][0-9][0-9]_[0-9][0-9]_[0-9][0-9].txt' -delete 2>/dev/null || true
  rmdir "$dir/log" 2>/dev/null || true
  rm -f "$dir/Vantrel.ini" "$dir/Vantrel.origins"
fi
if rmdir "$dir" 2>/dev/null; then
  say "removed Vantrel and $dir"
else
  if [ $purge = yes ]; then
    say "removed Vantrel with its logs and settings; kept $dir with the files it did not make"
  else
    say "removed Vantrel; kept $dir with the log folder, the settings and the files it did not make"
  fi
fi
