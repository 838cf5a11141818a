#!/usr/bin/env bash
# Builds the libFuzzer targets (tests/fuzz) with clang and runs each in turn for a given time.
# Usage: fuzz.sh [seconds per target, default 60] [target ...]   (no target: all of them)
# Each target starts from its seeds in tests/fuzz/corpus/<target> and the corpus earlier runs grew
# in build/fuzz/corpus/<target>; an input that breaks a target is kept in build/fuzz/findings/ and
# the script fails. VANTREL_BUILD_DIR_FUZZ names another build folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
dir=${VANTREL_BUILD_DIR_FUZZ:-$root/build/fuzz}
seconds=${1:-60}
shift || true
targets=("$@")
if ((${#targets[@]} == 0)); then
  targets=(frame_reader request_head command_lists resolution_argument card_record camera_jpeg host_messages)
fi

cmake -S "$root/tests/fuzz" -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=clang++-14 >/dev/null
if ! cmake --build "$dir" -j "${JOBS:-$(nproc)}" >"$dir/build.log" 2>&1; then
  echo "fuzz: the targets do not build; the build's output ends:" >&2
  tail -n 40 "$dir/build.log" >&2
  exit 1
fi

# Stacks in reports with function names and lines.
[ -x /usr/lib/llvm-14/bin/llvm-symbolizer ] && export ASAN_SYMBOLIZER_PATH=${ASAN_SYMBOLIZER_PATH:-/usr/lib/llvm-14/bin/llvm-symbolizer}

status=0
mkdir -p "$dir/findings"
for target in "${targets[@]}"; do
  seeds=$root/tests/fuzz/corpus/$target
  corpus=$dir/corpus/$target
  mkdir -p "$corpus"
  options=(-max_total_time="$seconds" -timeout=10 -rss_limit_mb=1024 -print_final_stats=1
           -artifact_prefix="$dir/findings/$target-")
  [ -f "$root/tests/fuzz/$target.dict" ] && options+=(-dict="$root/tests/fuzz/$target.dict")
  echo "== fuzzing $target for $seconds s"
  if "$dir/${target}_fuzz" "${options[@]}" "$corpus" "$seeds" >"$dir/$target.log" 2>&1; then
    echo "   $(grep -E '^stat::number_of_executed_units' "$dir/$target.log" | awk '{print $2}') inputs run," \
         "corpus $(find "$corpus" -type f | wc -l) inputs, nothing found"
  else
    status=1
    echo "   $target broke; its output ends:" >&2
    tail -n 40 "$dir/$target.log" >&2
    echo "   the input is in $dir/findings/ (rerun: $dir/${target}_fuzz <file>)" >&2
  fi
done
exit $status
