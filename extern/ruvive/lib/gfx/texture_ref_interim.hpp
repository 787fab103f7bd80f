// The shared texture record in its least form until the texture layer makes real GPU textures:
// an id, the size, the GX format, the mip count and a label.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

namespace ruvive::gfx {

struct TextureHandle {
  uint64_t id = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t gxFormat = 0;
  uint32_t mipLevels = 1;
  std::string label;
};
using TextureRef = std::shared_ptr<TextureHandle>;

}  // namespace ruvive::gfx
