#include "gfx/texture_replacement_interim.hpp"

namespace ruvive::gfx {
void shutdown_texture_replacement() {}
}  // namespace ruvive::gfx
