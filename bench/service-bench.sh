#!/usr/bin/env bash
# The service bench, run by hand (not part of the tests): start-up time, resident size and idle
# wake-ups of the idle service (as root and as an ordinary user), round trips and messages per
# second with 1 and 16 clients beside a minimal Boost.Beast echo server, reply times while the
# camera streams at 640x480 and 1920x1080, the time of an opening handshake at 1,000 open
# connections with and without the look-up of the connecting program's user, and the camera with
# camera-like clips (JPEG quality 90, written by camera_bench) at 640x480, 1920x1080 and 2592x1944:
# the service's CPU time per frame, the pad's page opened (PiboExtendUrl, the main thread's work)
# while 2592x1944 streams against no stream, and frames per second with [Camera] pace=fastest on
# one core. Prints figures, asserts nothing.
#
#   bench/service-bench.sh
# Environment:
#   VANTREL_BENCH_IDLE_SECONDS   idle span for the wake-up count (default 30)
#   VANTREL_BENCH_SECONDS        length of each round-trip run (default 5)
#   VANTREL_BENCH_COMPARE        another build of the service to set beside it for start-up and size,
#                                e.g. one with Debian's OpenCV:
#                                  VANTREL_DEBIAN_OPENCV=1 VANTREL_BUILD_DIR_LINUX=build/linux-debian-opencv \
#                                    scripts/build-linux.sh
#                                (default: build/linux-debian-opencv/bin/vantrel when it exists)
#   VANTREL_BENCH_CAMERA_COMPARE another build whose camera runs beside this one's in the camera
#                                part, e.g. an older one (default: none)
# Needs the Linux build (scripts/build-linux.sh), libboost-dev (scripts/install-deps.sh bench) and an
# X display for the "/pc" page's monitor scan (DISPLAY). Port 12001 must be free: on a shared
# machine run it under the integration lock (flock /tmp/vantrel-integration.lock bench/...).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${VANTREL_BUILD_DIR_LINUX:-$root/build/linux}
out=$root/build/bench
idle=${VANTREL_BENCH_IDLE_SECONDS:-30}
seconds=${VANTREL_BENCH_SECONDS:-5}
compare=${VANTREL_BENCH_COMPARE:-$root/build/linux-debian-opencv/bin/vantrel}
camera_compare=${VANTREL_BENCH_CAMERA_COMPARE:-}
echo_port=12201

mkdir -p "$out"
[ -x "$out/ws_bench" ] && [ "$out/ws_bench" -nt "$root/bench/ws_bench.cpp" ] ||
  g++ -O2 -std=c++20 -pthread -o "$out/ws_bench" "$root/bench/ws_bench.cpp"
if [ ! -x "$out/beast_echo" ] || [ "$root/bench/beast_echo.cpp" -nt "$out/beast_echo" ]; then
  [ -f /usr/include/boost/beast.hpp ] || bash "$root/scripts/install-deps.sh" bench
  echo "building the Boost.Beast echo server (a minute)"
  g++ -O2 -std=c++20 -pthread -o "$out/beast_echo" "$root/bench/beast_echo.cpp"
fi

# A folder of its own for each service copy: its log, its lock, no autostart entry elsewhere.
work=$(mktemp -d /tmp/vantrel-bench.XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}" $served; do kill "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
source "$root/bench/service_copies.sh"
mkdir -p "$work/session"
chmod 700 "$work/session"
export XDG_RUNTIME_DIR=$work/session HOME=$work/session XDG_CONFIG_HOME=$work/session/.config
export VANTREL_VIRTUAL_CAMERA=$build/virtual/sample.avi
bench=$out/ws_bench

median_start() {  # median_start LABEL IDLE COMMAND...: three starts, the median line by start time
  local label=$1 idle_s=$2
  shift 2
  local lines=()
  for _ in 1 2 3; do lines+=("$("$bench" start "$idle_s" -- "$@")"); done
  printf '%s\n' "${lines[@]}" | sort -t= -k2 -n | sed -n 2p | sed "s|^|$label: |"
}

echo "== idle service (median of 3 starts; wake-ups over ${idle} s)"
place svc "$build/bin/vantrel"
median_start "this build, root" 0 "$work/svc/vantrel"
"$bench" start "$idle" -- "$work/svc/vantrel" | sed "s/^/this build, root, ${idle} s idle: /"
if id nobody >/dev/null 2>&1 && command -v setpriv >/dev/null; then
  # An ordinary user cannot bind port 843: no policy listener, and no thread for it.
  mkdir -p "$work/user-session"
  chown nobody "$work/user-session"
  chmod 700 "$work/user-session"
  "$bench" start "$idle" -- env XDG_RUNTIME_DIR="$work/user-session" HOME="$work/user-session" \
    XDG_CONFIG_HOME="$work/user-session/.config" \
    setpriv --reuid=nobody --regid=nogroup --clear-groups "$work/svc/vantrel" |
    sed "s/^/this build, ordinary user, ${idle} s idle: /"
