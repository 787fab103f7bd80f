#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>

#include "engine/foundation/basics.hpp"
#include "engine/foundation/gpu_free_queue.hpp"
#include "engine/graphics/gfx_state_internal.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/scratch_heap.hpp"
#include "gfx/gx_pixel_api.hpp"
#include "gx/gx.hpp"
#include "gx/gx_types.hpp"
#include "platform/frame_options.hpp"
#include "platform/harness.hpp"
#include "platform/options.hpp"
#include "platform/vr/vr_session_state_interim.hpp"
#include "ruvive.hpp"

static_assert(sizeof(SRenderMode) == 60, "the console's render mode record");

namespace {

constexpr std::uint32_t kFifoBytes = 0x60000;
constexpr std::uint32_t kSpareBytes = 0x46000;
constexpr std::uint32_t kScratchBytes = 0x40000;

// The interlaced NTSC 480-line mode (frame-buffer width 640), before the overscan margin.
SRenderMode InterlacedNtsc() {
  SRenderMode m;
  m.tvMode = 0;
  m.fbWidth = 640;
  m.efbHeight = 480;
  m.xfbHeight = 480;
  m.viXOrigin = 40;
  m.viYOrigin = 0;
  m.viWidth = 640;
  m.viHeight = 480;
  m.xfbMode = 1;
  for (auto& p : m.samplePattern) p[0] = p[1] = 6;
  const std::uint8_t filter[7] = {8, 8, 10, 12, 10, 8, 8};
  std::memcpy(m.verticalFilter, filter, 7);
  return m;
}

SRenderMode ProgressiveNtsc() {
  SRenderMode m = InterlacedNtsc();
  m.tvMode = 2;
  m.xfbMode = 0;
  const std::uint8_t filter[7] = {0, 0, 21, 22, 21, 0, 0};
  std::memcpy(m.verticalFilter, filter, 7);
  return m;
}

struct SFrameGlobals {
  SRenderMode mode;
  std::uint8_t pal = 0;
  std::uint8_t* arenaBase = nullptr;
  std::uint32_t arenaOffset = 0;
  void* xfb[2] = {nullptr, nullptr};
  void* currentXfb = nullptr;
  void* fifo = nullptr;
  GXFifoObject* fifoObject = nullptr;
  void* spare = nullptr;
  std::uint32_t spareSize = 0;
  bool spareExists = false;
  void* copyDestination = nullptr;
  bool frameInProgress = false;
  std::int32_t frameMode = 0;
  std::int32_t pendingFrames = 0;
  std::uint32_t frameCount = 0;
  std::int64_t deadline = 0;
  bool deadlineSet = false;
  float scale = 1.0f;
  bool copyFilter = true;
  std::int32_t screenWidth = 0, screenX = 0, screenY = 0;
  bool clearOnCopy = false;
  std::int32_t writerVariant = 0;
  bool started = false;
  float framesPerSecond[2] = {0.0f, 0.0f};
};

SFrameGlobals& F() {
  static SFrameGlobals globals;
  return globals;
}

std::int64_t SteadyNow() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}
void SleepUntilNs(std::int64_t ns) {
  std::this_thread::sleep_until(std::chrono::steady_clock::time_point(std::chrono::nanoseconds(ns)));
}
CGfx::SteadyClock gClock = SteadyNow;
CGfx::SleepUntil gSleep = SleepUntilNs;

void SetFifoPointers() {
  if (!F().fifoObject) return;
  GXSetWriteFifo(F().fifoObject);
  GXSetReadFifo(F().fifoObject);
}

void SetProgressiveCopyFilter() {
  const std::uint8_t filter[7] = {4, 4, 16, 16, 16, 4, 4};
  std::memcpy(F().mode.verticalFilter, filter, 7);
}

void OrthoOverViewport() {
  const SViewport& v = CGfx::GetViewport();
  const float w = float(v.width / 2), h = float(v.height / 2);
  CGfx::SetProjectionParams(-w, w, h, -h, -1.0f, -10.0f);
  const float identity[3][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}};
  GXLoadPositionMatrix(identity, 0);
}

}  // namespace

