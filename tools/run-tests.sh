#!/usr/bin/env bash
# Sets up everything and builds; runs the JSON, DEFLATE and card save fuzzers for ZK2_FUZZ_SECONDS each
# (default 20) and the threaded GX tests under ThreadSanitizer; then the default test set, whose
# summary closes the output.
source "$(dirname "$0")/build-env.sh"
zk2_configure -DZK2_BUILD_TESTS=ON
cmake --build "$ZK2_BUILD"
ZK2_FUZZ_SECONDS=${ZK2_FUZZ_SECONDS:-20} bash "$ZK2_ROOT/tools/run-fuzzers.sh"
bash "$ZK2_ROOT/tools/run-tsan.sh"
ctest --test-dir "$ZK2_BUILD" -LE slow --output-on-failure --timeout 300 -j"$(nproc)"
