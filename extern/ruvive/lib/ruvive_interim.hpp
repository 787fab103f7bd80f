#pragma once
// The kit's start-up record and entry points in their least form: the program can run its
// start-up order before the window, device and worker threads exist. Replaced by the kit's own
// start-up.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "window_interim.hpp"

struct SDL_Window;
union SDL_Event;

using RuviveBackend = std::uint32_t;

struct RuviveDataSpan {
  const void* data = nullptr;
  std::uint64_t size = 0;
};

using RuviveLogCallback = void (*)(std::int32_t level, const char* module, const char* text, std::size_t length);

struct RuviveConfig {
  const char* applicationName = nullptr;
  const char* userFolder = nullptr;
  const char* cacheFolder = nullptr;
  const char* resourceFolder = nullptr;
  RuviveBackend preferredBackend = 0;
  std::uint32_t msaaSamples = 0;
  std::uint16_t maxAnisotropy = 0;
  bool vsync = false;
  bool startFullscreen = false;
  bool joystickBackgroundEvents = false;
  bool pauseWhenUnfocused = false;
  bool dumpTextures = false;
  bool allowCpuAdapter = false;
  std::int32_t windowX = 0, windowY = 0;
  std::uint32_t windowWidth = 0, windowHeight = 0;
  const std::uint8_t* iconPixels = nullptr;
  std::uint32_t iconWidth = 0, iconHeight = 0;
  RuviveLogCallback logCallback = nullptr;
  std::int32_t minimumLogLevel = 0;
  void (*windowReadyCallback)(const RuviveWindowSize*) = nullptr;
  std::uint32_t mem1Size = 0;
  std::uint32_t mem2Size = 0;
  std::uint32_t frameBufferScale = 0;
  bool vrActive = false;
  bool vrVulkanInterop = false;
  bool vrPinAdapter = false;
  std::uint32_t vrAdapterLuidLow = 0;
  std::int32_t vrAdapterLuidHigh = 0;
  std::uint32_t frameStorageScale = 0;
  std::uint32_t frameBufferBudgetMiB = 0;
  RuviveDataSpan pipelineCacheSeed;
  bool skipPipelineSeed = false;
  RuviveDataSpan extraPipelineCache;
  const char* extraPipelineCachePath = nullptr;
  bool pipelineCacheOption = false;
  bool lazyPipelines = false;
  std::uint32_t pipelineEvictFrames = 0;
  bool skipPbrPipelines = false;
  const char* skipPbrReason = nullptr;
  const char* vulkanLibraryPath = nullptr;
  const char* enabledDeviceToggles = nullptr;
  const char* disabledDeviceToggles = nullptr;
  bool fullDeviceBuffers = false;
  bool deferScaledBufferLimits = false;
  const char* noDeviceMessage = nullptr;
};

struct RuviveInfo {
  RuviveBackend backend = 0;
  const char* userFolder = nullptr;
  const char* cacheFolder = nullptr;
  SDL_Window* window = nullptr;
  RuviveWindowSize windowSize;
};

enum class RuviveEventType : std::uint32_t { None = 0, Exit = 1, SdlEvent = 2, WindowResized = 3 };

struct RuviveEvent {
  RuviveEventType type = RuviveEventType::None;
  const SDL_Event* sdl = nullptr;
};

namespace ruvive {

inline constexpr RuviveBackend kBackendNull = 8;

// Keeps a copy of the record; no window or device is made. The back end reported is the null one.
RuviveInfo initialize(int argc, char* argv[], const RuviveConfig& config);
void shutdown();
bool is_headless();
// Pumps SDL's events (when SDL's event system runs) and returns the kit's events of this pump.
const std::vector<RuviveEvent>& poll_events();
// No frame can begin without a device.
bool begin_frame();
void end_frame();
void set_per_pixel_lighting(bool on);
// True while the window cannot present (hidden, suspended or without a ready surface).
bool is_window_hidden_or_suspended();
// True when Vulkan could not start with a custom GPU driver and fell back to the system driver.
bool vulkan_driver_fell_back();
// Asks for a screenshot of the next presented frame; nothing is presented in this build.
void request_screenshot();
// How many screenshots were asked for (tests).
int screenshot_requests();
const RuviveConfig& config();

}  // namespace ruvive
