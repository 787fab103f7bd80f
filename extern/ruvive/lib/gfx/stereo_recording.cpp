#include "gfx/stereo_recording.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "gfx/eye_copies.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/stereo_targets.hpp"
#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx::stereo"};

// The frame's stereo state: written on the main thread at frame begin, read by the recorder and
// the frame task through copies taken under the lock.
std::mutex g_mutex;
StereoFrameState g_recorder_state;
// Bumped with every new state so the recording thread refreshes its copy of the view values.
std::atomic<uint64_t> g_state_generation{1};
// Bumped when the stereo set-up (stereo, multiview, foveation, eye sizes) changes.
std::atomic<uint64_t> g_setup_generation{1};
std::atomic<bool> g_eyes_only{false};
std::atomic<bool> g_diagnostics{false};

// The per-draw values (recording thread only).
uint8_t g_draw_class = 0;
float g_hud_plane[3] = {};
float g_placement[8] = {1.0f};
uint8_t g_texmtx_pair[2] = {0xFF, 0};
uint8_t g_stereo_result = 0;

// The view values the staging reads, refreshed on the recording thread when the state changed.
struct EyeView {
  uint32_t width = 0, height = 0;
  stereo_math::EyeTerms terms;
  Mat34 world_view = kIdentity34, head_view = kIdentity34, visor_view = kIdentity34, sky_view = kIdentity34;
  Mat34 quad[2] = {kIdentity34, kIdentity34};  // quad placements 8 and 9
};
struct ViewValues {
  bool stereo = false;
  bool multiview = false;
  float hud_size = 1.0f, hud_distance = 1.0f;
  float quad_half_width = 0.0f, quad_distance = 0.0f;
  EyeView eyes[2];
};
ViewValues g_view;
uint64_t g_view_generation = 0;
bool g_view_for_tests = false;

// The frame whose out-of-space warning was given, and whether a misplaced eye block was logged.
uint32_t g_exhausted_frame = 0xFFFFFFFFu;
const detail::FramePacket* g_exhausted_packet = nullptr;
bool g_misplaced_logged = false;

std::atomic<uint64_t> g_eye_uniform_ns{0};
std::atomic<uint64_t> g_eye_uniform_count{0};
thread_local std::chrono::steady_clock::time_point t_timer_start;
thread_local bool t_timer_running = false;
// Scratch for the per-eye copies (one per thread, kept between draws).
thread_local std::vector<uint8_t> t_scratch;

ViewValues view_values_from(const StereoFrameState& s) {
  ViewValues v;
  v.stereo = s.valid && s.stereo;
  v.multiview = v.stereo && s.multiview;
  v.hud_size = s.hud_size;
  v.hud_distance = s.hud_distance;
  v.quad_half_width = s.screen_half_width;
  v.quad_distance = s.screen_distance;
  for (int i = 0; i < 2; ++i) {
    const StereoEyeState& e = s.eyes[i];
    v.eyes[i].width = e.eye.width;
    v.eyes[i].height = e.eye.height;
    v.eyes[i].terms = stereo_math::eye_terms(e.eye.projection);
    v.eyes[i].world_view = e.world_view;
    v.eyes[i].head_view = e.head_locked_view;
    v.eyes[i].visor_view = e.visor_view;
    v.eyes[i].sky_view = e.sky_view;
    v.eyes[i].quad[0] = e.quad_placements[0];
    v.eyes[i].quad[1] = e.quad_placements[1];
  }
  return v;
}

const ViewValues& view() {
  if (g_view_for_tests) return g_view;
  const uint64_t generation = g_state_generation.load(std::memory_order_acquire);
  if (generation != g_view_generation) {
    const std::lock_guard lock(g_mutex);
    g_view = view_values_from(g_recorder_state);
    g_view_generation = generation;
  }
  return g_view;
}

