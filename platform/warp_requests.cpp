#include "platform/warp_requests.hpp"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/cameras/camera_transform_interim.hpp"
#include "platform/overlay/free_camera_interim.hpp"

namespace {

struct WarpState {
  WarpRequest current;
  WarpRequest deferred;
  bool bootPending = false;
  WarpRequest layers[kLayerQueueCapacity];
  int layerStart = 0;
  int layerCount = 0;
  bool transitionInFlight = false;
  bool bootRead = false;
  bool freeCamera = false;
  bool freeCameraCapturePending = false;
};

WarpState gWarp;
std::atomic<int> gDimensionSwapResult{0};

void CopyText(char (&out)[80], const char* text) {
  std::memset(out, 0, sizeof(out));
  if (text) std::strncpy(out, text, sizeof(out) - 1);
}

WarpRequest Make(std::uint32_t kind, std::int32_t value = 1) {
  WarpRequest r;
  r.kind = kind;
  r.value = value;
  return r;
}

void AppendLayer(std::uint32_t kind, int layer) {
  if (gWarp.layerCount == kLayerQueueCapacity) {
    std::fprintf(stderr, "[layer] the layer queue is full (%d); dropping layer %d\n", kLayerQueueCapacity, layer);
    return;
  }
  gWarp.layers[(gWarp.layerStart + gWarp.layerCount) % kLayerQueueCapacity] = Make(kind, layer);
  ++gWarp.layerCount;
}

}  // namespace

void PostWarpRequest(const WarpRequest& request) {
  if (gWarp.bootPending && gWarp.current.kind != kWarpNone) {
    if (gWarp.deferred.kind == kWarpNone) {
      std::fprintf(stderr, "[warp] a token arrived while the boot request was pending; serving it after\n");
    }
    gWarp.deferred = request;
    return;
  }
  gWarp.current = request;
}

void RequestWarpToArea(const char* area) {
  WarpRequest r = Make(kWarpToArea);
  CopyText(r.area, area);
  PostWarpRequest(r);
}

void RequestWarpToWorld(const char* world, const char* area) {
  WarpRequest r = Make(kWarpToWorld);
  CopyText(r.world, world);
  CopyText(r.area, area);
  PostWarpRequest(r);
}

void RequestAdjacentArea(int step) { PostWarpRequest(Make(kWarpAdjacentArea, step)); }
void RequestAdjacentWorld(int step) { PostWarpRequest(Make(kWarpAdjacentWorld, step)); }
void RequestWarpToDock() { PostWarpRequest(Make(kWarpToDock)); }
void RequestWarpToDoor() { PostWarpRequest(Make(kWarpToDoor)); }
void RequestWarpToSaveStation() { PostWarpRequest(Make(kWarpToSaveStation)); }
void RequestWarpThroughElevator() { PostWarpRequest(Make(kWarpThroughElevator)); }
void RequestKillPlayer() { PostWarpRequest(Make(kWarpKillPlayer)); }
void RequestRefillEnergy() { PostWarpRequest(Make(kWarpRefillEnergy)); }
void RequestDimensionSwap() { PostWarpRequest(Make(kWarpDimensionSwap)); }
void RequestLayerActivation(int layer) { AppendLayer(kWarpLayerActivation, layer); }
void RequestLayerDeactivation(int layer) { AppendLayer(kWarpLayerDeactivation, layer); }

bool IsWarpBusy() {
  return gWarp.current.kind != kWarpNone || (!gWarp.transitionInFlight && gWarp.layerCount > 0);
}

bool IsBootWarpPending() { return gWarp.current.kind != kWarpNone && gWarp.bootPending; }

bool PeekBootWarpRequest(WarpRequest& out) {
  if (!IsBootWarpPending()) return false;
  out = gWarp.current;
  return true;
}

bool TakeWarpRequest(WarpRequest& out) {
  if (gWarp.current.kind != kWarpNone) {
    out = gWarp.current;
    gWarp.current = WarpRequest{};
    if (gWarp.bootPending) {
      gWarp.bootPending = false;
      if (gWarp.deferred.kind != kWarpNone) {
        gWarp.current = gWarp.deferred;
        gWarp.deferred = WarpRequest{};
      }
    }
    return true;
  }
  if (gWarp.transitionInFlight) return false;
  if (gWarp.layerCount == 0) return false;
  out = gWarp.layers[gWarp.layerStart];
  gWarp.layerStart = (gWarp.layerStart + 1) % kLayerQueueCapacity;
  --gWarp.layerCount;
  return true;
}

void SetAreaTransitionInFlight(bool inFlight) { gWarp.transitionInFlight = inFlight; }

void ClearWarpRequests() {
  gWarp.current = WarpRequest{};
  gWarp.layerStart = 0;
  gWarp.layerCount = 0;
}

void PostDimensionSwapResult(bool swapped) { gDimensionSwapResult.store(swapped ? 1 : -1); }
int TakeDimensionSwapResult() { return gDimensionSwapResult.exchange(0); }

void ReadBootWarpRequest() {
  if (gWarp.bootRead) return;
  gWarp.bootRead = true;
  if (const char* world = std::getenv("ZK2_WORLD")) {
    const char* comma = std::strchr(world, ',');
    WarpRequest r = Make(kWarpToWorld);
    if (comma) {
      const std::size_t n = static_cast<std::size_t>(comma - world);
      std::memcpy(r.world, world, n < 79 ? n : 79);
      CopyText(r.area, comma + 1);
    } else {
      CopyText(r.world, world);
    }
    gWarp.bootPending = true;
    PostWarpRequest(r);
    std::fprintf(stderr, "[warp] boot request: world '%s' area '%s'\n", r.world, r.area);
  }
  if (const char* area = std::getenv("ZK2_TELEPORT")) {
    gWarp.bootPending = true;
    RequestWarpToArea(area);
    std::fprintf(stderr, "[warp] boot request: area '%s'\n", area);
  }
}

bool IsFreeCameraActive() { return gWarp.freeCamera; }

void SetFreeCameraActive(bool on, CStateManager* manager) {
  if (on && !gWarp.freeCamera) {
    if (manager) {
      float translation[3], forward[3];
      GetCurrentCameraTransform(*manager, translation, forward);
      CaptureFreeCameraPose(translation, forward);
    }
    gWarp.freeCameraCapturePending = manager == nullptr;
  }
  gWarp.freeCamera = on;
  SetFreeCameraMoveInput(0.0f, 0.0f);
  FreeCameraLookDeltas() = FreeCameraLook{};
}

bool IsFreeCameraCapturePending() { return gWarp.freeCameraCapturePending; }
void ClearFreeCameraCapturePending() { gWarp.freeCameraCapturePending = false; }

void ResetWarpRequestsForTest() {
  gWarp = WarpState{};
  gDimensionSwapResult = 0;
}
