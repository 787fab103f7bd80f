// Sampler descriptors from GX mode words: filters, wraps, LOD clamps and where anisotropy applies.
#include <gtest/gtest.h>

#include "gfx/texture_samplers.hpp"

namespace ruvive::gfx {
namespace {

constexpr auto N = WGPUFilterMode_Nearest;
constexpr auto L = WGPUFilterMode_Linear;
constexpr auto kNoMip = WGPUMipmapFilterMode_Undefined;
constexpr auto kNearMip = WGPUMipmapFilterMode_Nearest;
constexpr auto kLinMip = WGPUMipmapFilterMode_Linear;
constexpr auto C = WGPUAddressMode_ClampToEdge;
constexpr auto R = WGPUAddressMode_Repeat;
constexpr auto M = WGPUAddressMode_MirrorRepeat;

uint32_t mode0(uint32_t wrapS, uint32_t wrapT, uint32_t mag, uint32_t min, uint32_t aniso) {
  return wrapS | wrapT << 2 | mag << 4 | min << 5 | aniso << 19;
}

TEST(Samplers, FromModeWords) {
  struct Case {
    const char* name;
    SamplerBinding binding;
    uint16_t setting;
    WGPUAddressMode u, v;
    WGPUFilterMode mag, min;
    WGPUMipmapFilterMode mip;
    float lodMin, lodMax;
    uint16_t anisotropy;
  };
  const Case cases[] = {
      {"all zero", {}, 16, C, C, N, N, kNoMip, 0, 0, 1},
      {"repeat and mirror", {false, 0, false, mode0(1, 2, 1, 4, 0), 0}, 16, R, M, L, L, kNoMip, 0, 0, 1},
      {"wrap 3 is clamp", {false, 0, false, mode0(3, 3, 0, 0, 0), 0}, 16, C, C, N, N, kNoMip, 0, 0, 1},
      {"min codes 3 and 7 count as near", {false, 0, false, mode0(0, 0, 0, 7, 0), 0}, 16, C, C, N, N, kNoMip, 0, 0, 1},
      {"near with nearest mip, LOD clamp from mode1", {true, 0, false, mode0(0, 0, 0, 1, 0), 16 | 160 << 8}, 16, C, C, N,
       N, kNearMip, 1.0f, 10.0f, 1},
      {"linear/linear mip, aniso code 2, setting 16", {true, 0, false, mode0(0, 0, 0, 6, 2), 0}, 16, C, C, L, L, kLinMip,
       0, 0, 16},
      {"the same on distinct mips keeps GX's filters", {true, 0, true, mode0(0, 0, 0, 2, 2), 0}, 16, C, C, N, N, kLinMip,
       0, 0, 1},
      {"aniso forces all-linear filters", {true, 0, false, mode0(0, 0, 0, 1, 2), 0}, 8, C, C, L, L, kLinMip, 0, 0, 8},
      {"aniso code 1 with a setting of 2", {true, 0, false, mode0(0, 0, 0, 6, 1), 0}, 2, C, C, N, L, kLinMip, 0, 0, 1},
      {"aniso code 1 with a setting of 16", {true, 0, false, mode0(0, 0, 0, 6, 1), 0}, 16, C, C, L, L, kLinMip, 0, 0, 8},
      {"aniso code 3 is one sample", {true, 0, false, mode0(0, 0, 0, 6, 3), 0}, 16, C, C, N, L, kLinMip, 0, 0, 1},
      {"no mipmapping gives no anisotropy", {true, 0, false, mode0(0, 0, 1, 4, 2), 0}, 16, C, C, L, L, kNoMip, 0, 0, 1},
      {"replacement texture without mipmapping", {true, 1, false, mode0(0, 0, 1, 4, 2), 0xFFFF}, 16, C, C, L, L,
       kNearMip, 0, 1000, 1},
      {"replacement texture with mipmapping", {true, 1, false, mode0(0, 0, 0, 1, 2), 0xFFFF}, 4, C, C, L, L, kLinMip, 0,
       1000, 4},
      {"a binding without texture may use anisotropy", {false, 0, true, mode0(0, 0, 0, 1, 2), 0}, 4, C, C, L, L, kLinMip,
       0, 0, 4},
  };
  for (const Case& c : cases) {
    const WGPUSamplerDescriptor d = sampler_descriptor(c.binding, c.setting);
    EXPECT_EQ(d.addressModeU, c.u) << c.name;
    EXPECT_EQ(d.addressModeV, c.v) << c.name;
    EXPECT_EQ(d.addressModeW, R) << c.name;
    EXPECT_EQ(d.magFilter, c.mag) << c.name;
    EXPECT_EQ(d.minFilter, c.min) << c.name;
    EXPECT_EQ(d.mipmapFilter, c.mip) << c.name;
    EXPECT_EQ(d.lodMinClamp, c.lodMin) << c.name;
    EXPECT_EQ(d.lodMaxClamp, c.lodMax) << c.name;
    EXPECT_EQ(d.maxAnisotropy, c.anisotropy) << c.name;
    EXPECT_EQ(d.compare, WGPUCompareFunction_Undefined) << c.name;
    EXPECT_EQ(std::string_view(d.label.data, d.label.length), "Generated Filtering Sampler") << c.name;
  }
}

}  // namespace
}  // namespace ruvive::gfx
