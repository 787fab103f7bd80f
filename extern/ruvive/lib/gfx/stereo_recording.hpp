// The frame recording's stereo side: the recorder's copy of the frame's stereo state, the
// per-draw stereo values the GX command processor sets, the per-eye uniforms staged for each
// draw of a stereo frame, and the preparation of a pass for its per-eye replay.
#pragma once

#include <cstdint>

#include "gfx/frame_packet.hpp"
#include "gfx/stereo.hpp"
#include "gfx/stereo_targets.hpp"
#include "gfx/stereo_transforms.hpp"

namespace ruvive::gfx {

void set_recorder_stereo_state(const StereoFrameState& state);
// The recorder's state with new references, or an empty state (valid false) when it has none.
void copy_stereo_state(StereoFrameState& out);
// The frame was replayed into both eye targets.
void mark_eyes_recorded();
void set_eyes_only_frame(bool eyes_only);
bool eyes_only_frame();
void set_recording_diagnostics(bool enabled);
bool recording_diagnostics();

// The frame being recorded renders two eyes; both in one multiview pass.
bool frame_renders_stereo();
bool frame_renders_multiview();
bool frame_uses_multiview();
// How the current draw's per-eye uniform data was placed, for the draw recorder: 0 none (mono or
// two per-eye copies replayed with the draw's own pipeline), 1 an eye block directly after the
// uniform block (both eyes read one block), 2 at separately staged per-eye offsets of a
// multiview frame.
uint8_t multiview_uniform_mode();
// The current pass's view index: nonzero for a pass drawing both eyes as views of one multiview
// pass, 0 for a single view (a mono pass or one replayed once per eye).
uint8_t pass_view_index();
// A counter that changes whenever the stereo set-up changes: the frame's stereo state (eyes, their
// sizes and targets) or which textures eyes sample in place of their sources. Per-eye texture
// groups made at another value are made again.
uint64_t stereo_generation();

// ---- Per-draw stereo values (recording thread) ----------------------------------------------

// Draw classes.
inline constexpr uint8_t kClassWorld = 0;
inline constexpr uint8_t kClassHeadLocked = 1;
inline constexpr uint8_t kClassScreen2D = 2;
inline constexpr uint8_t kClassFullscreen = 3;
inline constexpr uint8_t kClassSkipped = 5;
inline constexpr uint8_t kClassHeadLocked2D = 6;
inline constexpr uint8_t kClassSky = 7;
inline constexpr uint8_t kClassVisor = 12;

uint8_t draw_class();
void set_draw_class(uint8_t draw_class);
// {x extent, y extent, scale} of the head-locked plane.
void hud_plane(float out[3]);
void set_hud_plane(const float v[3]);
// Scale, offset xyz, pivot xyz, blend factor towards the head.
void draw_placement(uint8_t out[32]);
void set_draw_placement(const uint8_t record[32]);
// Texture matrix slot in the low byte, position matrix slot in the high byte.
uint16_t screen_texmtx_pair();
void set_screen_texmtx_pair(uint8_t tex_slot, uint8_t pos_slot);
// How the last draw was staged: 0 mono or two copies, 1 one uniform with an eye block, 2 copies
// in a multiview frame.
uint8_t stereo_result();
// The start of recording: class 0, the pair {255, 0}, the placement a scale of 1.0 then zeros.
void reset_pass_values();

// ---- Per-eye uniforms ------------------------------------------------------------------------

inline constexpr uint64_t kStereoMono = ~uint64_t{0};
inline constexpr uint32_t kEyeBlockBytes = 144;

// Stages the per-eye uniforms of a draw whose block `bytes` was staged at `range`: eye 0's offset
// in the low half, eye 1's in the high half, or kStereoMono.
uint64_t stage_stereo_uniform(const uint8_t* bytes, uint64_t range, const stereo_math::UniformLayout& layout);
// Stages eye 1's immediate bytes of a draw replayed per eye with its view pipeline: `immediate`
// as recorded (eye 0's) with bit 31 of `serial` set. Returns the staged offset, 0xFFFFFFFF when
// the staging is full.
uint32_t stage_eye_immediates(const uint8_t (&immediate)[64]);
// Attaches the eye targets to an EFB pass of a stereo frame so it is replayed per eye.
void prepare_pass_eyes(detail::FramePacket& packet, uint32_t pass_index);
// What the EFB copy step tells the stereo side about a copy.
struct EyeCopyRequest {
  const TextureHandle* destination = nullptr;
  int32_t rect[4] = {};  // x, y, width, height in pass pixels
  bool clear_color = false, clear_alpha = false, clear_depth = false;
  bool full = false;  // the rectangle covers the pass
  bool opaque_alpha = false;
  int32_t face = -1;
};
// The EFB copy step of a pass: a full clearing copy of class 5 keeps the pass out of the per-eye
// replay; a pass replayed per eye copies into the destination's eye copies too (with each eye's
// own rectangle for a head-locked 2D draw); a copy taken once makes binds sample the destination
// again.
void record_eye_copies(detail::FramePacket& packet, uint32_t pass_index, const EyeCopyRequest& request);
// A scan peek of a head-locked 2D draw reads eye 0's image: its rectangle there, or false when
// the request reads the EFB.
bool scan_peek_eye_rect(const int32_t rect[4], int32_t out[4]);
void eye_uniform_timer_start();
void eye_uniform_timer_stop();
// The eye-uniform time (ns) and count since the last call.
uint64_t take_eye_uniform_nanoseconds();
uint64_t take_eye_uniform_count();

// For tests: the view values the staging reads, without a VR runtime.
void set_stereo_view_for_tests(const StereoFrameState* state);

}  // namespace ruvive::gfx
