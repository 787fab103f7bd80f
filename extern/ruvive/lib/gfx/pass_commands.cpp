// Commands and requests of the current render pass: viewport and scissor changes, GX draws,
// clear draws and custom draws, the EFB copy (which closes the pass and continues in a new one
// with the copy's clear folded into its load operations or drawn), scan peeks, EFB copy
// read-backs and palette conversions.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

#include "fifo.hpp"
#include "gx/efb_clear.hpp"
#include "gfx/eye_copies.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/perf_counters.hpp"
#include "gfx/pipeline_refs.hpp"
#include "gfx/registries.hpp"
#include "gfx/stereo_recording.hpp"
#include "gx/processor_state.hpp"
#include "log.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};

detail::RecorderState& R() { return detail::recorder(); }

DrawFn g_gx_draw_callback = nullptr;
bool g_streaming_refused = false;

const char* command_name(uint32_t kind) {
  switch (kind) {
    case DrawCommand::kViewport: return "SetViewport";
    case DrawCommand::kScissor: return "SetScissor";
    case DrawCommand::kDraw: return "Draw";
    case DrawCommand::kCustomDraw: return "CustomDraw";
    default: return "Unknown";
  }
}

bool floats_equal(const float* a, const float* b, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    if (!(a[i] == b[i])) return false;
  }
  return true;
}

void count_draw() {
  ++R().counters[1 + std::min<uint32_t>(draw_class(), 12)];
}

std::shared_ptr<void> draw_payload(const void* data, size_t size) {
  // Room for the largest payload, a GX draw record.
  auto bytes = std::make_shared<std::array<uint8_t, kGxDrawPayloadBytes>>();
  bytes->fill(0);
  if (data != nullptr && size > 0) std::memcpy(bytes->data(), data, std::min<size_t>(size, kGxDrawPayloadBytes));
  return bytes;
}

float srgb_to_linear(float c) {
  c = std::clamp(c, 0.0f, 1.0f);
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}

// Switches the frame to streaming unless streaming is refused; false when the request must drop.
bool streaming_for_request() {
  if (g_streaming_refused) return false;
  set_frame_streaming(true);
  return true;
}

void clear_draw_replay(const void* payload, WGPURenderPassEncoder encoder, const PassRecord& record, int eye) {
  uint32_t width = record.width, height = record.height;
  if (eye >= 0 && record.eyes[eye].width != 0) {
    width = record.eyes[eye].width;
    height = record.eyes[eye].height;
  }
  clear_draw_callback(payload, encoder, width, height);
}
}  // namespace

// ---- Commands ---------------------------------------------------------------------------------

void append_command(DrawCommand command) {
  PassRecord* pass = current_pass();
  if (pass == nullptr) {
    kLog.warn("Dropping command {}", command_name(command.type));
    return;
  }
  if (pass->sealed) {
    kLog.fatal("Attempted to append command {} to sealed render pass {}", command_name(command.type),
               R().current_pass);
  }
  if (command.type == DrawCommand::kDraw || command.type == DrawCommand::kCustomDraw) pass->has_draws = true;
  pass->draws.push_back(std::move(command));
}

void set_viewport(float x, float y, float width, float height, float near_depth, float far_depth) {
  const float values[6] = {x, y, width, height, near_depth, far_depth};
  if (floats_equal(values, R().viewport, 6)) return;
  std::memcpy(R().viewport, values, sizeof values);
  DrawCommand command;
  command.type = DrawCommand::kViewport;
  std::memcpy(command.viewport, values, sizeof values);
  append_command(command);
}

void set_scissor(int32_t x, int32_t y, int32_t width, int32_t height) {
  const int32_t values[4] = {x, y, width, height};
  if (std::memcmp(values, R().scissor, sizeof values) == 0) return;
  std::memcpy(R().scissor, values, sizeof values);
  DrawCommand command;
  command.type = DrawCommand::kScissor;
  std::memcpy(command.scissor, values, sizeof values);
  append_command(command);
}

// ---- Draws ------------------------------------------------------------------------------------

void set_gx_draw_callback(DrawFn callback) { g_gx_draw_callback = callback; }

