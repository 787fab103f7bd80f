#!/usr/bin/env bash
# Sets up everything, builds the game program and runs it with the given arguments.
source "$(dirname "$0")/build-env.sh"
zk2_configure -DZK2_BUILD_TESTS=OFF
cmake --build "$ZK2_BUILD" --target zorvani_kavel2_port
exec "$ZK2_BUILD/bin/zorvani_kavel2_port" "$@"
