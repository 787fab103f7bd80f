// Screenshots on the CPU driver: the present source is copied into a read-back buffer, mapped
// after the submit and saved; the saved file is read back and compared pixel by pixel.
#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <png.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "kit_config.hpp"
#include "screenshot.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"

namespace ruvive {
namespace {

namespace fs = std::filesystem;
using ruvive::testing::create_texture;
using ruvive::testing::submit_and_wait;
using webgpu::Ref;

// A texture with a known pattern: red rises with x, green with y, blue fixed, alpha 0x80.
Ref<WGPUTexture> pattern_texture(uint32_t width, uint32_t height, WGPUTextureFormat format) {
  auto texture = create_texture(width, height, format,
                                WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_RenderAttachment);
  std::vector<uint8_t> texels(size_t(width) * height * 4);
  const bool bgra = format == WGPUTextureFormat_BGRA8Unorm;
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      uint8_t* t = &texels[(size_t(y) * width + x) * 4];
      const uint8_t r = uint8_t(x * 7), g = uint8_t(y * 13), b = 0x42;
      t[0] = bgra ? b : r;
      t[1] = g;
      t[2] = bgra ? r : b;
      t[3] = 0x80;
    }
  }
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture;
  destination.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{0, width * 4, height};
  const WGPUExtent3D extent{width, height, 1};
  wgpuQueueWriteTexture(webgpu::gpu_queue, &destination, texels.data(), texels.size(), &layout, &extent);
  return texture;
}

// Installs a texture as the present source (single-sampled) for the test.
class PresentSource {
 public:
  PresentSource(Ref<WGPUTexture> texture, uint32_t width, uint32_t height, WGPUTextureFormat format)
      : samples_(webgpu::render_config.msaaSamples), previous_(webgpu::color_target) {
    webgpu::render_config.msaaSamples = 1;
    webgpu::color_target.texture = std::move(texture);
    webgpu::color_target.size = {width, height, 1};
    webgpu::color_target.format = format;
  }
  ~PresentSource() {
    webgpu::render_config.msaaSamples = samples_;
    webgpu::color_target = previous_;
  }

 private:
  uint32_t samples_;
  webgpu::TargetTexture previous_;
};

// Records the screenshot into a command buffer, submits it, starts the mapping and waits for the save.
void take_screenshot() {
  auto encoder = Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
  AfterSubmitWork after_submit;
  ASSERT_TRUE(take_screenshot_request());
  record_screenshot(encoder, after_submit);
  submit_and_wait(encoder);
  for (auto& work : after_submit) work();
  finish_screenshots(10000);
  EXPECT_EQ(pending_screenshots(), 0);
}

std::vector<uint8_t> read_png_rgb(const fs::path& path, uint32_t* width, uint32_t* height) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) return {};
  *width = image.width;
  *height = image.height;
  return pixels;
}

class ScreenshotTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(ruvive::testing::ensure_gpu_device());
    // Other tests of this program run headless; screenshots are refused there.
    if (const char* value = std::getenv("RUVIVE_HEADLESS")) headless_ = value;
    unsetenv("RUVIVE_HEADLESS");
    reset_headless_for_testing();
  }
  void TearDown() override {
    if (headless_) setenv("RUVIVE_HEADLESS", headless_->c_str(), 1);
    reset_headless_for_testing();
  }
  std::optional<std::string> headless_;
  ruvive::testing::ScratchFolder scratch_{"screenshot"};
};

TEST(ScreenshotMaths, RowsArePaddedTo256Bytes) {
  const std::pair<uint32_t, uint32_t> rows[] = {{1, 256}, {64, 256}, {65, 512}, {1918, 7680}, {1920, 7680}};
  for (const auto& [width, expected] : rows) EXPECT_EQ(screenshot_bytes_per_row(width), expected) << width;
  EXPECT_EQ(screenshot_pixel_format(WGPUTextureFormat_BGRA8Unorm), uint32_t(SDL_PIXELFORMAT_XRGB8888));
  EXPECT_EQ(screenshot_pixel_format(WGPUTextureFormat_BGRA8UnormSrgb), uint32_t(SDL_PIXELFORMAT_XRGB8888));
  EXPECT_EQ(screenshot_pixel_format(WGPUTextureFormat_RGBA8Unorm), uint32_t(SDL_PIXELFORMAT_XBGR8888));
  EXPECT_EQ(screenshot_pixel_format(WGPUTextureFormat_RGBA8UnormSrgb), uint32_t(SDL_PIXELFORMAT_XBGR8888));
  EXPECT_EQ(screenshot_pixel_format(WGPUTextureFormat_RGBA16Float), 0u);
}

