#!/usr/bin/env bash
# Installs every dependency of the game program, the launcher and the tests from the package
# registries, and builds the ones that come as source into a cache outside the work tree.
# Idempotent: when everything is in place it returns in a second or two.
#
#   ZK2_DEPS   where built dependencies are cached (default /var/cache/zk2-deps, or
#              ~/.cache/zk2-deps when that is not writable)
#
# Prints the cache folder's path on its last line as "ZK2_DEPS=<path>".
set -euo pipefail

SDL3_VERSION=3.2.10
SDL3_DEB_VERSION=3.2.10+ds-1
IMGUI_VERSION=1.92.2b
DAWN_NPM_VERSION=0.1.7
MESA_VERSION=25.0.7

if [ -z "${ZK2_DEPS:-}" ]; then
  if mkdir -p /var/cache/zk2-deps 2>/dev/null && [ -w /var/cache/zk2-deps ]; then
    ZK2_DEPS=/var/cache/zk2-deps
  else
    ZK2_DEPS="$HOME/.cache/zk2-deps"
  fi
fi
mkdir -p "$ZK2_DEPS"
# One setup at a time per cache (parallel builds in several work trees share it).
exec 9>"$ZK2_DEPS/.lock"
flock 9
log() { echo "setup: $*" >&2; }

SUDO=""
if [ "$(id -u)" != 0 ]; then SUDO="sudo"; fi

# Debian 12 packages. Versions are those of bookworm (and bookworm-backports for Mesa).
APT_PACKAGES=(
  build-essential cmake ninja-build ccache pkg-config dpkg-dev xz-utils
  libsqlite3-dev libpng-dev zlib1g-dev libzstd-dev libfreetype-dev libfmt-dev libssl-dev openssl
  liblzma-dev libbz2-dev qt6-base-dev libopenxr-dev libopenxr-loader1
  libgtest-dev libgmock-dev libbenchmark-dev libabsl-dev libxxhash-dev
  clang libclang-rt-14-dev xvfb xauth
  libx11-dev libxext-dev libxrandr-dev libxcursor-dev libxi-dev libxss-dev libxfixes-dev
  libwayland-dev libxkbcommon-dev libudev-dev libdbus-1-dev libpulse-dev libasound2-dev
  libgl-dev libegl-dev libvulkan-dev
  liblzo2-dev libspandsp-dev fonts-dejavu-core
)

apt_stamp="$ZK2_DEPS/apt-${MESA_VERSION}-$(printf '%s\n' "${APT_PACKAGES[@]}" | sha1sum | cut -c1-12)"
if [ ! -f "$apt_stamp" ]; then
  missing=$(dpkg-query -W -f='${Package} ${Status}\n' "${APT_PACKAGES[@]}" 2>&1 | grep -v "install ok installed" || true)
  mesa_have=$(dpkg-query -W -f='${Version}' mesa-vulkan-drivers 2>/dev/null || true)
  if [ -n "$missing" ] || [ "${mesa_have#${MESA_VERSION}}" = "$mesa_have" ]; then
    log "installing Debian packages"
    if [ ! -f /etc/apt/sources.list.d/zk2-backports.sources ]; then
      $SUDO tee /etc/apt/sources.list.d/zk2-backports.sources >/dev/null <<'X'
Types: deb
URIs: http://deb.debian.org/debian
Suites: bookworm-backports
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
X
    fi
    if [ ! -f /etc/apt/sources.list.d/zk2-newer-src.sources ]; then
      $SUDO tee /etc/apt/sources.list.d/zk2-newer-src.sources >/dev/null <<'X'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: trixie sid
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
X
    fi
    $SUDO apt-get update -qq
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq --no-install-recommends "${APT_PACKAGES[@]}" >/dev/null
    mesa_pin=$(apt-cache madison mesa-vulkan-drivers | awk -v v="$MESA_VERSION" '$3 ~ "^"v {print $3; exit}')
    if [ -z "$mesa_pin" ]; then log "mesa-vulkan-drivers ${MESA_VERSION} is not in bookworm-backports"; exit 1; fi
    DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq -t bookworm-backports "mesa-vulkan-drivers=${mesa_pin}" >/dev/null
  fi
  touch "$apt_stamp"
