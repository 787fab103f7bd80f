// Benchmark: delivering EFB copy read-backs from a mapped copy target into the requester's memory
// (the conversion the map callback runs, with its counter bracket), 640 x 528 in I8 (from the EFB's
// colours and from a converted intensity copy), RGB565 and A8, against memcpy of the mapped bytes.
// One run, ratios printed (memcpy time / delivery time).
// Then, on the CPU Vulkan driver: encoding one I8 conversion pass of a 640 x 528 EFB against
// encoding a plain texture copy of it (CPU time of the encoding; ratio conversion / copy).
// Times are the thread's own CPU time, so that a busy machine slows both sides alike.

#include <stdlib.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "gfx/efb_copy.hpp"
#include "gfx/tex_copy_conv.hpp"
#include "gfx/textures.hpp"
#include "ruvive.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace {

double cpu_seconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

template <typename Work>
double time_per_call(Work work) {
  double best = 1e30;
  for (int run = 0; run < 3; ++run) {
    int calls = 0;
    const double start = cpu_seconds();
    double elapsed = 0;
    do {
      work();
      ++calls;
      elapsed = cpu_seconds() - start;
    } while (elapsed < 0.1);
    best = std::min(best, elapsed / calls);
  }
  return best;
}

volatile uint32_t g_sink;

using ruvive::webgpu::Ref;

Ref<WGPUTexture> make_texture(uint32_t width, uint32_t height, WGPUTextureUsage usage) {
  WGPUTextureDescriptor d{};
  d.usage = usage;
  d.dimension = WGPUTextureDimension_2D;
  d.size = {width, height, 1};
  d.format = WGPUTextureFormat_RGBA8Unorm;
  d.mipLevelCount = 1;
  d.sampleCount = 1;
  return Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(ruvive::webgpu::gpu_device, &d));
}

// Encoding a conversion pass against a plain copy of the same EFB, each into a fresh encoder that
// is finished and dropped unsubmitted.
void bench_conversion_encoding(uint32_t width, uint32_t height) {
  using namespace ruvive::gfx;
  setenv("RUVIVE_HEADLESS", "1", 1);  // a device without a window or surface
  if (!ruvive::webgpu::initialize(RuviveBackend_Vulkan, true)) {
    std::printf("conversion encoding: no device\n");
    return;
  }
  tex_copy_conv::initialize();
  {
    const auto efb = make_texture(width, height, WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopySrc);
    const auto efb_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(efb, nullptr));
    auto destination = std::make_shared<TextureRef>();
    destination->texture = make_texture(
        width, height, WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding);
    destination->attachmentView = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(destination->texture, nullptr));
    destination->sampleView = destination->attachmentView;
    destination->size = {width, height, 1};
    destination->format = WGPUTextureFormat_RGBA8Unorm;
    WGPUBufferDescriptor bd{};
    bd.usage = WGPUBufferUsage_Uniform | WGPUBufferUsage_CopyDst;
    bd.size = 256;
    const auto uniform = Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(ruvive::webgpu::gpu_device, &bd));
    tex_copy_conv::TexCopyConvRequest request;
    request.format = 1;  // I8
    request.source = efb_view;
    request.uv_offset = 0;
    request.uv_size = 32;
    request.destination = destination;
    request.uniform_buffer = uniform;
    const auto encode = [](auto&& record) {
      const auto encoder =
          Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(ruvive::webgpu::gpu_device, nullptr));
      record(encoder.get());
      const auto commands = Ref<WGPUCommandBuffer>::adopt(wgpuCommandEncoderFinish(encoder, nullptr));
      g_sink = commands ? 1 : 0;
    };
    const double copy_time = time_per_call([&] {
      encode([&](WGPUCommandEncoder encoder) {
        WGPUTexelCopyTextureInfo from{};
        from.texture = efb;
        from.aspect = WGPUTextureAspect_All;
        WGPUTexelCopyTextureInfo to{};
        to.texture = destination->texture;
        to.aspect = WGPUTextureAspect_All;
        const WGPUExtent3D extent{width, height, 1};
        wgpuCommandEncoderCopyTextureToTexture(encoder, &from, &to, &extent);
      });
    });
    const double convert_time =
        time_per_call([&] { encode([&](WGPUCommandEncoder encoder) { tex_copy_conv::convert(encoder, request); }); });
    std::printf("Encoding an I8 conversion pass of a %ux%u EFB: %.1f us against a plain texture copy %.1f us: "
                "%.2fx (goal at most 5x)\n",
                width, height, convert_time * 1e6, copy_time * 1e6, convert_time / copy_time);
  }
  tex_copy_conv::shutdown();
  ruvive::webgpu::shutdown();
}

}  // namespace

int main() {
  using namespace ruvive::gfx;
  constexpr uint32_t kWidth = 640, kHeight = 528;
  const uint32_t pitch = (kWidth * 4 + 255) & ~255u;
  std::vector<uint8_t> mapped(size_t(pitch) * kHeight);
  std::mt19937 random(11);
  for (auto& b : mapped) b = uint8_t(random());
  std::vector<uint8_t> copy(mapped.size());
  const double memcpy_time = time_per_call([&] {
    std::memcpy(copy.data(), mapped.data(), mapped.size());
    g_sink = copy[size_t(g_sink) % copy.size()];
  });
  std::printf("EFB copy read-back delivery, %ux%u from an RGBA8 copy target (baseline: memcpy of the %zu mapped "
              "bytes, %.1f us)\n",
              kWidth, kHeight, mapped.size(), memcpy_time * 1e6);
  const struct {
    const char* name;
    uint32_t format;
    bool converted;  // the copy target holds the conversion pass's output
  } formats[] = {{"I8", 1, false}, {"I8 conv", 1, true}, {"RGB565", 4, false}, {"A8", 39, true}};
  for (const auto& f : formats) {
    std::vector<uint8_t> out(size_t(kWidth) * kHeight * efb_copy::bytes_per_texel(f.format));
    uint32_t sequence = 0;
    EfbReadbackRequest request{};
    request.destination = reinterpret_cast<uintptr_t>(out.data());
    request.sequence = reinterpret_cast<uintptr_t>(&sequence);
    request.capacity = uint32_t(out.size());
    request.width = kWidth;
    request.height = kHeight;
    request.format = f.format;
    const efb_copy::MappedTexels texels{mapped.data(), pitch, kWidth, kHeight, false, f.converted};
    const double deliver_time = time_per_call([&] { g_sink = uint32_t(efb_copy::deliver(request, texels)); });
    std::printf("  %-7s %8.1f us  %.2fx memcpy\n", f.name, deliver_time * 1e6, memcpy_time / deliver_time);
  }
  std::fflush(stdout);
  bench_conversion_encoding(kWidth, kHeight);
  return 0;
}
