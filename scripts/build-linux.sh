#!/usr/bin/env bash
# Builds the native Linux service, its tests and virtual devices into build/linux
# (VANTREL_BUILD_DIR_LINUX names another folder; VANTREL_SANITIZE=address,undefined builds it with
# those sanitizers).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VANTREL_BUILD_DIR_LINUX:-$root/build/linux}
cmake -S "$root" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DVANTREL_SANITIZE="${VANTREL_SANITIZE:-}" >/dev/null
cmake --build "$dir" -j "${JOBS:-$(nproc)}"
