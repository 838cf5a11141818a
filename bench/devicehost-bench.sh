#!/usr/bin/env bash
# Runs bench/devicehost_bench.cpp in a folder laid out as the service's: the bench, the device host
# and the virtual pad side by side. Usage: devicehost-bench.sh [build folder, default build/linux]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build/linux}
dir=$(mktemp -d)
trap 'rm -rf "$dir"' EXIT
cp "$build/bin/devicehost_bench" "$build/bin/vantrel-devicehost" "$build/virtual/libPiboSignF.so" "$dir/"
# The virtual pad opens its control port on this one.
VANTREL_VIRTUAL_PAD_PORT=0 "$dir/devicehost_bench"
