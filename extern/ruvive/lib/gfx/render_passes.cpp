// Render passes of the recorded frame: passes bound to the scene targets, continued, broken for
// the depth peek, switched between the plain and the HDR scene target, suspended around offscreen
// passes into pooled targets, and the end-of-pass decisions that let the replay discard work.
#include <cstring>
#include <deque>

#include "absl/container/flat_hash_map.h"
#include "gfx/depth_peek.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/texture_memory.hpp"
#include "gfx/perf_counters.hpp"
#include "fifo.hpp"
#include "gfx/op_submission.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gfx/tex_copy_conv.hpp"
#include "gx/viewport_scale.hpp"
#include "log.hpp"

namespace ruvive::gfx {

namespace {
constexpr LogModule kLog{"ruvive::gfx"};
constexpr size_t kPassCommandReserve = 2048;
constexpr size_t kDescribedPassCommandReserve = 128;

detail::RecorderState& R() { return detail::recorder(); }

PassRecord& pass_at(uint32_t index) { return *R().packet->passes[index]; }

// The pool of offscreen targets, keyed by width then height.
struct SizeKey {
  uint32_t width = 0, height = 0;
  bool operator==(const SizeKey&) const = default;
  template <typename H>
  friend H AbslHashValue(H h, const SizeKey& k) {
    return H::combine(std::move(h), k.width, k.height);
  }
};
absl::flat_hash_map<SizeKey, OffscreenTargets>& pool() {
  static auto* map = new absl::flat_hash_map<SizeKey, OffscreenTargets>();
  return *map;
}
TextureAllocationSite g_offscreen_color_site{RUVIVE_TEXTURE_SITE};
TextureAllocationSite g_offscreen_depth_site{RUVIVE_TEXTURE_SITE};

webgpu::TargetTexture make_target(const char* label, TextureAllocationSite& site, WGPUTextureUsage usage,
                                  uint32_t width, uint32_t height, WGPUTextureFormat format) {
  webgpu::TargetTexture target;
  target.size = {width, height, 1};
  target.format = format;
  if (webgpu::gpu_device == nullptr) return target;
  WGPUTextureDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = usage;
  descriptor.dimension = WGPUTextureDimension_2D;
  descriptor.size = {width, height, 1};
  descriptor.format = format;
  descriptor.mipLevelCount = 1;
  descriptor.sampleCount = 1;
  track_texture_allocation(site, descriptor);
  target.texture = webgpu::Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(webgpu::gpu_device, &descriptor));
  target.view = webgpu::Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(target.texture, nullptr));
  return target;
}

// The snapshot pools, one per frame slot, with the entries handed out in the slot's frame.
struct SnapshotPool {
  std::deque<PassSnapshot> entries;  // entries never move: callers hold them for the frame
  uint32_t uses = 0;
};
absl::flat_hash_map<uint64_t, SnapshotPool>& snapshot_pools() {
  static auto* map = new absl::flat_hash_map<uint64_t, SnapshotPool>();
  return *map;
}
TextureAllocationSite g_snapshot_color_site{"Pass Snapshot Color"};
TextureAllocationSite g_snapshot_depth_site{"Pass Snapshot Depth"};

void make_current(std::shared_ptr<PassRecord> pass) {
  detail::FramePacket& packet = *R().packet;
  packet.passes.push_back(std::move(pass));
  R().current_pass = static_cast<uint32_t>(packet.passes.size() - 1);
}

void close_current_with_submission() {
  decide_discardable(pass_at(R().current_pass));
  close_pass(*R().packet, R().current_pass, true);
}
}  // namespace

// ---- Scene targets and queries ----------------------------------------------------------------

const webgpu::TargetTexture& scene_color_target() {
  return R().hdr_scene_active ? webgpu::hdr_scene_target : webgpu::color_target;
}

