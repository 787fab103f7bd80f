#include "platform/graphics_backend.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <filesystem>
#include <system_error>

#include "platform/options.hpp"
#include "platform/settings.hpp"
#include "platform/settings_record.hpp"

namespace fs = std::filesystem;

const DriverWorkaround kDriverWorkarounds[5] = {
    {1, "Keep depth buffers (Direct3D 11)",
     "Stops telling the driver it may throw away depth buffers the game is done with.\nTry it if geometry flickers on "
     "an older Intel GPU.",
     "", "d3d11_use_discard_view", nullptr},
    {2, "Upload draw constants through the GPU (Direct3D 11)",
     "Sends each draw's constants with GPU buffer copies instead of the CPU-side path.\nTry it if models flicker, "
     "stretch or jump around.",
     "d3d11_disable_cpu_buffers", "", nullptr},
    {4, "Alternative GPU sync (Direct3D 11)",
     "Waits for the GPU with a different kind of fence before reusing upload buffers.\nTry it if the picture flickers "
     "from frame to frame.",
     "d3d11_use_unmonitored_fence", "", nullptr},
    {8, "Driver error checks (next start only, slower)",
     "Turns the graphics library's own checks back on for one start, so a command the driver\nrejects is named in the "
     "log. Costs performance, so it turns itself off after that start.",
     "", "skip_validation,disable_robustness", nullptr},
    {16, "Decode compressed textures on the CPU",
     "Hands the GPU plain textures instead of compressed ones (more video memory).\nTry it if textures show as green "
     "and magenta blocks.",
     "", "", "RUVIVE_NO_BC"},
};

namespace {

constexpr const char* kBackendNames[5] = {"auto", "d3d12", "vulkan", "d3d11", "opengl"};
// RuviveBackend values of the five choices.
constexpr RuviveBackend kBackendValues[5] = {RuviveBackend_Auto, RuviveBackend_D3D12, RuviveBackend_Vulkan,
                                             RuviveBackend_D3D11, RuviveBackend_OpenGL};

struct GraphicsState {
  bool validationThisRun = false;
  bool workaroundsTurnedOff = false;
  std::string workaroundsOverride;
  bool hasWorkaroundsOverride = false;
  std::string glMarker;         // written at this start
  std::string workaroundMarker;
  std::string driverMarker;
  std::string enableToggles;
  std::string disableToggles;
  std::string driverError;
  std::string driverNotice;
  bool driverFromEnvironment = false;
};

GraphicsState gGraphics;

std::string Join(const std::string& folder, const char* name) {
  if (folder.empty()) return name;
  const char last = folder.back();
  return folder + (last == '/' || last == '\\' ? "" : "/") + name;
}

// A marker whose status cannot be read counts as missing.
bool MarkerExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

void CreateMarker(const std::string& path) {
  if (std::FILE* f = std::fopen(path.c_str(), "wb")) std::fclose(f);
}

void DeleteMarker(const std::string& path) {
  if (!path.empty()) std::remove(path.c_str());
}

void AppendList(std::string& list, const char* items) {
  if (!*items) return;
  if (!list.empty()) list += ",";
  list += items;
}

}  // namespace

const char* WorkaroundName(const DriverWorkaround& w) {
  for (std::size_t i = 0; i < 5; ++i) {
    if (kDriverWorkarounds[i].bit == w.bit) return kDriverWorkaroundNames[i];
  }
  return "";
}

BackendChoice ParseBackendName(std::int32_t fallback, const char* text, const std::vector<std::int32_t>& allowed) {
  auto isAllowed = [&](std::int32_t v) {
    for (const std::int32_t a : allowed) {
      if (a == v) return true;
    }
    return false;
  };
  const std::int32_t defaultChoice = isAllowed(fallback) ? fallback : 0;
  if (!text) return {defaultChoice, true};
  for (std::int32_t i = 0; i < 5; ++i) {
    if (std::strcmp(text, kBackendNames[i]) == 0 && isAllowed(i)) return {i, true};
  }
  return {defaultChoice, false};
}