bool orthographic(const float p[16]) { return p[12] == 0.0f && p[13] == 0.0f && p[14] == 0.0f && p[15] == 1.0f; }

uint64_t both(uint32_t offset) { return uint64_t{offset} << 32 | offset; }

uint64_t align_up(uint64_t v, uint64_t a) { return a <= 1 ? v : (v + a - 1) / a * a; }

// Whether [offset, offset + length) lies inside the block.
bool fits(uint64_t offset, uint64_t length, uint32_t size) { return offset + length <= size; }

// Every range a per-eye copy or an eye block reads or writes lies inside the block.
bool layout_fits(const stereo_math::UniformLayout& l) {
  if (l.size < 16) return false;
  if (!fits(l.proj, 64, l.size)) return false;
  if (!fits(l.postex, 960, l.size)) return false;  // ten position then ten texture matrices
  if (!fits(l.nrm, 480, l.size)) return false;
  if (l.lights != 0 && !fits(l.lights, 640, l.size)) return false;
  if (l.clip != 0 && !fits(l.clip, 16, l.size)) return false;
  return true;
}

void out_of_space(detail::FramePacket& packet, const StagingSpace& space) {
  if (g_exhausted_packet == &packet && g_exhausted_frame == packet.frame_number) return;
  g_exhausted_packet = &packet;
  g_exhausted_frame = packet.frame_number;
  kLog.warn("Stereo replay ran out of uniform space at {} bytes; the rest of frame {} is mono only",
            space.window != nullptr ? space.window->size() : 0, packet.frame_number);
}

void eye_size_ratio(const EyeView& eye, uint32_t pass_w, uint32_t pass_h, float out[2]) {
  out[0] = pass_w == 0 ? 1.0f : float(eye.width) / float(pass_w);
  out[1] = pass_h == 0 ? 1.0f : float(eye.height) / float(pass_h);
}

// Stages the eye block behind the uniform at `range` (see the header).
uint64_t stage_eye_block(detail::FramePacket& packet, const uint8_t* bytes, uint64_t range,
                         const stereo_math::Mat44 (&projections)[2], bool scale, uint32_t pass_w, uint32_t pass_h) {
  uint8_t block[kEyeBlockBytes] = {};
  std::memcpy(block, projections[0].data(), 64);
  std::memcpy(block + 64, projections[1].data(), 64);
  float viewport[2];
  std::memcpy(viewport, bytes, sizeof viewport);
  if (scale) {
    float f[2];
    eye_size_ratio(view().eyes[0], pass_w, pass_h, f);
    viewport[0] *= f[0];
    viewport[1] *= f[1];
  }
  std::memcpy(block + 128, viewport, sizeof viewport);

  const StagingSpace space = staging_space(packet, 1);
  const uint64_t alignment = uniform_aligned_size(1);
  const uint32_t offset = range_offset(range), size = range_size(range);
  const uint64_t next = align_up(staging_used(space), alignment);
  const uint64_t after = align_up(uint64_t{offset} + size, alignment);
  const bool spill_in_use = space.spill != nullptr && !space.spill->empty();
  const bool window_fits =
      space.window != nullptr && space.window->size() + kEyeBlockBytes + kUniformReserve <= space.window->capacity();
  if (next == after && (spill_in_use || window_fits)) {
    const uint64_t staged = stage_bytes(space, block, kEyeBlockBytes, alignment, kUniformReserve);
    if (range_offset(staged) == 0xFFFFFFFFu) {
      out_of_space(packet, space);
      return kStereoMono;
    }
    if (range_offset(staged) == after) {
      g_stereo_result = 1;
      return both(offset);
    }
    if (!g_misplaced_logged) {
      g_misplaced_logged = true;
      kLog.error("Multiview eye clips staged at {}, not after the uniform at {} ({} bytes)", range_offset(staged), offset,
                 size);
    }
    return kStereoMono;
  }
  const uint64_t padded = align_up(size, alignment);
  std::vector<uint8_t>& scratch = t_scratch;
  scratch.assign(padded + kEyeBlockBytes, 0);
  std::memcpy(scratch.data(), bytes, size);
  std::memcpy(scratch.data() + padded, block, kEyeBlockBytes);
  const uint64_t staged = stage_bytes(space, scratch.data(), scratch.size(), alignment, kUniformReserve);
  if (range_offset(staged) == 0xFFFFFFFFu) {
    out_of_space(packet, space);
    return kStereoMono;
  }
  g_stereo_result = 1;
  return both(range_offset(staged));
}

