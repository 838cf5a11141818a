# Finding and ending the service installed in $dir, for install.sh and uninstall.sh, which source
# this file from their own folder and define say() first.

# Processes of this user that run the service installed in $dir (also after its file was replaced).
service_pids() {
  local proc comm exe
  for proc in /proc/[0-9]*; do
    { read -r comm <"$proc/comm"; } 2>/dev/null || continue
    [ "$comm" = vantrel ] || continue
    exe=$(readlink "$proc/exe" 2>/dev/null) || continue
    if [ "$exe" = "$dir/vantrel" ] || [ "$exe" = "$dir/vantrel (deleted)" ]; then
      echo "${proc#/proc/}"
    fi
  done
}

# Ends a running service through SIGTERM, which takes its "Exit" path; one that has not ended
# after ten seconds is reported and left alone, and the script ends with code 2.
end_service() {
  local pids
  pids=$(service_pids)
  [ -n "$pids" ] || return 0
  say "ending the running service (pid" $pids")"
  kill -TERM $pids 2>/dev/null || true
  local deadline=$((SECONDS + 10))
  while ((SECONDS <= deadline)); do
    [ -z "$(service_pids)" ] && return 0
    sleep 0.1
  done
  say "the running service (pid" $(service_pids)") did not end within ten seconds; nothing was changed"
  exit 2
}
