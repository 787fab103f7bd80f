#pragma once
// Debug travel in the running game: requests posted by the console, custom actions, scripted
// input, the overlay and the VR menu, and served by the world update one per game update. Also
// the boot request from ZK2_WORLD and ZK2_TELEPORT, the dimension-swap outcome and the free
// camera's on/off flag. Main thread only, except the dimension-swap outcome.
#include <cstdint>

class CStateManager;

struct WarpRequest {
  std::uint32_t kind = 0;  // 0: empty
  char world[80] = {};
  char area[80] = {};
  std::int32_t value = 1;  // the step (kinds 3, 4), the layer (kinds 11, 12), else 1
};

enum WarpKind : std::uint32_t {
  kWarpNone = 0,
  kWarpToArea = 1,
  kWarpToWorld = 2,
  kWarpAdjacentArea = 3,
  kWarpAdjacentWorld = 4,
  kWarpToDock = 5,
  kWarpToDoor = 6,
  kWarpToSaveStation = 7,
  kWarpThroughElevator = 8,
  kWarpKillPlayer = 9,
  kWarpRefillEnergy = 10,
  kWarpLayerActivation = 11,
  kWarpLayerDeactivation = 12,
  kWarpDimensionSwap = 13,
};

inline constexpr int kLayerQueueCapacity = 8;

void RequestWarpToArea(const char* area);
void RequestWarpToWorld(const char* world, const char* area);
void RequestAdjacentArea(int step);
void RequestAdjacentWorld(int step);
void RequestWarpToDock();
void RequestWarpToDoor();
void RequestWarpToSaveStation();
void RequestWarpThroughElevator();
void RequestKillPlayer();
void RequestRefillEnergy();
void RequestDimensionSwap();
void RequestLayerActivation(int layer);
void RequestLayerDeactivation(int layer);
void PostWarpRequest(const WarpRequest& request);

bool IsWarpBusy();
bool IsBootWarpPending();
bool PeekBootWarpRequest(WarpRequest& out);
bool TakeWarpRequest(WarpRequest& out);
void SetAreaTransitionInFlight(bool inFlight);
void ClearWarpRequests();

void PostDimensionSwapResult(bool swapped);
// +1 swapped, -1 no twin, 0 nothing new; taking it clears it.
int TakeDimensionSwapResult();

// Reads ZK2_WORLD ("world,area") and ZK2_TELEPORT on its first call only.
void ReadBootWarpRequest();

// The free camera. Turning it on takes the current camera's pose when a state manager is given;
// without one the pose is captured later by the free camera's controller (the pending capture).
bool IsFreeCameraActive();
void SetFreeCameraActive(bool on, CStateManager* manager);
bool IsFreeCameraCapturePending();
void ClearFreeCameraCapturePending();

// Puts every request state back to its start (tests).
void ResetWarpRequestsForTest();