const Mat34& class_transform(const EyeView& eye, uint8_t draw_class, Mat34& placed) {
  switch (draw_class) {
    case kClassHeadLocked:
    case kClassHeadLocked2D: return eye.head_view;
    case kClassVisor: return eye.visor_view;
    case kClassSky: return eye.sky_view;
    case 10:
    case 11:
      placed = stereo_math::placement_transform(eye.quad[draw_class == 10 ? 1 : 0], eye.head_view, g_placement);
      return placed;
    default: return draw_class > kClassVisor ? eye.visor_view : eye.world_view;
  }
}

// The head-locked plane of the current draw: a class-6 draw with a positive `hud_plane`, scaled by
// the HUD size and distance (zero unless both are positive). False for any other draw.
bool head_locked_plane(const ViewValues& v, float plane[3]) {
  plane[0] = plane[1] = plane[2] = 0.0f;
  if (g_draw_class != kClassHeadLocked2D || !(g_hud_plane[0] > 0.0f && g_hud_plane[1] > 0.0f && g_hud_plane[2] > 0.0f)) {
    return false;
  }
  if (v.hud_size > 0.0f && v.hud_distance > 0.0f) {
    plane[0] = v.hud_size * g_hud_plane[0] * g_hud_plane[2];
    plane[1] = v.hud_size * g_hud_plane[1] * g_hud_plane[2];
    plane[2] = v.hud_distance * g_hud_plane[2];
  }
  return true;
}

// {u, v, du, dv} in the eye's image of a rectangle of pass pixels drawn on the head-locked plane.
std::array<float, 4> pass_rect_in_eye(const EyeView& eye, const float plane[3], const int32_t rect[4], uint32_t w,
                                      uint32_t h) {
  const float fw = float(w), fh = float(h);
  const float x0 = 2.0f * float(rect[0]) / fw - 1.0f, y0 = 1.0f - 2.0f * float(rect[1]) / fh;
  const float x1 = 2.0f * float(int64_t{rect[0]} + rect[2]) / fw - 1.0f;
  const float y1 = 1.0f - 2.0f * float(int64_t{rect[1]} + rect[3]) / fh;
  return stereo_math::eye_rectangle(plane, eye.head_view, eye.terms, x0, y0, x1, y1);
}

}  // namespace

// ---- Frame state -------------------------------------------------------------------------------

void set_recorder_stereo_state(const StereoFrameState& state) {
  begin_eye_copy_frame(state.valid && state.stereo, state.valid && state.stereo && state.multiview);
  {
    const std::lock_guard lock(g_mutex);
    const StereoFrameState& old = g_recorder_state;
    const bool same_setup = old.valid == state.valid && old.stereo == state.stereo &&
                            old.multiview == state.multiview && old.foveated == state.foveated &&
                            old.eyes[0].eye.width == state.eyes[0].eye.width &&
                            old.eyes[0].eye.height == state.eyes[0].eye.height &&
                            old.eyes[1].eye.width == state.eyes[1].eye.width &&
                            old.eyes[1].eye.height == state.eyes[1].eye.height;
    if (!same_setup) g_setup_generation.fetch_add(1, std::memory_order_relaxed);
    g_recorder_state = state;
  }
  g_state_generation.fetch_add(1, std::memory_order_release);
}