// Both source byte orders end up as the same picture; the odd width checks the row padding.
TEST_F(ScreenshotTest, SavedPixelsMatchTheFrame) {
  constexpr uint32_t kWidth = 37, kHeight = 9;
  for (const WGPUTextureFormat format : {WGPUTextureFormat_RGBA8Unorm, WGPUTextureFormat_BGRA8Unorm}) {
    const fs::path path = scratch_.path() / "shots" / "deeper" / "frame.png";
    PresentSource source(pattern_texture(kWidth, kHeight, format), kWidth, kHeight, format);
    request_screenshot_to("stale.png");
    request_screenshot_to(path.c_str());  // the later path wins
    EXPECT_EQ(screenshot_status(nullptr, nullptr), 0);
    take_screenshot();
    uint32_t width = 0, height = 0;
    ASSERT_EQ(screenshot_status(&width, &height), 1) << format;
    EXPECT_EQ(width, kWidth);
    EXPECT_EQ(height, kHeight);
    EXPECT_FALSE(fs::exists("stale.png"));
    const std::vector<uint8_t> rgb = read_png_rgb(path, &width, &height);
    ASSERT_EQ(rgb.size(), size_t(kWidth) * kHeight * 3) << format;
    for (uint32_t y = 0; y < kHeight; ++y) {
      for (uint32_t x = 0; x < kWidth; ++x) {
        const uint8_t* p = &rgb[(size_t(y) * kWidth + x) * 3];
        ASSERT_EQ(p[0], uint8_t(x * 7)) << format << " " << x << "," << y;
        ASSERT_EQ(p[1], uint8_t(y * 13)) << format << " " << x << "," << y;
        ASSERT_EQ(p[2], 0x42) << format << " " << x << "," << y;
      }
    }
    fs::remove(path);
  }
}

TEST_F(ScreenshotTest, BmpGoesToTheScreenshotFolder) {
  // The folder is read once per process; this is the only test that uses it.
  setenv("RUVIVE_SCREENSHOT_DIR", (scratch_.path() / "bmp").c_str(), 1);
  ASSERT_EQ(std::string(screenshot_folder()), (scratch_.path() / "bmp").string());
  constexpr uint32_t kWidth = 70, kHeight = 5;
  PresentSource source(pattern_texture(kWidth, kHeight, WGPUTextureFormat_BGRA8Unorm), kWidth, kHeight,
                       WGPUTextureFormat_BGRA8Unorm);
  request_screenshot();
  take_screenshot();
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(scratch_.path() / "bmp")) files.push_back(entry.path());
  ASSERT_EQ(files.size(), 1u);
  const std::string name = files[0].filename().string();
  EXPECT_EQ(name.rfind("zorvani-kavel-", 0), 0u) << name;
  EXPECT_EQ(name.substr(name.size() - 4), ".bmp");
  SDL_Surface* loaded = SDL_LoadBMP(files[0].c_str());
  ASSERT_NE(loaded, nullptr) << SDL_GetError();
  SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
  ASSERT_NE(rgba, nullptr);
  EXPECT_EQ(rgba->w, int(kWidth));
  EXPECT_EQ(rgba->h, int(kHeight));
  for (const auto& [x, y] : {std::pair{0, 0}, {69, 0}, {33, 4}}) {
    const auto* p = static_cast<const uint8_t*>(rgba->pixels) + y * rgba->pitch + x * 4;
    EXPECT_EQ(p[0], uint8_t(x * 7)) << x << "," << y;
    EXPECT_EQ(p[1], uint8_t(y * 13)) << x << "," << y;
    EXPECT_EQ(p[2], 0x42);
  }
  SDL_DestroySurface(rgba);
  SDL_DestroySurface(loaded);
}

TEST_F(ScreenshotTest, UnsupportedFormatsAndEmptyPathsFail) {
  PresentSource source(create_texture(4, 4, WGPUTextureFormat_RGBA16Float, WGPUTextureUsage_CopySrc), 4, 4,
                       WGPUTextureFormat_RGBA16Float);
  ruvive::testing::LogCapture log;
  request_screenshot_to((scratch_.path() / "hdr.png").c_str());
  take_screenshot();
  EXPECT_EQ(screenshot_status(nullptr, nullptr), -1);
  EXPECT_TRUE(log.contains("Screenshot unsupported for texture format RGBA16Float")) << log.all();

  PresentSource plain(pattern_texture(4, 4, WGPUTextureFormat_RGBA8Unorm), 4, 4, WGPUTextureFormat_RGBA8Unorm);
  request_screenshot_to("");
  take_screenshot();
  EXPECT_EQ(screenshot_status(nullptr, nullptr), -1);
  EXPECT_TRUE(log.contains("Unable to save screenshot")) << log.all();
}

}  // namespace
}  // namespace ruvive
