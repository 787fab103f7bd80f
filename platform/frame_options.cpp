#include "platform/frame_options.hpp"

#include <SDL3/SDL.h>

#include <atomic>
#include <cstdio>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/string_table.hpp"
#include "gfx/gpu_selftest.hpp"
#include "gx/gpu_timing.hpp"
#include "platform/dynamic_resolution.hpp"
#include "platform/game_options_setting.hpp"
#include "platform/graphics_backend.hpp"
#include "platform/launcher_request.hpp"
#include "platform/options.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "platform/settings.hpp"
#include "platform/vr/vr_session_state_interim.hpp"
#include "ruvive.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace {

// Last-applied values start where no option can be, so the first frame applies every one.
struct LastApplied {
  std::int32_t language = -1;
  std::int32_t msaa = 0;
  std::int32_t aniso = 0;
  std::uint8_t vsync = 0xFF;
  std::uint8_t perPixelLighting = 0xFF;
  float sharpen = -1.0f;
  float renderScale = -1.0f;
};
LastApplied gLast;

struct RateWindow {
  std::uint64_t start = 0;
  std::uint32_t count = 0;
  std::uint64_t busy = 0;
};
RateWindow gRate;
std::atomic<float> gPresentedFps{0.0f};
std::atomic<float> gThroughputFps{0.0f};

std::uint32_t gVideoCalls = 0;
std::uint64_t gDynResStart = 0;
std::uint32_t gDynResCount = 0;

std::uint32_t gSelfTestFrames = 0;
bool gSelfTestRunning = false;
std::uint32_t gSelfTestIdle = 0;
std::atomic<int> gSelfTestRequest{0};

}  // namespace

void AddBusyTime(std::uint64_t ns) { gRate.busy += ns; }
float PresentedFps() { return gPresentedFps.load(); }
float ThroughputFps() { return gThroughputFps.load(); }

void FrameRateWindow() {
  const std::uint64_t now = SDL_GetTicksNS();
  if (gRate.start == 0) gRate.start = now;
  ++gRate.count;
  if (now - gRate.start < 1000000000ull) return;
  const double seconds = double(now - gRate.start) / 1e9;
  gPresentedFps.store(float(gRate.count / seconds));
  gThroughputFps.store(gRate.busy != 0 ? float(gRate.count / (double(gRate.busy) / 1e9)) : 0.0f);
  gRate.busy = 0;
  gRate.count = 0;
  gRate.start = now;
}

void ApplyLanguage() {
  const std::int32_t language = OptionLanguage();
  if (language == gLast.language) return;
  gLast.language = language;
  SetStringTableLanguage(language);
}

void ApplyMsaaAniso() {
  const std::int32_t msaa = OptionMsaa();
  const std::int32_t aniso = OptionAniso();
  if (msaa == gLast.msaa && aniso == gLast.aniso) return;
  gLast.msaa = msaa;
  gLast.aniso = aniso;
  ruvive::set_graphics_quality(std::uint32_t(msaa), std::uint32_t(aniso));
}

void ApplyVsync() {
  const std::uint8_t vsync = OptionVsync() && !PortVr::IsActive() ? 1 : 0;
  if (vsync == gLast.vsync) return;
  gLast.vsync = vsync;
  ruvive::webgpu::set_vsync(vsync != 0);
}

void ApplyUpscaleSharpen() {
  const std::int32_t mode = OptionUpscaleSharpen();
  const std::int32_t amount = OptionUpscaleSharpenAmount();
  const bool wanted = mode == 2 || (mode == 1 && DynamicResScale() > 0.0f);
  const float sharpen = amount > 0 && wanted ? float(amount) / 100.0f : 0.0f;
  if (sharpen == gLast.sharpen) return;
  gLast.sharpen = sharpen;
  ruvive::set_present_sharpness(sharpen);
}

void ApplyRenderScale() {
  if (IsPhotoModeActive()) return;
  const float scale = EffectiveRenderScale();
  if (scale == gLast.renderScale) return;
  gLast.renderScale = scale;
  SetRenderScale(scale);
  if (scale > 0.0f) {
    std::fprintf(stderr, "[video] render scale %.2fx\n", scale);
  } else {
    std::fprintf(stderr, "[video] render scale native\n");
  }
}

void FrameVideoServices() {
  ApplyUpscaleSharpen();
  const std::uint8_t perPixel = OptionPerPixelLighting() ? 1 : 0;
  if (perPixel != gLast.perPixelLighting) {
    gLast.perPixelLighting = perPixel;
    ruvive::set_per_pixel_lighting(perPixel != 0);
  }
  if (++gVideoCalls == 60) ClearWorkaroundsStartMarker();
  const std::uint64_t now = SDL_GetTicksNS();
  if (gDynResStart == 0) {
    gDynResStart = now;
    return;
  }
  ++gDynResCount;
  if (now - gDynResStart >= 1000000000ull) {
    const double seconds = double(now - gDynResStart) / 1e9;
    DynamicResolutionTick(gDynResCount / seconds, gDynResCount);
    gDynResCount = 0;
    gDynResStart = SDL_GetTicksNS();
  }
}

void FrameOptionServices() {
  FrameRateWindow();
  ApplyLanguage();
  PollSettingsFile(false);
  PollLauncherRequest();
  UpdatePhotoMode(0.0f);
  ApplyMsaaAniso();
  ApplyVsync();
  FrameVideoServices();
  ApplyRenderScale();
  StoreGameOptionsIfChanged();
  DrawOverlay();
}

void RequestGpuSelfTest() { gSelfTestRequest.store(1); }

void GpuSelfTestTick() {
  static const bool selfTestEnv = EnvFlag("ZK2_GPU_SELFTEST", false);
  if (selfTestEnv && ++gSelfTestFrames == 120) RequestGpuSelfTest();
  if (gSelfTestRunning) {
    if (GpuSelfTestBusy()) return;
    if (++gSelfTestIdle >= 2) {
      gSelfTestRunning = false;
      if (RunGpuSelfTest(0)) CGfx::ReissueState();
    }
    return;
  }
  if (gSelfTestRequest.exchange(0) != 0 && RunGpuSelfTest(1)) {
    gSelfTestRunning = true;
    gSelfTestIdle = 0;
    CGfx::ReissueState();
  }
}

void PortGpuFrameHook() { GpuSelfTestTick(); }

void PortOverlayFrame() { FrameOptionServices(); }

void ResetFrameOptionServicesForTest() {
  gLast = LastApplied{};
  gRate = RateWindow{};
  gVideoCalls = 0;
  gDynResStart = 0;
  gDynResCount = 0;
  gSelfTestFrames = 0;
  gSelfTestRunning = false;
  gSelfTestIdle = 0;
  gSelfTestRequest.store(0);
}