void copy_stereo_state(StereoFrameState& out) {
  const std::lock_guard lock(g_mutex);
  out = g_recorder_state.valid ? g_recorder_state : StereoFrameState{};
}

void mark_eyes_recorded() {
  const std::lock_guard lock(g_mutex);
  if (g_recorder_state.valid && g_recorder_state.stereo) g_recorder_state.eyes_recorded = true;
}

void set_eyes_only_frame(bool eyes_only) { g_eyes_only.store(eyes_only, std::memory_order_relaxed); }
bool eyes_only_frame() { return g_eyes_only.load(std::memory_order_relaxed); }
void set_recording_diagnostics(bool enabled) { g_diagnostics.store(enabled, std::memory_order_relaxed); }
bool recording_diagnostics() { return g_diagnostics.load(std::memory_order_relaxed); }

bool frame_renders_stereo() {
  if (g_view_for_tests) return g_view.stereo;
  const std::lock_guard lock(g_mutex);
  return g_recorder_state.valid && g_recorder_state.stereo;
}

bool frame_renders_multiview() {
  if (g_view_for_tests) return g_view.multiview;
  const std::lock_guard lock(g_mutex);
  return g_recorder_state.valid && g_recorder_state.stereo && g_recorder_state.multiview;
}

bool frame_uses_multiview() { return current_frame_packet() != nullptr && frame_renders_multiview(); }

uint8_t multiview_uniform_mode() { return g_stereo_result; }

uint8_t pass_view_index() {
  const PassRecord* pass = current_frame_packet() != nullptr ? current_pass() : nullptr;
  return pass != nullptr && pass->multiview_pass ? 1 : 0;
}

uint64_t stereo_generation() {
  return g_setup_generation.load(std::memory_order_relaxed) + eye_copy_bind_generation();
}

void set_stereo_view_for_tests(const StereoFrameState* state) {
  g_view_for_tests = state != nullptr;
  g_view = state != nullptr ? view_values_from(*state) : ViewValues{};
  g_view_generation = 0;
  g_exhausted_packet = nullptr;
  g_exhausted_frame = 0xFFFFFFFFu;
}

// ---- Per-draw values ---------------------------------------------------------------------------

uint8_t draw_class() { return g_draw_class; }
void set_draw_class(uint8_t value) { g_draw_class = value; }
void hud_plane(float out[3]) { std::memcpy(out, g_hud_plane, sizeof g_hud_plane); }
void set_hud_plane(const float v[3]) { std::memcpy(g_hud_plane, v, sizeof g_hud_plane); }
void draw_placement(uint8_t out[32]) { std::memcpy(out, g_placement, sizeof g_placement); }
void set_draw_placement(const uint8_t record[32]) { std::memcpy(g_placement, record, sizeof g_placement); }
uint16_t screen_texmtx_pair() { return uint16_t(g_texmtx_pair[0] | g_texmtx_pair[1] << 8); }
void set_screen_texmtx_pair(uint8_t tex_slot, uint8_t pos_slot) {
  g_texmtx_pair[0] = tex_slot;
  g_texmtx_pair[1] = pos_slot;
}
uint8_t stereo_result() { return g_stereo_result; }

void reset_pass_values() {
  g_draw_class = 0;
  g_texmtx_pair[0] = 0xFF;
  g_texmtx_pair[1] = 0;
  std::fill(std::begin(g_placement), std::end(g_placement), 0.0f);
  g_placement[0] = 1.0f;
  std::fill(std::begin(g_hud_plane), std::end(g_hud_plane), 0.0f);
}

// ---- Eye-uniform timer ---------------------------------------------------------------------------

void eye_uniform_timer_start() {
  if (!frame_stats_enabled()) return;
  t_timer_start = std::chrono::steady_clock::now();
  t_timer_running = true;
}

