# Sourced by the sanitizer runs: builds one test program in the current build folder from only the
# libraries it is given and its own objects. The project's link command is used with every project
# library the test was not given replaced by an empty archive (partial-empty/<library>), whether or
# not an earlier test of the run built it: a symbol the test needs from one of them fails the link, and
# that library then belongs in the caller's list. So one test's list never changes what another
# test links.
#
#   zk2_partial_build <jobs> <test program> <library archive>...
#
# ZK2_PARTIAL_SOURCES names further sources (from the repository's root) compiled as the test's own
# objects are and linked before the libraries: stand-ins for what the test reaches in a library it
# is not given.
#
# The kit's libraries are built through ninja. The fixture library is compiled object by object
# with its own commands: through ninja it would wait for every library of the project first, as
# the test's own objects would.
zk2_partial_build() {
  local jobs=$1 t=$2
  shift 2
  local commands link archive object lib
  local -a ninja_libs=() direct=()
  for lib in "$@"; do
    if [ "$lib" = libzk2_fixtures.a ]; then direct+=("$lib"); else ninja_libs+=("$lib"); fi
  done
  commands=$(ninja -t commands "$t")
  link=$(printf '%s\n' "$commands" | tail -n 1)
  # An empty archive left at a library's own path by an older run would look up to date.
  for lib in "${ninja_libs[@]}"; do
    if [ -e "$lib" ] && [ "$(stat -c %s "$lib")" -le 8 ]; then rm -f "$lib"; fi
  done
  [ "${#ninja_libs[@]}" -eq 0 ] || nice ninja -j"$jobs" "${ninja_libs[@]}"
  zk2_compile_objects "$commands" "$link" '^tests/CMakeFiles/.*\.o$'
  local first compile source extra
  first=$(printf '%s\n' "$link" | tr ' ' '\n' | grep -E '^tests/CMakeFiles/.*\.o$' | head -n 1)
  compile=$(printf '%s\n' "$commands" | grep -F -- "-o $first -c")
  for source in ${ZK2_PARTIAL_SOURCES:-}; do
    extra="partial-sources/$(printf '%s' "$source" | tr '/' '_').o"
    mkdir -p partial-sources
    echo "== compiling $extra"
    eval "nice $(printf '%s\n' "$compile" | sed -E "s# -c [^ ]+# -c $ZK2_ROOT/$source#; s#$first#$extra#g")"
    link=$(printf '%s\n' "$link" | sed "s# $first # $first $extra #")
  done
  for lib in "${direct[@]}"; do
    archive=$(printf '%s\n' "$commands" | grep -F -- "rm -f $lib &&" | tail -n 1)
    zk2_compile_objects "$commands" "$archive" '^CMakeFiles/.*\.o$'
    echo "== archiving $lib"
    eval "$archive"
  done
  # The project's own libraries are the link's group; the archives outside it (the fixtures, the
  # bundled dependencies) are used as built.
  local group
  group=$(printf '%s\n' "$link" | tr ' ' '\n' | sed -n '/^-Wl,--start-group$/,/^-Wl,--end-group$/p')
  mkdir -p partial-empty
  for lib in $(printf '%s\n' "$link" | tr ' ' '\n' | grep -E '^lib[A-Za-z0-9_]+\.a$' | sort -u); do
    if printf '%s\n' "$@" | grep -qxF -- "$lib"; then
      [ -e "$lib" ] || ar qc "$lib"
    elif ! printf '%s\n' "$group" | grep -qxF -- "$lib" && [ -e "$lib" ]; then
      :  # outside the project's group and built: used as it is
    else
      # Never at the library's own path: a later test that is given the library would find that
      # empty archive up to date and link without it.
      [ -e "partial-empty/$lib" ] || ar qc "partial-empty/$lib"
      link=$(printf '%s\n' "$link" | sed -E "s#(^| )$lib( |\$)#\1partial-empty/$lib\2#g")
    fi
  done
  echo "== linking $t"
  eval "$link"
}

# Compiles, with their own commands, the objects named in a link or archive command that match a
# pattern (every time: ccache makes a repeat cheap).
zk2_compile_objects() {
  local commands=$1 line=$2 pattern=$3 object compile
  for object in $(printf '%s\n' "$line" | tr ' ' '\n' | grep -E "$pattern"); do
    compile=$(printf '%s\n' "$commands" | grep -F -- "-o $object -c")
    mkdir -p "$(dirname "$object")"
    echo "== compiling $object"
    eval "nice $compile"
  done
}
