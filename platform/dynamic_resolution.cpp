#include "platform/dynamic_resolution.hpp"

#include <SDL3/SDL.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gfx/gpu_profiler.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gx/gpu_timing.hpp"
#include "platform/frame_options.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "ruvive.hpp"

namespace {

bool ChangeMatters(float from, float to, float max, float min) {
  const float d = std::fabs(to - from);
  return d >= 0.0999f || (d > 0.001f && (to == max || to == min));
}

}  // namespace

const char* DynamicResReasonName(std::int32_t reason) {
  static const char* const kNames[] = {
      "off",
      "settling after a change",
      "paused or loading",
      "waiting for GPU times",
      "steady",
      "below target, but not GPU-bound",
      "GPU-bound: lowering",
      "GPU-bound at the lowest scale",
      "GPU has headroom: raising",
      "raise was too slow, undone",
      "lowering gained nothing, undone",
      "GPU times unavailable or unreliable; following the frame rate",
      "pipelines compiling: held",
  };
  if (reason < 0 || reason > 12) return "?";
  return kNames[reason];
}

void DynResController::Reset(float maxScale) { *this = DynResController(maxScale); }

DynResOutput DynResController::Change(float s, std::int32_t r, std::int32_t settle) {
  scale_ = s;
  reason_ = r;
  settle_ = settle;
  lowerAttempts_ = 0;
  return {s, true, r};
}

DynResOutput DynResController::Hold(std::int32_t r) {
  reason_ = r;
  return {scale_, false, r};
}

void DynResController::ModelUpdate(float s, double g) {
  if (modelLastScale_ > 0.0f && std::fabs(s - modelLastScale_) >= 0.0999f) {
    const double last = modelLastScale_;
    const double slope = (modelLastTime_ - g) / (last * last - double(s) * s);
    if (slope > 0.0) {
      const double fixed = g - double(s) * s * slope;
      if (fixed >= 0.0 && fixed < std::min(modelLastTime_, g)) {
        fixedCost_ = fixed;
        fixedAge_ = 0;
      }
    }
  }
  modelLastScale_ = s;
  modelLastTime_ = g;
  if (fixedCost_ >= 0.0 && ++fixedAge_ > 60) {
    fixedCost_ = -1.0;
    fixedAge_ = 0;
  }
}

double DynResController::Predict(double c, double g, double s) const {
  const double f = fixedCost_ >= 0.0 ? std::min(g / 2.0, fixedCost_) : 0.0;
  return (g - f) / (c * c) * s * s + f;
}

float DynResController::BestScale(float c, double g, double budget, float top, float floor) const {
  const double limit = 0.85 * budget;
  if (Predict(c, g, top) <= limit) return top;
  for (int k = int(std::floor((top - 0.0001) / 0.05)); k >= 0 && k * 0.05 >= floor - 0.0001; --k) {
    const float candidate = float(k * 0.05);
    if (Predict(c, g, candidate) <= limit) return std::max(floor, candidate);
  }
  return floor;
}

DynResOutput DynResController::GpuStep(const DynResInput& in, double t, float max, float min) {
  ModelUpdate(scale_, t);
  const double budget = 1000.0 / in.targetFps;
  const float best = BestScale(scale_, t, budget, max, min);
  if (cooldown_ > 0) --cooldown_;

  if (scaleBeforeGpuLowering_ > 0.0f) {
    const float before = scaleBeforeGpuLowering_;
    const double fpsThen = fpsAtGpuLowering_;
    scaleBeforeGpuLowering_ = 0.0f;
    fpsAtGpuLowering_ = 0.0;
    if (in.fps < 1.03 * fpsThen && in.fps < 0.93 * in.targetFps) {
      cooldown_ = cooldownLength_;
      cooldownLength_ = std::min(2 * cooldownLength_, 240);
      if (++undoneLowerings_ >= 2) gpuUnreliable_ = true;
      return Change(before, kDynResLoweringUndone, 2);
    }
  }

  const float low = std::max({min, 0.6f * scale_, best});
  const double busy = 0.8 * budget;
  const std::int32_t phaseBefore = raisePhase_;
  if (raisePhase_ >= 0) {
    if (in.fps < 0.93 * in.targetFps && t >= busy) {
      raiseWait_ = std::min(2 * raiseWait_, 64);
      raisePhase_ = -1;
      raisePatience_ = 0;
      return Change(scaleBeforeRaise_, kDynResRaiseUndone, 2);
    }
    raisePhase_ = raisePhase_ >= 2 ? -1 : raisePhase_ + 1;
  }

  if (in.fps < 0.93 * in.targetFps) {
    raisePatience_ = 0;
    if (t < busy) {
      lowerAttempts_ = 0;
      return Hold(kDynResNotGpuBound);
    }
    ++lowerAttempts_;
    if (lowerAttempts_ >= 2 && cooldown_ == 0 && scale_ > low && ChangeMatters(scale_, low, max, min)) {
      scaleBeforeGpuLowering_ = scale_;
      fpsAtGpuLowering_ = in.fps;
      return Change(low, kDynResLowering, 2);
    }
    return Hold(min >= scale_ ? kDynResAtLowest : scale_ > low ? kDynResLowering : kDynResNotGpuBound);
  }

  lowerAttempts_ = 0;
  if ((phaseBefore == -1 || phaseBefore == 2) && in.fps >= 0.97 * in.targetFps && max > scale_) {
    if (++raisePatience_ >= raiseWait_) {
      raisePatience_ = 0;
      const float up = std::min(scale_ + 0.5f, low);
      if (up > scale_ && ChangeMatters(scale_, up, max, min)) {
        scaleBeforeRaise_ = scale_;
        raisePhase_ = 0;
        return Change(up, kDynResRaising, 2);
      }
    }
  }
  return Hold(kDynResSteady);
}

