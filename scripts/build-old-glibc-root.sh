#!/usr/bin/env bash
# Builds a minimal Debian 11 (bullseye, GNU C library 2.31) root for the test that starts the
# service on a C library older than the build machine's: only the base system, so neither X11 nor
# any other desktop library is in it. Made once with debootstrap from the machine's own Debian
# mirror and cached outside the repository, in <cache>/bullseye-root-<machine> (<cache> is
# VANTREL_OPENCV_CACHE, default /var/cache/vantrel). Needs root and the package `debootstrap`.
#
# Usage: build-old-glibc-root.sh
# Prints only the root's folder on stdout; progress goes to stderr, tool output to <root>.log.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
# Raise when the recipe below changes, so that an older cache is rebuilt.
recipe=1

say() { echo "build-old-glibc-root: $*" >&2; }
trap 'say "failed, see $log"' ERR

command -v debootstrap >/dev/null || { say "needs debootstrap (scripts/install-deps.sh test)"; exit 1; }
# The mirror the machine's own apt uses for Debian (deb.debian.org by default).
mirror=$(grep -rhoE '(https?://[^ ]*/debian)( |$)' /etc/apt/sources.list /etc/apt/sources.list.d/ 2>/dev/null |
  head -n 1 | tr -d ' ' || true)
mirror=${mirror:-http://deb.debian.org/debian}

source "$root/scripts/library-cache.sh"
library_cache_begin "bullseye-root-$(uname -m)"
say "building into $prefix from $mirror (log: $log), a few minutes"
debootstrap --variant=minbase bullseye "$staging" "$mirror" >>"$log" 2>&1
library_cache_publish
