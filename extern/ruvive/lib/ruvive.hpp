// The console-emulation kit's public entry points: start-up record, start-up and shutdown, the
// event pump, frame begin and end, and the settings and queries the port uses while running.
#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_video.h>

#include <cstddef>
#include <cstdint>

// Graphics back end. 0 lets the kit search; 8 is the null device (no graphics).
enum RuviveBackend : uint32_t {
  RuviveBackend_Auto = 0,
  RuviveBackend_D3D11 = 1,
  RuviveBackend_D3D12 = 2,
  RuviveBackend_Metal = 3,
  RuviveBackend_Vulkan = 4,
  RuviveBackend_OpenGL = 5,
  RuviveBackend_OpenGLES = 6,
  RuviveBackend_WebGPU = 7,
  RuviveBackend_Null = 8,
};

// Window size record: SDL window coordinates, the render size the EFB targets follow, the
// window size in pixels and the display scale.
struct RuviveWindowSize {
  int32_t width = 0;
  int32_t height = 0;
  int32_t fbWidth = 0;
  int32_t fbHeight = 0;
  int32_t nativeFbWidth = 0;
  int32_t nativeFbHeight = 0;
  float scale = 0.0f;

  bool operator==(const RuviveWindowSize&) const = default;
};

enum RuviveEventType : uint32_t {
  RuviveEventType_None = 0,  // ends the list
  RuviveEventType_Exit = 1,
  RuviveEventType_SdlEvent = 2,
  RuviveEventType_WindowMoved = 3,
  RuviveEventType_WindowResized = 4,
  RuviveEventType_ControllerAdded = 5,
  RuviveEventType_ControllerRemoved = 6,
  RuviveEventType_Paused = 7,
  RuviveEventType_Unpaused = 8,
  RuviveEventType_DisplayScaleChanged = 9,
};

struct RuviveEvent {
  RuviveEventType type = RuviveEventType_None;
  union {
    SDL_Event sdl;  // RuviveEventType_SdlEvent
    struct {
      int32_t x;
      int32_t y;
    } windowPos;                   // RuviveEventType_WindowMoved
    RuviveWindowSize windowSize;   // RuviveEventType_WindowResized, RuviveEventType_DisplayScaleChanged
    int32_t controller;            // RuviveEventType_ControllerAdded (-1 when refused), _ControllerRemoved
  };
  RuviveEvent() : sdl{} {}
};

// level: 0 debug, 1 info, 2 warning, 3 error, 4 fatal. module may be null; text is not terminated.
using RuviveLogCallback = void (*)(uint32_t level, const char* module, const char* text, uint32_t length);
using RuviveWindowReadyCallback = void (*)(const RuviveWindowSize& size);

struct RuviveBlob {
  const void* data = nullptr;
  uint64_t size = 0;
};

struct RuviveAdapterLuid {
  uint32_t lowPart = 0;
  int32_t highPart = 0;
};

// The kit's start-up record. ruvive::initialize copies it whole; the four folder and name strings
// are duplicated, every other pointer must stay valid for the run.
struct RuviveConfig {
  const char* applicationName = nullptr;  // null: "Ruvive"
  const char* userFolder = nullptr;       // null: SDL's preference path for the application
  const char* cacheFolder = nullptr;      // null: the same preference path
  const char* resourceFolder = nullptr;   // null: the executable's folder
  RuviveBackend preferredBackend = RuviveBackend_Auto;
  uint32_t msaaSamples = 0;     // 0: 1
  uint16_t maxAnisotropy = 0;   // 0: 16
  bool vsync = false;
  bool startFullscreen = false;
  bool joystickBackgroundEvents = false;
  bool pauseWhenUnfocused = false;
  bool dumpTextures = false;
  bool allowCpuAdapter = false;
  int32_t windowX = 0;  // either negative: the system places the window
  int32_t windowY = 0;
  uint32_t windowWidth = 0;
  uint32_t windowHeight = 0;
  const uint8_t* iconPixels = nullptr;  // RGBA, 8 bits a channel
  uint32_t iconWidth = 0;
  uint32_t iconHeight = 0;
  RuviveLogCallback logCallback = nullptr;  // null: standard error
  int32_t minimumLogLevel = 0;
  RuviveWindowReadyCallback windowReadyCallback = nullptr;
  uint32_t mem1Size = 0;
  uint32_t mem2Size = 0;
  uint32_t frameBufferScale = 0;
  bool vrActive = false;
  bool vrVulkanInterop = false;
  bool vrPinAdapter = false;
  RuviveAdapterLuid vrAdapterLuid;
  uint32_t frameStorageScale = 0;
  uint32_t frameBufferBudgetMiB = 0;
  RuviveBlob pipelineCacheSeed;
  bool skipPipelineSeed = false;
  RuviveBlob extraPipelineCache;
  const char* extraPipelineCachePath = nullptr;
  bool pipelineCacheOption = false;
  bool lazyPipelines = false;
  uint32_t pipelineEvictFrames = 0;
  bool skipPbrPipelines = false;
  const char* skipPbrReason = nullptr;  // null: "no PBR"
  const char* vulkanLibraryPath = nullptr;
  const char* enabledDeviceToggles = nullptr;   // comma-separated
  const char* disabledDeviceToggles = nullptr;  // comma-separated
  bool fullDeviceBuffers = false;
  bool deferScaledBufferLimits = false;
  const char* noDeviceMessage = nullptr;  // null: carry on without a device
};

struct RuviveInfo {
  RuviveBackend backend = RuviveBackend_Auto;
  const char* userFolder = nullptr;   // owned by the kit for the whole process
  const char* cacheFolder = nullptr;  // owned by the kit for the whole process
  SDL_Window* window = nullptr;
  RuviveWindowSize windowSize;
};

namespace ruvive {

inline constexpr uint64_t kUntaggedFrame = ~uint64_t{0};

// Start-up and shutdown, each once per process, on the main thread. initialize ends the process
// when no window or device can be made (see the kit log).
RuviveInfo initialize(int argc, char* argv[], const RuviveConfig& config);
void shutdown();

// RUVIVE_HEADLESS set, not empty and not "0": no surface, nothing rendered or presented.
bool is_headless();

// The event pump, once per frame on the main thread. The list ends with an event of type
// RuviveEventType_None and stays valid until the next call.
const RuviveEvent* poll_events();

// Frame begin and end on the main thread, strictly alternating; end_frame only after a
// begin_frame that returned true.
bool begin_frame(uint64_t tag = kUntaggedFrame);
void end_frame(uint64_t tag = kUntaggedFrame);

// Kit settings and queries, on the main thread after initialize.
RuviveBackend current_backend();
const RuviveBackend* backend_search_order(uint32_t* count);
const char* adapter_description();
bool vulkan_driver_fell_back();
void set_graphics_quality(uint32_t msaa, uint32_t anisotropy);
void set_present_sharpness(float sharpness);
void set_present_sampler_mode(uint32_t mode);
void set_per_pixel_lighting(bool enabled);
bool per_pixel_lighting();
void set_joystick_background_events(bool enabled);
void set_pause_when_unfocused(bool enabled);
void suspend_config_writes();
bool framebuffer_size_for_scale(float scale, uint32_t* width, uint32_t* height);
uint32_t max_texture_dimension_2d();
bool is_window_hidden_or_suspended();

// Direct3D 12 objects behind the device; never available on this platform.
struct NativeD3D12Handles {
  void* device = nullptr;
  void* queue = nullptr;
  uint32_t format = 0;
  uint64_t adapterLuid = 0;
};
bool native_d3d12_handles(NativeD3D12Handles* out);

}  // namespace ruvive
