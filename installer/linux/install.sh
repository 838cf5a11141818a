#!/usr/bin/env bash
# Installs, or upgrades, the ZEKT Multi-function Service (Vantrel) @PROJECT_VERSION@ for the current
# user, without root: into ~/.local/opt/vantrel or the folder given, with its autostart entry, and
# starts it under its guardian (vantrel-guardian, which starts it again after a crash). A running
# guardian of that folder is ended first, then the service (SIGTERM, its "Exit" path; killed when it
# has not ended after ten seconds); the log folder, Vantrel.ini, the device libraries put beside the
# service and every other file there are kept.
#
# Usage: ./install.sh [--ini FILE] [--replace-ini] [FOLDER]
#   --ini FILE      the site's settings, installed as FOLDER/Vantrel.ini (default: a Vantrel.ini
#                   beside this script, if there is one); an existing Vantrel.ini is kept
#   --replace-ini   replace an existing Vantrel.ini with the one given
# Exit codes (the message says why): 0 installed, running and answering on port 12001; 1 cannot
# install here (wrong use, missing libraries, a folder not writable); 2 the running service could not
# be ended; 3 refused: another installation of this user, a folder holding other files, or another
# install.sh still running; 4 installed, but the service does not answer on port 12001. Nothing is
# changed unless the code is 0 or 4.

# Run by sh (dash has no pipefail): start again under bash.
if [ -z "${BASH_VERSION:-}" ]; then exec bash "$0" "$@"; fi
set -euo pipefail

version=@PROJECT_VERSION@
here=$(cd "$(dirname "$0")" && pwd)

say() { echo "vantrel install: $*"; }
usage() { echo "usage: install.sh [--ini FILE] [--replace-ini] [FOLDER]" >&2; exit 1; }

# This script installs for the user who runs it. Run by root it would put the service into root's
# home and run it as root; an installation for every user of the machine is the .deb's.
# (VANTREL_INSTALL_AS_ROOT=1: machines where root is the only user, such as test containers.)
if [ "$(id -u)" = 0 ] && [ "${VANTREL_INSTALL_AS_ROOT:-}" != 1 ]; then
  say "run as root: this script installs for the user who runs it, so it would install into root's home and run" \
    "the service as root. Run it as the user who works with the devices, or install for every user of this" \
    "machine with the Debian package: apt install ./vantrel_${version}_amd64.deb (into /opt/vantrel)"
  exit 1
fi

ini=
replace_ini=no
folder=
while (($#)); do
  case $1 in
    --ini) (($# >= 2)) || usage; ini=$2; shift ;;
    --ini=*) ini=${1#--ini=} ;;
    --replace-ini) replace_ini=yes ;;
    -h | --help) usage ;;
    -*) usage ;;
    *) [ -z "$folder" ] || usage; folder=$1 ;;
  esac
  shift
done
dir=$(realpath -m "${folder:-$HOME/.local/opt/vantrel}")
[ -n "$ini" ] || { [ ! -f "$here/Vantrel.ini" ] || ini=$here/Vantrel.ini; }
if [ -n "$ini" ] && [ ! -r "$ini" ]; then
  say "the settings file $ini cannot be read; nothing was changed"
  exit 1
fi
if [[ $dir == *[[:cntrl:]]* ]]; then
  say "the folder name holds a control character (a line break?); choose another folder"
  exit 1
fi

# The service needs the GNU C library 2.28 or newer and nothing else beyond it from the system
# (OpenCV and the C++ runtime are linked in). The desktop libraries are loaded at run time: without
# them the service runs, without monitors (so without the pad's screen), tray or built-in view.
needed_glibc=2.28
desktop_libraries="libX11.so.6 libXrandr.so.2"
desktop_packages="libx11-6 libxrandr2"
older() { [ "$1" != "$2" ] && [ "$(printf '%s\n%s\n' "$1" "$2" | sort -V | head -n 1)" = "$1" ]; }
has_glibc=$(getconf GNU_LIBC_VERSION 2>/dev/null | awk '{ print $2 }' || true)
[ -n "$has_glibc" ] || has_glibc=$(ldd --version 2>/dev/null | head -n 1 | awk '{ print $NF }' || true)
if [ -n "$has_glibc" ] && older "$has_glibc" "$needed_glibc"; then
  say "the service needs the GNU C library $needed_glibc or newer; this system has $has_glibc"
  exit 1
fi
loads=yes
report=$(ldd "$here/vantrel" 2>&1) || loads=no
missing=$(awk '$2 == "=>" && $3 == "not" && $4 == "found" { print $1 }' <<<"$report" | sort -u)
versions=$(grep -o "version \`[A-Z]*_[0-9.]*' not found" <<<"$report" | sed "s/version \`\(.*\)' not found/\1/" |
  sort -u -V || true)
if [ -n "$versions" ]; then
  glibc=$(grep '^GLIBC_' <<<"$versions" | sort -V | tail -n 1 | sed 's/^GLIBC_//' || true)
  if [ -n "$glibc" ]; then
    older "$glibc" "$needed_glibc" && glibc=$needed_glibc
    say "the service needs the GNU C library $glibc or newer; this system has ${has_glibc:-another version}"
  else
    say "the service needs library versions this system lacks:" $versions
  fi
  exit 1
