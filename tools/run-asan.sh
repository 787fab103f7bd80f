#!/usr/bin/env bash
# Builds the default test set with AddressSanitizer and UndefinedBehaviorSanitizer in its own build
# folder (build-asan, or ZK2_ASAN_BUILD; ccache is shared with the other builds) and runs it. Any
# sanitizer report fails the test it happens in: undefined behaviour does not recover.
#
#   ZK2_JOBS        parallelism of the build and of the tests (default 2)
#   ZK2_ASAN_ALL    1: the whole default test set, with the game program and the tools the
#                   end-to-end tests start (a full build of the project under the sanitizers)
#   ZK2_ASAN_TESTS  with ZK2_ASAN_ALL, a regular expression of test programs to build and run
#                   instead of all of them (e.g. 'discimage|card|pad|thp|imgui|gx_threads')
#
# By default only the parsers of outside data and the threaded kit tests run (PARSER_TESTS below),
# built from the kit's libraries and the fixture library alone (tools/partial-build.sh): a full
# build under the sanitizers would not fit the test command's time on two cores.
#
# With ZK2_ASAN_ALL every test folder joins by itself: its program is found among the build's
# targets. Tests that cannot run under the sanitizers are left out by name in EXCLUDED below, each
# with its reason.
ZK2_BUILD=${ZK2_ASAN_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-asan}
source "$(dirname "${BASH_SOURCE[0]}")/build-env.sh"
JOBS=${ZK2_JOBS:-2}
ONLY=${ZK2_ASAN_TESTS:-}
ALL=${ZK2_ASAN_ALL:-0}
PARSER_TESTS=(test_extern_ruvive_lib_discimage test_extern_ruvive_lib_card test_extern_ruvive_lib_pad
              test_extern_ruvive_lib_thp test_extern_ruvive_lib_dvd test_extern_ruvive_lib_gx
              test_extern_ruvive_lib_gx_threads test_extern_ruvive_lib_imgui)

# Tests left out, by suite and case name (gtest filter patterns).
EXCLUDED=(
  # Write through a null pointer on purpose to test the program's crash report; the sanitizer's
  # own signal handler takes the fault first and ends the process its own way.
  CrashHandlerTest.EachFatalSignalWritesOneReportAndAParsableDump
  CrashHandlerTest.TwoThreadsFailingTogetherGiveOneReport
  ProgramRunTest.CrashTestEndsTheProgramWithTheReportInTheLog
  # Caps the address space at 256 MiB so that a 4 GiB allocation fails; the sanitizer's shadow
  # memory alone needs far more address space than that.
  MainMemoryDeathTest.FailedAllocationIsFatal
)

zk2_configure -DZK2_BUILD_TESTS=ON -DZK2_SANITIZE=address,undefined -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_FLAGS=-fno-sanitize-recover=undefined -DCMAKE_CXX_FLAGS=-fno-sanitize-recover=undefined

if [ "$ALL" = 1 ]; then
  # The default set's programs (not the slow ones), and what they start: the game program and the
  # tools the end-to-end tests run.
  mapfile -t programs < <(ninja -C "$ZK2_BUILD" -t targets all | sed -n 's/^\(test_[A-Za-z0-9_]*\): .*/\1/p' |
                          grep -v '_slow$' | sort -u | { if [ -n "$ONLY" ]; then grep -E -- "$ONLY"; else cat; fi; })
  if [ "${#programs[@]}" -eq 0 ]; then
    echo "asan: no test program matches '$ONLY'" >&2
    exit 2
  fi
  echo "asan: building ${#programs[@]} test programs"
  nice ninja -C "$ZK2_BUILD" -j"$JOBS" "${programs[@]}" zorvani_kavel2_port make_fixture_disc
else
  programs=("${PARSER_TESTS[@]}")
  echo "asan: building ${#programs[@]} test programs of the parsers and the threaded kit"
  source "$ZK2_ROOT/tools/partial-build.sh"
  mapfile -t libs < <(ninja -C "$ZK2_BUILD" -t targets all | sed -n 's/^\(libruvive[A-Za-z0-9_]*\.a\): .*/\1/p' |
                      sort -u)
  (cd "$ZK2_BUILD" && for t in "${programs[@]}"; do zk2_partial_build "$JOBS" "$t" "${libs[@]}" libzk2_fixtures.a; done)
fi

# Each program runs whole, in one process (a process per test, as ctest runs them, would cost more
# in start-ups than the tests take); ZK2_JOBS programs at a time. A failing program's output is
# shown in full.
filter="-$(IFS=':'; echo "${EXCLUDED[*]}")"
logs="$ZK2_BUILD/asan-logs"
rm -rf "$logs"
mkdir -p "$logs"
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
export ZK2_SOURCE_DIR="$ZK2_ROOT" ZK2_BINARY_DIR="$ZK2_BUILD" ZK2_BIN_DIR="$ZK2_BUILD/bin" filter logs
printf '%s\n' "${programs[@]}" | xargs -P "$JOBS" -I{} sh -c \
  'if timeout 1200 "$ZK2_BINARY_DIR/tests/{}" --gtest_filter="$filter" >"$logs/{}.log" 2>&1; then
     echo "asan: {} passed"; else echo "asan: {} FAILED"; touch "$logs/{}.failed"; fi'
status=0
for failed in "$logs"/*.failed; do
  [ -e "$failed" ] || continue
  log="${failed%.failed}.log"
  echo "== $(basename "${failed%.failed}") (AddressSanitizer, UndefinedBehaviorSanitizer): $log"
  cat "$log"
  status=1
done
echo "asan: ${#programs[@]} programs, $(ls "$logs" | grep -c '\.failed$' || true) failed"
exit $status
