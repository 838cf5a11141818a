#!/usr/bin/env bash
# Installs, or upgrades, the ZEKT Multi-function Service (Vantrel) @PROJECT_VERSION@ for the current
# user, without root: into ~/.local/opt/vantrel or the folder given, with its autostart entry, and
# starts it. A running service of that folder is ended first (SIGTERM, its "Exit" path); the log
# folder, the device libraries put beside the service and every other file there are kept.
#
# Usage: ./install.sh [FOLDER]
# Exit codes: 0 installed and running, 1 failed, 2 the running service did not end (nothing changed).
set -euo pipefail

version=@PROJECT_VERSION@
here=$(cd "$(dirname "$0")" && pwd)
dir=$(realpath -m "${1:-$HOME/.local/opt/vantrel}")
autostart=${XDG_CONFIG_HOME:-$HOME/.config}/autostart/Vantrel.desktop

say() { echo "vantrel install: $*"; }

# The service needs these shared libraries (OpenCV, X11) from the system.
missing=$(ldd "$here/vantrel" 2>/dev/null | awk '/not found/ { print $1 }' || true)
if [ -n "$missing" ]; then
  say "the service needs shared libraries this system lacks:" $missing
  say "on Debian 12: apt-get install libx11-6 libxrandr2"
  exit 1
fi

# shellcheck source=service-control.sh
source "$here/service-control.sh"
end_service

mkdir -p "$dir"
# A new file in place of the old one, never a rewrite of a file a process may still map.
install -m 0755 "$here/vantrel" "$dir/.vantrel.new" && mv -f "$dir/.vantrel.new" "$dir/vantrel"
install -m 0755 "$here/vantrel-browser-policies" "$dir/vantrel-browser-policies"
install -m 0755 "$here/uninstall.sh" "$dir/uninstall.sh"
install -m 0644 "$here/service-control.sh" "$dir/service-control.sh"
install -m 0644 "$here/README.txt" "$dir/README.txt"
rm -rf "$dir/virtual-devices"
cp -R "$here/virtual-devices" "$dir/virtual-devices"
echo "$version" >"$dir/version"

# The service rewrites the same entry at every start; written here so that the next session starts
# it even if this start fails.
mkdir -p "$(dirname "$autostart")"
quoted=$(printf '%s' "$dir/vantrel" | sed 's/[\\"`$]/\\&/g')
printf '[Desktop Entry]\nType=Application\nName=Vantrel.exe\nExec="%s"\nX-GNOME-Autostart-enabled=true\n' \
  "$quoted" >"$autostart"

say "installed Vantrel $version into $dir"
# A session of its own, and nothing of this script's output held open.
(cd "$dir" && exec setsid "$dir/vantrel") </dev/null >/dev/null 2>&1 &
deadline=$((SECONDS + 5))
while ((SECONDS <= deadline)); do
  if [ -n "$(service_pids)" ]; then
    say "the service is running (pid $(service_pids)); its log is in $dir/log"
    exit 0
  fi
  sleep 0.1
done
say "the service did not start; run $dir/vantrel to see why"
exit 1