const SRenderMode& CGfx::GetRenderMode() { return F().mode; }
void* CGfx::GetXfb(int index) { return F().xfb[index & 1]; }
void* CGfx::GetFifoBase() { return F().fifo; }
void* CGfx::GetSpareTextureBuffer() { return F().spare; }
std::uint32_t CGfx::GetSpareTextureSize() { return F().spareSize; }
void* CGfx::GetCopyDestination() { return F().copyDestination; }
void CGfx::SetCopyDestination(void* destination) { F().copyDestination = destination ? destination : F().spare; }
std::uint32_t CGfx::ArenaBytesUsed() { return F().arenaOffset; }

void CGfx::SetArena(void* base) {
  F().arenaBase = static_cast<std::uint8_t*>(base);
  F().arenaOffset = 0;
}
void CGfx::ResetArena() { F().arenaOffset = 0; }
void* CGfx::ArenaAlloc(std::uint32_t size) {
  void* p = F().arenaBase + F().arenaOffset;
  F().arenaOffset += size;
  return p;
}

bool CGfx::StartUp(SEngineBootContext& record, bool progressive) {
  BeginKitFrame();
  SetArena(record.block);
  ConfigureVideoMode(true, progressive);
  CGxCache::ResetAllState();
  SetDefaultState();
  ApplyRenderMode();
  F().spareSize = F().spareExists ? kSpareBytes : 0;
  F().copyDestination = F().spare;
  return true;
}

void CGfx::ConfigureVideoMode(bool first, bool progressive) {
  auto& f = F();
  if (!first) FlushGpuFreeQueue();
  const SRenderMode chosen = progressive ? ProgressiveNtsc() : InterlacedNtsc();
  GXAdjustRenderModeForOverscan(&chosen, &f.mode, 0, 16);
  f.scale = 1.0f;
  f.pal = 0;
  f.mode.viWidth = std::uint16_t(f.mode.viWidth + 20);
  f.mode.viXOrigin = std::uint16_t(f.mode.viXOrigin - 10);
  if (progressive) SetProgressiveCopyFilter();
  ResetArena();
  f.xfb[0] = f.xfb[1] = f.currentXfb = f.fifo = f.spare = nullptr;
  SetScratchHeap(nullptr, 0);
  if (!f.arenaBase) return;
  const std::uint32_t xfbBytes = 2u * ((f.mode.fbWidth + 15u) & ~15u) * f.mode.xfbHeight;
  f.xfb[0] = ArenaAlloc(xfbBytes);
  f.xfb[1] = ArenaAlloc(xfbBytes);
  f.currentXfb = f.xfb[0];
  f.spareExists = true;
  f.fifo = ArenaAlloc(kFifoBytes);
  f.spare = ArenaAlloc(kSpareBytes);
  std::memset(f.spare, 0, kSpareBytes);
  SetScratchHeap(ArenaAlloc(kScratchBytes), kScratchBytes);
  f.spareSize = kSpareBytes;
  f.copyDestination = f.spare;
  if (first) f.fifoObject = GXInitialize(f.fifo, kFifoBytes);
  SetFifoPointers();
}

void CGfx::ApplyRenderMode() {
  const SRenderMode& m = F().mode;
  GXSetViewportRect(0.0f, 0.0f, float(m.fbWidth), float(m.efbHeight), 0.0f, 1.0f);
  GXSetScissorRect(0, 0, m.fbWidth, m.efbHeight);
  GXSetPixelFmt(m.antiAliasing ? 2 : 0, 0);
  SViewport& v = gfx_detail::G().viewport;
  v.width = m.fbWidth;
  v.height = m.efbHeight;
  ReissueState();
}

void CGfx::SetVertexFormats() {
  for (std::uint32_t format = 0; format < 3; ++format) {
    GXSetVertexAttributeFormat(format, 9, 1, 4, 0);  // position XYZ float
    if (format == 0) GXSetVertexAttributeFormat(format, 10, 0, 4, 0);
    else GXSetVertexAttributeFormat(format, 10, 0, 3, 14);
    GXSetVertexAttributeFormat(format, 11, 1, 5, 0);  // colour 0 RGBA8
    if (format == 2) GXSetVertexAttributeFormat(format, 13, 1, 2, 15);
    else GXSetVertexAttributeFormat(format, 13, 1, 4, 0);
    for (std::uint32_t coordinate = 14; coordinate <= 20; ++coordinate) {
      GXSetVertexAttributeFormat(format, coordinate, 1, 4, 0);
    }
  }
}

