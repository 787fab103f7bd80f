#!/usr/bin/env bash
# Builds the threaded kit tests (the GX processor thread, the imgui draw data handed to the render
# worker, the sound library, the DVD read worker) with ThreadSanitizer in their own build folder
# (build-tsan, or ZK2_TSAN_BUILD) and runs them. ZK2_JOBS sets the build's parallelism (default 2).
#
# To stay quick, only what the tests use is compiled: the kit's libraries named in TSAN_LIBS and
# the tests' own objects (tools/partial-build.sh).
ZK2_BUILD=${ZK2_TSAN_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-tsan}
source "$(dirname "${BASH_SOURCE[0]}")/build-env.sh"
TSAN_TESTS=(test_extern_ruvive_lib_gx_threads test_extern_ruvive_lib_gfx_threads test_extern_ruvive_lib_imgui test_extern_ruvive_lib_musyx_threads
            test_extern_ruvive_lib_dvd)
TSAN_LIBS=(libruvive.a libruvive_gx.a libruvive_gfx.a libruvive_webgpu.a libruvive_imgui.a libruvive_musyx.a
           libruvive_dvd.a libruvive_discimage.a libruvive_card.a libruvive_os.a libruvive_pad.a libzk2_fixtures.a)
JOBS=${ZK2_JOBS:-2}

zk2_configure -DZK2_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$ZK2_BUILD"
status=0
source "$ZK2_ROOT/tools/partial-build.sh"
for t in "${TSAN_TESTS[@]}"; do
  zk2_partial_build "$JOBS" "$t" "${TSAN_LIBS[@]}"
  echo "== $t (ThreadSanitizer)"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "./tests/$t" || status=1
done
exit $status
