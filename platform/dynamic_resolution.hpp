#pragma once
// Render scale and the dynamic-resolution controller: once a second the measured frame rate (and,
// where the GPU profiler can time passes, the GPU time) decide whether the render scale goes down
// because the GPU is the bottleneck, or back up because it has headroom.
#include <cstdint>

// Why the controller holds or changes the scale.
enum DynResReason : std::int32_t {
  kDynResOff = 0,
  kDynResSettling = 1,
  kDynResPaused = 2,
  kDynResWaitingForGpu = 3,
  kDynResSteady = 4,
  kDynResNotGpuBound = 5,
  kDynResLowering = 6,
  kDynResAtLowest = 7,
  kDynResRaising = 8,
  kDynResRaiseUndone = 9,
  kDynResLoweringUndone = 10,
  kDynResFollowingFrameRate = 11,
  kDynResCompiling = 12,
};

const char* DynamicResReasonName(std::int32_t reason);

struct DynResInput {
  double fps = 0.0;
  std::uint32_t frames = 0;
  double gpuMs = -1.0;     // span of the measured passes per frame; -1 unknown
  double altGpuMs = -1.0;  // summed durations of the measured passes per frame; -1 unknown
  double targetFps = 60.0;
  bool compiling = false;
  float maxScale = 1.0f;
  float minScale = 1.0f;
};

struct DynResOutput {
  float scale = 0.0f;
  bool changed = false;
  std::int32_t reason = kDynResOff;
};

// The controller itself: state and one decision per tick.
class DynResController {
 public:
  explicit DynResController(float maxScale = 1.0f) : scale_(maxScale) {}
  void Reset(float maxScale);
  DynResOutput Step(const DynResInput& in);

  float scale() const { return scale_; }
  std::int32_t reason() const { return reason_; }
  bool gpuUnreliable() const { return gpuUnreliable_; }
  std::int32_t cooldown() const { return cooldown_; }
  std::int32_t cooldownLength() const { return cooldownLength_; }
  std::int32_t raiseWait() const { return raiseWait_; }
  double fixedCost() const { return fixedCost_; }

 private:
  DynResOutput Change(float s, std::int32_t r, std::int32_t settle);
  DynResOutput Hold(std::int32_t r);
  void ModelUpdate(float s, double g);
  double Predict(double c, double g, double s) const;
  float BestScale(float c, double g, double budget, float top, float floor) const;
  DynResOutput GpuStep(const DynResInput& in, double t, float max, float min);
  DynResOutput FrameRateStep(const DynResInput& in, float max, float min);

  float scale_ = 1.0f;
  std::int32_t reason_ = kDynResOff;
  std::int32_t settle_ = 0;
  std::int32_t lowerAttempts_ = 0;
  std::int32_t raisePatience_ = 0;
  std::int32_t raiseWait_ = 4;
  std::int32_t raisePhase_ = -1;
  float scaleBeforeRaise_ = 0.0f;
  float modelLastScale_ = 0.0f;
  double modelLastTime_ = 0.0;
  double fixedCost_ = -1.0;
  std::int32_t fixedAge_ = 0;
  float scaleBeforeGpuLowering_ = 0.0f;
  double fpsAtGpuLowering_ = 0.0;
  std::int32_t undoneLowerings_ = 0;
  std::int32_t gpuWaits_ = 0;
  bool gpuUnreliable_ = false;
  double fpsBeforeFrameRateLowering_ = 0.0;
  std::int32_t cooldown_ = 0;
  std::int32_t cooldownLength_ = 30;
};

// Once a second from FrameVideoServices with the measured frame rate and the frames counted.
void DynamicResolutionTick(double fps, std::uint32_t frames);
void ResetDynamicResolution();
float EffectiveRenderScaleBase();
float EffectiveRenderScale();
float DynamicResScale();
std::uint32_t RenderHeightForScale(float scale);
double DynamicResTargetFps();
double LastGpuFrameMs();
const char* DynamicResReason();
bool DynamicResGpuUnreliable();
