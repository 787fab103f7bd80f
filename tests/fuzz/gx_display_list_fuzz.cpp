// libFuzzer target for the GX command processor running a game display list: the input is the
// list's bytes, interpreted as display-list data (the source whose host-address commands are
// refused), then the processor's frame-end reset runs. Register loads, XF loads, indexed loads,
// draws and port subcommands are decoded for real; what lies past the processor (frame recording,
// the FIFO thread, the window, GPU counters) answers as an idle frame would.
#include <cstddef>
#include <cstdint>

#include "fifo.hpp"
#include "frame_encoding.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/perf_counters.hpp"
#include "gfx/registries.hpp"
#include "gx/command_processor.hpp"
#include "tests/fuzz/fuzz_kit.hpp"
#include "window.hpp"

namespace ruvive {
namespace gfx {
uint64_t push_verts(const void*, size_t, size_t) { return 0; }
uint64_t push_indices(const void*, size_t, size_t) { return 0; }
uint64_t push_storage(const void*, size_t) { return 0; }
void encode_op(WGPUCommandEncoder, detail::FramePacket&, const Op&) {}
EncoderTaskTypeLookup find_encoder_task_type(uint64_t) { return {}; }
void perf_count(PerfEvent, uint32_t) {}
void end_perf_frame() {}
}  // namespace gfx
namespace gx::fifo {
void publish() {}
void store_draw_sync_token(uint16_t) {}
void note_copy_destination(const void*, uint32_t, uint32_t, uint32_t) {}
}  // namespace gx::fifo
namespace window {
void set_aspect_fit(bool) {}
void set_gx_frame_size(uint32_t, uint32_t) {}
}  // namespace window
}  // namespace ruvive

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace ruvive::gx;
  static const bool started = [] {
    reset_command_processor();
    return true;
  }();
  (void)started;
  command_processor::process(data, static_cast<uint32_t>(size), StreamSource::DisplayList);
  command_processor_end_frame();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/gfx/recording_interim.cpp
// fuzz-sources: extern/ruvive/lib/gfx/render_effects_interim.cpp
// fuzz-sources: extern/ruvive/lib/gfx/texture_services_interim.cpp
// fuzz-sources: extern/ruvive/lib/gx/command_processor.cpp
// fuzz-sources: extern/ruvive/lib/gx/command_processor_port.cpp
// fuzz-sources: extern/ruvive/lib/gx/copy_textures.cpp extern/ruvive/lib/gx/draw_interim.cpp
// fuzz-sources: extern/ruvive/lib/gx/gx_component.cpp extern/ruvive/lib/gx/processor_state.cpp
// fuzz-sources: extern/ruvive/lib/gx/reader.cpp extern/ruvive/lib/gx/vertex_size.cpp
// fuzz-sources: extern/ruvive/lib/gx/viewport_scale.cpp extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3-headers -lfmt -labsl_hash -labsl_raw_hash_set -labsl_city -labsl_low_level_hash
