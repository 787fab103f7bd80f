// libFuzzer target for the GX command processor running a game display list: the input is the
// list's bytes, interpreted as display-list data (the source whose host-address commands are
// refused), then the processor's frame-end reset runs. Register loads, XF loads, indexed loads,
// draws and port subcommands are decoded for real; what lies past the processor (frame recording,
// the FIFO thread, the window, GPU counters) answers as an idle frame would.
#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "fifo.hpp"
#include "frame_encoding.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/perf_counters.hpp"
#include "gfx/binding_cache.hpp"
#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/registries.hpp"
#include "gfx/stereo_recording.hpp"
#include "gfx/textures.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/range_fog.hpp"
#include "gx/resident_lists.hpp"
#include "gx/texture_objects.hpp"
#include "gfx/resident_store.hpp"
#include "tests/fuzz/fuzz_kit.hpp"
#include "window.hpp"

namespace ruvive {
namespace gfx {
bool has_core_features_and_limits = true;
uint64_t push_verts(const void*, size_t, size_t) { return 0; }
uint64_t push_indices(const void*, size_t, size_t) { return 0; }
uint64_t push_storage(const void*, size_t) { return 0; }
void encode_op(WGPUCommandEncoder, detail::FramePacket&, const Op&) {}
EncoderTaskTypeLookup find_encoder_task_type(uint64_t) { return {}; }
void perf_count(PerfEvent, uint32_t) {}
void end_perf_frame() {}
// The frame recorder, outside any frame: nothing is recorded.
bool frame_recording_active() { return false; }
bool pass_recording_active() { return false; }
uint8_t* last_gx_draw() { return nullptr; }
ByteBuffer* current_vertex_window() { return nullptr; }
ByteBuffer* current_index_window() { return nullptr; }
uint64_t staging_end(uint32_t) { return 0xFFFFFFFFu; }
bool staging_fits(uint32_t, uint64_t) { return false; }
void count_merged_draw() {}
bool frame_stats_enabled() { return false; }
uint32_t uniform_aligned_size(uint32_t size) { return (size + 255) & ~255u; }
FrameBufferSizes* frame_buffer_sizes() {
  static FrameBufferSizes sizes;
  return &sizes;
}
bool frame_renders_stereo() { return false; }
void current_pass_size(uint32_t* width, uint32_t* height) { *width = 640, *height = 528; }
bool is_hdr_scene_active() { return false; }
bool hdr_scene_pass_current() { return false; }
bool is_offscreen_active() { return false; }
bool set_hdr_scene(bool, bool) { return false; }
void begin_offscreen(uint32_t, uint32_t) {}
void end_offscreen() {}
void break_efb_pass() {}
void set_viewport(float, float, float, float, float, float) {}
void set_scissor(int32_t, int32_t, int32_t, int32_t) {}
void record_efb_copy(TextureHandle, const int32_t[4], bool, bool, bool, float[4], float, uint32_t, int32_t, bool,
                     const CopyTone*, bool) {}
void record_scan_peek(const ScanPeekRequest&) {}
void record_efb_readback(const CopyReadbackRequest&) {}
namespace depth_peek {
void request() {}
}  // namespace depth_peek
namespace efb_copy {
bool can_read_back(uint32_t format) { return format == 1 || format == 4 || (format >= 39 && format <= 42); }
void drop_pending() {}
}  // namespace efb_copy
namespace scan_peek {
void drop_pending() {}
}  // namespace scan_peek
void hud_plane(float out[3]) { out[0] = out[1] = out[2] = 0; }
void set_hud_plane(const float[3]) {}
void draw_placement(uint8_t out[32]) { std::fill(out, out + 32, uint8_t{0}); }
void set_draw_placement(const uint8_t[32]) {}
uint16_t screen_texmtx_pair() { return 0; }
void set_screen_texmtx_pair(uint8_t, uint8_t) {}
uint8_t draw_class() { return 0; }
void set_draw_class(uint8_t) {}
webgpu::Ref<WGPUSampler> sampler_ref(const WGPUSamplerDescriptor&) { return {}; }
// Copy textures as records without a device.
TextureRef::~TextureRef() {}
TextureHandle new_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const char*, uint32_t mipCount,
                                 uint32_t) {
  auto t = std::make_shared<TextureRef>();
  t->size = {width, height, 1};
  t->gxFormat = gxFormat;
  t->mipCount = mipCount;
  return t;
}
TextureHandle new_gx_render_texture(uint32_t width, uint32_t height, uint32_t gxFormat, const char* label) {
  return new_render_texture(width, height, gxFormat, label, 1, 0);
}
// Resident geometry: nothing is kept (the store takes the copy over).
void retain_resident(uint64_t, std::vector<uint8_t>* bytes, bool) { delete bytes; }
void drop_resident(uint64_t) {}
}  // namespace gfx
namespace gx {
void reset_range_fog_frame() {}
// The draw recorder: nothing is recorded outside a frame.
DrawState g_drawState;
DrawFrameCounters g_drawFrameCounters;
void record_draw(uint8_t, uint32_t, uint32_t, uint64_t, uint64_t, uint32_t, uint8_t) {}
void refresh_pipeline_state(uint8_t, uint32_t) {}
void count_join_failure(bool, bool) {}
void note_staging_full() {}
void report_staging_overflow() {}
bool check_vertex_arrays_enabled() { return true; }
// Cached and resident lists carry host addresses, which display-list data may not name: their
// payload is read and nothing is run.
void run_cached_display_list(Reader& reader) {
  reader.read_u32();
  reader.read_u64();
  reader.read_u32();
}
void forget_cached_geometry(uint32_t) {}
void call_resident_display_list(uint64_t, uint32_t) {}
// Texture objects: nothing is resolved outside a frame.
void invalidate_texture_object(uint32_t) {}
void invalidate_palette_object(uint32_t) {}
void bump_texture_generation() {}
void reset_texture_state() {}
void drop_palette_conversions_of(const gfx::TextureRef*) {}
void drop_all_palette_conversions() {}
}  // namespace gx
namespace webgpu {
Ref<WGPUDevice> gpu_device;
}  // namespace webgpu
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

