#include "gfx/stereo_panel.hpp"

#include <atomic>
#include <mutex>
#include <vector>

#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::stereo_overlay"};

struct PanelBuffer {
  std::mutex mutex;
  std::vector<uint8_t> pixels;
  uint32_t width = 0;
  uint32_t height = 0;
  uint64_t generation = 0;
};

PanelBuffer& panel_buffer() {
  static PanelBuffer buffer;
  return buffer;
}

struct StereoPanelLayer {
  webgpu::Ref<WGPUTexture> texture;
  webgpu::Ref<WGPUTextureView> view;
  uint32_t width = 0;
  uint32_t height = 1;
  uint32_t layers = 1;
  WGPUTextureFormat format = WGPUTextureFormat_Undefined;
  uint64_t generation = 0;
  bool uploaded = false;

  void release() { *this = StereoPanelLayer{}; }
};

StereoPanelLayer host_panel_image;
StereoPanelLayer transparent_panel_image;
std::atomic<bool> g_format_warned{false};

bool takes_rgba8(WGPUTextureFormat format) {
  return format == WGPUTextureFormat_RGBA8Unorm || format == WGPUTextureFormat_RGBA8UnormSrgb ||
         format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb;
}

bool ensure_image(StereoPanelLayer& image, uint32_t width, uint32_t height, WGPUTextureFormat format,
                  const char* label) {
  if (image.texture && image.width == width && image.height == height && image.format == format) {
    return true;
  }
  image.texture = nullptr;
  image.view = nullptr;
  WGPUTextureDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
                     WGPUTextureUsage_RenderAttachment;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  image.texture = webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &descriptor));
  if (image.texture) {
    image.view = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(image.texture, nullptr));
  }
  if (!image.texture || !image.view) {
    image.texture = nullptr;
    image.view = nullptr;
    kLog.error("Could not create the panel layer image ({}x{})", width, height);
    return false;
  }
  image.width = width;
  image.height = height;
  image.layers = 1;
  image.format = format;
  return true;
}

void fill_result(const StereoPanelLayer& image, StereoEyeRef& result) {
  result.texture = handle_address(image.texture);
  result.view = handle_address(image.view);
  result.extent = {image.width, image.height, 1};
  result.format = image.format;
}

bool host_image(uint32_t width, uint32_t height, WGPUTextureFormat format, StereoEyeRef& result) {
  PanelBuffer& buffer = panel_buffer();
  std::vector<uint8_t> pixels;
  uint64_t generation = 0;
  {
    const std::lock_guard lock(buffer.mutex);
    if (buffer.width != width || buffer.height != height || buffer.pixels.empty()) {
      return false;
    }
    if (host_panel_image.uploaded && host_panel_image.generation == buffer.generation &&
        host_panel_image.width == width && host_panel_image.height == height && host_panel_image.format == format &&
        host_panel_image.texture) {
      fill_result(host_panel_image, result);
      return true;
    }
    pixels = buffer.pixels;
    generation = buffer.generation;
  }
  if (!takes_rgba8(format)) {
    if (!g_format_warned.exchange(true)) {
      kLog.warn("The panel layer's format {} takes no 8-bit RGBA image; it stays transparent",
                static_cast<uint32_t>(format));
    }
    return false;
  }
  if (!ensure_image(host_panel_image, width, height, format, "Stereo panel layer (host image)")) {
    return false;
  }
  if (format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb) {
    for (size_t i = 0; i + 3 < pixels.size(); i += 4) {
      std::swap(pixels[i], pixels[i + 2]);
    }
  }
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = host_panel_image.texture;
  destination.mipLevel = 0;
  destination.origin = {0, 0, 0};
  destination.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{};
  layout.offset = 0;
  layout.bytesPerRow = width * 4;
  layout.rowsPerImage = height;
  const WGPUExtent3D extent{width, height, 1};
  wgpuQueueWriteTexture(webgpu::gpu_queue, &destination, pixels.data(), pixels.size(), &layout, &extent);
  host_panel_image.generation = generation;
  host_panel_image.uploaded = true;
  fill_result(host_panel_image, result);
  return true;
}

}  // namespace

void set_panel_image(const uint8_t* pixels, uint32_t width, uint32_t height) {
  PanelBuffer& buffer = panel_buffer();
  const std::lock_guard lock(buffer.mutex);
  ++buffer.generation;
  if (pixels != nullptr && width != 0 && height != 0) {
    buffer.pixels.assign(pixels, pixels + size_t{width} * height * 4);
    buffer.width = width;
    buffer.height = height;
  } else {
    buffer.pixels.clear();
    buffer.pixels.shrink_to_fit();
    buffer.width = 0;
    buffer.height = 0;
  }
}

uint64_t panel_generation() {
  PanelBuffer& buffer = panel_buffer();
  const std::lock_guard lock(buffer.mutex);
  return buffer.generation;
}

bool panel_layer_for_frame(WGPUCommandEncoder encoder, uint32_t width, uint32_t height, StereoEyeRef& result) {
  if (width == 0 || height == 0 || !webgpu::gpu_device) {
    return false;
  }
  const WGPUTextureFormat format = webgpu::render_config.format;
  if (host_image(width, height, format, result)) {
    return true;
  }
  if (!ensure_image(transparent_panel_image, width, height, format, "Stereo panel layer (transparent)")) {
    return false;
  }
  if (!transparent_panel_image.uploaded) {
    const auto pass =
        webgpu::begin_clear_pass(encoder, transparent_panel_image.view, "Stereo panel layer clear", nullptr);
    wgpuRenderPassEncoderEnd(pass);
    transparent_panel_image.uploaded = true;
  }
  fill_result(transparent_panel_image, result);
  return true;
}

void release_panel_images() {
  host_panel_image.release();
  transparent_panel_image.release();
}

}  // namespace ruvive::gfx
