#!/usr/bin/env bash
# Builds the threaded tests (the GX processor thread, the imgui draw data handed to the render
# worker, the sound library, the DVD read worker, the movie player's reader and decoder) with
# ThreadSanitizer in their own build folder (build-tsan, or ZK2_TSAN_BUILD) and runs them. ZK2_JOBS
# sets the build's parallelism (default 2).
#
# To stay quick, only what the tests use is compiled: each test's own objects and the libraries
# its list names (tools/partial-build.sh); every other library of its link stands in as an empty
# archive, so one test's libraries never enter another test's link.
ZK2_BUILD=${ZK2_TSAN_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-tsan}
source "$(dirname "${BASH_SOURCE[0]}")/build-env.sh"
TSAN_TESTS=(test_extern_ruvive_lib_gx_threads test_extern_ruvive_lib_gfx_threads test_extern_ruvive_lib_imgui test_extern_ruvive_lib_musyx_threads
            test_extern_ruvive_lib_dvd test_engine_graphics_threads)
# The kit's threaded tests link the kit and the fixtures.
KIT_LIBS=(libruvive.a libruvive_gx.a libruvive_gfx.a libruvive_webgpu.a libruvive_imgui.a libruvive_musyx.a
          libruvive_dvd.a libruvive_discimage.a libruvive_card.a libruvive_os.a libruvive_pad.a libzk2_fixtures.a)
declare -A TEST_LIBS=() TEST_SOURCES=()
# The movie threads test: the engine's graphics, foundation and sound with the kit's movie decoder
# and ARAM. The port layer's library would pull in the game's whole start-up (settings, harness,
# launcher, game session): the engine's few calls into it are answered by its stand-in.
TEST_LIBS[test_engine_graphics_threads]="${KIT_LIBS[*]} libruvive_thp.a libruvive_aram.a libzk2_engine_foundation.a
  libzk2_engine_graphics.a libzk2_engine_audio.a"
TEST_SOURCES[test_engine_graphics_threads]="tests/fuzz/platform_stand_in.cpp"
JOBS=${ZK2_JOBS:-2}

zk2_configure -DZK2_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$ZK2_BUILD"
status=0
source "$ZK2_ROOT/tools/partial-build.sh"
for t in "${TSAN_TESTS[@]}"; do
  # shellcheck disable=SC2086
  ZK2_PARTIAL_SOURCES=${TEST_SOURCES[$t]:-} zk2_partial_build "$JOBS" "$t" ${TEST_LIBS[$t]:-${KIT_LIBS[*]}}
  echo "== $t (ThreadSanitizer)"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "./tests/$t" || status=1
done
exit $status
