# Sourced by the scripts. `stage NAME COMMAND...` runs the command and records how long it took;
# returns the command's status. `stage_since NAME START` records the time since START (from
# `date +%s.%N`). A record is one "name<TAB>seconds" line appended to the file ONDA_STAGE_TIMES
# names (nothing when it is unset), whether the stage succeeded or not.
stage_since() {
  [ -n "${ONDA_STAGE_TIMES:-}" ] || return 0
  awk -v n="$1" -v s="$2" -v e="$(date +%s.%N)" 'BEGIN { printf "%s\t%.1f\n", n, e - s }' >> "$ONDA_STAGE_TIMES"
}

stage() {
  local name="$1" start status=0
  shift
  start=$(date +%s.%N)
  "$@" || status=$?
  stage_since "$name" "$start"
  return "$status"
}

# `configure PRESET` configures build/PRESET. A tree that an older checkout configured with another
# generator (Unix Makefiles before Ninja) is configured anew: CMake refuses to switch generators.
configure() {
  local tree="build/$1"
  if [ -f "$tree/CMakeCache.txt" ] && ! grep -q '^CMAKE_GENERATOR:INTERNAL=Ninja$' "$tree/CMakeCache.txt"; then
    echo "build/$1 was configured with another generator: configuring it anew"
    rm -rf "$tree/CMakeCache.txt" "$tree/CMakeFiles"
  fi
  cmake --preset "$1" >/dev/null
}