void eye_uniform_timer_stop() {
  if (!t_timer_running) return;
  t_timer_running = false;
  const auto elapsed = std::chrono::steady_clock::now() - t_timer_start;
  g_eye_uniform_ns.fetch_add(uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(elapsed).count()),
                             std::memory_order_relaxed);
  g_eye_uniform_count.fetch_add(1, std::memory_order_relaxed);
}

uint64_t take_eye_uniform_nanoseconds() { return g_eye_uniform_ns.exchange(0, std::memory_order_relaxed); }
uint64_t take_eye_uniform_count() { return g_eye_uniform_count.exchange(0, std::memory_order_relaxed); }

// ---- Per-eye uniforms ---------------------------------------------------------------------------

uint64_t stage_stereo_uniform(const uint8_t* bytes, uint64_t range, const stereo_math::UniformLayout& layout) {
  g_stereo_result = 0;
  detail::FramePacket* packet = current_frame_packet();
  if (packet == nullptr || bytes == nullptr) return kStereoMono;
  const ViewValues& v = view();
  if (!v.stereo || is_offscreen_active() || !pass_recording_active()) return kStereoMono;
  if (g_draw_class == kClassSkipped || !layout_fits(layout) || layout.size != range_size(range)) return kStereoMono;
  if (range_offset(range) == 0xFFFFFFFFu) return kStereoMono;

  stereo_math::Mat44 p;
  std::memcpy(p.data(), bytes + layout.proj, 64);
  uint32_t pass_w = 0, pass_h = 0;
  current_pass_size(&pass_w, &pass_h);
  const uint8_t cls = g_draw_class;

  // Screen-space placement of the screen classes.
  const bool screen_class = cls == kClassScreen2D || cls == 8 || cls == 9;
  stereo_math::ScreenQuad quad;
  stereo_math::ViewportMapping mapping;
  bool placed = false;
  if (screen_class && pass_w != 0 && pass_h != 0) {
    quad = {v.quad_half_width, v.quad_half_width * float(pass_h) / float(pass_w), v.quad_distance};
    const float* vp = detail::recorder().viewport;
    mapping = stereo_math::viewport_mapping(vp, float(pass_w), float(pass_h));
    placed = quad.a > 0.0f && quad.b > 0.0f && quad.d > 0.0f;
  }
  float plane[3];
  const bool head_2d = head_locked_plane(v, plane);
  const bool mono = cls == kClassFullscreen || (screen_class && !placed) ||
                    (!screen_class && orthographic(p.data()) && !head_2d);
  if (mono) {
    if (!v.multiview) return both(range_offset(range));
    const stereo_math::Mat44 projections[2] = {p, p};
    return stage_eye_block(*packet, bytes, range, projections, false, pass_w, pass_h);
  }

  float o = 1.0f, t = 1.0f;
  if (cls == kClassHeadLocked || cls == kClassHeadLocked2D) {
    o = v.hud_size;
    t = v.hud_distance;
  } else if (cls == 10 || cls == 11) {
    o = t = g_placement[0];
  }

  if (placed || g_texmtx_pair[0] == 0xFF) {
    stereo_math::Mat44 projections[2];
    for (int i = 0; i < 2; ++i) {
      const EyeView& eye = v.eyes[i];
      if (placed) {
        const Mat34& g = cls == 8 ? eye.quad[0] : cls == 9 ? eye.quad[1] : eye.world_view;
        projections[i] = stereo_math::screen_quad_projection(eye.terms, g, quad, p, mapping);
      } else if (head_2d) {
        projections[i] = stereo_math::head_locked_2d_projection(eye.terms, eye.head_view, plane, p);
      } else {
        Mat34 placed_transform;
        const Mat34& h = class_transform(eye, cls, placed_transform);
        projections[i] = stereo_math::combined_projection(stereo_math::substitute_projection(p, eye.terms), h, o, t);
      }
    }
    return stage_eye_block(*packet, bytes, range, projections, true, pass_w, pass_h);
  }

  // Two full per-eye copies.
  const StagingSpace space = staging_space(*packet, 1);
  const uint64_t alignment = uniform_aligned_size(1);
  const uint64_t need = 2 * (alignment + align_up(layout.size, alignment)) + kUniformReserve;
  if (space.spill_limit != 0 && staging_used(space) + need > space.spill_limit) {
    out_of_space(*packet, space);
    return kStereoMono;
  }
  eye_uniform_timer_start();
  stereo_math::UniformLayout all = layout;
  all.matrix_index = 0xFFFFFFFFu;
  uint32_t offsets[2] = {};
  for (int i = 0; i < 2; ++i) {
    const EyeView& eye = v.eyes[i];
    // Each eye's copy is written and transformed in place in the staging space.
    uint8_t* copy = nullptr;
    const uint64_t staged = stage_allocate(space, layout.size, alignment, kUniformReserve, &copy);
    if (copy == nullptr || range_offset(staged) == 0xFFFFFFFFu) {
      eye_uniform_timer_stop();
      out_of_space(*packet, space);
      return kStereoMono;
    }
    std::memcpy(copy, bytes, layout.size);
    float f[2];
    eye_size_ratio(eye, pass_w, pass_h, f);
    if (head_2d) {
      stereo_math::head_locked_2d_uniform_copy(copy, all, eye.terms, eye.head_view, plane, f);
    } else {
      Mat34 placed_transform;
      const Mat34& h = class_transform(eye, cls, placed_transform);
      stereo_math::transform_uniform_copy(copy, all, eye.terms, h, o, t, f, bytes);
    }
    if (g_texmtx_pair[0] <= 9 && g_texmtx_pair[1] <= 9) {
      stereo_math::write_screen_texmtx(copy, all, g_texmtx_pair[0], g_texmtx_pair[1]);
    }
    offsets[i] = range_offset(staged);
  }
  if (v.multiview) g_stereo_result = 2;
  eye_uniform_timer_stop();
  return uint64_t{offsets[1]} << 32 | offsets[0];
}