void attach_scene_targets(PassRecord& pass) {
  const bool hdr = R().hdr_scene_active;
  const webgpu::TargetTexture& target = scene_color_target();
  const webgpu::TargetTexture& resolve = hdr ? webgpu::hdr_resolve_target : webgpu::resolved_target;
  const uint32_t samples = std::max(webgpu::render_config.msaaSamples, 1u);
  uint32_t width = target.size.width, height = target.size.height;
  if (width == 0 || height == 0) gx::efb_size(&width, &height);  // no targets (headless)
  pass.colors.resize(1);
  ColorAttachment& color = pass.colors[0];
  color.target_kind = 0;
  color.format = target.format != WGPUTextureFormat_Undefined ? target.format : webgpu::render_config.format;
  color.layers = 1;
  color.view = target.view;
  color.resolve_target = samples > 1 ? resolve.view : webgpu::Ref<WGPUTextureView>{};
  pass.width = width;
  pass.height = height;
  pass.depth.view = webgpu::depth_target.view;
  pass.depth.format = webgpu::render_config.depthFormat;
  pass.depth_texture = webgpu::depth_target.texture;
  pass.depth_read_view = webgpu::depth_target.view;
  const webgpu::TargetTexture& single = samples < 2 ? target : resolve;
  pass.color_texture = single.texture;
  pass.resolved_color_view = single.view;
  pass.sample_count = samples;
  pass.has_depth = true;
  pass.has_stencil = false;
  pass.efb_pass = true;
}

void current_pass_size(uint32_t* width, uint32_t* height) {
  if (const PassRecord* pass = current_pass()) {
    *width = pass->width;
    *height = pass->height;
    return;
  }
  *width = webgpu::color_target.size.width;
  *height = webgpu::color_target.size.height;
  if (*width == 0 || *height == 0) gx::efb_size(width, height);
}

uint32_t current_pass_sample_count() {
  const PassRecord* pass = current_pass();
  return pass != nullptr ? pass->sample_count : std::max(webgpu::render_config.msaaSamples, 1u);
}

bool is_offscreen_active() { return R().offscreen_active; }
bool is_hdr_scene_active() { return R().hdr_scene_active; }

bool hdr_scene_pass_current() {
  const PassRecord* pass = current_pass();
  const webgpu::TargetTexture& hdr = webgpu::hdr_scene_target;
  const bool exists = hdr.size.width != 0 && hdr.size.height != 0;
  return R().hdr_scene_active && pass != nullptr && !R().offscreen_active && exists && !pass->colors.empty() &&
         pass->colors[0].view.get() == hdr.view.get();
}

// ---- Opening and closing ----------------------------------------------------------------------

bool pass_is_discardable(const PassRecord& pass) {
  if (pass.has_copy || pass.color_snapshot || pass.depth_snapshot || pass.scan_peek || pass.has_draws) return false;
  if (pass.has_depth && pass.depth.clear_depth) return false;
  for (const ColorAttachment& color : pass.colors) {
    if (color.clear) return false;
  }
  return true;
}

void decide_discardable(PassRecord& pass) { pass.discardable = pass_is_discardable(pass); }

std::shared_ptr<PassRecord> pass_on_same_attachments(const PassRecord& p, const char* name) {
  auto pass = std::make_shared<PassRecord>();
  pass->name = name;
  pass->colors = p.colors;
  for (ColorAttachment& color : pass->colors) {
    color.load = WGPULoadOp_Undefined;
    color.clear = false;
  }
  pass->width = p.width;
  pass->height = p.height;
  pass->depth.view = p.depth.view;
  pass->depth.format = p.depth.format;
  pass->color_texture = p.color_texture;
  pass->resolved_color_view = p.resolved_color_view;
  pass->depth_texture = p.depth_texture;
  pass->depth_read_view = p.depth_read_view;
  pass->sample_count = p.sample_count;
  pass->has_depth = p.has_depth;
  pass->has_stencil = p.has_stencil;
  pass->efb_pass = p.efb_pass;
  pass->clear_color = p.clear_color;
  pass->gx_clear_depth = p.gx_clear_depth;
  pass->depth.depth_clear = 1.0f;
  pass->depth.depth_load = WGPULoadOp_Undefined;
  pass->depth.depth_store = WGPUStoreOp_Store;
  pass->depth.clear_depth = false;
  pass->draws.reserve(kPassCommandReserve);
  return pass;
}

void record_view_state() {
  DrawCommand viewport;
  viewport.type = DrawCommand::kViewport;
  std::memcpy(viewport.viewport, R().viewport, sizeof viewport.viewport);
  append_command(viewport);
  DrawCommand scissor;
  scissor.type = DrawCommand::kScissor;
  std::memcpy(scissor.scissor, R().scissor, sizeof scissor.scissor);
  append_command(scissor);
}

