#!/usr/bin/env bash
# Sets up everything and builds; runs the fuzzers within their time budget (ZK2_FUZZ_BUDGET), the
# threaded kit tests under ThreadSanitizer and the default test set under AddressSanitizer and
# UndefinedBehaviorSanitizer; then the default test set, whose summary closes the output.
source "$(dirname "$0")/build-env.sh"
zk2_configure -DZK2_BUILD_TESTS=ON
cmake --build "$ZK2_BUILD"
bash "$ZK2_ROOT/tools/run-fuzzers.sh"
bash "$ZK2_ROOT/tools/run-tsan.sh"
bash "$ZK2_ROOT/tools/run-asan.sh"
ctest --test-dir "$ZK2_BUILD" -LE slow --output-on-failure --timeout 300 -j"$(nproc)"