uint32_t stage_eye_immediates(const uint8_t (&immediate)[64]) {
  uint8_t eye1[64];
  std::memcpy(eye1, immediate, sizeof eye1);
  eye1[15] |= 0x80;  // bit 31 of the little-endian fourth word
  return range_offset(push_uniform(eye1, sizeof eye1));
}

// ---- Per-eye copies --------------------------------------------------------------------------------

void record_eye_copies(detail::FramePacket& packet, uint32_t pass_index, const EyeCopyRequest& request) {
  if (pass_index >= packet.passes.size() || !packet.passes[pass_index]) return;
  PassRecord& pass = *packet.passes[pass_index];
  const TextureHandle empty;
  const TextureHandle& destination = request.destination != nullptr ? *request.destination : empty;
  // A full clear of the skipped class: the eyes keep what they had.
  if (request.clear_color && request.clear_alpha && g_draw_class == kClassSkipped && request.face < 0 &&
      request.full && (request.clear_depth || !pass.has_depth) && !pass.has_stencil && !pass.stereo) {
    pass.mono_only = true;
  }
  prepare_pass_eyes(packet, pass_index);
  if (request.face >= 0) return;
  if (!pass.stereo || !destination || g_draw_class == kClassSkipped) {
    drop_eye_copies(destination.get());
    return;
  }
  const EyeCopySize mono{pass.width, pass.height};
  const EyeCopySize eyes[2] = {{pass.eyes[0].width, pass.eyes[0].height}, {pass.eyes[1].width, pass.eyes[1].height}};
  std::array<TextureHandle, 2> copies = acquire_eye_copies(destination, mono, eyes);
  pass.eye_copies[0] = std::move(copies[0]);
  pass.eye_copies[1] = std::move(copies[1]);

  const ViewValues& v = view();
  float plane[3];
  if (!head_locked_plane(v, plane) || pass.width == 0 || pass.height == 0) return;
  for (int i = 0; i < 2; ++i) {
    const std::array<float, 4> r = pass_rect_in_eye(v.eyes[i], plane, request.rect, pass.width, pass.height);
    if (!(r[2] > 0.0f && r[3] > 0.0f)) continue;
    struct {
      float uv[4];
      uint32_t opaque;
      uint32_t zero[3];
    } transform{{r[0], r[1], r[2], r[3]}, request.opaque_alpha ? 1u : 0u, {}};
    pass.eye_copy_uv[i] = push_uniform(&transform, sizeof transform);
  }
}

