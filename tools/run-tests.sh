#!/usr/bin/env bash
# Sets up everything, builds, and runs the default test set.
source "$(dirname "$0")/build-env.sh"
zk2_configure
cmake --build "$ZK2_BUILD"
ctest --test-dir "$ZK2_BUILD" -LE slow --output-on-failure --timeout 300 -j"$(nproc)"