void record_gx_draw(const void* record) {
  const gx::ProcessorState& s = gx::g_processorState;
  track_late_depth(s.depthTest != 0, s.depthTest != 0 && s.depthUpdate != 0);
  DrawCommand command;
  command.type = DrawCommand::kDraw;
  command.draw = g_gx_draw_callback;
  command.payload_kind = kGxDraw;
  command.payload = draw_payload(record, kGxDrawPayloadBytes);
  command.payload_size = kGxDrawPayloadBytes;
  count_draw();
  append_command(std::move(command));
  ++R().counters[0];
}

uint8_t* last_gx_draw() {
  PassRecord* pass = current_pass();
  if (pass == nullptr || pass->draws.empty()) return nullptr;
  DrawCommand& last = pass->draws.back();
  if (last.type != DrawCommand::kDraw || last.payload_kind != kGxDraw || !last.payload) return nullptr;
  return static_cast<uint8_t*>(last.payload.get());
}

void count_merged_draw() { ++R().counters[14]; }

void record_clear_draw(const ClearDrawData& data) {
  DrawCommand command;
  command.type = DrawCommand::kDraw;
  command.draw = clear_draw_replay;
  command.payload_kind = kClearDraw;
  command.payload = draw_payload(&data, sizeof data);
  command.payload_size = sizeof data;
  count_draw();
  append_command(std::move(command));
  ++R().counters[0];
}

bool push_custom_draw(uint64_t type, const void* payload, uint64_t size) {
  if (type == 0) {
    kLog.warn("push_custom_draw: invalid draw type");
    return false;
  }
  if (size > kDrawPayloadBytes) {
    kLog.warn("push_custom_draw: payload size {} exceeds inline payload size {}", size, kDrawPayloadBytes);
    return false;
  }
  if (payload == nullptr && size != 0) {
    kLog.warn("push_custom_draw: non-zero payload size with null payload");
    return false;
  }
  if (!find_draw_type(type).found) {
    kLog.warn("push_custom_draw: unregistered draw type {:#x}", type);
    return false;
  }
  gx::fifo::publish();
  if (!pass_recording_active()) {
    kLog.warn("push_custom_draw: called outside an active render pass");
    return false;
  }
  track_late_depth(true, true);
  DrawCommand command;
  command.type = DrawCommand::kCustomDraw;
  command.draw_type = type;
  command.payload = draw_payload(payload, size);
  command.payload_size = static_cast<uint32_t>(size);
  append_command(std::move(command));
  ++R().counters[0];
  return true;
}

bool draws_inside(const PassRecord& pass, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  const int32_t* scissor = nullptr;
  for (const DrawCommand& command : pass.draws) {
    switch (command.type) {
      case DrawCommand::kScissor:
        scissor = command.scissor;
        break;
      case DrawCommand::kDraw:
        if (scissor == nullptr || scissor[0] < x0 || scissor[1] < y0 || int64_t{scissor[0]} + scissor[2] > x1 ||
            int64_t{scissor[1]} + scissor[3] > y1) {
          return false;
        }
        break;
      case DrawCommand::kCustomDraw:
        return false;
      default:
        break;
    }
  }
  return true;
}

// ---- EFB copies -------------------------------------------------------------------------------

float inverse_tone_curve(const float p[12], float x) {
  const float a = std::max(p[6], 0.0f);
  const float t = p[4] * a + p[5];
  if (x >= t) {
    if (x >= p[4] * p[7] + p[5] && p[9] > 1e-6f) {
      const float y = std::clamp((x - p[11]) / std::max(p[8], 1e-6f), 0.0f, 1.0f);
      const float b = y / std::max(1.0f - y, 1e-6f);
      return std::max((b - p[10]) / p[9], 0.0f);
    }
    return std::max((x - p[5]) / std::max(p[4], 1e-6f), 0.0f);
  }
  float e = x / std::max(t, 1e-4f) * a;
  for (int i = 0; i < 4; ++i) {
    const float value = ((p[0] * e + p[1]) * e + p[2]) * e;
    const float slope = (3 * p[0] * e + 2 * p[1]) * e + p[2];
    e = std::clamp(e - (value - x) / std::max(slope, 1e-4f), 0.0f, a);
  }
  return e;
}

