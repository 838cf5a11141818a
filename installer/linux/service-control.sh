# Finding, ending and checking the service installed in $dir and its guardian, for install.sh and
# uninstall.sh, which source this file from their own folder and define say() first.

port=12001

# Processes of this user that run program $1 installed in $dir (also after its file was replaced).
# The kernel keeps the first 15 characters of a program's name.
program_pids() {
  local proc comm exe
  for proc in /proc/[0-9]*; do
    { read -r comm <"$proc/comm"; } 2>/dev/null || continue
    [ "$comm" = "${1:0:15}" ] || continue
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    if [ "$exe" = "$dir/$1" ] || [ "$exe" = "$dir/$1 (deleted)" ]; then
      echo "${proc#/proc/}"
    fi
  done
}

service_pids() { program_pids vantrel; }
guardian_pids() { program_pids vantrel-guardian; }

# Waits up to $2 seconds until no process runs program $1 of $dir.
wait_until_ended() {
  local deadline=$((SECONDS + $2))
  while ((SECONDS <= deadline)); do
    [ -z "$(program_pids "$1")" ] && return 0
    sleep 0.1
  done
  return 1
}

# Ends the guardian first, so that it does not start the service again once it is ended. SIGTERM
# asks it to end, and it hands the service SIGTERM as it goes (its "Exit" path, which end_service
# then waits for); a guardian that has not ended after five seconds is killed.
end_guardian() {
  local pids
  pids=$(guardian_pids)
  [ -n "$pids" ] || return 0
  say "ending the service's guardian (pid" $pids")"
  kill -TERM $pids 2>/dev/null || true
  wait_until_ended vantrel-guardian 5 && return 0
  kill -KILL $(guardian_pids) 2>/dev/null || true
  wait_until_ended vantrel-guardian 5 && return 0
  say "the service's guardian (pid" $(guardian_pids)") cannot be ended; nothing was changed"
  exit 2
}

# Ends a running service through SIGTERM, which takes its "Exit" path. One that has not ended after
# ten seconds is killed (its "Exit" path ends the process at once anyway, so nothing is lost); only
# one that outlives that too is reported, and the script ends with code 2 having changed nothing.
end_service() {
  local pids
  end_guardian
  pids=$(service_pids)
  [ -n "$pids" ] || return 0
  say "ending the running service (pid" $pids")"
  kill -TERM $pids 2>/dev/null || true
  wait_until_ended vantrel 10 && return 0
  pids=$(service_pids)
  say "the running service (pid" $pids") did not end within ten seconds: ending it by force"
  kill -KILL $pids 2>/dev/null || true
  wait_until_ended vantrel 5 && return 0
  say "the running service (pid" $(service_pids)") cannot be ended; nothing was changed"
  exit 2
}

# The inodes of the sockets listening on the port (IPv4 and IPv6).
listening_inodes() {
  local hex
  hex=$(printf '%04X' "$port")
  awk -v suffix=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == suffix { print $10 }' \
    /proc/net/tcp /proc/net/tcp6 2>/dev/null
}

# The first of the running services.
service_pid() {
  local pids
  pids=$(service_pids)
  echo "${pids%%$'\n'*}"
}

# The pids of the processes (of this user, or all for root) holding socket inode $1; with $2, only
# among that pid's.
socket_holders() {
  local fds=(/proc/[0-9]*/fd)
  [ -z "${2:-}" ] || fds=("/proc/$2/fd")
  find "${fds[@]}" -maxdepth 1 -lname "socket:\[$1\]" 2>/dev/null | cut -d/ -f3 | sort -u
}

# Who listens on the port, for a message: "pid 123 (/usr/bin/prog)" or the owner's uid.
port_holder() {
  local inode pid uid
  for inode in $(listening_inodes); do
    for pid in $(socket_holders "$inode"); do
      echo "pid $pid ($(readlink "/proc/$pid/exe" 2>/dev/null || cat "/proc/$pid/comm" 2>/dev/null))"
      return 0
    done
    uid=$(awk -v inode="$inode" '$10 == inode { print $8; exit }' /proc/net/tcp /proc/net/tcp6 2>/dev/null)
    echo "a process of user $(getent passwd "$uid" | cut -d: -f1 || echo "$uid") (uid $uid)"
    return 0
  done
  return 1
}

# Whether process $1 holds the listening socket of the port.
listens() {
  local inode
  for inode in $(listening_inodes); do
    [ -n "$(socket_holders "$inode" "$1")" ] && return 0
  done
  return 1
}

# Whether the port answers with the service's own client script.
answers() {
  local reply
  reply=$(timeout 3 bash -c "exec 3<>/dev/tcp/127.0.0.1/$port && printf 'GET /vantrel.js HTTP/1.1\r\nHost: 127.0.0.1:$port\r\nConnection: close\r\n\r\n' >&3 && head -c 12 <&3" 2>/dev/null) || return 1
  [ "$reply" = "HTTP/1.1 200" ]
}

# Today's log file of the service.
todays_log() { echo "$dir/log/$(date +%Y_%m_%d).txt"; }

# The service's error lines written after byte $1 of today's log.
log_errors_since() {
  local log
  log=$(todays_log)
  [ -f "$log" ] || return 0
  tail -c "+$(($1 + 1))" "$log" | grep -a '^error: ' | tr -d '\r' || true
}

# Starts the installed service under its guardian in a session of its own and waits until it
# answers on the port. Its standard error is kept in $1 while it starts, to say why it ended if it
# does.
start_and_check_service() {
  local errors=$1 pid="" deadline holder log_start=0 refused=""
  [ ! -f "$(todays_log)" ] || log_start=$(stat -c %s "$(todays_log)")
  # The guardian and the service get none of this script's descriptors (the lock least of all).
  (cd "$dir" && exec setsid "$dir/vantrel-guardian") </dev/null >/dev/null 2>"$errors" 9>&- &
  deadline=$((SECONDS + 20))
  while ((SECONDS <= deadline)); do
    pid=$(service_pid)
    if [ -n "$pid" ] && listens "$pid" && answers; then
      say "the service is running (pid $pid) and answers on ws://127.0.0.1:$port; its log is in $dir/log"
      return 0
    fi
    if [ -z "$pid" ] && ! jobs -r | grep -q .; then
      break  # it has ended
    fi
    # The listener is opened at start: a port it could not open is in the log at once.
    refused=$(log_errors_since "$log_start" | grep "port $port cannot be opened" || true)
    [ -z "$refused" ] || break
    sleep 0.2
  done
  pid=$(service_pid)
  if [ -z "$pid" ]; then
    say "the service ended at once; what it said:"
    sed 's/^/    /' "$errors"
    if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
      say "no display: DISPLAY is not set (the service runs in a desktop session)"
    fi
  elif ! listens "$pid" && holder=$(port_holder); then
    say "the service runs (pid $pid) but cannot listen: port $port is held by $holder (the service tries again every 2 seconds and answers once the port is free)"
  else
    say "the service runs (pid $pid) but does not answer on port $port within 20 seconds"
  fi
  local error
  error=$(log_errors_since "$log_start")
  [ -z "$error" ] || say "its log says: ${error//$'\n'/; }"
  return 1
}
