// GPU textures of the kit: one shared object per texture (the texture, its views, size, formats,
// the GX format it came from, mip traits and an interned label), made from console data with the
// formats converted on the way, as render targets, or as targets of converted copies; and later
// writes of new data into an existing texture. Uploads go through the frame's texture staging.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "webgpu/gpu/handle.hpp"
#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

// The GX format of data already in the texture's own format.
inline constexpr uint32_t kNoGxFormat = 0xFFFFFFFFu;
// A data size the caller does not know.
inline constexpr uint32_t kUnknownDataSize = 0xFFFFFFFFu;

struct TextureRef {
  webgpu::Ref<WGPUTexture> texture;
  // All mip levels, what shaders sample.
  webgpu::Ref<WGPUTextureView> sampleView;
  // Render textures: mip level 0, what passes render into; null for other textures.
  webgpu::Ref<WGPUTextureView> attachmentView;
  // The 2D-array view, made on first request (array_view).
  webgpu::Ref<WGPUTextureView> arrayView;
  WGPUExtent3D size{0, 0, 1};
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint32_t mipCount = 1;
  uint32_t gxFormat = kNoGxFormat;
  // The stored mip levels differ clearly from filtered reductions of the top level.
  uint8_t distinct_mips = 0;
  // 0, or the mipmap filter samplers use where GX asks for no mipmapping.
  uint8_t mipFilterOverride = 0;
  // The uploaded data of a block-compressed texture on a device without the core features.
  std::shared_ptr<const std::vector<uint8_t>> cpuCopy;
  // Interned: equal label texts share one string.
  const char* label = nullptr;

  TextureRef() = default;
  TextureRef(const TextureRef&) = delete;
  TextureRef& operator=(const TextureRef&) = delete;
  // Unregisters a registered texture from the live tables.
  ~TextureRef();

  // Set when the object was counted in the live-texture tables.
  bool registered = false;
};
using TextureHandle = std::shared_ptr<TextureRef>;

// The WebGPU format a texture of that GX format takes without conversion: R16Sint for palette
// indices, BC1 for the port's BC1 format where the device samples it, else RGBA8Unorm.
WGPUTextureFormat gx_texture_format(uint32_t gxFormat);

// A texture filled from console data: converted (a palette with `isTlut`, the width being its entry
// count), then uploaded level by level. `dataSize` kUnknownDataSize: trusted to hold the chain.
// Data shorter than the chain, an unknown format and a zero size are refused, logged, with an
// empty handle.
TextureHandle new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t gxFormat,
                                    const void* data, uint32_t dataSize, bool isTlut, const char* label);
// Writes every level anew (the texture and its views stay); false when the data were refused.
bool write_texture(TextureRef& texture, const void* data, uint32_t dataSize);
// A texture passes render into (CopySrc, CopyDst, TextureBinding, RenderAttachment);
// webgpuFormat 0: the kit's default colour format.
TextureHandle new_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const char* label,
                                 uint32_t mipCount, uint32_t webgpuFormat);
// A one-level target of converted copies in the GX format's texture format; one view serves for
// sampling and as attachment.
TextureHandle new_gx_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const char* label);
// The 2D-array view (one layer, all levels), made on first request; null without a texture.
WGPUTextureView array_view(TextureRef& texture);

// Uploads a chain already in `format` level by level from `data` through the frame's texture
// staging; returns the bytes the chain used.
uint64_t upload_texture_levels(const TextureRef& texture, const uint8_t* data);

}  // namespace ruvive::gfx