void continue_efb_pass(const PassRecord& p) {
  make_current(pass_on_same_attachments(p, "EFB"));
  record_view_state();
}

void break_efb_pass() {
  if (R().packet == nullptr || R().current_pass == kNoPass || R().offscreen_active) return;
  perf_count(PerfEvent::DepthSnap);
  PassRecord& pass = pass_at(R().current_pass);
  pass.break_mark = true;
  depth_peek::note_forced_peek();
  close_current_with_submission();
  continue_efb_pass(pass);
}

bool set_hdr_scene(bool on, bool rebind) {
  detail::RecorderState& r = R();
  if (!rebind && on == r.hdr_scene_active) return true;
  PassRecord* pass = current_pass();
  if (r.packet == nullptr || pass == nullptr || r.offscreen_active) return false;
  const webgpu::TargetTexture& target = scene_color_target();
  if (!target.view || !webgpu::depth_target.view) return false;
  if (pass->colors.empty() || pass->colors[0].view.get() != target.view.get() ||
      pass->depth.view.get() != webgpu::depth_target.view.get()) {
    return false;
  }
  if (on) {
    if (!bloom::ensure_tasks()) return false;
    if (!webgpu::ensure_hdr_scene_targets()) {
      static bool warned = false;
      if (!warned) {
        warned = true;
        kLog.warn("HDR scene unavailable: the frame draws without the Ostravel post (warned once)");
      }
      return false;
    }
  }
  close_current_with_submission();
  continue_efb_pass(*pass);
  r.hdr_scene_active = on;
  PassRecord& next = pass_at(r.current_pass);
  attach_scene_targets(next);
  if (rebind) {
    next.colors[0].clear = false;
    next.colors[0].load = WGPULoadOp_Load;
    next.depth.clear_depth = true;
    next.depth.depth_clear = 0.0f;
    next.depth.depth_load = WGPULoadOp_Clear;
    r.hdr_scene_started = true;
  } else if (on && !r.hdr_scene_started) {
    next.colors[0].clear = true;
    next.colors[0].load = WGPULoadOp_Clear;
    next.colors[0].clear_color = {0, 0, 0, 0};
    r.hdr_scene_started = true;
  }
  return true;
}

void end_pass_processing(PassRecord& pass, bool discard_resolved_color, bool discard_depth) {
  const bool converts = pass.has_copy && copy_needs_conversion(pass.copy.format);
  if (discard_resolved_color && !pass.colors.empty() && pass.colors[0].resolve_target && !converts &&
      !pass.scan_peek) {
    pass.colors[0].store = WGPUStoreOp_Discard;
  }
  if (discard_depth && pass.has_depth && !needs_depth(pass)) pass.depth.depth_store = WGPUStoreOp_Discard;
}

bool needs_depth(const PassRecord& pass) {
  if (pass.scan_peek || pass.depth_snapshot) return true;
  if (pass.has_copy) {
    switch (pass.copy.format) {
      case 0x11: case 0x13: case 0x16: case 0x30: case 0x39: case 0x3A: case 0x3C:
        return true;
      default:
        break;
    }
  }
  return pass.depth_peek && depth_peek::enabled();
}

// ---- Offscreen rendering ----------------------------------------------------------------------

void begin_offscreen(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) kLog.fatal("begin_offscreen requires nonzero dimensions ({}x{})", width, height);
  if (R().packet == nullptr || R().current_pass == kNoPass) {
    kLog.fatal("begin_offscreen called outside of an active recording frame");
  }
  perf_count(PerfEvent::Offscreen);
  if (!R().offscreen_active) {
    suspend_efb();
  } else {
    finish_current_offscreen();
  }
  start_offscreen(width, height);
}

bool create_pass(uint32_t width, uint32_t height) {
  if (width == 0 || height == 0) {
    kLog.warn("create_pass: invalid size {}x{}", width, height);
    return false;
  }
  gx::fifo::publish();
  if (R().packet == nullptr || R().current_pass == kNoPass) {
    kLog.warn("create_pass: called outside an active render pass");
    return false;
  }
  if (R().offscreen_active) {
    kLog.warn("create_pass: an offscreen pass is already active (nesting is unsupported)");
    return false;
  }
  begin_offscreen(width, height);
  return true;
}

