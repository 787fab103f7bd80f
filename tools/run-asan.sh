#!/usr/bin/env bash
# Builds the default test set with AddressSanitizer and UndefinedBehaviorSanitizer in its own build
# folder (build-asan, or ZK2_ASAN_BUILD; ccache is shared with the other builds) and runs it. Any
# sanitizer report fails the test it happens in: undefined behaviour does not recover.
#
#   ZK2_JOBS        parallelism of the build and of the tests (default 2)
#   ZK2_ASAN_TESTS  a regular expression of test programs to build and run instead of all of them
#                   (e.g. 'discimage|card|pad|thp|imgui|gx_threads')
#
# Every test folder joins by itself: its program is found among the build's targets. Tests that
# cannot run under the sanitizers are left out by name in EXCLUDED below, each with its reason.
ZK2_BUILD=${ZK2_ASAN_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-asan}
source "$(dirname "${BASH_SOURCE[0]}")/build-env.sh"
JOBS=${ZK2_JOBS:-2}
ONLY=${ZK2_ASAN_TESTS:-}

# Tests left out, by suite and case name.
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

# The default set's programs (not the slow ones), and what they start: the game program and the
# tools the end-to-end tests run.
mapfile -t programs < <(ninja -C "$ZK2_BUILD" -t targets all | sed -n 's/^\(test_[A-Za-z0-9_]*\): .*/\1/p' |
                        grep -v '_slow$' | sort -u | { if [ -n "$ONLY" ]; then grep -E -- "$ONLY"; else cat; fi; })
if [ "${#programs[@]}" -eq 0 ]; then
  echo "asan: no test program matches '$ONLY'" >&2
  exit 2
fi
extra=()
[ -z "$ONLY" ] && extra=(zorvani_kavel2_port make_fixture_disc)
echo "asan: building ${#programs[@]} test programs"
nice ninja -C "$ZK2_BUILD" -j"$JOBS" "${programs[@]}" "${extra[@]}"

# ctest names a test "Suite.Case"; selected programs become the list of their tests' names.
names_regex() { sed 's/[.]/\\./g' | paste -sd'|' | sed 's/^/^(/; s/$/)$/'; }
excluded=$(printf '%s\n' "${EXCLUDED[@]}" | names_regex)
selected=()
if [ -n "$ONLY" ]; then
  selected=(-R "$(for p in "${programs[@]}"; do
                    "$ZK2_BUILD/tests/$p" --gtest_list_tests | awk '/^[^ ]/ {suite = $1} /^  / {print suite $1}'
                  done | names_regex)")
fi
export ASAN_OPTIONS="detect_leaks=0:${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1:${UBSAN_OPTIONS:-}"
ctest --test-dir "$ZK2_BUILD" -LE slow -E "$excluded" "${selected[@]}" --output-on-failure --timeout 600 -j"$JOBS"