DynResOutput DynResController::FrameRateStep(const DynResInput& in, float max, float min) {
  if (cooldown_ > 0) --cooldown_;
  float next = scale_ >= 2.0f ? scale_ + 0.5f : scale_ + 0.25f;
  std::int32_t reason = kDynResSteady;
  if (fpsBeforeFrameRateLowering_ > 0.0) {
    if (in.fps < 1.03 * fpsBeforeFrameRateLowering_) {
      cooldown_ = cooldownLength_;
      cooldownLength_ = std::min(2 * cooldownLength_, 240);
      reason = kDynResLoweringUndone;
    } else {
      next = scale_;
    }
    fpsBeforeFrameRateLowering_ = 0.0;
  } else if (in.fps < 0.93 * in.targetFps) {
    raisePatience_ = 0;
    next = scale_ > 2.0f ? scale_ - 0.5f : scale_ - 0.25f;
    if (raisePhase_ >= 0) {
      raiseWait_ = std::min(2 * raiseWait_, 64);
      raisePhase_ = -1;
      reason = kDynResRaiseUndone;
    } else if (++lowerAttempts_ >= 2 && cooldown_ == 0 && min < scale_) {
      fpsBeforeFrameRateLowering_ = in.fps;
      reason = kDynResLowering;
    } else {
      next = scale_;
    }
  } else {
    lowerAttempts_ = 0;
    const std::int32_t phaseBefore = raisePhase_;
    if (raisePhase_ >= 0) raisePhase_ = raisePhase_ >= 2 ? -1 : raisePhase_ + 1;
    if ((phaseBefore == -1 || phaseBefore == 2) && in.fps >= 0.97 * in.targetFps && max > scale_) {
      if (++raisePatience_ < raiseWait_) {
        next = scale_;
      } else {
        raisePatience_ = 0;
        raisePhase_ = 0;
        reason = kDynResRaising;
      }
    } else {
      next = scale_;
    }
  }
  next = std::clamp(next, min, max);
  if (next != scale_) return Change(next, reason, 1);
  return Hold(reason);
}

DynResOutput DynResController::Step(const DynResInput& in) {
  const float max = in.maxScale;
  const float min = std::min(in.minScale, max);
  if (min >= max) {
    if (scale_ == max) return Hold(kDynResOff);
    return Change(max, kDynResOff, 0);
  }
  if (scale_ > max || scale_ < min) return Change(std::clamp(scale_, min, max), kDynResOff, 1);
  if (settle_ > 0) {
    --settle_;
    return Hold(kDynResSettling);
  }
  if (in.gpuMs == 0.0 && !gpuUnreliable_) {
    if (in.frames < 10 || in.targetFps <= 0.0) return Hold(kDynResPaused);
    if (++gpuWaits_ <= 4) return Hold(kDynResWaitingForGpu);
    gpuUnreliable_ = true;
  }
  const bool usable = in.gpuMs > 0.0 && !gpuUnreliable_;
  double t = 0.0;
  bool enough = false;
  if (usable) {
    gpuWaits_ = 0;
    t = (in.altGpuMs > 0.0 && in.altGpuMs < in.gpuMs / 2.0) ? in.altGpuMs : in.gpuMs;
    enough = in.frames * t >= 700.0;
  }
  if ((in.frames < 10 && !enough) || in.targetFps <= 0.0) return Hold(kDynResPaused);
  if (usable) return GpuStep(in, t, max, min);
  if (in.compiling) {
    lowerAttempts_ = 0;
    raisePatience_ = 0;
    return Hold(kDynResCompiling);
  }
  const DynResOutput out = FrameRateStep(in, max, min);
  if (!out.changed && out.reason == kDynResSteady && gpuUnreliable_) return Hold(kDynResFollowingFrameRate);
  return out;
}

