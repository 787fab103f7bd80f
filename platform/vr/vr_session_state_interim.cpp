#include "platform/vr/vr_session_state_interim.hpp"

#include <atomic>

namespace PortVr {
namespace {
std::atomic<bool> gActive{false};
std::atomic<bool> gRunning{false};
std::atomic<bool> gImmersive{false};
}  // namespace

bool IsActive() { return gActive.load(std::memory_order_relaxed); }
bool IsImmersive() { return IsActive() && gImmersive.load(std::memory_order_relaxed); }
bool IsSessionRunning() { return gRunning.load(std::memory_order_relaxed); }

int PacingTimeoutMs() { return 16; }
bool WaitForPacing(int) { return false; }
void PumpGamepadMode() {}

void SetSessionStateForTest(bool active, bool running) {
  gActive.store(active, std::memory_order_relaxed);
  gRunning.store(running, std::memory_order_relaxed);
}

void SetImmersiveForTest(bool immersive) { gImmersive.store(immersive, std::memory_order_relaxed); }
}  // namespace PortVr

unsigned long long PortFrameHandle() { return ~0ull; }

void VrMenuFrame() {}