void record_efb_copy(TextureHandle destination, const int32_t rect[4], bool clear_color, bool clear_alpha,
                     bool clear_depth, float color[4], float depth, uint32_t format, int32_t face, bool mips,
                     const CopyTone* tone, bool opaque_alpha) {
  detail::RecorderState& r = R();
  if (!pass_recording_active()) {
    // The GX layer copies only inside a pass; a copy without one has nowhere to go.
    kLog.warn("record_efb_copy: called outside an active render pass");
    return;
  }
  perf_count(PerfEvent::Copy);
  detail::FramePacket& packet = *r.packet;
  const uint32_t index = r.current_pass;
  PassRecord& pass = *packet.passes[index];
  if (pass.sealed) kLog.fatal("Attempted to append an EFB copy to sealed render pass {}", index);

  if (hdr_scene_pass_current()) {
    float rows[12] = {};
    if (tone != nullptr) std::memcpy(rows, tone->rows, sizeof rows);
    if (tone != nullptr && tone->linear) {
      pass.copy_mode = 2;
    } else {
      pass.copy_mode = 1;
      pass.copy_tone = push_uniform(rows, sizeof rows);
    }
    for (int c = 0; c < 3; ++c) {
      float value = srgb_to_linear(color[c]);
      if (rows[4] > 0) value = std::clamp(inverse_tone_curve(rows, value), 0.0f, 65504.0f);
      color[c] = value;
    }
  }

  const int32_t width = static_cast<int32_t>(pass.width), height = static_cast<int32_t>(pass.height);
  pass.copy_destination = destination;
  pass.has_copy = true;
  pass.copy.format = format;
  std::memcpy(pass.copy.rect, rect, sizeof pass.copy.rect);
  if (destination) {
    pass.copy.width = destination->size.width;
    pass.copy.height = destination->size.height;
    pass.copy.mip_count = destination->mipCount;
  }
  pass.copy.generate_mips = mips;
  pass.copy_mips = mips;
  const float identity[8] = {0, 0, 1, 1, 0, 0, 0, 0};
  if (mips) pass.copy_mip_uv = push_uniform(identity, sizeof identity);
  const float w = width > 0 ? float(width) : 1.0f, h = height > 0 ? float(height) : 1.0f;
  struct {
    float uv[4];
    uint32_t opaque;
    uint32_t zero[3];
  } transform{{rect[0] / w, rect[1] / h, rect[2] / w, rect[3] / h}, opaque_alpha ? 1u : 0u, {}};
  pass.copy_uv = push_uniform(&transform, sizeof transform);
  if (face >= 0) {
    pass.copy_face = face;
    pass.copy.probe = face;
    pass.copy_face_uv = push_uniform(identity, sizeof identity);
  }

  // The rectangle clipped to the pass.
  const auto clip = [](int32_t v, int32_t limit) { return v < limit ? std::min(std::max(v, 0), limit) : limit; };
  const int32_t x0 = clip(rect[0], width), y0 = clip(rect[1], height);
  const int32_t x1 = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(x0, int64_t{rect[0]} + rect[2]), width));
  const int32_t y1 = static_cast<int32_t>(std::min<int64_t>(std::max<int64_t>(y0, int64_t{rect[1]} + rect[3]), height));
  const bool full = x0 == 0 && y0 == 0 && x1 == width && y1 == height;

  EyeCopyRequest eye_request;
  eye_request.destination = &destination;
  std::memcpy(eye_request.rect, rect, sizeof eye_request.rect);
  eye_request.clear_color = clear_color;
  eye_request.clear_alpha = clear_alpha;
  eye_request.clear_depth = clear_depth;
  eye_request.full = full;
  eye_request.opaque_alpha = opaque_alpha;
  eye_request.face = face;
  record_eye_copies(packet, index, eye_request);

  // Whether the next pass's load operations can do the clear instead of a clear draw.
  bool fold = full;
  // A pass replayed per eye clears by load operations only when the copy covers it: a clear draw
  // reaches the eyes.
  if (!full && clear_color && !pass.stereo) {
    const bool formats = (clear_alpha && clear_depth) || (!clear_alpha && clear_depth && gx::g_processorState.pixelFormat != 1);
    const ColorAttachment* first = pass.colors.empty() ? nullptr : &pass.colors[0];
    fold = formats && !hdr_scene_pass_current() && pass.colors.size() == 1 && !pass.has_stencil && pass.has_depth &&
           pass.palette_conversions.empty() && pass.eye_palette_conversions[0].empty() &&
           pass.depth.depth_load == WGPULoadOp_Undefined &&
           pass.depth.clear_depth && pass.depth.depth_clear == depth && first->clear &&
           first->load == WGPULoadOp_Undefined && first->clear_color.r == color[0] &&
           first->clear_color.g == color[1] && first->clear_color.b == color[2] && first->clear_color.a == color[3] &&
           draws_inside(pass, x0, y0, x1, y1);
  }
  end_pass_processing(pass, clear_color && clear_alpha && fold, clear_depth && fold);
  close_pass(packet, index, true);

  if (clear_depth && !r.offscreen_active) r.depth_floor = std::min(r.depth_floor, 1.0f - depth);
  auto next = pass_on_same_attachments(pass, r.offscreen_active ? "Offscreen" : "EFB");
  for (ColorAttachment& attachment : next->colors) attachment.store = WGPUStoreOp_Store;
  next->depth.depth_clear = depth;
  next->depth.clear_depth = clear_depth && fold;
  const bool load_clear = clear_color && clear_alpha && fold;
  if (load_clear && !next->colors.empty()) {
    next->colors[0].clear = true;
    next->colors[0].clear_color = {color[0], color[1], color[2], color[3]};
  }
  packet.passes.push_back(next);
  r.current_pass = static_cast<uint32_t>(packet.passes.size() - 1);

  const bool draw_color = clear_color && !load_clear;
  const bool draw_alpha = clear_alpha && !load_clear;
  const bool draw_depth = clear_depth && !fold;
  if (x1 > x0 && y1 > y0 && (draw_color || draw_alpha || draw_depth)) {
    clear::PipelineConfig config;
    clear::make_config(config, *next, draw_color, draw_alpha, draw_depth);
    ClearDrawData data;
    data.pipeline = pipeline_ref(config);
    data.alternate = multiview_clear_pipeline_ref(config);
    for (int c = 0; c < 4; ++c) data.color[c] = color[c];
    data.depth = depth;
    data.x = x0;
    data.y = y0;
    data.width = x1 - x0;
    data.height = y1 - y0;
    data.reference_width = pass.width;
    data.reference_height = pass.height;
    record_clear_draw(data);
  }
  record_view_state();
}