// The port's controller and the values the overlay reads.
namespace {
DynResController gController;
float gDynamicScale = 0.0f;
double gLastGpuMs = -1.0;
bool gActive = false;
float gLastMax = -1.0f;
int gTimingHandedOver = -1;  // -1 never, else the last flag handed to the profiler
}  // namespace

float EffectiveRenderScaleBase() {
  const float configured = OptionRenderScale();
  if (configured > 0.0f) return configured;
  std::uint32_t w = 0, native = 0, one = 0;
  if (!ruvive::framebuffer_size_for_scale(0.0f, &w, &native) || !ruvive::framebuffer_size_for_scale(1.0f, &w, &one) ||
      native == 0 || one == 0) {
    return 1.0f;
  }
  return float(native) / float(one);
}

float DynamicResScale() { return gDynamicScale; }

float EffectiveRenderScale() { return gDynamicScale > 0.0f ? gDynamicScale : OptionRenderScale(); }

std::uint32_t RenderHeightForScale(float scale) {
  std::uint32_t w = 0, h = 0;
  if (ruvive::framebuffer_size_for_scale(scale, &w, &h) && h != 0) return h;
  return std::uint32_t(std::lround(480.0 * scale));
}

double DynamicResTargetFps() {
  double t = OptionDynamicResTarget();
  if (t < 1.0) {
    t = 60.0;
    if (const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetPrimaryDisplay())) {
      if (mode->refresh_rate > 0.0f) t = mode->refresh_rate;
    }
  }
  const double cap = OptionFrameLimit() ? 60.0 : double(OptionFpsCap());
  return cap == 0.0 ? t : std::min(cap, t);
}

double LastGpuFrameMs() { return gLastGpuMs; }
const char* DynamicResReason() { return DynamicResReasonName(gController.reason()); }
bool DynamicResGpuUnreliable() { return gController.gpuUnreliable(); }

void ResetDynamicResolution() {
  gController.Reset(EffectiveRenderScaleBase());
  gLastGpuMs = -1.0;
  gDynamicScale = 0.0f;
  ApplyUpscaleSharpen();
}

void DynamicResolutionTick(double fps, std::uint32_t frames) {
  if (IsPhotoModeActive()) return;
  const float max = EffectiveRenderScaleBase();
  const float min = std::min(OptionDynamicResMin(), max);
  const float previousMax = gLastMax;
  gLastMax = max;
  static const bool gpuTimesWanted = EnvFlag("ZK2_DYNRES_GPU_TIMES", true);
  const bool gpuTimes = gpuTimesWanted && GpuTimingSupported();
  const bool on = OptionDynamicRes() && max > min;
  const int timing = on && gpuTimes ? 1 : 0;
  if (timing != gTimingHandedOver) {
    gTimingHandedOver = timing;
    ruvive::webgpu::set_gpu_profiling(timing != 0);
  }
  if (!on) {
    if (gActive) {
      gActive = false;
      ResetDynamicResolution();
    }
    return;
  }
  if (!gActive || max != previousMax) {
    gActive = true;
    ResetDynamicResolution();
  }
  DynResInput in;
  in.fps = fps;
  in.frames = frames;
  in.targetFps = DynamicResTargetFps();
  PipelineCacheCounters counters;
  PipelineCacheStats(&counters);
  in.compiling = counters.compiling != 0;
  in.maxScale = max;
  in.minScale = min;
  if (gpuTimes) {
    float busy = 0.0f, span = 0.0f;
    GetGpuTimings(nullptr, 0, &busy, &span);
    in.gpuMs = span;
    in.altGpuMs = span > 0.0f ? busy : -1.0;
  }
  gLastGpuMs = gpuTimes ? in.gpuMs : -1.0;
  const DynResOutput out = gController.Step(in);
  if (!out.changed) return;
  gDynamicScale = out.scale < max ? out.scale : 0.0f;
  ApplyUpscaleSharpen();
  std::fprintf(stderr, "[video] dynamic resolution %.2fx (%.0f fps, target %.0f, GPU %.1f ms): %s\n", out.scale, fps,
               in.targetFps, in.gpuMs, DynamicResReasonName(out.reason));
}