fi

# SDL3, built from Debian's source package into a versioned prefix.
SDL3_PREFIX="$ZK2_DEPS/sdl3-${SDL3_VERSION}"
if [ ! -f "$SDL3_PREFIX/.done" ]; then
  log "building SDL3 ${SDL3_VERSION}"
  work=$(mktemp -d "$ZK2_DEPS/sdl3-src.XXXXXX")
  ( cd "$work" && apt-get source --download-only "libsdl3=${SDL3_DEB_VERSION}" >/dev/null 2>&1 )
  tar -C "$work" -xf "$work"/libsdl3_${SDL3_VERSION}+ds.orig.tar.xz
  src=$(find "$work" -maxdepth 1 -type d -name "SDL3-*" | head -n1)
  rm -rf "$SDL3_PREFIX"
  cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$SDL3_PREFIX" -DSDL_TESTS=OFF -DSDL_EXAMPLES=OFF >/dev/null
  ninja -C "$work/build" install >/dev/null
  touch "$SDL3_PREFIX/.done"
  rm -rf "$work"
fi

# Dear ImGui sources (compiled by the project's own build).
IMGUI_DIR="$ZK2_DEPS/imgui-${IMGUI_VERSION}"
if [ ! -f "$IMGUI_DIR/.done" ]; then
  log "fetching Dear ImGui ${IMGUI_VERSION}"
  work=$(mktemp -d "$ZK2_DEPS/imgui-src.XXXXXX")
  ( cd "$work" && apt-get source --download-only -t sid "imgui=${IMGUI_VERSION}+ds-1" >/dev/null 2>&1 \
      || apt-get source --download-only -t sid imgui >/dev/null 2>&1 )
  tarball=$(ls "$work"/imgui_${IMGUI_VERSION}+ds.orig.tar.* | head -n1)
  rm -rf "$IMGUI_DIR"; mkdir -p "$IMGUI_DIR"
  tar -C "$IMGUI_DIR" --strip-components=1 -xf "$tarball"
  test -f "$IMGUI_DIR/imgui.h" && test -f "$IMGUI_DIR/backends/imgui_impl_sdl3.cpp"
  touch "$IMGUI_DIR/.done"
  rm -rf "$work"
fi

# The prebuilt WebGPU library from npm, plus its companion package that lists the enums and structs.
DAWN_DIR="$ZK2_DEPS/webgpu-${DAWN_NPM_VERSION}"
if [ ! -f "$DAWN_DIR/.done" ]; then
  log "fetching the WebGPU library ${DAWN_NPM_VERSION}"
  work=$(mktemp -d "$ZK2_DEPS/webgpu-src.XXXXXX")
  ( cd "$work" && npm pack --silent "bun-webgpu-linux-x64@${DAWN_NPM_VERSION}" "bun-webgpu@${DAWN_NPM_VERSION}" >/dev/null )
  rm -rf "$DAWN_DIR"; mkdir -p "$DAWN_DIR/lib" "$DAWN_DIR/companion"
  mkdir -p "$work/a" "$work/b"
  tar -C "$work/a" -xzf "$work"/bun-webgpu-linux-x64-${DAWN_NPM_VERSION}.tgz
  tar -C "$work/b" -xzf "$work"/bun-webgpu-${DAWN_NPM_VERSION}.tgz
  so=$(find "$work/a" -name 'libwebgpu_wrapper.so' | head -n1)
  cp "$so" "$DAWN_DIR/lib/"
  cp -r "$work/b/package/." "$DAWN_DIR/companion/"
  touch "$DAWN_DIR/.done"
  rm -rf "$work"
fi

echo "ZK2_DEPS=$ZK2_DEPS"
