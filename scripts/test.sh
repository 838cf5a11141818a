#!/usr/bin/env bash
# Sets up, builds both targets and runs every test: the unit tests of both builds (the Windows ones
# under Wine) and the integration tests against the running service of each build.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
bash scripts/build.sh

source scripts/test-display.sh
source scripts/wine-env.sh
work=$(mktemp -d /tmp/vantrel-test.XXXXXX)
cleanup() {
  WINEPREFIX="$work/wine" wineserver -k 2>/dev/null || true
  stop_test_display
  rm -rf "$work"
}
trap cleanup EXIT
start_test_display 77
make_wine_prefix "$work/wine"

status=0
echo "== unit tests, Linux build"
ctest --test-dir "${VANTREL_BUILD_DIR_LINUX:-build/linux}" --output-on-failure || status=1
echo "== unit tests, Windows build (Wine)"
LANG=$WINE_LANG ctest --test-dir "${VANTREL_BUILD_DIR_WINDOWS:-build/windows}" --output-on-failure || status=1
echo "== integration tests, both builds"
/usr/bin/python3 -m pytest -p no:cacheprovider -v tests/integration "$@" || status=1
exit $status
