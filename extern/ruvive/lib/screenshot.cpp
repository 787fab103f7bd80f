#include "screenshot.hpp"

#include <SDL3/SDL.h>
#include <png.h>

#include <atomic>
#include <chrono>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <utility>

#include "log.hpp"
#include "ruvive.hpp"
#include "gfx/stereo.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive {
namespace {

constexpr LogModule kLog{"ruvive"};

std::atomic<bool> g_requested{false};
std::atomic<int> g_request_count{0};
std::atomic<int32_t> g_pending_readbacks{0};
std::mutex g_path_mutex;
std::string g_pending_path;
bool g_pending_has_path = false;
std::atomic<int32_t> g_result{0};
std::atomic<uint32_t> g_width{0};
std::atomic<uint32_t> g_height{0};

struct Readback {
  webgpu::Ref<WGPUBuffer> buffer;
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t bytes_per_row = 0;
  uint64_t size = 0;
  uint32_t sdl_format = 0;
  bool has_path = false;
  std::string path;
  int32_t eye = -1;  // -1 for a frame screenshot
};

// Count of 100-nanosecond intervals since 1970-01-01 00:00 UTC.
std::string time_stamp() {
  const auto now = std::chrono::system_clock::now().time_since_epoch();
  return std::to_string(std::chrono::duration_cast<std::chrono::nanoseconds>(now).count() / 100);
}

void create_folders(const std::string& folder) {
  if (folder.empty()) return;
  std::error_code ec;
  std::filesystem::create_directories(folder, ec);
}

// Everything before the last run of separators; empty when there is none.
std::string parent_of(const std::string& path) {
  const size_t last = path.find_last_of("/\\");
  if (last == std::string::npos) return {};
  size_t end = last;
  while (end > 0 && (path[end - 1] == '/' || path[end - 1] == '\\')) --end;
  return path.substr(0, end);
}

// This SDL release has no PNG writer: rows go to libpng as 8-bit RGB (alpha dropped, top row first).
bool save_png(SDL_Surface* surface, const char* path) {
  SDL_Surface* rgb = SDL_ConvertSurface(surface, SDL_PIXELFORMAT_RGB24);
  if (rgb == nullptr) return false;
  FILE* file = std::fopen(path, "wb");
  if (file == nullptr) {
    SDL_SetError("cannot open %s for writing", path);
    SDL_DestroySurface(rgb);
    return false;
  }
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = false;
  if (png != nullptr && info != nullptr && setjmp(png_jmpbuf(png)) == 0) {
    png_init_io(png, file);
    png_set_IHDR(png, info, png_uint_32(rgb->w), png_uint_32(rgb->h), 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < rgb->h; ++y) {
      png_write_row(png, static_cast<png_const_bytep>(rgb->pixels) + size_t(y) * rgb->pitch);
    }
    png_write_end(png, nullptr);
    ok = true;
  } else {
    SDL_SetError("PNG encoding failed");
  }
  png_destroy_write_struct(&png, &info);
  ok = std::fclose(file) == 0 && ok;
  SDL_DestroySurface(rgb);
  return ok;
}

void fail_path(bool has_path) {
  if (has_path) g_result.store(-1);
}

// Counts a read-back as finished when its map callback returns.
struct PendingGuard {
  ~PendingGuard() { g_pending_readbacks.fetch_sub(1); }
};

void on_frame_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
  const PendingGuard guard;
  std::unique_ptr<Readback> record(static_cast<Readback*>(userdata1));
  const std::string text = webgpu::to_string(message);
  switch (status) {
    case WGPUMapAsyncStatus_Success:
      break;
    case WGPUMapAsyncStatus_Error:
      kLog.warn("Screenshot readback failed {}: {}", "Error", text);
      fail_path(record->has_path);
      return;
    case WGPUMapAsyncStatus_CallbackCancelled:
    case WGPUMapAsyncStatus_Aborted:
      fail_path(record->has_path);
      return;
    default:
      kLog.warn("Screenshot readback failed {}: {}", "", text);
      fail_path(record->has_path);
      return;
  }
  const void* pixels = wgpuBufferGetConstMappedRange(record->buffer, 0, record->size);
  SDL_Surface* surface =
      pixels ? SDL_CreateSurfaceFrom(int(record->width), int(record->height), SDL_PixelFormat(record->sdl_format),
                                     const_cast<void*>(pixels), int(record->bytes_per_row))
             : nullptr;
  if (surface == nullptr) {
    kLog.warn("Unable to create screenshot surface: {}", SDL_GetError());
    fail_path(record->has_path);
  } else if (record->has_path) {
    create_folders(parent_of(record->path));
    if (!record->path.empty() && save_png(surface, record->path.c_str())) {
      kLog.info("Screenshot saved to {}", record->path);
      g_width.store(record->width);
      g_height.store(record->height);
      g_result.store(1);
    } else {
      kLog.warn("Unable to save screenshot {}: {}", record->path, record->path.empty() ? "empty path" : SDL_GetError());
      g_result.store(-1);
    }
  } else {
    create_folders(screenshot_folder());
    const std::string name = std::string(screenshot_folder()) + "/zorvani-kavel-" + time_stamp() + ".bmp";
    if (SDL_SaveBMP(surface, name.c_str())) {
      kLog.info("Screenshot saved to {}", name);
    } else {
      kLog.warn("Unable to save screenshot {}: {}", name, SDL_GetError());
    }
  }
  SDL_DestroySurface(surface);
  wgpuBufferUnmap(record->buffer);
}

