#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers of outside data (JSON, raw DEFLATE, WebSocket
# frames and extensions and HTTP replies from the network; controls files, disc images, pak
# tables, seed files, tuning files, compressed resource bodies, animation curves and motion paths, area
# visibility octrees, sound groups, movie frames, memory-card images and card save files, game GX
# display lists) with clang++ and runs each for a bounded time. Exits non-zero when a target
# crashes, leaks, trips a sanitizer or does not build.
#
#   ZK2_FUZZ_BUDGET   total fuzzing time in CPU seconds, shared evenly by the targets (default 120;
#                     at least 5 s each). The targets run ZK2_JOBS at a time (default 2), so the
#                     wall time is about budget / jobs however many targets there are.
#   ZK2_FUZZ_SECONDS  run time of each target instead of a share of the budget
#   ZK2_FUZZ_CACHE    binaries, growing corpora and crash inputs (default build/fuzz)
#
# Crash inputs are kept as <cache>/artifacts/<target>-crash-*; rerun one with
#   <cache>/<target> <that file>
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
CACHE=${ZK2_FUZZ_CACHE:-$ROOT/build/fuzz}
CXX=${ZK2_FUZZ_CXX:-clang++}
JOBS=${ZK2_JOBS:-2}
BUDGET=${ZK2_FUZZ_BUDGET:-120}

