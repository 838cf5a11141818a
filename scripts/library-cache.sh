# The cache frame of the scripts that build a third-party library once and reuse it: the result is
# published in one step into <cache>/NAME (<cache> is VANTREL_OPENCV_CACHE, default
# /var/cache/vantrel), stamped with the script's recipe number, and two builds that start at once
# share one result: the second waits for the first. Sourced by those scripts, which define say()
# and `recipe` first.
#
#   library_cache_begin NAME   prints the prefix and ends the script when a build of this recipe is
#                              cached; otherwise takes the lock, sets prefix, work, log and staging,
#                              and enters an empty work folder
#   library_cache_publish      moves the finished staging folder into place and prints the prefix

library_cache_begin() {
  prefix=${VANTREL_OPENCV_CACHE:-/var/cache/vantrel}/$1
  work=$prefix.work
  log=$prefix.log
  staging=$work/prefix
  _library_stamp=$prefix/.vantrel-recipe
  if library_cache_ready; then
    echo "$prefix"
    exit 0
  fi
  mkdir -p "$(dirname "$prefix")"
  exec 9>"$prefix.lock"
  flock 9
  # Another build may have finished while this one waited for the lock.
  if library_cache_ready; then
    echo "$prefix"
    exit 0
  fi
  rm -rf "$work" "$prefix"
  mkdir -p "$work"
  : >"$log"
  # Relative paths of the tools resolve here, never in the caller's directory.
  cd "$work"
}

library_cache_ready() { [ -f "$_library_stamp" ] && [ "$(cat "$_library_stamp")" = "$recipe" ]; }

library_cache_publish() {
  # A failed build leaves no prefix behind: the folder appears whole or not at all.
  echo "$recipe" >"$staging/.vantrel-recipe"
  mv "$staging" "$prefix"
  rm -rf "$work"
  say "done"
  echo "$prefix"
}
