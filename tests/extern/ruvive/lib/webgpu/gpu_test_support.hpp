// Helpers for tests on the real WebGPU library (lavapipe): a shared device without a surface and
// texture read-back.
#pragma once

#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "webgpu/gpu/gpu.hpp"

namespace ruvive::testing {

// Makes sure a Vulkan device (software adapter allowed, no surface) is up; starts it if needed.
// False (with the test marked failed) when it cannot be made.
bool ensure_gpu_device();

// Texels of a 2D colour texture with 4 bytes a texel, row by row, tightly packed.
std::vector<uint8_t> read_texture(WGPUTexture texture, uint32_t width, uint32_t height);

// Submits an encoder's work and waits until the queue has finished it.
void submit_and_wait(WGPUCommandEncoder encoder);

// The RGBA of a texel in BGRA8 or RGBA8 data.
std::array<uint8_t, 4> rgba_at(const std::vector<uint8_t>& texels, uint32_t width, uint32_t x, uint32_t y,
                               WGPUTextureFormat format);

webgpu::Ref<WGPUTexture> create_texture(uint32_t width, uint32_t height, WGPUTextureFormat format,
                                        WGPUTextureUsage usage);

}  // namespace ruvive::testing
