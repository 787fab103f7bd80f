#!/usr/bin/env bash
# Sets up everything, builds the game program and runs it with the given arguments. Without
# arguments and without ZK2_DISC it runs on the fixture disc made from tests/fixtures/sample_disc;
# without a display it runs headless.
source "$(dirname "$0")/build-env.sh"
zk2_configure
cmake --build "$ZK2_BUILD" --target zorvani_kavel2_port make_fixture_disc
if [[ $# -eq 0 && -z "${ZK2_DISC:-}" ]]; then
  sample="$ZK2_ROOT/tests/fixtures/sample_disc"
  "$ZK2_BUILD/bin/make_fixture_disc" "$sample" "$sample/manifest.txt" "$ZK2_BUILD/fixture_disc.iso" >/dev/null
  set -- "$ZK2_BUILD/fixture_disc.iso"
fi
[[ -z "${DISPLAY:-}" && -z "${WAYLAND_DISPLAY:-}" ]] && export ZK2_HEADLESS=1
exec "$ZK2_BUILD/bin/zorvani_kavel2_port" "$@"