fi
if [ -x "$compare" ]; then
  echo "compared build: $compare"
  place cmp "$compare"
  median_start "compared build, root" 0 "$work/cmp/vantrel"
fi

echo "== round trips (short texts; the service replies to its latest \"/pc\" page, the echo server to each sender)"
"$work/svc/vantrel" >/dev/null 2>&1 &
pids+=($!)
"$out/beast_echo" $echo_port >/dev/null &
pids+=($!)
sleep 1
for clients in 1 16; do
  service=$("$bench" rtt 12001 $clients "$seconds" shared)
  echo_=$("$bench" rtt $echo_port $clients "$seconds")
  echo "service: $service"
  echo "beast:   $echo_"
  awk -v s="$service" -v e="$echo_" 'BEGIN {
    split(s, a, " "); split(e, b, " ");
    for (i in a) { split(a[i], kv, "="); sv[kv[1]] = kv[2] }
    for (i in b) { split(b[i], kv, "="); ev[kv[1]] = kv[2] }
    printf "ratio:   msgs/s service/beast %.2f", sv["msgs_per_s"] / ev["msgs_per_s"];
    if ("rtt_p50_us" in sv) printf ", round trip service/beast %.2f", sv["rtt_p50_us"] / ev["rtt_p50_us"];
    printf "\n" }'
done

echo "== reply times while the camera streams (300 texts each)"
for resolution in '640*480' '1920*1080'; do
  "$bench" stream "$resolution" 300
done

echo "== opening handshakes at 1,000 open connections: the user's look-up (refuse, the default) beside none (allow)"
kill "${pids[0]}" 2>/dev/null || true
wait "${pids[0]}" 2>/dev/null || true
for setting in refuse allow; do
  place "hs-$setting" "$build/bin/vantrel"
  printf '[Security]\nother_users=%s\n' "$setting" >"$work/hs-$setting/Vantrel.ini"
  (cd "$work/hs-$setting" && exec ./vantrel >/dev/null 2>&1) &
  pid=$!
  pids+=($pid)
  for _ in $(seq 50); do "$bench" handshakes 0 1 >/dev/null 2>&1 && break; sleep 0.1; done
  echo "other_users=$setting: $("$bench" handshakes 1000 500)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
done
kill "${pids[@]}" 2>/dev/null || true
wait 2>/dev/null || true
pids=()

# The camera with camera-like clips. Each service copy plays a clip of its own size, so frames come
# in the camera's own JPEG at the size set, as from a camera that gives MJPG.
copies=(svc)
if [ -n "$camera_compare" ] && [ -x "$camera_compare" ]; then
  place camcmp "$camera_compare"
  copies+=(camcmp)
  echo "camera compared with: $camera_compare (camcmp)"
fi
for size in 640x480 1920x1080 2592x1944; do
  "$build/bin/camera_bench" write-clip "$work/clip-$size.avi" "${size%x*}" "${size#*x}"
done

echo "== camera: the service's CPU time per frame (150 texts while streaming at the clip's size)"
for size in 640x480 1920x1080 2592x1944; do
  for copy in "${copies[@]}"; do
    VANTREL_VIRTUAL_CAMERA="$work/clip-$size.avi" serve "$copy"
    echo "$copy: $("$bench" stream "${size/x/*}" 150 "$served")"
    unserve
  done
done

echo "== camera: the pad's page opened (PiboExtendUrl + a text after it) while 2592x1944 streams, and without a stream"
for copy in "${copies[@]}"; do
  VANTREL_VIRTUAL_CAMERA="$work/clip-2592x1944.avi" serve "$copy"
  echo "$copy: $("$bench" extend none 100)"
  echo "$copy: $("$bench" extend '2592*1944' 100)"
  unserve
  # The same with the service held to one core, the client on the other.
  VANTREL_VIRTUAL_CAMERA="$work/clip-2592x1944.avi" serve "$copy" 0
  echo "$copy, one core: $(taskset -c 1 "$bench" extend '2592*1944' 100)"
  unserve
done

echo "== camera: [Camera] pace=fastest at 2592x1944, the service on one core"
printf '[Camera]\npace=fastest\n' >"$work/svc/Vantrel.ini"
VANTREL_VIRTUAL_CAMERA="$work/clip-2592x1944.avi" serve svc 0
echo "svc, fastest: $(taskset -c 1 "$bench" stream '2592*1944' 150 "$served")"
unserve
rm -f "$work/svc/Vantrel.ini"
