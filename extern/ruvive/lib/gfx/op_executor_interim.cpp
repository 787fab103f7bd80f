#include "gfx/op_executor_interim.hpp"

namespace ruvive::gfx {

namespace {
ResidentRangeFn g_resident_tracker = nullptr;
}  // namespace

RecordingBuffers& recording_buffers() {
  static auto* buffers = new RecordingBuffers();
  return *buffers;
}

void set_resident_buffer_tracking(ResidentRangeFn tracker) { g_resident_tracker = tracker; }
ResidentRangeFn resident_buffer_tracking() { return g_resident_tracker; }

RenderEveryCounters render_every_counters() { return {}; }

}  // namespace ruvive::gfx
