// Helpers for the swapchain bridge tests: eye images of the tests' own and one frame through the
// installed eye hooks.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "gfx/stereo.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive::testing {

// A rendered eye: a texture filled with one 4-byte texel, and the hand-over entry naming it.
class EyeImage {
 public:
  EyeImage(uint32_t width, uint32_t height, WGPUTextureFormat format, std::array<uint8_t, 4> texel)
      : width_(width), height_(height), format_(format) {
    texture_ = create_texture(width, height, format,
                              WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    view_ = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture_, nullptr));
    std::vector<uint8_t> pixels(size_t{width} * height * 4);
    for (size_t i = 0; i < pixels.size(); ++i) {
      pixels[i] = texel[i % 4];
    }
    WGPUTexelCopyTextureInfo destination{};
    destination.texture = texture_;
    destination.aspect = WGPUTextureAspect_All;
    WGPUTexelCopyBufferLayout layout{};
    layout.bytesPerRow = width * 4;
    layout.rowsPerImage = height;
    const WGPUExtent3D extent{width, height, 1};
    wgpuQueueWriteTexture(webgpu::gpu_queue, &destination, pixels.data(), pixels.size(), &layout, &extent);
  }
  EyeImage(const EyeImage&) = delete;
  EyeImage& operator=(const EyeImage&) = delete;

  gfx::StereoEyeRef ref() const {
    gfx::StereoEyeRef ref;
    ref.texture = gfx::handle_address(texture_);
    ref.view = gfx::handle_address(view_);
    ref.extent = {width_, height_, 1};
    ref.format = format_;
    return ref;
  }

 private:
  uint32_t width_;
  uint32_t height_;
  WGPUTextureFormat format_;
  webgpu::Ref<WGPUTexture> texture_;
  webgpu::Ref<WGPUTextureView> view_;
};

// One frame through the installed eye hooks: the frame hook on a fresh encoder, the submit, the
// post-submit hook. Returns the frame hook's answer.
inline bool run_bridge_frame(uint64_t packet_id, const gfx::StereoEyeRef& left,
                             const gfx::StereoEyeRef& right = {}) {
  gfx::StereoHandoverResult result;
  result.handoff.packet_id = packet_id;
  result.handoff.eyes[0] = left;
  result.handoff.eyes[1] = right;
  const auto encoder =
      webgpu::Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  WGPUCommandEncoder frame_encoder = encoder;
  result.handed = gfx::detail::frame_hook()(&frame_encoder, &result.handoff, gfx::detail::eye_hooks_context());
  submit_and_wait(encoder);
  gfx::run_xr_post_submit_hook(result);
  return result.handed;
}

}  // namespace ruvive::testing
