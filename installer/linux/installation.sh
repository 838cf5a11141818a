# What install.sh and uninstall.sh share about an installation: the lock that lets one of them run
# at a time, the list of the files they put into the folder, the record of the user's one
# installation and its autostart entry. Both source this file from their own folder and define
# say() and dir first.

state=${XDG_STATE_HOME:-$HOME/.local/state}/vantrel
# The folder of the user's installation, written by install.sh and removed by uninstall.sh.
record=$state/installed-folder
autostart=${XDG_CONFIG_HOME:-$HOME/.config}/autostart/Vantrel.desktop
# The files install.sh put into the folder, one relative path a line; uninstall.sh removes these.
manifest_name=.vantrel-files
# What an installation made before the list existed held.
legacy_files="vantrel uninstall.sh service-control.sh README.txt version"

# One installer or uninstaller of this user at a time; the second waits for the first.
take_lock() {
  mkdir -p "$state"
  exec 9>>"$state/install.lock"
  if ! flock -n 9; then
    say "another install.sh or uninstall.sh of this user is running: waiting for it (up to two minutes)"
    if ! flock -w 120 9; then
      say "the other install.sh or uninstall.sh has not finished within two minutes; nothing was changed"
      exit 3
    fi
  fi
}

# Whether $1 holds an installation made by install.sh.
holds_installation() {
  [ -f "$1/$manifest_name" ] || { [ -f "$1/version" ] && [ -f "$1/vantrel" ] && [ -f "$1/uninstall.sh" ]; }
}

# Whether $1 holds an installation, or what an uninstalled one kept: the service's log folder, its
# settings, or a device library that the README tells administrators to put beside the service.
held_installation() {
  holds_installation "$1" && return 0
  compgen -G "$1/log/[0-9][0-9][0-9][0-9]_[0-9][0-9]_[0-9][0-9].txt" >/dev/null && return 0
  for name in Vantrel.ini Vantrel.origins libPiboSignF.so libnode.so libtermb.so; do
    [ -f "$1/$name" ] && return 0
  done
  return 1
}

# The files of the installation in $1, relative, one a line.
installed_files() {
  if [ -f "$1/$manifest_name" ]; then
    cat "$1/$manifest_name"
  else
    printf '%s\n' $legacy_files
  fi
}

# What vantrel-browser-policies writes into browser-policies/ beside itself, relative to that folder.
browser_policy_files="windows/vantrel-browser-policies.reg etc/chromium/policies/managed/vantrel.json
  etc/opt/chrome/policies/managed/vantrel.json etc/opt/edge/policies/managed/vantrel.json"

# Removes the files vantrel-browser-policies wrote into $1/browser-policies, then each of its folders
# that is left empty; anything else put there stays.
remove_browser_policies() {
  local folder=$1/browser-policies file sub
  [ -d "$folder" ] || return 0
  for file in $browser_policy_files; do
    rm -f "$folder/$file"
    sub=$(dirname "$file")
    while [ "$sub" != . ]; do
      rmdir "$folder/$sub" 2>/dev/null || break
      sub=$(dirname "$sub")
    done
  done
  rmdir "$folder" 2>/dev/null || true
}

# The Exec value that starts $1, quoted as the desktop entry specification asks: inside the double
# quotes " ` $ and \ get a backslash, "%" is doubled (field codes), and then every backslash is
# doubled again (the escapes of string values). The service writes its entry the same way.
desktop_exec() {
  local quoted
  quoted=$(printf '%s' "$1" | sed -e 's/[\\"`$]/\\&/g' -e 's/%/%%/g' -e 's/\\/\\\\/g')
  printf '"%s"' "$quoted"
}

write_autostart() {
  mkdir -p "$(dirname "$autostart")"
  printf '[Desktop Entry]\nType=Application\nName=Vantrel.exe\nExec=%s\nX-GNOME-Autostart-enabled=true\n' \
    "$(desktop_exec "$1")" >"$autostart.new"
  mv -f "$autostart.new" "$autostart"
}

# Whether the autostart entry starts the service in folder $1: through its guardian, or (as
# installations before the guardian did) directly.
autostart_starts() {
  [ -f "$autostart" ] || return 1
  grep -qxF "Exec=$(desktop_exec "$1/vantrel-guardian")" "$autostart" ||
    grep -qxF "Exec=$(desktop_exec "$1/vantrel")" "$autostart"
}

# The folder of the user's installation, if one is recorded and still there; an installation made
# before the record existed is found in the default folder.
recorded_installation() {
  local folder=$HOME/.local/opt/vantrel
  [ ! -f "$record" ] || folder=$(cat "$record")
  if [ -n "$folder" ] && holds_installation "$folder"; then
    printf '%s\n' "$folder"
  fi
}