void on_eye_mapped(WGPUMapAsyncStatus status, WGPUStringView, void* userdata1, void*) {
  const PendingGuard guard;
  std::unique_ptr<Readback> record(static_cast<Readback*>(userdata1));
  if (status != WGPUMapAsyncStatus_Success) return;
  const void* pixels = wgpuBufferGetConstMappedRange(record->buffer, 0, record->size);
  SDL_Surface* surface =
      pixels ? SDL_CreateSurfaceFrom(int(record->width), int(record->height), SDL_PixelFormat(record->sdl_format),
                                     const_cast<void*>(pixels), int(record->bytes_per_row))
             : nullptr;
  if (surface != nullptr) {
    create_folders(screenshot_folder());
    const std::string name = std::string(screenshot_folder()) + "/zorvani-kavel-" + time_stamp() + "-eye" +
                             std::to_string(record->eye) + ".bmp";
    if (SDL_SaveBMP(surface, name.c_str())) kLog.info("Eye screenshot saved to {}", name);
    SDL_DestroySurface(surface);
  }
  wgpuBufferUnmap(record->buffer);
}

// Records the copy of one texture layer into a new read-back buffer and queues its mapping after
// the submit. The record travels by ownership into the map callback.
void record_readback(WGPUCommandEncoder encoder, AfterSubmitWork& after_submit, WGPUTexture texture, uint32_t layer,
                     std::unique_ptr<Readback> record, const char* label, WGPUBufferMapCallback callback) {
  record->bytes_per_row = screenshot_bytes_per_row(record->width);
  record->size = uint64_t{record->height} * record->bytes_per_row;
  WGPUBufferDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
  descriptor.size = record->size;
  record->buffer = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
  WGPUTexelCopyTextureInfo source{};
  source.texture = texture;
  source.origin = {0, 0, layer};
  source.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo destination{};
  destination.buffer = record->buffer;
  destination.layout = {0, record->bytes_per_row, record->height};
  const WGPUExtent3D extent{record->width, record->height, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &extent);
  g_pending_readbacks.fetch_add(1);
  after_submit.push_back([shared = std::shared_ptr<Readback>(record.release()), callback]() mutable {
    // The map callback owns the record from here on.
    auto* owned = new Readback(std::move(*shared));
    WGPUBufferMapCallbackInfo info{};
    info.mode = WGPUCallbackMode_AllowSpontaneous;
    info.callback = callback;
    info.userdata1 = owned;
    wgpuBufferMapAsync(owned->buffer, WGPUMapMode_Read, 0, size_t(owned->size), info);
  });
}

}  // namespace

const char* screenshot_folder() {
  static const std::string folder = [] {
    const char* value = std::getenv("RUVIVE_SCREENSHOT_DIR");
    return std::string(value != nullptr && value[0] != '\0' ? value : "screenshots");
  }();
  return folder.c_str();
}

bool screenshot_eyes() {
  static const bool eyes = [] {
    const char* value = std::getenv("RUVIVE_SCREENSHOT_EYES");
    return value != nullptr && value[0] != '\0' && value[0] != '0';
  }();
  return eyes;
}