// The WebGPU entry points the effect placeholders name; with no device they are never reached.
extern "C" {
WGPUTexture wgpuDeviceCreateTexture(WGPUDevice, const WGPUTextureDescriptor*) { return nullptr; }
WGPUTextureView wgpuTextureCreateView(WGPUTexture, const WGPUTextureViewDescriptor*) { return nullptr; }
void wgpuTextureRelease(WGPUTexture) {}
void wgpuTextureViewRelease(WGPUTextureView) {}
void wgpuSamplerRelease(WGPUSampler) {}
void wgpuDeviceRelease(WGPUDevice) {}
}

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
// fuzz-sources: extern/ruvive/lib/gfx/render_effects_interim.cpp
// fuzz-sources: extern/ruvive/lib/gx/command_processor.cpp
// fuzz-sources: extern/ruvive/lib/gx/command_processor_port.cpp
// fuzz-sources: extern/ruvive/lib/gx/copy_textures.cpp
// fuzz-sources: extern/ruvive/lib/gx/draw_diagnostics.cpp extern/ruvive/lib/gx/draw_submission.cpp
// fuzz-sources: extern/ruvive/lib/gx/vertex_conversion.cpp extern/ruvive/lib/gfx/byte_buffer.cpp
// fuzz-sources: extern/ruvive/lib/gx/gx_component.cpp extern/ruvive/lib/gx/processor_state.cpp
// fuzz-sources: extern/ruvive/lib/gx/reader.cpp extern/ruvive/lib/gx/vertex_size.cpp
// fuzz-sources: extern/ruvive/lib/gx/viewport_scale.cpp extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3-headers -lfmt -labsl_hash -labsl_raw_hash_set -labsl_city -labsl_low_level_hash
