#!/usr/bin/env bash
# Builds the threaded kit tests (the GX processor thread, the imgui draw data handed to the render
# worker) with ThreadSanitizer in their own build folder
# (build-tsan, or ZK2_TSAN_BUILD) and runs them. ZK2_JOBS sets the build's parallelism (default 2).
#
# To stay quick, only what the tests use is compiled: the kit's libraries named in TSAN_LIBS and
# the tests' own objects. The test program is then linked with the project's own link command, in
# which the libraries that were not built stand as empty archives; a symbol the tests need from
# one of them fails the link, and the library then belongs in TSAN_LIBS.
ZK2_BUILD=${ZK2_TSAN_BUILD:-$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)/build-tsan}
source "$(dirname "${BASH_SOURCE[0]}")/build-env.sh"
TSAN_TESTS=(test_extern_ruvive_lib_gx_threads test_extern_ruvive_lib_imgui test_extern_ruvive_lib_musyx_threads)
TSAN_LIBS=(libruvive.a libruvive_gx.a libruvive_gfx.a libruvive_webgpu.a libruvive_imgui.a libruvive_musyx.a libzk2_fixtures.a)
JOBS=${ZK2_JOBS:-2}

zk2_configure -DZK2_SANITIZE=thread -DCMAKE_BUILD_TYPE=RelWithDebInfo
cd "$ZK2_BUILD"
status=0
for t in "${TSAN_TESTS[@]}"; do
  commands=$(ninja -t commands "$t")
  link=$(printf '%s\n' "$commands" | tail -n 1)
  nice ninja -j"$JOBS" "${TSAN_LIBS[@]}"
  # The tests' own objects, compiled with their own commands: through ninja they would wait for
  # every library of the project first.
  for object in $(printf '%s\n' "$link" | tr ' ' '\n' | grep -E '^tests/CMakeFiles/.*\.o$'); do
    compile=$(printf '%s\n' "$commands" | grep -F -- "-o $object -c")
    mkdir -p "$(dirname "$object")"
    echo "== compiling $object"
    eval "nice $compile"
  done
  for lib in $(printf '%s\n' "$link" | tr ' ' '\n' | grep -E '^lib[A-Za-z0-9_]+\.a$'); do
    [ -e "$lib" ] || ar qc "$lib"
  done
  echo "== linking $t"
  eval "$link"
  echo "== $t (ThreadSanitizer)"
  TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}" "./tests/$t" || status=1
done
exit $status