fi
if [ -n "$missing" ]; then
  say "the service needs shared libraries this system lacks:" $missing
  exit 1
fi
if [ $loads = no ]; then
  say "the service cannot be loaded on this system: $report"
  exit 1
fi
# Only said: the service is installed and runs without them.
listed=$({ ldconfig -p || /sbin/ldconfig -p; } 2>/dev/null || true)
absent=
for library in $desktop_libraries; do
  grep -q "^[[:space:]]*$library (" <<<"$listed" || absent="$absent $library"
done
if [ -n "$absent" ] && [ -n "$listed" ]; then
  say "this system lacks the desktop libraries$absent: the service runs without monitors, so without the pad's screen, tray or built-in view"
  say "on Debian: apt-get install $desktop_packages"
fi

# shellcheck source=installation.sh
source "$here/installation.sh"
# shellcheck source=service-control.sh
source "$here/service-control.sh"
take_lock

# One installation per user.
installed=$(recorded_installation)
if [ -n "$installed" ] && [ "$installed" != "$dir" ]; then
  say "Vantrel is already installed in $installed; remove it first ($installed/uninstall.sh), then install into $dir"
  exit 3
fi
# A folder that holds other files and no installation of ours is not taken over.
if [ -d "$dir" ] && ! held_installation "$dir" && [ -n "$(ls -A "$dir")" ]; then
  say "$dir already holds other files and no installation of Vantrel; choose an empty or new folder"
  exit 3
fi
if ! mkdir -p "$dir" 2>/dev/null || [ ! -w "$dir" ]; then
  say "cannot write to $dir as $(id -un); choose a folder of your own, such as ~/vantrel"
  exit 1
fi

end_service

old_files=$(holds_installation "$dir" && installed_files "$dir" || true)
# A new file in place of the old one, never a rewrite of a file a process may still map.
put() {
  local temporary
  temporary=$(dirname "$dir/$3")/.$(basename "$3").new
  install -m "$1" "$here/$2" "$temporary" && mv -f "$temporary" "$dir/$3"
}
put 0755 vantrel vantrel
put 0755 vantrel-guardian vantrel-guardian
put 0755 vantrel-browser-policies vantrel-browser-policies
put 0755 vantrel-devicehost vantrel-devicehost
put 0755 uninstall.sh uninstall.sh
put 0644 service-control.sh service-control.sh
put 0644 installation.sh installation.sh
put 0644 README.txt README.txt
files="vantrel vantrel-guardian vantrel-browser-policies vantrel-devicehost uninstall.sh service-control.sh installation.sh README.txt version $manifest_name"
# The desktop companion: the built-in web view for the pad's screen, the question about a page and
# the tray icon. It needs the desktop's libraries; where they are missing the service runs without
# those parts (its log says so), and this says what to install.
if [ -e "$here/vantrel-desktop" ]; then
  put 0755 vantrel-desktop vantrel-desktop
  files="$files vantrel-desktop"
  desktop_missing=$(ldd "$here/vantrel-desktop" 2>&1 |
    awk '$2 == "=>" && $3 == "not" && $4 == "found" { print $1 }' | sort -u || true)
  if [ -n "$desktop_missing" ]; then
    say "without the tray icon, the question about pages and the built-in web view: the desktop companion needs" \
      "shared libraries this system lacks:" $desktop_missing
    say "on Debian 12: apt-get install libgtk-3-0 libwebkit2gtk-4.1-0 libayatana-appindicator3-1"
  fi
fi
mkdir -p "$dir/virtual-devices"
for device in "$here"/virtual-devices/*; do
  name=virtual-devices/$(basename "$device")
  put 0644 "$name" "$name"
  files="$files $name"
done
echo "$version" >"$dir/version"
# Files of the earlier version that this one no longer has.
for old in $old_files; do
  case " $files " in *" $old "*) ;; *) rm -f "$dir/$old" ;; esac
done
printf '%s\n' $files >"$dir/.$manifest_name.new" && mv -f "$dir/.$manifest_name.new" "$dir/$manifest_name"

if [ -n "$ini" ]; then
  if [ -e "$dir/Vantrel.ini" ] && [ $replace_ini = no ]; then
    say "kept the existing $dir/Vantrel.ini (--replace-ini replaces it with $ini)"
  else
    cp "$ini" "$dir/.Vantrel.ini.new" && mv -f "$dir/.Vantrel.ini.new" "$dir/Vantrel.ini"
    say "installed the settings $ini as $dir/Vantrel.ini"
  fi
fi

echo "$dir" >"$record"
# The session starts the guardian, which starts the service. The service rewrites the same entry at
# every start; written here so that the next session starts it even if this start fails.
write_autostart "$dir/vantrel-guardian"

say "installed Vantrel $version into $dir"
errors=$(mktemp)
trap 'rm -f "$errors"' EXIT
start_and_check_service "$errors" || exit 4
