#include "gfx/textures.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <span>
#include <string>

#include "gfx/frame_recording.hpp"
#include "gfx/texture_convert.hpp"
#include "gfx/texture_formats.hpp"
#include "gfx/texture_memory.hpp"
#include "gfx/texture_palette.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

TextureAllocationSite g_static_site{RUVIVE_TEXTURE_SITE};
TextureAllocationSite g_render_site{RUVIVE_TEXTURE_SITE};
TextureAllocationSite g_gx_render_site{RUVIVE_TEXTURE_SITE};

WGPUStringView text(const std::string& s) { return {s.data(), s.size()}; }

webgpu::Ref<WGPUTexture> create_texture(TextureAllocationSite& site, const char* label, WGPUTextureUsage usage,
                                        uint32_t width, uint32_t height, WGPUTextureFormat format, uint32_t mips) {
  if (webgpu::gpu_device == nullptr) return {};
  WGPUTextureDescriptor descriptor{};
  const std::string name = label ? label : "";
  descriptor.label = text(name);
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = mips;
  descriptor.sampleCount = 1;
  track_texture_allocation(site, descriptor);
  return webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &descriptor));
}

webgpu::Ref<WGPUTextureView> create_view(const TextureRef& t, const char* label, WGPUTextureViewDimension dimension,
                                         uint32_t mips, uint32_t layers) {
  if (!t.texture) return {};
  WGPUTextureViewDescriptor descriptor{};
  const std::string name = fmt::format("{} view", label ? label : "");
  descriptor.label = text(name);
  descriptor.format = t.format;
  descriptor.dimension = dimension;
  descriptor.baseMipLevel = 0;
  descriptor.mipLevelCount = mips;
  descriptor.baseArrayLayer = 0;
  descriptor.arrayLayerCount = layers;
  descriptor.aspect = WGPUTextureAspect_All;
  return webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(t.texture, &descriptor));
}

// The converted data of a static texture or a write: the format and the bytes to upload, and the
// bytes of the caller's data the chain took.
struct Prepared {
  bool ok = false;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  ConvertedImage image;
  const uint8_t* bytes = nullptr;
  uint64_t sourceBytes = 0;
  bool distinctMips = false;
};

Prepared prepare(const char* caller, const char* label, uint32_t width, uint32_t height, uint32_t mips,
                 uint32_t gxFormat, const void* data, uint32_t dataSize, bool isTlut, bool analyseMips) {
  Prepared p;
  const auto* bytes = static_cast<const uint8_t*>(data);
  if (width == 0 || height == 0 || mips == 0) {
    kLog.error("{}[{}]: a {}x{} texture with {} levels has no texels", caller, label ? label : "", width, height,
               mips);
    return p;
  }
  if (gxFormat == kNoGxFormat) {
    p.format = WGPUTextureFormat_RGBA8Unorm;
    p.sourceBytes = mip_chain_size(p.format, width, height, mips);
    p.bytes = bytes;
  } else {
    const uint64_t need = isTlut ? uint64_t{width} * 2 : gx_texture_bytes(gxFormat, width, height, mips);
    if (dataSize != kUnknownDataSize && dataSize < need) {
      kLog.error("{}[{}]: the texture needs {} bytes, but given {} bytes", caller, label ? label : "", need, dataSize);
      return p;
    }
    const std::span<const uint8_t> span(bytes, dataSize == kUnknownDataSize ? need : dataSize);
    p.image = isTlut ? convert_tlut(gxFormat, width, span) : convert_texture(gxFormat, width, height, mips, span,
                                                                              analyseMips);
    if (p.image.refused()) return p;
    p.format = WGPUTextureFormat(p.image.format);
    p.distinctMips = p.image.distinct_mips;
    p.sourceBytes = need;
    p.bytes = p.image.data.size() != 0 ? p.image.data.data() : bytes;
  }
  if (p.bytes == nullptr || (dataSize != kUnknownDataSize && dataSize < p.sourceBytes)) {
    kLog.error("{}[{}]: the texture needs {} bytes, but given {} bytes", caller, label ? label : "", p.sourceBytes,
               dataSize);
    return p;
  }
  p.ok = true;
  return p;
}

void keep_cpu_copy(TextureRef& t, const uint8_t* bytes, uint64_t used) {
  if (!has_core_features_and_limits && format_info(t.format).compressed) {
    t.cpuCopy = std::make_shared<const std::vector<uint8_t>>(bytes, bytes + used);
  } else {
    t.cpuCopy.reset();
  }
}

TextureHandle make_handle(WGPUTextureFormat format, uint32_t width, uint32_t height, uint32_t mips, uint32_t gxFormat,
                          const char* label) {
  auto t = std::make_shared<TextureRef>();
  t->size = {width, height, 1};
  t->format = format;
  t->mipCount = mips;
  t->gxFormat = gxFormat;
  t->label = intern_label(label);
  return t;
}

void register_handle(TextureRef& t) {
  register_texture(t, 1);
  t.registered = true;
}

}  // namespace

WGPUTextureFormat gx_texture_format(uint32_t gxFormat) {
  switch (gxFormat) {
    case GX_TF_C4:
    case GX_TF_C8:
    case GX_TF_C14X2:
      return WGPUTextureFormat_R16Sint;
    // This device layer offers no component swizzle: one- and two-channel data arrive expanded.
    case GX_TF_BC1_PC:
      return has_texture_compression_bc ? WGPUTextureFormat_BC1RGBAUnorm : WGPUTextureFormat_RGBA8Unorm;
    default:
      return WGPUTextureFormat_RGBA8Unorm;
  }
}

