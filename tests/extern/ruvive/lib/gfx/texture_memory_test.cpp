// The byte estimate charged to texture allocation sites.
#include <gtest/gtest.h>

#include "gfx/texture_memory.hpp"

namespace ruvive::gfx {
namespace {

TEST(TextureMemory, AllocationEstimates) {
  struct Case {
    WGPUTextureFormat format;
    uint32_t width, height, mips, layers, samples;
    uint64_t bytes;
  };
  const Case cases[] = {
      {WGPUTextureFormat_RGBA8Unorm, 256, 256, 9, 1, 1, 262144 + 87381},
      {WGPUTextureFormat_RG16Float, 64, 64, 1, 1, 1, 16384},
      {WGPUTextureFormat_Depth24Plus, 128, 128, 1, 1, 1, 65536},
      {WGPUTextureFormat_RG11B10Ufloat, 64, 64, 1, 1, 1, 16384},
      {WGPUTextureFormat_R8Unorm, 10, 10, 1, 1, 1, 100},                // 8 bits round up to a byte
      {WGPUTextureFormat_RGBA32Float, 4, 4, 1, 1, 1, 256},
      {WGPUTextureFormat_BGRA8Unorm, 8, 8, 1, 2, 4, 8 * 8 * 4 * 2 * 4},  // layers and samples multiply
      {WGPUTextureFormat_Depth32FloatStencil8, 2, 2, 1, 0, 0, 32},     // zero layers and samples count 1
      {WGPUTextureFormat_Stencil8, 16, 16, 1, 1, 1, 256},
      {WGPUTextureFormat_BC1RGBAUnorm, 8, 8, 4, 1, 1, 56},              // block formats: the exact chain
      {WGPUTextureFormat_ASTC10x5Unorm, 20, 20, 1, 1, 1, 128},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(texture_allocation_estimate(c.format, c.width, c.height, c.mips, c.layers, c.samples), c.bytes)
        << c.format << " " << c.width << "x" << c.height;
  }
}

}  // namespace
}  // namespace ruvive::gfx