void suspend_efb() {
  detail::RecorderState& r = R();
  if (r.packet == nullptr || r.current_pass == kNoPass) kLog.fatal("suspend_efb called outside of an active recording frame");
  if (r.offscreen_active) kLog.fatal("suspend_efb called while offscreen rendering is active");
  if (r.suspended) kLog.fatal("suspend_efb called with an EFB pass already suspended");
  release_held_pair(*r.packet, true);
  PassRecord& pass = pass_at(r.current_pass);
  if (pass.has_copy || pass.color_snapshot || pass.depth_snapshot || pass.scan_peek) {
    close_pass(*r.packet, r.current_pass, true);
  } else {
    r.suspended = std::move(r.packet->passes.back());
    r.packet->passes.pop_back();
  }
  --r.current_pass;
  std::memcpy(r.saved_viewport, r.viewport, sizeof r.viewport);
  std::memcpy(r.saved_scissor, r.scissor, sizeof r.scissor);
}

void start_offscreen(uint32_t width, uint32_t height) {
  detail::RecorderState& r = R();
  if (width == 0 || height == 0) kLog.fatal("start_offscreen requires nonzero dimensions ({}x{})", width, height);
  if (r.packet == nullptr) kLog.fatal("start_offscreen called outside of an active recording frame");
  OffscreenTargets targets = offscreen_targets(width, height);
  r.offscreen_color = targets.color;
  r.offscreen_depth = targets.depth;
  auto pass = std::make_shared<PassRecord>();
  pass->name = "Offscreen";
  pass->colors.resize(1);
  ColorAttachment& color = pass->colors[0];
  color.target_kind = 0;
  color.format = targets.color.format;
  color.view = targets.color.view;
  color.clear = true;
  color.clear_color = {0, 0, 0, 0};
  pass->width = width;
  pass->height = height;
  pass->depth.view = targets.depth.view;
  pass->depth.format = targets.depth.format;
  pass->color_texture = targets.color.texture;
  pass->resolved_color_view = targets.color.view;
  pass->depth_texture = targets.depth.texture;
  pass->depth_read_view = targets.depth.view;
  pass->sample_count = 1;
  pass->depth.clear_depth = true;
  pass->depth.depth_clear = 0.0f;
  pass->depth.depth_store = WGPUStoreOp_Store;
  pass->has_depth = true;
  pass->efb_pass = false;
  pass->draws.reserve(kPassCommandReserve);
  r.packet->passes.push_back(std::move(pass));
  ++r.current_pass;
  r.offscreen_active = true;
  const float viewport[6] = {0, 0, float(width), float(height), 0, 1};
  const int32_t scissor[4] = {0, 0, int32_t(width), int32_t(height)};
  std::memcpy(r.viewport, viewport, sizeof viewport);
  std::memcpy(r.scissor, scissor, sizeof scissor);
  record_view_state();
}

void finish_current_offscreen() {
  detail::RecorderState& r = R();
  if (r.packet == nullptr || r.current_pass == kNoPass) {
    kLog.fatal("finish_current_offscreen called outside of an active recording frame");
  }
  if (!r.offscreen_active) kLog.fatal("finish_current_offscreen called without an active offscreen pass");
  PassRecord& pass = pass_at(r.current_pass);
  // Drawing offscreen is of no use unless something reads it.
  pass.discardable = !pass.has_copy && !pass.color_snapshot && !pass.depth_snapshot && !pass.scan_peek;
  end_pass_processing(pass, true, true);
  close_pass(*r.packet, r.current_pass, true);
  r.offscreen_color = {};
  r.offscreen_depth = {};
}

void end_offscreen() {
  perf_count(PerfEvent::Offscreen);
  finish_current_offscreen();
  restore_efb();
}