uint64_t upload_texture_levels(const TextureRef& texture, const uint8_t* data) {
  const TextureFormatInfo info = format_info(texture.format);
  const uint32_t layers = std::max(texture.size.depthOrArrayLayers, 1u);
  uint64_t offset = 0;
  for (uint32_t level = 0; level < texture.mipCount; ++level) {
    const uint32_t w = level_side(texture.size.width, level), h = level_side(texture.size.height, level);
    const uint32_t pw = (w + info.blockWidth - 1) / info.blockWidth * info.blockWidth;
    const uint32_t ph = (h + info.blockHeight - 1) / info.blockHeight * info.blockHeight;
    const uint32_t rowBytes = pw / info.blockWidth * info.blockBytes;
    const uint32_t rows = ph / info.blockHeight;
    if (texture.texture) {
      WGPUTexelCopyTextureInfo destination{};
      destination.texture = texture.texture;
      destination.mipLevel = level;
      destination.origin = {0, 0, 0};
      destination.aspect = WGPUTextureAspect_All;
      queue_texture_upload(data + offset, rowBytes, rows, destination, {pw, ph, 1});
    }
    offset += uint64_t{rowBytes} * rows * layers;
  }
  return offset;
}

TextureHandle new_static_texture_2d(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t gxFormat,
                                    const void* data, uint32_t dataSize, bool isTlut, const char* label) {
  Prepared p = prepare("new_static_texture_2d", label, width, height, mipCount, gxFormat, data, dataSize, isTlut, true);
  if (!p.ok) return {};
  if (isTlut) {
    width = p.image.width;
    height = 1;
    mipCount = 1;
  }
  TextureHandle t = make_handle(p.format, width, height, mipCount, gxFormat, label);
  t->distinct_mips = p.distinctMips;
  t->texture = create_texture(g_static_site, label, WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst |
                                                        WGPUTextureUsage_TextureBinding,
                              width, height, p.format, mipCount);
  t->sampleView = create_view(*t, label, WGPUTextureViewDimension_2D, mipCount, 1);
  register_handle(*t);
  const uint64_t used = upload_texture_levels(*t, p.bytes);
  keep_cpu_copy(*t, p.bytes, used);
  const uint64_t consumed = p.image.data.size() != 0 ? p.sourceBytes : used;
  if (dataSize != kUnknownDataSize && consumed < dataSize) {
    kLog.warn("new_static_texture_2d[{}]: texture used {} bytes, but given {} bytes", label ? label : "", consumed,
              dataSize);
  }
  return t;
}

bool write_texture(TextureRef& texture, const void* data, uint32_t dataSize) {
  const bool isTlut = false;
  Prepared p = prepare("write_texture", texture.label, texture.size.width, texture.size.height, texture.mipCount,
                       texture.gxFormat, data, dataSize, isTlut, false);
  if (p.image.format != 0) texture.distinct_mips = p.distinctMips;
  if (!p.ok) return false;
  if (p.format != texture.format) {
    kLog.error("write_texture[{}]: data converted to {} do not fit a {} texture", texture.label ? texture.label : "",
               webgpu::texture_format_name(p.format), webgpu::texture_format_name(texture.format));
    return false;
  }
  const uint64_t used = upload_texture_levels(texture, p.bytes);
  keep_cpu_copy(texture, p.bytes, used);
  const uint64_t consumed = p.image.data.size() != 0 ? p.sourceBytes : used;
  if (dataSize != kUnknownDataSize && consumed < dataSize) {
    kLog.warn("write_texture: texture used {} bytes, but given {} bytes", consumed, dataSize);
  }
  return true;
}

TextureHandle new_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const char* label,
                                 uint32_t mipCount, uint32_t webgpuFormat) {
  const WGPUTextureFormat format =
      webgpuFormat != 0 ? WGPUTextureFormat(webgpuFormat) : webgpu::render_config.format;
  mipCount = std::max(mipCount, 1u);
  TextureHandle t = make_handle(format, width, height, mipCount, gxFormat, label);
  t->texture = create_texture(g_render_site, label,
                              WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
                                  WGPUTextureUsage_RenderAttachment,
                              width, height, format, mipCount);
  t->attachmentView = create_view(*t, label, WGPUTextureViewDimension_2D, 1, 1);
  t->sampleView = mipCount > 1 ? create_view(*t, label, WGPUTextureViewDimension_2D, mipCount, 1) : t->attachmentView;
  register_handle(*t);
  return t;
}

TextureHandle new_gx_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const char* label) {
  const WGPUTextureFormat format = gx_texture_format(gxFormat);
  TextureHandle t = make_handle(format, width, height, 1, gxFormat, label);
  t->texture = create_texture(g_gx_render_site, label,
                              WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                  WGPUTextureUsage_RenderAttachment,
                              width, height, format, 1);
  t->sampleView = create_view(*t, label, WGPUTextureViewDimension_2D, 1, 1);
  t->attachmentView = t->sampleView;
  register_handle(*t);
  return t;
}

WGPUTextureView array_view(TextureRef& texture) {
  if (texture.texture && !texture.arrayView) {
    WGPUTextureViewDescriptor descriptor{};
    descriptor.label = {"Multiview array view", WGPU_STRLEN};
    descriptor.format = texture.format;
    descriptor.dimension = WGPUTextureViewDimension_2DArray;
    descriptor.baseMipLevel = 0;
    descriptor.mipLevelCount = std::max(texture.mipCount, 1u);
    descriptor.baseArrayLayer = 0;
    descriptor.arrayLayerCount = 1;
    descriptor.aspect = WGPUTextureAspect_All;
    texture.arrayView = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture.texture, &descriptor));
  }
  return texture.arrayView;
}

}  // namespace ruvive::gfx
