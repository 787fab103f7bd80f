#include "gfx/texture_samplers.hpp"

#include "gfx/texture_convert.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};
constexpr uint32_t kWrapSite = 0x300;

struct Filters {
  WGPUFilterMode filter;
  WGPUMipmapFilterMode mipmap;
};
// Filter modes by index: near, linear, near/nearest mip, linear/nearest mip, near/linear mip,
// linear/linear mip.
constexpr Filters kFilters[6] = {
    {WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Undefined}, {WGPUFilterMode_Linear, WGPUMipmapFilterMode_Undefined},
    {WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Nearest},   {WGPUFilterMode_Linear, WGPUMipmapFilterMode_Nearest},
    {WGPUFilterMode_Nearest, WGPUMipmapFilterMode_Linear},    {WGPUFilterMode_Linear, WGPUMipmapFilterMode_Linear},
};
// Hardware minification code to filter index; 3 and 7 count as near.
constexpr uint8_t kMinIndex[8] = {0, 2, 4, 0, 1, 3, 5, 0};

WGPUAddressMode wrap(uint32_t code) {
  switch (code) {
    case 1:
      return WGPUAddressMode_Repeat;
    case 2:
      return WGPUAddressMode_MirrorRepeat;
    case 3:
      if (first_report(kWrapSite, code)) kLog.error("invalid wrap mode {}: sampled as clamp", code);
      return WGPUAddressMode_ClampToEdge;
    default:
      return WGPUAddressMode_ClampToEdge;
  }
}

uint16_t anisotropy(uint32_t code, uint16_t setting) {
  switch (code) {
    case 1:
      return setting >= 3 ? uint16_t(setting / 2) : uint16_t{1};
    case 2:
      return setting >= 1 ? setting : uint16_t{1};
    default:
      return 1;
  }
}
}  // namespace

WGPUSamplerDescriptor sampler_descriptor(const SamplerBinding& binding, uint16_t maxAnisotropy) {
  const uint32_t mode0 = binding.mode0, mode1 = binding.mode1;
  WGPUSamplerDescriptor d{};
  static constexpr char kLabel[] = "Generated Filtering Sampler";
  d.label = {kLabel, sizeof(kLabel) - 1};
  d.addressModeU = wrap(mode0 & 3);
  d.addressModeV = wrap(mode0 >> 2 & 3);
  d.addressModeW = WGPUAddressMode_Repeat;
  d.magFilter = kFilters[mode0 >> 4 & 1].filter;
  const Filters min = kFilters[kMinIndex[mode0 >> 5 & 7]];
  d.minFilter = min.filter;
  d.mipmapFilter = min.mipmap;
  d.compare = WGPUCompareFunction_Undefined;
  const float minLod = float(mode1 & 0xFF) * 0.0625f, maxLod = float(mode1 >> 8 & 0xFF) * 0.0625f;
  const uint16_t count = anisotropy(mode0 >> 19 & 3, maxAnisotropy);

  const bool noMips = d.mipmapFilter == WGPUMipmapFilterMode_Undefined;
  bool anisotropic = false;
  if (binding.hasTexture && binding.mipFilterOverride != 0) {
    d.lodMinClamp = 0.0f;
    d.lodMaxClamp = 1000.0f;
    if (noMips) {
      d.mipmapFilter = WGPUMipmapFilterMode(binding.mipFilterOverride);
    } else {
      anisotropic = !binding.distinctMips;
    }
  } else if (noMips) {
    d.lodMinClamp = 0.0f;
    d.lodMaxClamp = 0.0f;
  } else {
    d.lodMinClamp = minLod;
    d.lodMaxClamp = maxLod;
    anisotropic = !(binding.hasTexture && binding.distinctMips);
  }
  if (anisotropic && count >= 2) {
    d.magFilter = d.minFilter = WGPUFilterMode_Linear;
    d.mipmapFilter = WGPUMipmapFilterMode_Linear;
    d.maxAnisotropy = count;
  } else {
    d.maxAnisotropy = 1;
  }
  return d;
}

WGPUSamplerDescriptor sampler_descriptor(const SamplerBinding& binding) {
  return sampler_descriptor(binding, webgpu::render_config.textureAnisotropy);
}

}  // namespace ruvive::gfx
