#include "gx/copy_textures.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <vector>

#include "gfx/frame_recording.hpp"
#include "gfx/textures.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gfx/tex_copy_conv.hpp"
#include "gx/processor_state.hpp"
#include "gx/texture_objects.hpp"
#include "gx/viewport_scale.hpp"
#include "fifo.hpp"

namespace ruvive::gx {

namespace {

struct Registry {
  absl::flat_hash_map<CopyTextureKey, CopyTextureEntry> copyTextures;
  absl::flat_hash_map<uint64_t, CopyTextureByAddress> byAddress;
  uint64_t copySerial = 0;
  uint64_t invalidations = 0;
};

Registry& registry() {
  static auto* r = new Registry();
  return *r;
}

bool is_depth_format(uint32_t f) {
  return f == 0x11 || f == 0x13 || f == 0x16 || f == 0x30 || f == 0x39 || f == 0x3A || f == 0x3C;
}

// Switches read once.
bool log_copy_textures() {
  static const bool on = env_flag("ZK2_LOG_COPY_TEX", false);
  return on;
}
bool no_copy_texture_lookup() {
  static const bool on = std::getenv("ZK2_NO_COPY_TEX") != nullptr;
  return on;
}

CopyDescriptor descriptor(bool linear) {
  CopyDescriptor d{};
  std::memcpy(d.pbrTone, g_processorState.pbrTone, sizeof d.pbrTone);
  d.linear = linear ? 1 : 0;
  return d;
}

gfx::CopyTone copy_tone(const CopyDescriptor& d) {
  gfx::CopyTone tone;
  std::memcpy(tone.rows, d.pbrTone, sizeof tone.rows);
  tone.linear = d.linear != 0;
  return tone;
}

int32_t* as_array(Scissor& s) { return &s.left; }

}  // namespace

bool env_flag(const char* name, bool fallback) {
  const char* value = std::getenv(name);
  if (!value) return fallback;
  std::string lower;
  for (const char* p = value; *p; ++p) lower += char(std::tolower(static_cast<unsigned char>(*p)));
  return !(lower.empty() || lower == "0" || lower == "false" || lower == "off" || lower == "no");
}

void scaled_copy_size(uint32_t* width, uint32_t* height) {
  if (render_scale_mode() == 2) return;
  uint32_t lw, lh, tw, th;
  logical_size(&lw, &lh);
  gfx::current_pass_size(&tw, &th);
  if (lw == 0 || lh == 0 || tw == 0 || th == 0) return;
  const uint32_t w = uint32_t(std::lroundf(float(*width) * float(tw) / float(lw)));
  const uint32_t h = uint32_t(std::lroundf(float(th) / float(lh) * float(*height)));
  *width = std::max(w, 1u);
  *height = std::max(h, 1u);
}

void trim_copy_history(uint64_t address, uint32_t keep) {
  Registry& r = registry();
  uint32_t count = 0;
  for (const auto& kv : r.copyTextures) count += kv.first.destination == address;
  if (count <= keep) return;
  const auto latest = r.byAddress.find(address);
  const gfx::TextureRef* current = latest != r.byAddress.end() ? latest->second.texture.get() : nullptr;
  std::vector<gfx::TextureHandle> dropped;
  while (count > keep) {
    auto oldest = r.copyTextures.end();
    for (auto it = r.copyTextures.begin(); it != r.copyTextures.end(); ++it) {
      if (it->first.destination != address || it->second.texture.get() == current) continue;
      if (oldest == r.copyTextures.end() || it->second.serial < oldest->second.serial) oldest = it;
    }
    if (oldest == r.copyTextures.end()) break;
    dropped.push_back(std::move(oldest->second.texture));
    r.copyTextures.erase(oldest);
    --count;
  }
  for (const gfx::TextureHandle& t : dropped) {
    if (t) drop_palette_conversions_of(t.get());
  }
}

gfx::TextureHandle find_copy_texture(uint64_t address, uint32_t width, uint32_t height) {
  const CopyTextureByAddress* copy = find_copy(address, width, height);
  return copy ? copy->texture : nullptr;
}

const CopyTextureByAddress* find_copy(uint64_t address, uint32_t width, uint32_t height) {
  Registry& r = registry();
  const auto it = r.byAddress.find(address);
  if (it == r.byAddress.end()) return nullptr;
  if (it->second.logicalWidth != width || it->second.logicalHeight != height) return nullptr;
  return &it->second;
}

void invalidate_texture_data(uint64_t address) {
  Registry& r = registry();
  ++r.invalidations;
  absl::flat_hash_set<const gfx::TextureRef*> dropped;
  std::vector<gfx::TextureHandle> keep_alive;
  bool removed = false;
  if (const auto it = r.byAddress.find(address); it != r.byAddress.end()) {
    if (it->second.texture) dropped.insert(it->second.texture.get());
    keep_alive.push_back(std::move(it->second.texture));
    r.byAddress.erase(it);
    removed = true;
  }
  for (auto it = r.copyTextures.begin(); it != r.copyTextures.end();) {
    if (it->first.destination != address) {
      ++it;
      continue;
    }
    if (it->second.texture) dropped.insert(it->second.texture.get());
    keep_alive.push_back(std::move(it->second.texture));
    r.copyTextures.erase(it++);
    removed = true;
  }
  for (const gfx::TextureRef* t : dropped) drop_palette_conversions_of(t);
  if (removed) bump_texture_generation();
}

void drop_stale_copy_textures() {
  Registry& r = registry();
  absl::flat_hash_set<const gfx::TextureRef*> current;
  for (const auto& kv : r.byAddress) {
    if (kv.second.texture) current.insert(kv.second.texture.get());
  }
  absl::erase_if(r.copyTextures, [&](const auto& kv) {
    return !kv.second.texture || !current.contains(kv.second.texture.get());
  });
  drop_all_palette_conversions();
  bump_texture_generation();
}

void clear_copy_textures() {
  Registry& r = registry();
  r.copyTextures.clear();
  r.byAddress.clear();
  drop_all_palette_conversions();
  bump_texture_generation();
}

void reset_copy_textures() {
  clear_copy_textures();
  registry().copySerial = 0;
}

size_t copy_texture_count(uint64_t address) {
  size_t n = 0;
  for (const auto& kv : registry().copyTextures) n += kv.first.destination == address;
  return n;
}
uint64_t texture_data_invalidations() { return registry().invalidations; }
size_t copy_texture_count() { return registry().copyTextures.size(); }
const CopyTextureByAddress* latest_copy(uint64_t address) {
  const auto it = registry().byAddress.find(address);
  return it == registry().byAddress.end() ? nullptr : &it->second;
}

void copy_efb_to_texture(uint64_t destination, bool clear) {
  if (!gfx::pass_recording_active()) return;
  ProcessorState& s = g_processorState;
  Registry& r = registry();
  Scissor source = scale_scissor(s.copySource);
  uint32_t width = s.copyWidth, height = s.copyHeight;
  scaled_copy_size(&width, &height);
  const uint32_t format = s.copyFormat;
  const bool needsConversion = gfx::copy_needs_conversion(format);
  const bool linear = s.copyScene == 1 && gfx::hdr_scene_pass_current() && !is_depth_format(format) &&
                      (format == 4 || !needsConversion);
  uint32_t mipLevels = 1;
  if (s.copyMipmap && (linear || !needsConversion)) {
    mipLevels = uint32_t(std::floor(std::log2(double(std::max(width, height))))) + 1;
  }
  const CopyTextureKey key{destination, width, height, format, mipLevels > 1, linear};
  auto it = r.copyTextures.find(key);
  if (it == r.copyTextures.end()) {
    trim_copy_history(destination, 3);
    const uint32_t g = (format != 4 && s.pixelFormat != 0 && s.pixelFormat != 2) ? 6 : 4;
    CopyTextureEntry entry;
    if (linear) {
      constexpr uint32_t kRgba16Float = 0x22;  // the HDR scene target's format
      entry.texture = gfx::new_render_texture(width, height, g, "Linear Scene Copy", mipLevels, kRgba16Float);
    } else if (needsConversion) {
      entry.texture = gfx::new_gx_render_texture(width, height, format, "Copy Conv Texture");
    } else {
      entry.texture = gfx::new_render_texture(width, height, g, "Resolved Texture", mipLevels, 0);
    }
    it = r.copyTextures.emplace(key, std::move(entry)).first;
    if (log_copy_textures()) {
      std::fprintf(stderr, "[copytex] new %p %ux%u (logical %ux%u) fmt %u%s, %zu cached\n",
                   reinterpret_cast<void*>(static_cast<uintptr_t>(destination)), width, height, s.copyWidth,
                   s.copyHeight, format, linear ? " linear" : "", r.copyTextures.size());
    }
  }
  fifo::note_copy_destination(reinterpret_cast<const void*>(static_cast<uintptr_t>(destination)), width, height,
                              format);
  // The material kind travels with the copy destination command, so this thread never reads the
  // API's main-thread state.
  if (clear || s.copyMaterialKind != 11) {
    const float depth = 1.0f - float(s.clearDepth) / 16777215.0f;
    float color[4] = {s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]};
    const gfx::CopyTone tone = copy_tone(descriptor(linear));
    gfx::record_efb_copy(it->second.texture, as_array(source), clear && s.colorUpdate,
                         clear && s.alphaUpdate && s.pixelFormat == 1, clear && s.depthUpdate, color, depth, format, -1,
                         mipLevels > 1, &tone, s.pixelFormat != 1);
  }
  CopyTextureEntry& e = it->second;
  ++e.copies;
  e.serial = ++r.copySerial;
  e.logicalWidth = s.copyWidth;
  e.logicalHeight = s.copyHeight;
  if (!no_copy_texture_lookup()) {
    r.byAddress[destination] =
        CopyTextureByAddress{destination, e.texture, e.copies, e.logicalWidth, e.logicalHeight, e.serial};
  }
  bump_texture_generation();
}

void capture_pbr_map_face(uint8_t face) {
  if (!gfx::pass_recording_active()) return;
  const ProcessorState& s = g_processorState;
  Scissor source = scale_scissor(s.copySource);
  const float depth = 1.0f - float(s.clearDepth) / 16777215.0f;
  float color[4] = {s.clearColor[0], s.clearColor[1], s.clearColor[2], s.clearColor[3]};
  const gfx::CopyTone tone = copy_tone(descriptor(false));
  gfx::record_efb_copy(gfx::probe::map_face_texture(face % 6), as_array(source), s.colorUpdate,
                       s.alphaUpdate && s.pixelFormat == 1, s.depthUpdate, color, depth, 6, face % 6, false, &tone,
                       s.pixelFormat != 1);
}

}  // namespace ruvive::gx