void ChooseGraphicsBackend(const std::string& userFolder, RuviveConfig& config) {
  GraphicsState& g = gGraphics;
  const std::string folder = userFolder.empty() ? std::string(".") : userFolder;

  // 1. This run's values: the overlay compares them with the settings to show what needs a restart.
  std::lock_guard<std::recursive_mutex> lock(SettingsMutex());
  PortSettings& settings = gPortSettings;
  settings.run_graphics_backend = GraphicsBackendSetting();
  settings.run_opengles = OptionOpengles();
  settings.run_low_power_gpu = LowPowerGpuSetting();
  settings.run_storage_clamp = StorageClampSetting();
  settings.run_driver_workarounds = DriverWorkaroundsSetting();
  settings.run_gpu_driver = settings.gpu_driver;

  // 2.-3. The back end.
  const char* requested = std::getenv("ZK2_GRAPHICS_BACKEND");
  const BackendChoice choice = ParseBackendName(settings.run_graphics_backend, requested, {0, 1, 2, 3, 4});
  if (requested && !choice.valid) {
    const std::int32_t setting = settings.run_graphics_backend;
    std::fprintf(stderr, "[video] ZK2_GRAPHICS_BACKEND=%s is not one of %s; using graphics_backend=%s\n", requested,
                 "auto, d3d12, vulkan, d3d11, opengl", setting >= 0 && setting < 5 ? kBackendNames[setting] : "auto");
  }
  config.preferredBackend = kBackendValues[choice.value];
  if (settings.run_opengles) config.preferredBackend = RuviveBackend_OpenGLES;

  // 4. OpenGL start marker.
  if (settings.run_opengles || config.preferredBackend == RuviveBackend_OpenGL || config.preferredBackend == RuviveBackend_OpenGLES) {
    const bool es = config.preferredBackend == RuviveBackend_OpenGLES;
    const std::string marker = Join(folder, es ? "opengles_starting" : "opengl_starting");
    if (MarkerExists(marker)) {
      if (es) {
        std::fprintf(stderr, "[video] the last start on OpenGL ES did not finish; turning it off\n");
        settings.opengles = settings.run_opengles = false;
      } else {
        std::fprintf(stderr, "[video] the last start on OpenGL did not finish; using Auto\n");
        settings.graphics_backend = settings.run_graphics_backend = 0;
      }
      MarkSettingsDirty();
      config.preferredBackend = RuviveBackend_Auto;
      DeleteMarker(marker);
    } else {
      CreateMarker(marker);
      g.glMarker = marker;
    }
  }

  // 5. Custom GPU drivers are not supported here: no library path, no marker left behind.
  const char* driverEnv = std::getenv("ZK2_GPU_DRIVER");
  g.driverFromEnvironment = driverEnv != nullptr;
  config.vulkanLibraryPath = nullptr;
  DeleteMarker(Join(folder, "gpu_driver_starting"));

  // 6.-7. Variables for the shader generator and device creation.
  if (settings.run_storage_clamp >= 0 && !std::getenv("ZK2_STORAGE_CLAMP")) {
    ::setenv("ZK2_STORAGE_CLAMP", settings.run_storage_clamp == 1 ? "1" : "0", 1);
  }
  if (settings.run_low_power_gpu && !std::getenv("ZK2_GPU_POWER")) ::setenv("ZK2_GPU_POWER", "low", 1);

  // 8. Driver workarounds.
  const std::string workaroundMarker = Join(folder, "driver_workarounds_starting");
  std::uint32_t bits = 0;
  const char* overrideText = std::getenv("ZK2_DRIVER_WORKAROUNDS");
  g.hasWorkaroundsOverride = overrideText != nullptr;
  if (overrideText) {
    g.workaroundsOverride = overrideText;
    bits = ParseWorkaroundList(overrideText);
    std::fprintf(stderr, "[video] ZK2_DRIVER_WORKAROUNDS=%s replaces the ticked driver workarounds this run\n",
                 overrideText);
  } else {
    bits = settings.run_driver_workarounds;
    if (bits != 0 && MarkerExists(workaroundMarker)) {
      std::fprintf(stderr,
                   "[video] the last start with driver workarounds did not reach the game; turning them off\n");
      settings.driver_workarounds = 0;
      g.workaroundsTurnedOff = true;
      MarkSettingsDirty();
      bits = 0;
      // The marker has done its work: left behind, it would turn workarounds ticked again later
      // off at the start after that.
      DeleteMarker(workaroundMarker);
    } else if (bits & 8) {
      settings.driver_workarounds = bits & ~8u;
      MarkSettingsDirty();
      std::fprintf(stderr, "[video] driver error checks are on for this run (slower); the next start turns them off\n");
    }
  }
  g.validationThisRun = (bits & 8) != 0;
  g.enableToggles.clear();
  g.disableToggles.clear();
  for (const DriverWorkaround& w : kDriverWorkarounds) {
    if (!(bits & w.bit)) continue;
    AppendList(g.enableToggles, w.enable);
    AppendList(g.disableToggles, w.disable);
    if (w.variable && !std::getenv(w.variable)) {
      ::setenv(w.variable, "1", 1);
      std::fprintf(stderr, "[video] driver workaround %s sets %s=1\n", WorkaroundName(w), w.variable);
    }
  }
  if (!overrideText) {
    if (bits != 0) {
      CreateMarker(workaroundMarker);
      g.workaroundMarker = workaroundMarker;
    } else {
      DeleteMarker(workaroundMarker);
    }
  }
  config.enabledDeviceToggles = g.enableToggles.empty() ? nullptr : g.enableToggles.c_str();
  config.disabledDeviceToggles = g.disableToggles.empty() ? nullptr : g.disableToggles.c_str();
  if (!g.enableToggles.empty() || !g.disableToggles.empty()) {
    std::fprintf(stderr, "[video] driver workarounds: enable '%s' disable '%s'\n", g.enableToggles.c_str(),
                 g.disableToggles.c_str());
  }
}

