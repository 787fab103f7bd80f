#pragma once
// The VR runtime's start-up services in their least form: no headset runtime is reachable, so
// VR is either not wanted or unavailable.
#include <string>

#include "platform/vr/vr_session_state_interim.hpp"
#include "ruvive.hpp"

namespace PortVr {

enum OpenXRStartupResult { kVrNotWanted = 0, kVrPrepared = 1, kVrUnavailable = 2 };

class OpenXRIntegration {
 public:
  static OpenXRStartupResult Prepare(RuviveConfig& config);
  static bool Start(RuviveBackend backend);
};

}  // namespace PortVr

std::string GetVrLastError();
void ShowVrStartupError(const std::string& message);
void ShutdownVr();
