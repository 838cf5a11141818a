# Sourced by the benches: copies of the service, each in a folder of its own (its log, its lock, no
# autostart entry elsewhere) with the virtual devices beside it, served one at a time on 12001.
# The caller sets `work` (the folder of the copies) and `build` (whose virtual devices are used),
# and kills "$served" on its way out.
served=

place() {  # place NAME EXE: a copy with the virtual devices beside it
  mkdir -p "$work/$1"
  cp "$2" "$work/$1/vantrel"
  for lib in libPiboSignF.so libnode.so libtermb.so; do cp "$build/virtual/$lib" "$work/$1/"; done
  chmod -R a+rX "$work/$1"
}

serve() {  # serve NAME [CPUS]: starts the copy NAME (on the CPUs given) and waits for its port
  local cpus=${2:-}
  ${cpus:+taskset -c "$cpus"} "$work/$1/vantrel" >/dev/null 2>&1 &
  served=$!
  for _ in $(seq 100); do
    (exec 3<>/dev/tcp/127.0.0.1/12001) 2>/dev/null && return 0
    sleep 0.1
  done
  echo "the service $1 did not start" >&2
  return 1
}

unserve() {
  kill "$served" 2>/dev/null || true
  wait "$served" 2>/dev/null || true
  served=
  sleep 0.5
}
