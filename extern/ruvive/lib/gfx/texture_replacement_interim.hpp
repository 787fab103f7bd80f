// Texture replacement in its least form: nothing is replaced, so its shutdown has nothing to free.
#pragma once

namespace ruvive::gfx {
void shutdown_texture_replacement();
}  // namespace ruvive::gfx
