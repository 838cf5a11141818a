#!/usr/bin/env bash
# The main thread's reply time while the camera streams 5 megapixels, run by hand (not part of the
# tests): the pad's page opened (PiboExtendUrl, then a text whose reply leaves after it) against
# the same with no stream, in rounds that take turns (no stream, stream, stream, no stream, ...),
# for this build and, with VANTREL_BENCH_CAMERA_COMPARE, another build in the same rounds. On a
# shared machine the turns keep a burst of someone else's work from landing on one side only.
# Prints each run and, per build, the median over the rounds of p50 and p95 with and without the
# stream and of the p95's rise. Asserts nothing.
#
#   bench/camera-latency-bench.sh [ROUNDS] [COMMANDS]    (default 4 rounds of 100 commands)
# Environment:
#   VANTREL_BENCH_CAMERA_COMPARE  another build of the service to set beside this one (default none)
#   VANTREL_BENCH_CPUS            CPUs for the service, e.g. 0 (default: all)
# Needs the Linux build (scripts/build-linux.sh), an X display (DISPLAY) and port 12001 free: on a
# shared machine run it under the integration lock (flock /tmp/vantrel-integration.lock bench/...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD_DIR_LINUX:-$root/build/linux}
out=$root/build/bench
rounds=${1:-4}
commands=${2:-100}
camera_compare=${VANTREL_BENCH_CAMERA_COMPARE:-}
cpus=${VANTREL_BENCH_CPUS:-}

mkdir -p "$out"
[ -x "$out/ws_bench" ] && [ "$out/ws_bench" -nt "$root/bench/ws_bench.cpp" ] ||
  g++ -O2 -std=c++20 -pthread -o "$out/ws_bench" "$root/bench/ws_bench.cpp"
bench=$out/ws_bench

work=$(mktemp -d /tmp/vantrel-latency.XXXXXX)
chmod 755 "$work"
cleanup() {
  [ -n "$served" ] && kill "$served" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/service_copies.sh"
mkdir -p "$work/session"
chmod 700 "$work/session"
export XDG_RUNTIME_DIR=$work/session HOME=$work/session XDG_CONFIG_HOME=$work/session/.config
"$build/bin/camera_bench" write-clip "$work/clip.avi" 2592 1944 >/dev/null
export VANTREL_VIRTUAL_CAMERA=$work/clip.avi

copies=(svc)
place svc "$build/bin/vantrel"
if [ -n "$camera_compare" ]; then
  place cmp "$camera_compare"
  copies+=(cmp)
fi


results=$work/results
echo "== PiboExtendUrl reply while 2592x1944 streams and without a stream: $rounds rounds of $commands, in turns"
for round in $(seq "$rounds"); do
  # Who goes first changes each round: the builds, and within a build the stream and no stream.
  order=("${copies[@]}")
  [ $((round % 2)) -eq 0 ] && order=($(printf '%s\n' "${copies[@]}" | tac))
  streams=(none '2592*1944')
  [ $((round % 2)) -eq 0 ] && streams=('2592*1944' none)
  for copy in "${order[@]}"; do
    for stream in "${streams[@]}"; do
      # A fresh service for each run: a stream keeps going for the next page after the bench's
      # client leaves.
      serve "$copy" "$cpus"
      line=$("$bench" extend "$stream" "$commands")
      echo "round $round $copy: $line"
      echo "$copy $line" >>"$results"
      unserve
    done
  done
done

echo "== medians over the rounds (ms)"
for copy in "${copies[@]}"; do
  awk -v copy="$copy" '
    function value(key,   i, kv) { for (i = 2; i <= NF; ++i) { split($i, kv, "="); if (kv[1] == key) return kv[2] } }
    function median(a, n,   i, j, t) {
      for (i = 1; i <= n; ++i) for (j = i + 1; j <= n; ++j) if (a[j] < a[i]) { t = a[i]; a[i] = a[j]; a[j] = t }
      return n % 2 ? a[(n + 1) / 2] : (a[n / 2] + a[n / 2 + 1]) / 2
    }
    $1 == copy {
      if (value("stream") == "none") { ++n; p50n[n] = value("p50_ms"); p95n[n] = value("p95_ms") }
      else { ++s; p50s[s] = value("p50_ms"); p95s[s] = value("p95_ms"); fps[s] = value("frames_per_s") }
    }
    END {
      for (i = 1; i <= (n < s ? n : s); ++i) rise[i] = p95s[i] - p95n[i]
      printf "%s: no stream p50 %.2f p95 %.2f | 2592x1944 p50 %.2f p95 %.2f (%.1f frames/s) | p95 rise %.2f\n", copy,
        median(p50n, n), median(p95n, n), median(p50s, s), median(p95s, s), median(fps, s), median(rise, (n < s ? n : s))
    }' "$results"
done