uint32_t screenshot_pixel_format(WGPUTextureFormat format) {
  switch (format) {
    case WGPUTextureFormat_BGRA8Unorm:
    case WGPUTextureFormat_BGRA8UnormSrgb:
      return SDL_PIXELFORMAT_XRGB8888;
    case WGPUTextureFormat_RGBA8Unorm:
    case WGPUTextureFormat_RGBA8UnormSrgb:
      return SDL_PIXELFORMAT_XBGR8888;
    default:
      return 0;
  }
}

bool save_pixels(const void* pixels, uint32_t width, uint32_t height, uint32_t pitch, uint32_t sdl_format,
                 const char* path, bool png) {
  SDL_Surface* surface = SDL_CreateSurfaceFrom(int(width), int(height), SDL_PixelFormat(sdl_format),
                                               const_cast<void*>(pixels), int(pitch));
  if (surface == nullptr) return false;
  const bool saved = png ? save_png(surface, path) : SDL_SaveBMP(surface, path);
  SDL_DestroySurface(surface);
  return saved;
}

void request_screenshot() {
  g_request_count.fetch_add(1);
  if (is_headless()) {
    kLog.warn("RUVIVE_HEADLESS: no frame is rendered, so the screenshot is not taken");
    return;
  }
  g_requested.store(true);
}

void request_screenshot_to(const char* path) {
  if (is_headless()) {
    kLog.warn("RUVIVE_HEADLESS: no frame is rendered, so the screenshot is not taken");
    g_result.store(-1);
    return;
  }
  {
    std::lock_guard lock(g_path_mutex);
    g_pending_path = path != nullptr ? path : "";
    g_pending_has_path = true;
  }
  g_result.store(0);
  g_requested.store(true);
}

int32_t screenshot_status(uint32_t* width, uint32_t* height) {
  const int32_t result = g_result.load();
  if (result > 0) {
    if (width) *width = g_width.load();
    if (height) *height = g_height.load();
  }
  return result;
}

int32_t pending_screenshots() { return g_pending_readbacks.load(); }

void finish_screenshots(uint32_t milliseconds) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  while (g_pending_readbacks.load() > 0 && webgpu::gpu_instance && std::chrono::steady_clock::now() < deadline) {
    wgpuInstanceProcessEvents(webgpu::gpu_instance);
    SDL_Delay(1);
  }
}

int screenshot_requests() { return g_request_count.load(); }

bool screenshot_requested() { return g_requested.load(); }
bool take_screenshot_request() { return g_requested.exchange(false); }

void record_screenshot(WGPUCommandEncoder encoder, AfterSubmitWork& after_submit) {
  std::string path;
  bool has_path = false;
  {
    std::lock_guard lock(g_path_mutex);
    // A request with an empty path still counts as one with a path; it fails at save time.
    has_path = std::exchange(g_pending_has_path, false);
    path = std::move(g_pending_path);
    g_pending_path.clear();
  }
  const webgpu::TargetTexture source = webgpu::present_source();
  const uint32_t format = screenshot_pixel_format(source.format);
  if (format == 0 || !source.texture) {
    kLog.warn("Screenshot unsupported for texture format {}", webgpu::texture_format_name(source.format));
    fail_path(has_path);
    return;
  }
  auto record = std::make_unique<Readback>();
  record->width = source.size.width;
  record->height = source.size.height;
  record->sdl_format = format;
  record->has_path = has_path;
  record->path = std::move(path);
  record_readback(encoder, after_submit, source.texture, 0, std::move(record), "Screenshot readback", on_frame_mapped);
}

void record_eye_screenshot(WGPUCommandEncoder encoder, AfterSubmitWork& after_submit, const gfx::StereoEyeOutput& eye,
                           uint32_t eye_index) {
  const uint32_t format = screenshot_pixel_format(eye.format);
  if (!eye.texture || format == 0) {
    kLog.warn("Eye screenshot unsupported for texture format {}", webgpu::texture_format_name(eye.format));
    return;
  }
  auto record = std::make_unique<Readback>();
  record->width = eye.extent.width;
  record->height = eye.extent.height;
  record->sdl_format = format;
  record->eye = int32_t(eye_index);
  record_readback(encoder, after_submit, eye.texture, eye.layer, std::move(record), "Eye screenshot readback",
                  on_eye_mapped);
}

}  // namespace ruvive
