#include "engine/foundation/efb_copy_staging.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/texture.hpp"
#include "gx/gx.hpp"

std::int32_t CGfx::CopyBytesPerTexel(std::uint32_t format) {
  static const std::int32_t kBytes[7] = {0, 1, 0, 2, 2, 0, 4};
  return format >= 1 && format <= 6 ? kBytes[format] : 0;
}

void CGfx::CopyFramebufferToTexture(std::uint32_t width, std::uint32_t height, std::uint32_t format, void* address,
                                    std::uint32_t slot) {
  if (!address) address = GetSpareTextureBuffer();
  ConsumeEfbCopyReadback(address, std::int32_t(width), std::int32_t(height), CopyBytesPerTexel(format));
  static GXTextureObject object;
  GXInitTextureObject(&object, address, std::uint16_t(width), std::uint16_t(height), format, 0, 0, false);
  GXSetTextureObjectFilter(&object, 0, 0, 0.0f, 0.0f, 0.0f, false, false, 0);
  GXBindTextureObject(&object, slot);
  InvalidateTextureSlot(slot);
}

void CGfx::CopyIndexedFramebufferToTexture(std::uint32_t width, std::uint32_t height, std::uint32_t format,
                                           std::uint32_t paletteName, void* address, std::uint32_t slot) {
  if (!address) address = GetSpareTextureBuffer();
  ConsumeEfbCopyReadback(address, std::int32_t(width), std::int32_t(height), 1);
  static GXTextureObject object;
  GXInitIndexedTextureObject(&object, address, std::uint16_t(width), std::uint16_t(height), format, 0, 0, false,
                             paletteName);
  GXSetTextureObjectFilter(&object, 0, 0, 0.0f, 0.0f, 0.0f, false, false, 0);
  GXBindTextureObject(&object, slot);
  InvalidateTextureSlot(slot);
}
