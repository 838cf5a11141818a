# Fetches Debian source packages without touching /etc/apt or the system's package lists: deb-src
# entries are derived from the machine's own package sources into a private apt state under a work
# folder. Sourced by the scripts that build third-party libraries from Debian's sources.
#
#   debian_source_init WORK LOG   prepare WORK/apt and read the source lists (output to LOG)
#   debian_source_fetch PACKAGE   unpack PACKAGE's source under WORK/src; prints its folder

debian_source_init() {
  _deb_work=$1
  _deb_log=$2
  mkdir -p "$_deb_work/apt/sources.list.d" "$_deb_work/apt/lists/partial" \
    "$_deb_work/apt/cache/archives/partial" "$_deb_work/src"
  local out=$_deb_work/apt/sources.list.d f
  if [ -f /etc/apt/sources.list ]; then
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' /etc/apt/sources.list >"$out/derived.list"
  fi
  for f in /etc/apt/sources.list.d/*.list; do
    [ -f "$f" ] || continue
    sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f" >"$out/$(basename "$f")"
  done
  for f in /etc/apt/sources.list.d/*.sources; do
    [ -f "$f" ] || continue
    # deb822 stanzas: every binary entry becomes a source entry with the same URIs and suites.
    sed -E 's/^Types:.*\bdeb\b.*$/Types: deb-src/' "$f" >"$out/$(basename "$f")"
  done
  _deb_apt_opts=(
    -o Dir::Etc::sourcelist=/dev/null
    -o Dir::Etc::sourceparts="$_deb_work/apt/sources.list.d"
    -o Dir::State::Lists="$_deb_work/apt/lists"
    -o Dir::Cache="$_deb_work/apt/cache"
    -o APT::Sandbox::User=root
  )
  apt-get "${_deb_apt_opts[@]}" -qq update >>"$_deb_log" 2>&1
}

debian_source_fetch() {
  local package=$1
  (cd "$_deb_work/src" && apt-get "${_deb_apt_opts[@]}" -qq source "$package") >>"$_deb_log" 2>&1
  find "$_deb_work/src" -mindepth 1 -maxdepth 1 -type d -name "$package-*" | head -n 1
}
