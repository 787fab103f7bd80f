#include "gfx/texture_services_interim.hpp"

#include <absl/container/flat_hash_map.h>

#include <memory>

#include "gx/copy_textures.hpp"

namespace ruvive::gfx {

namespace {
TextureDouble g_textures;
}  // namespace

TextureDouble& texture_double() { return g_textures; }
void reset_texture_double() { g_textures = TextureDouble{}; }


void initialize_texture_services() {}
void shutdown_texture_services() {}

}  // namespace ruvive::gfx

namespace ruvive::gx {



}  // namespace ruvive::gx
