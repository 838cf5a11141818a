#!/usr/bin/env bash
# The minimal Debian 11 (bullseye, GNU C library 2.31) root for the test that starts the service on
# a C library older than the build machine's: only the base system, so neither X11 nor any other
# desktop library is in it. Made and cached by build-debian-root.sh.
#
# Usage: build-old-glibc-root.sh
# Prints only the root's folder on stdout; progress goes to stderr.
set -euo pipefail
exec bash "$(cd "$(dirname "$0")" && pwd)/build-debian-root.sh" bullseye
