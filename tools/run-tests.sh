#!/usr/bin/env bash
# Sets up everything, builds, runs the default test set, then the JSON and DEFLATE fuzzers for
# ZK2_FUZZ_SECONDS each (default 20).
source "$(dirname "$0")/build-env.sh"
zk2_configure -DZK2_BUILD_TESTS=ON
cmake --build "$ZK2_BUILD"
ctest --test-dir "$ZK2_BUILD" -LE slow --output-on-failure --timeout 300 -j"$(nproc)"
ZK2_FUZZ_SECONDS=${ZK2_FUZZ_SECONDS:-20} bash "$ZK2_ROOT/tools/run-fuzzers.sh"
