#!/usr/bin/env bash
# Builds a minimal Debian root of the given release (base system only: dpkg and apt, no X11) for
# the tests that install the .deb and the one on an older C library (bullseye), made once with
# debootstrap from the machine's own Debian mirror and cached outside the repository in
# <cache>/<release>-root-<machine> (<cache> is VANTREL_OPENCV_CACHE, default /var/cache/vantrel).
# Needs root and the package `debootstrap`.
#
# Usage: build-debian-root.sh RELEASE      (bookworm, bullseye)
# Prints only the root's folder on stdout; progress goes to stderr, tool output to <root>.log.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
release=${1:?usage: build-debian-root.sh RELEASE}
# Raise when the recipe below changes, so that an older cache is rebuilt.
recipe=1

say() { echo "build-debian-root: $*" >&2; }
trap 'say "failed, see $log"' ERR

command -v debootstrap >/dev/null || { say "needs debootstrap (scripts/install-deps.sh test)"; exit 1; }
# The mirror the machine's own apt uses for Debian (deb.debian.org by default).
mirror=$(grep -rhoE '(https?://[^ ]*/debian)( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
  head -n 1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}

source "$root/scripts/library-cache.sh"
library_cache_begin "$release-root-$(uname -m)"
say "building into $prefix from $mirror (log: $log), a few minutes"
debootstrap --variant=minbase "$release" "$staging" "$mirror" >>"$log" 2>&1
library_cache_publish
