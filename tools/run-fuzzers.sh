#!/usr/bin/env bash
# Builds the libFuzzer targets of the parsers fed by the network (JSON, raw DEFLATE) and by save
# files (card save files) with
# clang++ and runs each for a bounded time. Exits non-zero when a target crashes, leaks, trips a
# sanitizer or does not build.
#
#   ZK2_FUZZ_SECONDS  run time of each target (default 20)
#   ZK2_FUZZ_CACHE    binaries, growing corpora and crash inputs (default build/fuzz)
#
# Crash inputs are kept as <cache>/artifacts/<target>-crash-*; rerun one with
#   <cache>/<target> <that file>
set -euo pipefail

ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
SECONDS_EACH=${ZK2_FUZZ_SECONDS:-20}
CACHE=${ZK2_FUZZ_CACHE:-$ROOT/build/fuzz}
CXX=${ZK2_FUZZ_CXX:-clang++}

if ! [[ "$SECONDS_EACH" =~ ^[0-9]+$ ]] || [ "$SECONDS_EACH" -lt 1 ]; then
  echo "fuzz: ZK2_FUZZ_SECONDS must be a whole number of seconds, not '$SECONDS_EACH'" >&2
  exit 2
fi
if ! command -v "$CXX" >/dev/null; then
  echo "fuzz: $CXX not found (tools/setup-deps.sh installs clang)" >&2
  exit 2
fi
mkdir -p "$CACHE/artifacts"

# target: its sources (the fuzz entry first), extra link flags
declare -A SOURCES=(
  [json_fuzz]="tests/fuzz/json_fuzz.cpp platform/json.cpp"
  [deflate_fuzz]="tests/fuzz/deflate_fuzz.cpp platform/deflate.cpp"
  [card_save_fuzz]="tests/fuzz/card_save_fuzz.cpp platform/save_transfer/card_save_file.cpp
    platform/save_transfer/save_bits.cpp platform/save_transfer/release_layouts.cpp
    engine/foundation/crc32_interim.cpp engine/mainflow/save_slot_summary_interim.cpp"
)
declare -A LIBS=([json_fuzz]="" [deflate_fuzz]="-lz" [card_save_fuzz]="-lz -lfmt")
declare -A MAX_LEN=([json_fuzz]=65536 [deflate_fuzz]=65536 [card_save_fuzz]=65536)
TARGETS=(json_fuzz deflate_fuzz card_save_fuzz)
FLAGS=(-std=c++20 -O1 -g -fno-omit-frame-pointer -fsanitize=fuzzer,address,undefined
       -fno-sanitize-recover=undefined -I"$ROOT" -I"$ROOT/extern/ruvive/lib")

build() {
  local t=$1 srcs=() s
  for s in ${SOURCES[$t]}; do srcs+=("$ROOT/$s"); done
  # Rebuild only when a source, a header of the target or the flags changed.
  local stamp
  stamp=$( { printf '%s\n' "${FLAGS[@]}" "$CXX"; cat "${srcs[@]}" "$ROOT"/platform/json.hpp \
             "$ROOT"/platform/deflate.hpp "$ROOT"/platform/save_transfer/*.hpp; } | sha1sum | cut -c1-16)
  if [ -x "$CACHE/$t" ] && [ "$(cat "$CACHE/$t.stamp" 2>/dev/null)" = "$stamp" ]; then return 0; fi
  echo "fuzz: building $t"
  # shellcheck disable=SC2086
  "$CXX" "${FLAGS[@]}" "${srcs[@]}" ${LIBS[$t]} -o "$CACHE/$t.tmp"
  mv "$CACHE/$t.tmp" "$CACHE/$t"
  echo "$stamp" >"$CACHE/$t.stamp"
}

run() {
  local t=$1 corpus="$CACHE/corpus/$t" seeds="$ROOT/tests/fuzz/seeds/${1%_fuzz}"
  mkdir -p "$corpus"
  # New inputs go to the first folder; the seeds in the repository are only read.
  "$CACHE/$t" "$corpus" "$seeds" -max_total_time="$SECONDS_EACH" -timeout=10 -rss_limit_mb=2048 \
    -malloc_limit_mb=512 -max_len="${MAX_LEN[$t]}" -print_final_stats=1 \
    -artifact_prefix="$CACHE/artifacts/$t-" >"$CACHE/$t.log" 2>&1
}

for t in "${TARGETS[@]}"; do build "$t"; done

# All targets at once: the wall time is one target's.
declare -A PIDS
for t in "${TARGETS[@]}"; do
  run "$t" &
  PIDS[$t]=$!
done
passed=0
failed=0
for t in "${TARGETS[@]}"; do
  if wait "${PIDS[$t]}"; then
    runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$CACHE/$t.log" | grep -o '[0-9]*$' || echo "?")
    echo "fuzz: $t: ${SECONDS_EACH} s, $runs inputs, no failure"
    passed=$((passed + 1))
  else
    echo "fuzz: $t FAILED; the end of its log ($CACHE/$t.log):"
    tail -n 60 "$CACHE/$t.log"
    failed=$((failed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
