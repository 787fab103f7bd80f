// Draw synchronisation: waits for the processor, draw-done markers and callbacks, sync tokens,
// resync words and the GPU timing snapshot.
#include <cstring>

#include "gfx/gpu_profiler.hpp"
#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"
#include "gx/viewport_scale.hpp"

using namespace ruvive::gx;
namespace fifo = ruvive::gx::fifo;

namespace {
void write_draw_done() {
  GXFlushState();
  write_bp(reg::BP_DRAW_DONE, 0x000002);
}
}  // namespace

void GXWaitDrawDone() {
  write_draw_done();
  fifo::publish();
}

void GXSetDrawDone() {
  write_draw_done();
  fifo::kick();
}

GXDrawDoneCallback GXSetDrawDoneCallback(GXDrawDoneCallback callback) {
  return fifo::set_draw_done_callback(callback);
}

void GXWriteDrawSyncToken(uint16_t token) {
  write_port(GX_RUVIVE_DRAW_SYNC);
  write_u16(token);
  if (fifo::in_display_list()) return;
  if (fifo::processor_running()) {
    fifo::kick();
  } else {
    fifo::publish();
  }
}

uint16_t GXReadDrawSyncToken() { return fifo::last_draw_sync_token(); }

void GXResyncPixelMode() { write_bp(api_state().pixelControl); }

void GXResyncTextureMode() { write_bp(0x63, 0); }

uint32_t GXRuviveGetGpuTimings(GXRuviveGpuTiming* entries, uint32_t capacity, float* passSumMs, float* frameMs) {
  const ruvive::webgpu::GpuProfileSnapshot snapshot = ruvive::webgpu::gpu_profile_snapshot();
  if (passSumMs) *passSumMs = snapshot.zoneSumMs;
  if (frameMs) *frameMs = snapshot.frameSpanMs;
  if (!entries) return uint32_t(snapshot.zones.size());
  const uint32_t n = std::min<uint32_t>(capacity, uint32_t(snapshot.zones.size()));
  for (uint32_t i = 0; i < n; ++i) {
    const auto& z = snapshot.zones[i];
    std::memcpy(&entries[i].label, &z.name, sizeof entries[i].label);
    entries[i].averageMs = z.msPerFrame;
    entries[i].runsPerFrame = z.occurrencesPerFrame;
  }
  return n;
}