# Every tests/fuzz/<name>_fuzz.cpp is a target. Comment lines at its end say how it is built:
#   // fuzz-sources: the other sources, from the repository's root (globs allowed; may repeat)
#   // fuzz-libs: extra compile and link flags; @sdl3 stands for SDL's headers and library,
#                 @sdl3-headers for its headers alone; @lib:<library> for one of the project's
#                 libraries (CMake's target name, e.g. zk2_engine_graphics): all of its sources are
#                 compiled with the fuzz flags into <cache>/lib/<library>.a, and the target links
#                 those archives as one group, taking only the objects it reaches. What they reach
#                 in libraries not named comes from the target's own sources (a fuzz build links
#                 no platform layer or kit start-up: tests/fuzz/platform_stand_in.cpp and
#                 tests/fuzz/fuzz_engine_stubs.cpp answer the engine's calls into them,
#                 tests/engine/graphics_gx/recording_gx.cpp its GX calls)
#   // fuzz-max-len: the longest input (default 65536)
#   // fuzz-default: no   (built and run only when named in ZK2_FUZZ_EXTRA)
# SDL comes from the dependency cache (tools/setup-deps.sh).
SDL_DIR=$(ls -d "${ZK2_DEPS:-/var/cache/zk2-deps}"/sdl3-[0-9]* 2>/dev/null | sort -V | tail -n 1)
declare -A SOURCES=() LIBS=() MAX_LEN=() ARCHIVES=()
TARGETS=()
field() { sed -n "s|^// fuzz-$1: *||p" "$2" | tr '\n' ' ' | sed 's/ *$//'; }
for file in "$ROOT"/tests/fuzz/*_fuzz.cpp; do
  t=$(basename "$file" .cpp)
  srcs="tests/fuzz/$t.cpp"
  # shellcheck disable=SC2046
  for s in $(cd "$ROOT" && printf '%s\n' $(field sources "$file")); do srcs+=" $s"; done
  libs=$(field libs "$file")
  archives=""
  flags=""
  for word in $libs; do
    case $word in
      @lib:*) archives+=" ${word#@lib:}" ;;
      *) flags+=" $word" ;;
    esac
  done
  libs=${flags# }
  ARCHIVES[$t]=${archives# }
  libs=${libs//@sdl3-headers/-I$SDL_DIR/include}
  libs=${libs//@sdl3/-I$SDL_DIR/include -L$SDL_DIR/lib -Wl,-rpath,$SDL_DIR/lib -lSDL3}
  max=$(field max-len "$file")
  SOURCES[$t]=$srcs
  LIBS[$t]=$libs
  MAX_LEN[$t]=${max:-65536}
  [ "$(field default "$file")" = no ] || TARGETS+=("$t")
done
for t in ${ZK2_FUZZ_EXTRA:-}; do
  if [ -z "${SOURCES[$t]:-}" ]; then
    echo "fuzz: no target $t in tests/fuzz" >&2
    exit 2
  fi
  TARGETS+=("$t")
done

for value in "$BUDGET" "$JOBS" "${ZK2_FUZZ_SECONDS:-1}"; do
  if ! [[ "$value" =~ ^[0-9]+$ ]] || [ "$value" -lt 1 ]; then
    echo "fuzz: ZK2_FUZZ_BUDGET, ZK2_FUZZ_SECONDS and ZK2_JOBS must be whole numbers above 0, not '$value'" >&2
    exit 2
  fi
done
SECONDS_EACH=${ZK2_FUZZ_SECONDS:-$(( BUDGET / ${#TARGETS[@]} > 5 ? BUDGET / ${#TARGETS[@]} : 5 ))}
if ! command -v "$CXX" >/dev/null; then
  echo "fuzz: $CXX not found (tools/setup-deps.sh installs clang)" >&2
  exit 2
fi
mkdir -p "$CACHE/artifacts"
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fno-fast-math -ffp-contract=off -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$ROOT" -I"$ROOT/extern/ruvive/lib")
# A library's objects: the same flags without libFuzzer's main; SDL's headers, which a few
# sources include.
LIB_FLAGS=("${FLAGS[@]/-fsanitize=fuzzer,/-fsanitize=fuzzer-no-link,}" ${SDL_DIR:+-I"$SDL_DIR/include"})

# The folder of a project library, as CMakeLists.txt globs it: zk2_engine_<role> is engine/<role>,
# ruvive_<area> extern/ruvive/lib/<area>, ruvive the kit's own top folder (not its areas).
library_sources() {
  case $1 in
    zk2_engine_*) find "$ROOT/engine/${1#zk2_engine_}" -name '*.cpp' ;;
    ruvive) find "$ROOT/extern/ruvive/lib" -maxdepth 1 -name '*.cpp' ;;
    ruvive_*) find "$ROOT/extern/ruvive/lib/${1#ruvive_}" -name '*.cpp' ;;
    *) echo "fuzz: no library $1 (zk2_engine_<role>, ruvive or ruvive_<area>)" >&2; return 2 ;;
  esac | sort
}

# Compiles a library's sources with the fuzz flags (ZK2_JOBS at a time; through ccache when there
# is one, which makes an unchanged library cheap) and archives them, once a run.
declare -A ARCHIVED=()
build_library() {
  local name=$1 dir="$CACHE/lib/$1" sources source n=0 launcher=() commands=()
  [ -z "${ARCHIVED[$name]:-}" ] || return 0
  sources=$(library_sources "$name") || return 2
  [ -n "$sources" ] || { echo "fuzz: library $name has no sources" >&2; return 2; }
  command -v ccache >/dev/null && launcher=(ccache)
  echo "fuzz: compiling $name"
  rm -rf "$dir" "$CACHE/lib/$name.a"
  mkdir -p "$dir"
  for source in $sources; do
    n=$((n + 1))
    commands+=("$(printf '%q ' "${launcher[@]}" "$CXX" "${LIB_FLAGS[@]}" -c "$source" -o "$dir/$n.o")")
  done
  if ! printf '%s\n' "${commands[@]}" | xargs -d '\n' -P "$JOBS" -I{} bash -c '{}'; then
    echo "fuzz: $name does not compile" >&2
    return 2
  fi
  ar qc "$CACHE/lib/$name.a" "$dir"/*.o
  ARCHIVED[$name]=1
}

build() {
  local t=$1 srcs=() s archives=() name
  for s in ${SOURCES[$t]}; do srcs+=("$ROOT/$s"); done
  for name in ${ARCHIVES[$t]}; do
    build_library "$name"
    archives+=("$CACHE/lib/$name.a")
  done
  [ "${#archives[@]}" -eq 0 ] || archives=(-Wl,--start-group "${archives[@]}" -Wl,--end-group)
  # Rebuild only when a source, a header of the target, a library it links or the flags changed.
  local stamp
  local headers
  headers=$(for s in "${srcs[@]}"; do dirname "$s"; done | sort -u | xargs -I{} find {} -maxdepth 1 -name '*.hpp' | sort)
  # shellcheck disable=SC2086
  stamp=$( { printf '%s\n' "${FLAGS[@]}" "$CXX" ${LIBS[$t]}; cat "${srcs[@]}" $headers; \
             for name in ${ARCHIVES[$t]}; do cat "$CACHE/lib/$name.a"; done; } | sha1sum | cut -c1-16)
  if [ -x "$CACHE/$t" ] && [ "$(cat "$CACHE/$t.stamp" 2>/dev/null)" = "$stamp" ]; then return 0; fi
  echo "fuzz: building $t"
  # shellcheck disable=SC2086
  "$CXX" "${FLAGS[@]}" "${srcs[@]}" ${LIBS[$t]} "${archives[@]}" -o "$CACHE/$t.tmp"
  mv "$CACHE/$t.tmp" "$CACHE/$t"
  echo "$stamp" >"$CACHE/$t.stamp"
}

run() {
  local t=$1 corpus="$CACHE/corpus/$t" seeds="$ROOT/tests/fuzz/seeds/${1%_fuzz}"
  mkdir -p "$corpus"
  # New inputs go to the first folder; the seeds in the repository (if the target has any) are
  # only read.
  [ -d "$seeds" ] || seeds=""
  "$CACHE/$t" "$corpus" ${seeds:+"$seeds"} -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -max_len="${MAX_LEN[$t]}" -print_final_stats=1 \
    -artifact_prefix="$CACHE/artifacts/$t-" >"$CACHE/$t.log" 2>&1
}

for t in "${TARGETS[@]}"; do build "$t"; done

# ZK2_JOBS targets at a time; each is reported as it ends.
passed=0
failed=0
report() {
  local t=$1 status=$2
  if [ "$status" -eq 0 ]; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$CACHE/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $t: ${SECONDS_EACH} s, $runs inputs, no failure"
    passed=$((passed + 1))
  else
    echo "fuzz: $t FAILED; the end of its log ($CACHE/$t.log):"
    tail -n 60 "$CACHE/$t.log"
    failed=$((failed + 1))
  fi
}
declare -A PIDS=()
for t in "${TARGETS[@]}"; do
  while [ "${#PIDS[@]}" -ge "$JOBS" ]; do
    for running in "${!PIDS[@]}"; do
      if ! kill -0 "${PIDS[$running]}" 2>/dev/null; then
        status=0
        wait "${PIDS[$running]}" || status=$?
        report "$running" "$status"
        unset "PIDS[$running]"
      fi
    done
    [ "${#PIDS[@]}" -ge "$JOBS" ] && sleep 1
  done
  run "$t" &
  PIDS[$t]=$!
done
for running in "${!PIDS[@]}"; do
  status=0
  wait "${PIDS[$running]}" || status=$?
  report "$running" "$status"
done
echo "fuzz: $passed passed, $failed failed (${SECONDS_EACH} s each, $JOBS at a time)"
[ "$failed" -eq 0 ]