void restore_efb() {
  detail::RecorderState& r = R();
  if (r.packet == nullptr) kLog.fatal("restore_efb called outside of an active recording frame");
  if (!r.offscreen_active) kLog.fatal("restore_efb called without a suspended EFB pass");
  r.offscreen_active = false;
  if (r.suspended) {
    r.packet->passes.push_back(std::move(r.suspended));
    r.suspended.reset();
  } else {
    auto pass = std::make_shared<PassRecord>();
    pass->name = "EFB";
    attach_scene_targets(*pass);
    for (ColorAttachment& color : pass->colors) {
      color.clear = false;
      color.load = WGPULoadOp_Undefined;
    }
    pass->depth.clear_depth = false;
    pass->draws.reserve(kPassCommandReserve);
    r.packet->passes.push_back(std::move(pass));
  }
  ++r.current_pass;
  attach_scene_targets(pass_at(r.current_pass));
  std::memcpy(r.viewport, r.saved_viewport, sizeof r.viewport);
  std::memcpy(r.scissor, r.saved_scissor, sizeof r.scissor);
  record_view_state();
}

void begin_pass(const PassDescriptor& d) {
  detail::RecorderState& r = R();
  if (r.packet == nullptr) {
    kLog.warn("begin_pass: called outside an active frame");
    return;
  }
  if (r.current_pass != kNoPass && !pass_at(r.current_pass).sealed) close_current_with_submission();
  auto pass = std::make_shared<PassRecord>();
  pass->name = d.name != nullptr ? d.name : "";
  pass->colors.resize(1);
  ColorAttachment& color = pass->colors[0];
  color.view = d.view;
  color.resolve_target = d.resolve_target;
  color.format = d.format;
  color.layers = d.layers;
  color.load = d.load;
  color.store = d.store;
  color.clear = d.load == WGPULoadOp_Clear;
  color.clear_color = {d.clear_color[0], d.clear_color[1], d.clear_color[2], d.clear_color[3]};
  pass->width = d.width;
  pass->height = d.height;
  pass->depth.view = d.depth_view;
  pass->depth.format = d.depth_format;
  pass->depth.depth_load = d.depth_load;
  pass->depth.depth_store = d.depth_store;
  pass->depth.depth_clear = d.clear_depth;
  pass->depth.clear_depth = d.depth_load == WGPULoadOp_Clear;
  pass->depth.has_stencil_ops = d.has_stencil;
  pass->depth.stencil_load = d.stencil_load;
  pass->depth.stencil_store = d.stencil_store;
  pass->depth.stencil_clear = d.stencil_clear;
  pass->depth.clear_stencil = d.stencil_load == WGPULoadOp_Clear;
  pass->sample_count = std::max(d.sample_count, 1u);
  pass->has_depth = d.has_depth;
  pass->has_stencil = d.has_stencil;
  pass->draws.reserve(kDescribedPassCommandReserve);
  make_current(std::move(pass));
  const float viewport[6] = {0, 0, float(d.width), float(d.height), 0, 1};
  const int32_t scissor[4] = {0, 0, int32_t(d.width), int32_t(d.height)};
  std::memcpy(r.viewport, viewport, sizeof viewport);
  std::memcpy(r.scissor, scissor, sizeof scissor);
  record_view_state();
}

void end_pass() {
  detail::RecorderState& r = R();
  if (r.packet == nullptr || r.current_pass == kNoPass) return;
  if (!pass_at(r.current_pass).sealed) close_current_with_submission();
  r.current_pass = kNoPass;
}

// ---- Pass snapshots ---------------------------------------------------------------------------

PassSnapshot& acquire_pass_snapshot(uint32_t width, uint32_t height, WGPUTextureFormat format, uint32_t samples,
                                    bool color, bool depth) {
  SnapshotPool& pool = snapshot_pools()[R().slot];
  if (pool.uses >= pool.entries.size()) pool.entries.emplace_back();
  PassSnapshot& entry = pool.entries[pool.uses++];
  if (color && (!entry.color.texture || entry.color.size.width != width || entry.color.size.height != height ||
                entry.color.format != format || entry.color_samples != samples)) {
    entry.color = make_target("Pass Snapshot Color", g_snapshot_color_site,
                              WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding, width, height, format);
    entry.color_samples = samples;
  }
  if (depth && (!entry.depth.texture || entry.depth.size.width != width || entry.depth.size.height != height)) {
    entry.depth = make_target("Pass Snapshot Depth", g_snapshot_depth_site,
                              WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_TextureBinding, width, height,
                              WGPUTextureFormat_R32Float);
  }
  return entry;
}

uint32_t pass_snapshot_uses() {
  const auto& pools = snapshot_pools();
  const auto it = pools.find(R().slot);
  return it == pools.end() ? 0 : it->second.uses;
}

