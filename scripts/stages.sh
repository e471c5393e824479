# Sourced by the scripts. `stage NAME COMMAND...` runs the command and records how long it took and the
# processor time its processes used; returns the command's status. `stage_since NAME START [CPU]`
# records the time since START (from `date +%s.%N`) and the processor time the shell's finished
# children used since CPU (from `stage_cpu_into`). A record is one "name<TAB>seconds<TAB>cpu-seconds" line
# appended to the file ONDA_STAGE_TIMES names (nothing when it is unset), whether the stage succeeded
# or not; a record made without CPU has no third field.

# `stage_cpu_into VAR` sets VAR to the processor time (user and system, seconds) that the shell's
# children used so far, those that ended and were waited for, their own children included: the second
# line of `times`. It runs in this shell: in a command substitution `times` would report the
# substitution's own children, none.
stage_cpu_into() {
  local file
  file=$(mktemp)
  times > "$file"
  printf -v "$1" '%s' "$(awk 'NR == 2 {
    t = 0
    for (i = 1; i <= NF; i++) { m = $i; sub(/m.*/, "", m); s = $i; sub(/^[0-9]+m/, "", s); sub(/s$/, "", s); t += m * 60 + s }
    printf "%.1f", t
  }' "$file")"
  rm -f "$file"
}

stage_since() {
  [ -n "${ONDA_STAGE_TIMES:-}" ] || return 0
  local cpu="" now
  if [ -n "${3:-}" ]; then
    stage_cpu_into now
    cpu=$(awk -v a="$3" -v b="$now" 'BEGIN { printf "%.1f", b - a }')
  fi
  awk -v n="$1" -v s="$2" -v e="$(date +%s.%N)" -v c="$cpu" \
    'BEGIN { printf "%s\t%.1f%s\n", n, e - s, c == "" ? "" : "\t" c }' >> "$ONDA_STAGE_TIMES"
}

stage() {
  local name="$1" start cpu status=0
  shift
  start=$(date +%s.%N)
  stage_cpu_into cpu
  "$@" || status=$?
  stage_since "$name" "$start" "$cpu"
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
