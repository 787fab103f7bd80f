#include "platform/vr/openxr_integration_interim.hpp"

#include <mutex>

#include "platform/vr/vr_settings_interim.hpp"

namespace {
std::mutex gErrorMutex;
std::string gLastError;

void SetLastError(const char* text) {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  gLastError = text;
}
}  // namespace

namespace PortVr {
namespace {
bool VrWantedBySettings() { return GetSettings().vr_enabled != 0; }
}  // namespace

OpenXRStartupResult OpenXRIntegration::Prepare(RuviveConfig& config) {
  config.vrActive = false;
  if (!VrWantedBySettings()) return kVrNotWanted;
  SetLastError("no OpenXR runtime in this build");
  return kVrUnavailable;
}

bool OpenXRIntegration::Start(RuviveBackend) {
  SetLastError("no OpenXR runtime in this build");
  return false;
}

}  // namespace PortVr

std::string GetVrLastError() {
  std::lock_guard<std::mutex> lock(gErrorMutex);
  return gLastError;
}

void ShowVrStartupError(const std::string&) {}
void ShutdownVr() {}