// ---- Requests ---------------------------------------------------------------------------------

void set_streaming_refused(bool refused) { g_streaming_refused = refused; }

void record_scan_peek(const ScanPeekRequest& request) {
  PassRecord* pass = current_pass();
  if (pass == nullptr) {
    kLog.warn("record_scan_peek: called outside an active render pass");
    return;
  }
  if (pass->sealed) kLog.fatal("Attempted to append a scan peek to sealed render pass {}", R().current_pass);
  if (pass->scan_peek) {
    kLog.warn("Scan peek request dropped: pass {} already has one", R().current_pass);
    return;
  }
  if (!streaming_for_request()) return;
  pass->scan_peek_request = request;
  pass->scan_peek = true;
  // A head-locked 2D draw's peek reads what eye 0 shows there.
  pass->scan_peek_eye = scan_peek_eye_rect(request.rect, pass->scan_peek_eye_rect) ? 0 : -1;
}

void record_efb_readback(const CopyReadbackRequest& request) {
  PassRecord* pass = current_pass();
  if (pass == nullptr) {
    kLog.warn("record_efb_readback: called outside an active render pass");
    return;
  }
  if (pass->sealed) {
    kLog.fatal("Attempted to append an EFB copy read-back to sealed render pass {}", R().current_pass);
  }
  if (pass->read_back) {
    kLog.warn("EFB copy read-back dropped: pass {} already has one", R().current_pass);
    return;
  }
  if (!streaming_for_request()) return;
  pass->readback_request = request;
  pass->read_back = true;
}

void record_palette_conversion(PaletteConversion request) {
  PassRecord* pass = current_pass();
  if (pass == nullptr) {
    kLog.warn("record_palette_conversion: called outside an active render pass");
    return;
  }
  if (pass->sealed) {
    kLog.fatal("Attempted to append palette conversion to sealed render pass {}", R().current_pass);
  }
  PaletteConversion per_eye[2];
  // Each eye converts its own copy of the indices; the mono image converts the request itself.
  if (!is_offscreen_active() && split_palette_conversion_per_eye(request, per_eye)) {
    pass->eye_palette_conversions[0].push_back(std::move(per_eye[0]));
    pass->eye_palette_conversions[1].push_back(std::move(per_eye[1]));
  }
  pass->palette_conversions.push_back(std::move(request));
}

}  // namespace ruvive::gfx
