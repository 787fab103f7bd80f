#include "ruvive_interim.hpp"

#include "config_interim.hpp"

#include <atomic>
#include <cstdlib>
#include <cstring>

namespace ruvive {
namespace {
RuviveConfig gConfig;
bool gInitialized = false;
std::atomic<bool> gPerPixelLighting{false};
std::vector<RuviveEvent> gEvents;
}  // namespace

bool is_headless() {
  static const bool headless = [] {
    const char* v = std::getenv("RUVIVE_HEADLESS");
    return v && *v && std::strcmp(v, "0") != 0;
  }();
  return headless;
}

RuviveInfo initialize(int, char*[], const RuviveConfig& config) {
  gConfig = config;
  gConfig.preferredBackend = kBackendNull;
  set_kit_config(gConfig);
  gInitialized = true;
  RuviveInfo info;
  info.backend = kBackendNull;
  info.userFolder = config.userFolder ? config.userFolder : "";
  info.cacheFolder = config.cacheFolder ? config.cacheFolder : "";
  info.windowSize = window::get_window_size();
  return info;
}

void shutdown() { gInitialized = false; }

const std::vector<RuviveEvent>& poll_events() {
  gEvents.clear();
  return gEvents;
}

bool begin_frame() { return false; }
void end_frame() {}
void set_per_pixel_lighting(bool on) { gPerPixelLighting = on; }
bool is_window_hidden_or_suspended() { return false; }
namespace {
std::atomic<int> gScreenshotRequests{0};
}  // namespace
bool vulkan_driver_fell_back() { return false; }
void request_screenshot() { ++gScreenshotRequests; }
int screenshot_requests() { return gScreenshotRequests.load(); }
const RuviveConfig& config() { return gConfig; }

}  // namespace ruvive
