#!/usr/bin/env bash
# Sets up, builds and runs every test: the unit tests of the Linux build and of the Windows builds
# this machine can run (under Wine), the checks of the 32-bit release's files, and the integration
# tests against the running service of each tested build.
#
# Which Windows build is tested: VANTREL_WINDOWS_TESTS=auto (default: the 32-bit release under
# wine32 where this machine runs 32-bit programs, else the 64-bit build under wine64), i686, x64,
# both or none. The 32-bit release is always built.
set -euo pipefail
# Each step says when it started, so a run's log shows where its time went.
phase() { printf '== %s (at %dm%02ds)\n' "$1" $((SECONDS / 60)) $((SECONDS % 60)); }
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

bash scripts/install-deps.sh
source scripts/wine-env.sh

if runs_32bit_programs; then runs32=yes; else runs32=no; fi
choice=${VANTREL_WINDOWS_TESTS:-auto}
case $choice in
  auto) if [ $runs32 = yes ]; then tested=(i686); else tested=(x86_64); fi ;;
  i686) tested=(i686) ;;
  x64 | x86_64) tested=(x86_64) ;;
  both) tested=(i686 x86_64) ;;
  none) tested=() ;;
  *) echo "test: VANTREL_WINDOWS_TESTS is auto, i686, x64, both or none, not '$choice'" >&2; exit 2 ;;
esac
if [[ " ${tested[*]} " == *" i686 "* && $runs32 = no ]]; then
  echo "test: the 32-bit Windows build was asked for, but this machine runs no 32-bit programs" >&2
  exit 2
fi
phase "this machine runs 32-bit programs: $runs32; Windows builds tested: ${tested[*]:-none}"

phase "builds"
bash scripts/build-linux.sh
builds=(i686)
[[ " ${tested[*]} " == *" x86_64 "* ]] && builds+=(x86_64)
bash scripts/build-windows.sh "${builds[@]}"
# The Linux build once more with AddressSanitizer and UndefinedBehaviorSanitizer.
asan_dir=${VANTREL_BUILD_DIR_LINUX_ASAN:-$root/build/linux-asan}
VANTREL_BUILD_DIR_LINUX=$asan_dir VANTREL_SANITIZE=address,undefined bash scripts/build-linux.sh

source scripts/test-display.sh
work=$(mktemp -d /tmp/vantrel-test.XXXXXX)
cleanup() {
  for prefix in "$work"/wine*; do
    [ -d "$prefix" ] && WINEPREFIX=$prefix wineserver -k 2>/dev/null || true
  done
  stop_test_display
  rm -rf "$work"
}
trap cleanup EXIT
start_test_display 77

windows_builds=()
for arch in "${tested[@]}"; do
  if [ "$arch" = i686 ]; then
    export VANTREL_WINEPREFIX_WINDOWS=$work/wine32
    make_wine_prefix "$VANTREL_WINEPREFIX_WINDOWS" "$WINE32"
    windows_builds+=(windows)
  else
    export VANTREL_WINEPREFIX_WINDOWS_X64=$work/wine64
    make_wine_prefix "$VANTREL_WINEPREFIX_WINDOWS_X64" "$WINE64"
    windows_builds+=(windows-x64)
  fi
done
export VANTREL_WINDOWS_BUILDS="${windows_builds[*]}"

status=0
# A unit test program that hangs fails alone instead of holding the run until CI's limit.
unit_timeout=900
phase "unit tests, Linux build"
ctest --test-dir "${VANTREL_BUILD_DIR_LINUX:-build/linux}" --output-on-failure --timeout "$unit_timeout" || status=1
for arch in "${tested[@]}"; do
  if [ "$arch" = i686 ]; then
    phase "unit tests, 32-bit Windows build (wine32)"
    WINEPREFIX=$VANTREL_WINEPREFIX_WINDOWS LANG=$WINE_LANG \
      ctest --test-dir "${VANTREL_BUILD_DIR_WINDOWS:-build/windows}" --output-on-failure --timeout "$unit_timeout" || status=1
  else
    phase "unit tests, 64-bit Windows build (wine64)"
    WINEPREFIX=$VANTREL_WINEPREFIX_WINDOWS_X64 LANG=$WINE_LANG \
      ctest --test-dir "${VANTREL_BUILD_DIR_WINDOWS_X64:-build/windows-x64}" --output-on-failure --timeout "$unit_timeout" || status=1
  fi
done
phase "the web client's unit tests (node --test); their folder's packages also drive Chromium below"
if (cd tests/web && npm ci --no-audit --no-fund --loglevel=error); then
  (cd tests/web && node --test) || status=1
else
  status=1
fi
phase "the Windows builds' files, the integration tests of the Linux build and of ${windows_builds[*]:-no Windows build}"
/usr/bin/python3 -m pytest -p no:cacheprovider -v tests/files tests/integration "$@" || status=1

# Any sanitizer report fails a run: both stop at the first one, leaks are looked for whenever a
# program ends (the service's exit path included), and the service's reports go beside it, where
# the integration tests look for them.
phase "unit tests and integration tests, the Linux build with ASan+UBSan"
export ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:check_initialization_order=1
export UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1
export LSAN_OPTIONS=suppressions=$root/tests/lsan-suppressions.txt:print_suppressions=0
ctest --test-dir "$asan_dir" --output-on-failure --timeout "$unit_timeout" || status=1
VANTREL_BUILD_DIR_LINUX=$asan_dir VANTREL_WINDOWS_BUILDS= \
  /usr/bin/python3 -m pytest -p no:cacheprovider -v tests/integration "$@" || status=1
unset ASAN_OPTIONS UBSAN_OPTIONS LSAN_OPTIONS

phase "fuzzing, 60 s a target"
bash scripts/fuzz.sh 60 || status=1
phase "done, status $status"
exit $status