size_t pass_snapshot_pool_size() {
  const auto& pools = snapshot_pools();
  const auto it = pools.find(R().slot);
  return it == pools.end() ? 0 : it->second.entries.size();
}

void reset_pass_snapshot_uses(uint64_t slot) {
  if (const auto it = snapshot_pools().find(slot); it != snapshot_pools().end()) it->second.uses = 0;
}

void drop_pass_snapshots() { snapshot_pools().clear(); }

bool resolve_pass(bool want_color, bool want_depth, PassResolve* result) {
  *result = PassResolve{};
  gx::fifo::publish();
  detail::RecorderState& r = R();
  if (r.packet == nullptr || r.current_pass == kNoPass) {
    kLog.warn("resolve_pass: called outside an active render pass");
    return false;
  }
  PassRecord& pass = pass_at(r.current_pass);
  if (want_depth && !tex_copy_conv::has_depth_snapshot_pipeline(pass.sample_count)) {
    kLog.warn("resolve_pass: depth snapshots are unsupported on this device");
    want_depth = false;
  }
  if (want_color || want_depth) {
    const WGPUTextureFormat format = pass.colors.empty() ? webgpu::render_config.format : pass.colors[0].format;
    PassSnapshot& snapshot =
        acquire_pass_snapshot(pass.width, pass.height, format, pass.sample_count, want_color, want_depth);
    if (want_color) {
      pass.color_snapshot = true;
      pass.snapshot = snapshot.color.texture;
      pass.snapshot_view = snapshot.color.view;
      result->color_view = snapshot.color.view;
      result->format = format;
    }
    if (want_depth) {
      pass.depth_snapshot = true;
      pass.depth_snapshot_view = snapshot.depth.view;
      result->depth_view = snapshot.depth.view;
    }
  }
  result->width = pass.width;
  result->height = pass.height;
  if (r.offscreen_active) {
    end_offscreen();
    return true;
  }
  perf_count(PerfEvent::Resolve);
  close_current_with_submission();
  continue_efb_pass(pass);
  return true;
}

bool capture_scene_texture(TextureHandle destination, const CopyTone* conversion,
                           webgpu::Ref<WGPUTextureView>* depth_view) {
  if (depth_view != nullptr) *depth_view = {};
  detail::RecorderState& r = R();
  if (!destination || r.packet == nullptr || r.current_pass == kNoPass || r.offscreen_active) return false;
  PassRecord& pass = pass_at(r.current_pass);
  if (pass.has_depth && tex_copy_conv::has_depth_snapshot_pipeline(pass.sample_count)) {
    PassSnapshot& snapshot =
        acquire_pass_snapshot(pass.width, pass.height, WGPUTextureFormat_Undefined, pass.sample_count, false, true);
    pass.depth_snapshot = true;
    pass.depth_snapshot_view = snapshot.depth.view;
    if (depth_view != nullptr) *depth_view = snapshot.depth.view;
  }
  const int32_t rect[4] = {0, 0, int32_t(pass.width), int32_t(pass.height)};
  float color[4] = {};
  const bool mips = destination->mipCount > 1;
  record_efb_copy(std::move(destination), rect, false, false, false, color, 0.0f, 6, -1, mips, conversion, false);
  return true;
}

// ---- Offscreen target pool --------------------------------------------------------------------

OffscreenTargets offscreen_targets(uint32_t width, uint32_t height) {
  auto& map = pool();
  const SizeKey key{width, height};
  if (const auto it = map.find(key); it != map.end()) return it->second;
  OffscreenTargets targets;
  targets.color = make_target("Offscreen Color", g_offscreen_color_site,
                              WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding |
                                  WGPUTextureUsage_RenderAttachment,
                              width, height, webgpu::render_config.format);
  targets.depth = make_target("Offscreen Depth", g_offscreen_depth_site,
                              WGPUTextureUsage_CopySrc | WGPUTextureUsage_TextureBinding |
                                  WGPUTextureUsage_RenderAttachment,
                              width, height, webgpu::render_config.depthFormat);
  map.emplace(key, targets);
  return targets;
}

void drop_offscreen_targets() { pool().clear(); }
size_t offscreen_target_pool_size() { return pool().size(); }

}  // namespace ruvive::gfx