void CGfx::SetRenderWidth(std::int32_t width) {
  if (width == 0 || width == F().mode.fbWidth) return;
  F().mode.fbWidth = std::uint16_t(width);
  SetViewport(0, 0, width, F().mode.efbHeight);
  SetScissor(0, 0, width, F().mode.efbHeight);
}

void CGfx::ReleaseFrameMemory() {
  auto& f = F();
  FlushGpuFreeQueue();
  f.xfb[0] = f.xfb[1] = f.currentXfb = f.fifo = f.spare = nullptr;
  f.copyDestination = nullptr;
  SetScratchHeap(nullptr, 0);
  ResetArena();
}

bool CGfx::BeginKitFrame() {
  if (F().frameInProgress) return true;
  if (ruvive::begin_frame(PortFrameHandle())) F().frameInProgress = true;
  return F().frameInProgress;
}

void CGfx::BeginFrame() {
  if (F().frameMode == 1 && !F().frameInProgress) return;
  if (!BeginKitFrame()) return;
  PortGpuFrameHook();
  const SRenderMode& m = F().mode;
  if (m.fieldRendering) GXSetViewportRectWithField(0.0f, 0.0f, float(m.fbWidth), float(m.xfbHeight), 0.0f, 1.0f, 0);
  else GXSetViewportRect(0.0f, 0.0f, float(m.fbWidth), float(m.xfbHeight), 0.0f, 1.0f);
  GXInvalidateVertexCache();
}

void CGfx::EndKitFrame() {
  ruvive::end_frame(PortFrameHandle());
  F().frameInProgress = false;
}

void CGfx::PresentFrame() {
  auto& f = F();
  if (!f.frameInProgress) return;
  f.pendingFrames = 1;
  OrthoOverViewport();
  CGxCache::SetDepthState(true, 3, false);
  static const GXVtxDescList kQuad[] = {{9, 1}, {11, 1}, {13, 1}, {255, 0}};
  CGxCache::SetVertexDescriptorList(kQuad);
  CGxCache::SetDepthState(true, 3, true);
  GXFlushState();
  VrMenuFrame();
  if (f.frameInProgress) PortOverlayFrame();
  EndKitFrame();
  PaceFrame();
  f.pendingFrames = 0;
  ++f.frameCount;
  FlipGpuFreeLists();
}

bool CGfx::IsFrameInProgress() { return F().frameInProgress; }
void CGfx::SetFrameMode(std::int32_t mode) { F().frameMode = mode; }
std::int32_t CGfx::GetFrameMode() { return F().frameMode; }

void CGfx::PaceFrame() {
  if (HarnessSkipsFramePacing() || PortVr::IsActive()) return;
  // The 60 FPS limit is one schedule, kept by the input frame limiter at the start of each loop
  // pass (it also measures the frame's work and restarts on F10); a second wait here would only
  // fight it. The engine paces alone what the limiter does not know: the FPS cap.
  if (OptionFrameLimit()) return;
  const std::int32_t cap = OptionFpsCap();
  if (cap >= 1) WaitForFrameSlot(1000000 / cap);
}

void CGfx::PaceIdleFrame() {
  if (HarnessSkipsFramePacing() || OptionFrameLimit() || OptionFpsCap() >= 1) {
    PaceFrame();
    return;
  }
  WaitForFrameSlot(F().pal ? 20000 : 16667);
}

void CGfx::WaitForFrameSlot(std::int64_t periodMicroseconds) {
  auto& f = F();
  const std::int64_t now = gClock();
  if (!f.deadlineSet) {
    f.deadline = now;
    f.deadlineSet = true;
  }
  const std::int64_t period = periodMicroseconds * 1000;
  f.deadline += period;
  if (now < f.deadline) gSleep(f.deadline);
  else if (now - f.deadline > period) f.deadline = now;
}

void CGfx::SetPacingClockForTest(SteadyClock clock, SleepUntil sleep) {
  gClock = clock ? clock : SteadyNow;
  gSleep = sleep ? sleep : SleepUntilNs;
  F().deadlineSet = false;
}

