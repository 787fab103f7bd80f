# Sourced by the run scripts: installs the dependencies and sets up ccache and the build folder.
set -euo pipefail
ZK2_ROOT=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$ZK2_ROOT"
eval "$(bash tools/setup-deps.sh | tail -n 1)"
export ZK2_DEPS
export CCACHE_DIR=${CCACHE_DIR:-$(dirname "$ZK2_DEPS")/zk2-ccache}
export CCACHE_BASEDIR=$ZK2_ROOT
export CCACHE_NOHASHDIR=1
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-20G}
ZK2_BUILD=${ZK2_BUILD:-$ZK2_ROOT/build}
zk2_configure() {
  cmake -S "$ZK2_ROOT" -B "$ZK2_BUILD" -G Ninja -DZK2_DEPS="$ZK2_DEPS" "$@" >/dev/null
}