bool scan_peek_eye_rect(const int32_t rect[4], int32_t out[4]) {
  if (current_frame_packet() == nullptr || is_offscreen_active()) return false;
  const ViewValues& v = view();
  float plane[3];
  if (!v.stereo || !head_locked_plane(v, plane)) return false;
  const EyeView& eye = v.eyes[0];
  uint32_t w = 0, h = 0;
  current_pass_size(&w, &h);
  if (eye.width == 0 || eye.height == 0 || w == 0 || h == 0) return false;
  const std::array<float, 4> r = pass_rect_in_eye(eye, plane, rect, w, h);
  if (!(r[2] > 0.0f && r[3] > 0.0f)) return false;
  const float we = float(eye.width), he = float(eye.height);
  out[0] = int32_t(std::floor(r[0] * we));
  out[1] = int32_t(std::floor(r[1] * he));
  out[2] = std::max(int32_t(std::lround(r[2] * we)), 1);
  out[3] = std::max(int32_t(std::lround(r[3] * he)), 1);
  return true;
}

// ---- Pass preparation ----------------------------------------------------------------------------

void prepare_pass_eyes(detail::FramePacket& packet, uint32_t pass_index) {
  if (pass_index >= packet.passes.size() || !packet.passes[pass_index]) return;
  PassRecord& pass = *packet.passes[pass_index];
  if (!frame_renders_stereo() || !pass.efb_pass || pass.sealed || pass.stereo || pass.mono_only) return;
  webgpu::Ref<WGPUTextureView> foveated[2];
  {
    const std::lock_guard lock(g_mutex);
    if (g_recorder_state.foveated && !g_recorder_state.multiview) {
      foveated[0] = g_recorder_state.left_foveation_map;
      foveated[1] = g_recorder_state.right_foveation_map;
    }
  }
  EyePassTarget targets[2];
  for (uint32_t i = 0; i < 2; ++i) {
    const stereo::EyeTarget& eye = stereo::eye_target(i);
    if (eye.width == 0 || eye.height == 0 || !eye.color.texture || !eye.color.view) return;
    EyePassTarget& t = targets[i];
    // A multisampled target renders into its samples and resolves into the single-sample image.
    t.color = foveated[i] ? foveated[i] : eye.color.view;
    if (eye.samples > 1) t.resolve_target = eye.resolve.view;
    t.depth = eye.depth.view;
    t.width = eye.width;
    t.height = eye.height;
    t.color_texture = eye.color.texture;
    t.single_texture = eye.samples > 1 ? eye.resolve.texture : eye.color.texture;
    t.single_view = eye.samples > 1 ? eye.resolve.view : eye.color.view;
    t.depth_texture = eye.depth.texture;
    t.samples = eye.samples;
  }
  if (frame_renders_multiview()) {
    const stereo::MultiviewEyeViews& views = stereo::multiview_eye_views();
    if (!views.color || !views.depth) return;
    pass.multiview_pass = true;
  }
  pass.foveated = foveated[0] && foveated[1];
  pass.eyes[0] = std::move(targets[0]);
  pass.eyes[1] = std::move(targets[1]);
  pass.stereo = true;
  packet.per_eye_passes = true;
}

}  // namespace ruvive::gfx