std::uint32_t CGfx::GetFrameCount() { return F().frameCount; }
float CGfx::GetFramesPerSecond() { return std::min(F().framesPerSecond[0], F().framesPerSecond[1]); }

void CGfx::SetCopyFilterEnabled(bool on) {
  F().copyFilter = on;
  GXSetCopySampleFilter(F().mode.antiAliasing, F().mode.samplePattern, on, F().mode.verticalFilter);
}
bool CGfx::IsCopyFilterEnabled() { return F().copyFilter; }

void CGfx::SetNormalMatrixEnabled(bool on) {
  auto& g = gfx_detail::G();
  if (g.normalMatrixEnabled == on) return;
  g.normalMatrixEnabled = on;
  if (on) RebuildModelView();
}

void CGfx::SetProgressive(bool on) {
  if (on == IsProgressive()) return;
  SRenderMode& m = F().mode;
  if (on) {
    m.tvMode = 2;
    m.xfbMode = 0;
    SetProgressiveCopyFilter();
  } else {
    m.tvMode = 0;
    m.xfbMode = 1;
    const std::uint8_t filter[7] = {8, 8, 10, 12, 10, 8, 8};
    std::memcpy(m.verticalFilter, filter, 7);
  }
  VISetRenderMode(&m);
}
bool CGfx::IsProgressive() { return F().mode.tvMode == 2; }

void CGfx::GetScreenAdjust(std::int32_t& width, std::int32_t& x, std::int32_t& y) {
  width = F().screenWidth, x = F().screenX, y = F().screenY;
}

void CGfx::SetScreenAdjust(std::int32_t width, std::int32_t x, std::int32_t y) {
  auto& f = F();
  if (width == f.screenWidth && x == f.screenX && y == f.screenY) return;
  f.mode.viXOrigin = std::uint16_t(f.mode.viXOrigin + ((x - f.screenX) - (width - f.screenWidth)));
  f.mode.viYOrigin = std::uint16_t(f.mode.viYOrigin + (y - f.screenY));
  f.mode.viWidth = std::uint16_t(f.mode.viWidth + 2 * (width - f.screenWidth));
  f.screenWidth = width, f.screenX = x, f.screenY = y;
  VISetRenderMode(&f.mode);
}

void CGfx::SetClearOnDisplayCopy(bool flag) { F().clearOnCopy = flag; }
bool CGfx::GetClearOnDisplayCopy() { return F().clearOnCopy; }
void CGfx::SetImmediateWriterVariant(std::int32_t value) { F().writerVariant = value; }

std::uint32_t CGfx::SetVertexArrays(const void* positions, const void* normals, const void* colors) {
  CGxCache::SetArray(9, positions, 12);
  CGxCache::SetArray(10, normals, 12);
  CGxCache::SetArray(11, colors, 4);
  return 1u | (normals ? 2u : 0u) | (colors ? 16u : 0u);
}
std::uint32_t CGfx::ClearVertexArrays() { return SetVertexArrays(nullptr, nullptr, nullptr); }

bool CGfx::EnsureStarted(SEngineBootContext& record) {
  if (F().started) return true;
  F().started = StartUp(record, false);
  return F().started;
}

void CGfx::Shutdown() {
  if (!F().started) return;
  ReleaseFrameMemory();
  F().started = false;
}

bool CGfx::IsStarted() { return F().started; }

void CGfx::SetFrameForTest(std::int32_t width, std::int32_t efbHeight) {
  F().mode.fbWidth = std::uint16_t(width);
  F().mode.efbHeight = std::uint16_t(efbHeight);
  SetViewport(0, 0, width, efbHeight);
}

void CGfx::SetSpareTextureBufferForTest(void* buffer, std::uint32_t size) {
  F().spare = buffer;
  F().spareSize = buffer ? size : 0;
  F().spareExists = buffer != nullptr;
  F().copyDestination = buffer;
}

void CGfx::ResetForTest() {
  F() = SFrameGlobals{};
  F().mode = InterlacedNtsc();
  GXAdjustRenderModeForOverscan(&F().mode, &F().mode, 0, 16);
  gfx_detail::G() = gfx_detail::SGfxGlobals{};
  CGxCache::InitRecord();
}