void AfterKitStart() {
  GraphicsState& g = gGraphics;
  if (!g.glMarker.empty()) {
    DeleteMarker(g.glMarker);
    g.glMarker.clear();
  }
  if (ruvive::vulkan_driver_fell_back() && !g.driverError.empty()) {
    std::fprintf(stderr, "[video] Vulkan failed with GPU driver %s; using the system driver\n", g.driverError.c_str());
    if (!g.driverFromEnvironment) {
      std::lock_guard<std::recursive_mutex> lock(SettingsMutex());
      gPortSettings.gpu_driver.clear();
      MarkSettingsDirty();
    }
    g.driverNotice = "Vulkan failed to start with it; switched back to the system driver";
    g.driverError.clear();
  }
  if (!g.driverMarker.empty()) {
    DeleteMarker(g.driverMarker);
    g.driverMarker.clear();
  }
}

void ClearWorkaroundsStartMarker() {
  if (gGraphics.workaroundMarker.empty()) return;
  DeleteMarker(gGraphics.workaroundMarker);
  gGraphics.workaroundMarker.clear();
}

bool DriverValidationThisRun() { return gGraphics.validationThisRun; }
const char* DriverWorkaroundsOverride() {
  return gGraphics.hasWorkaroundsOverride ? gGraphics.workaroundsOverride.c_str() : nullptr;
}
bool WorkaroundsTurnedOff() { return gGraphics.workaroundsTurnedOff; }
bool CustomGpuDriversSupported() { return false; }
bool CustomGpuDriverPathValid(const std::string&) { return false; }
std::vector<std::string> InstalledGpuDrivers() { return {}; }
void CustomGpuDriverUnsupportedReason(std::string& out) { out = "custom GPU drivers are only supported on Android"; }
std::string& GpuDriverError() { return gGraphics.driverError; }
std::string GpuDriverNotice() { return gGraphics.driverNotice; }
void ResetGraphicsBackendForTest() { gGraphics = GraphicsState{}; }
