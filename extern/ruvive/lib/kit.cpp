// Kit start-up and shutdown.
#include <SDL3/SDL.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "fifo.hpp"
#include "gfx/gfx.hpp"
#include "gx/device_sensors.hpp"
#include "imgui/imgui_backend.hpp"
#include "screenshot.hpp"
#include "input.hpp"
#include "kit_config.hpp"
#include "log.hpp"
#include "gfx/stereo.hpp"
#include "render_worker.hpp"
#include "system_info.hpp"
#include "webgpu/gpu/gpu.hpp"
#include "window.hpp"

namespace ruvive {
namespace {

constexpr LogModule kLog{"ruvive"};

RuviveConfig g_config;
// Owned copies of the four strings of the kit copy; they live for the process.
std::string g_application_name;
std::string g_user_folder;
std::string g_cache_folder;
std::string g_resource_folder;
uint32_t g_user_event_base = 0;
bool g_first_pump_pending = false;
int g_headless = -1;  // -1 not read yet

constexpr RuviveBackend kSearchOrder[] = {RuviveBackend_D3D12, RuviveBackend_Vulkan, RuviveBackend_D3D11,
                                          RuviveBackend_OpenGL, RuviveBackend_Null};

std::string preference_path(const char* application) {
  char* path = SDL_GetPrefPath(nullptr, application);
  std::string text = path != nullptr ? path : "";
  SDL_free(path);
  return text;
}

// One back end: its window, then its device; a failed device takes the window down again.
bool try_backend(RuviveBackend backend, bool allow_software_adapter) {
  if (!window::create_window(backend)) {
    return false;
  }
  if (webgpu::initialize(backend, allow_software_adapter)) {
    return true;
  }
  window::destroy_window();
  return false;
}

}  // namespace

RuviveConfig& kit_config() { return g_config; }

void set_kit_config(const RuviveConfig& config) {
  g_config = config;
  g_application_name = config.applicationName != nullptr ? config.applicationName : "Ruvive";
  g_config.applicationName = g_application_name.c_str();
  // The preference path is asked for only when a folder is missing (SDL creates it).
  const bool need_pref_path = config.userFolder == nullptr || config.cacheFolder == nullptr;
  const std::string pref_path = need_pref_path ? preference_path(g_config.applicationName) : std::string();
  g_user_folder = config.userFolder != nullptr ? config.userFolder : pref_path;
  g_config.userFolder = g_user_folder.c_str();
  g_cache_folder = config.cacheFolder != nullptr ? config.cacheFolder : pref_path;
  g_config.cacheFolder = g_cache_folder.c_str();
  if (config.resourceFolder != nullptr) {
    g_resource_folder = config.resourceFolder;
  } else {
    const char* base = SDL_GetBasePath();
    g_resource_folder = base != nullptr ? base : "";
  }
  g_config.resourceFolder = g_resource_folder.c_str();
  if (g_config.msaaSamples == 0) {
    g_config.msaaSamples = 1;
  }
  if (g_config.maxAnisotropy == 0) {
    g_config.maxAnisotropy = 16;
  }
}

uint32_t user_event_base() { return g_user_event_base; }
void set_user_event_base(uint32_t base) { g_user_event_base = base; }

bool take_first_pump_pending() { return std::exchange(g_first_pump_pending, false); }

bool is_headless() {
  if (g_headless < 0) {
    const char* value = std::getenv("RUVIVE_HEADLESS");
    g_headless = value != nullptr && value[0] != '\0' && std::strcmp(value, "0") != 0 ? 1 : 0;
  }
  return g_headless == 1;
}

void reset_headless_for_testing() { g_headless = -1; }

const RuviveBackend* backend_search_order(uint32_t* count) {
  if (count != nullptr) {
    *count = static_cast<uint32_t>(std::size(kSearchOrder));
  }
  return kSearchOrder;
}

RuviveInfo initialize(int argc, char* argv[], const RuviveConfig& config) {
  (void)argc;
  (void)argv;
  g_config = config;  // the log reads its callback and level from the copy from here on
  kLog.info("Ruvive initializing");
  system_info::log_system_info();
  set_kit_config(config);

  if (!window::initialize()) {
    kLog.fatal("Error initializing window");
  }
  const uint32_t base = SDL_RegisterEvents(2);
  if (base == 0) {
    kLog.fatal("Failed to allocate user events: {}", SDL_GetError());
  }
  set_user_event_base(base);
  if (!window::add_event_watch()) {
    kLog.fatal("Error initializing SDL event watch");
  }

  bool running = false;
  if (is_headless()) {
    kLog.info("RUVIVE_HEADLESS: Null WebGPU device, no surface, no frame is rendered");
    running = try_backend(RuviveBackend_Null, true);
  } else if (g_config.preferredBackend != RuviveBackend_Auto) {
    running = try_backend(g_config.preferredBackend, g_config.allowCpuAdapter);
  }
  if (!running) {
    const int passes = g_config.allowCpuAdapter ? 1 : 2;
    for (int pass = 0; pass < passes && !running; ++pass) {
      const bool allow_software = pass == 1 || g_config.allowCpuAdapter;
      for (const RuviveBackend backend : kSearchOrder) {
        if (backend == RuviveBackend_Null && !g_config.allowCpuAdapter && pass == 0) {
          continue;
        }
        if (try_backend(backend, allow_software)) {
          g_config.preferredBackend = backend;
          running = true;
          break;
        }
      }
    }
    if (!running) {
      kLog.fatal("Error creating window: {}", SDL_GetError());
    }
  } else if (is_headless()) {
    g_config.preferredBackend = RuviveBackend_Null;
  }

  if (webgpu::gpu_backend_type == WGPUBackendType_Null) {
    if (g_config.noDeviceMessage != nullptr) {
      kLog.error("No graphics device could be started; exiting");
      SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, g_config.applicationName, g_config.noDeviceMessage, nullptr);
      window::destroy_window();
      SDL_Quit();
      std::exit(1);
    }
    if (!is_headless()) {
      kLog.warn("No graphics device could be started; running on the null device: nothing will be drawn");
    }
    if (!is_headless() && !window::create_renderer()) {
      kLog.fatal("Failed to initialize SDL renderer: {}", SDL_GetError());
    }
  }
  window::show_window();
  set_thread_properties({"Main thread", kThreadPriorityNormal, true});
  gfx::initialize();
  gx::fifo::init();
  gx::fifo::set_headless(is_headless());
  imgui::initialize(g_config.userFolder, g_config.cacheFolder);

  const RuviveWindowSize size = window::get_window_size();
  kLog.info("Using framebuffer size {}x{} scale {}", size.fbWidth, size.fbHeight, size.scale);
  if (g_config.windowReadyCallback != nullptr) {
    g_config.windowReadyCallback(size);
  }
  imgui::initialize_backends();
  g_first_pump_pending = true;

  RuviveInfo info;
  info.backend = g_config.preferredBackend;
  info.userFolder = g_config.userFolder;
  info.cacheFolder = g_config.cacheFolder;
  info.window = window::window_handle();
  info.windowSize = size;
  return info;
}

void shutdown() {
  gx::fifo::shutdown();
  gfx::render_worker::wait_idle();
  gfx::reset_stereo();
  // Screenshots taken by the last frames are saved before the device goes away.
  finish_screenshots(5000);
  imgui::shutdown();
  gfx::shutdown();
  webgpu::shutdown();
  input::close_motion_sensors();
  input::shutdown();
  window::shutdown();
}

}  // namespace ruvive
