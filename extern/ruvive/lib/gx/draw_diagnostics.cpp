#include "gx/draw_diagnostics.hpp"

#include <algorithm>
#include <atomic>
#include <array>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "gfx/frame_recording.hpp"
#include "gfx/staging.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx_component.hpp"
#include "gx/gx_types.hpp"
#include "log.hpp"

namespace ruvive::gx {

namespace {

constexpr LogModule kFifoLog{"ruvive::gx::fifo"};
constexpr size_t kOnceListRoom = 64;

using DrawEntry = std::array<uint32_t, 10>;
DrawEntry g_ring[8];
uint32_t g_drawCount = 0;
struct LastDraw {
  uint32_t primitive = 0, format = 0, count = 0, size = 0;
} g_last;

std::vector<uint32_t> g_fullModels;
std::vector<std::array<uint32_t, 4>> g_uvKeys;
std::vector<std::pair<uint32_t, uint64_t>> g_overruns;

const char* attribute_name(uint32_t a) {
  static const char* const names[12] = {"POS", "NRM", "CLR0", "CLR1", "TEX0", "TEX1",
                                        "TEX2", "TEX3", "TEX4", "TEX5", "TEX6", "TEX7"};
  return a >= GX_VA_POS && a <= GX_VA_TEX7 ? names[a - GX_VA_POS] : "?";
}

bool untagged(const DrawIdentity& id) { return id.model == 0 && id.index == -1; }

}  // namespace

void note_draw(uint8_t primitive, uint32_t format, uint32_t count, uint32_t size) {
  const ProcessorState& s = g_processorState;
  const AttributeFormat& pos = s.vertexFormats[format & 7].attrs[GX_VA_POS];
  const AttributeFormat& tex = s.vertexFormats[format & 7].attrs[GX_VA_TEX0];
  g_last = {primitive, format, count, size};
  g_ring[g_drawCount % 8] = {primitive, format, count, size, s.vertexDescriptors[GX_VA_POS], pos.count, pos.type,
                             s.vertexDescriptors[GX_VA_TEX0], tex.count, tex.type};
  ++g_drawCount;
}

void log_last_draw() {
  const ProcessorState& s = g_processorState;
  kFifoLog.error("  last draw: prim={} fmt={} vtxCount={} vtxSize={} (= count*size bytes consumed)", g_last.primitive,
                 g_last.format, g_last.count, g_last.size);
  for (uint32_t a = GX_VA_POS; a <= GX_VA_TEX7; ++a) {
    const AttributeFormat& f = s.vertexFormats[g_last.format & 7].attrs[a];
    kFifoLog.error("  fmt{} attr {}: desc={} cnt={} type={} frac={}", g_last.format, a, s.vertexDescriptors[a],
                   f.count, f.type, f.frac);
  }
}

std::string recent_draws_text() {
  const uint32_t shown = std::min<uint32_t>(g_drawCount, 8);
  std::string text = fmt::format(
      "  last {} draws (oldest first): prim fmt count size posDesc/Cnt/Type texDesc/Cnt/Type", shown);
  for (uint32_t n = g_drawCount - shown; n < g_drawCount; ++n) {
    const DrawEntry& e = g_ring[n % 8];
    text += fmt::format("\n   {} {} {} {} {}/{}/{} {}/{}/{}", e[0], e[1], e[2], e[3], e[4], e[5], e[6], e[7], e[8],
                        e[9]);
  }
  return text;
}

void log_recent_draws() { kFifoLog.error("{}", recent_draws_text()); }

void report_vertex_overrun(uint32_t needed, const Reader& reader) {
  const uint32_t p = reader.pos;
  const std::string message =
      fmt::format("draw vertex data overrun: need {} bytes at pos {}, have {}", needed, p, reader.remaining());
  // Game display lists are data: the rest of the list is dropped and the frame goes on.
  if (command_processor::current_source() == StreamSource::DisplayList) {
    command_processor::malformed_stream(kFifoLog, message);
  }
  const uint32_t first = p < 20 ? 0 : p - 19;
  const uint32_t end = std::min(p + 29, reader.size);
  std::string dump;
  for (uint32_t i = first; i < end; ++i) {
    dump += p >= 3 && i == p - 3 ? fmt::format("[{:02x}]", reader.data[i]) : fmt::format(" {:02x}", reader.data[i]);
  }
  kFifoLog.error("  hex dump around draw cmd (pos {}-{}):{}", first, end == 0 ? 0 : end - 1, dump);
  log_last_draw();
  log_recent_draws();
  kFifoLog.fatal("{}", message);
}

uint32_t attribute_element_size(uint32_t attribute, const AttributeFormat& f) {
  if (attribute == GX_VA_CLR0 || attribute == GX_VA_CLR1) return gfx::comp_type_size(attribute, f.type);
  if (f.type == 5) return 4;
  return uint32_t{gfx::comp_cnt_count(attribute, f.count)} * gfx::comp_type_size(attribute, f.type);
}

bool texcoord_in_use(uint32_t attribute) {
  const ProcessorState& s = g_processorState;
  if (s.pbrMode && attribute == s.pbrLightmapTexCoord) return true;
  for (uint32_t i = 0; i < s.numTexGens && i < 8; ++i) {
    if (s.texGens[i].source == GX_TG_TEX0 + (attribute - GX_VA_TEX0)) return true;
  }
  return false;
}

bool extra_array_in_use(uint8_t primitive) {
  const ProcessorState& s = g_processorState;
  const AttributeArray& tex7 = s.arrays[GX_VA_TEX7];
  const uint32_t pos = s.vertexDescriptors[GX_VA_POS];
  if (!s.pbrMode || s.deindexVertices || tex7.data == 0 || tex7.size == 0 || s.vertexDescriptors[GX_VA_TEX7] != GX_NONE ||
      (pos != GX_INDEX8 && pos != GX_INDEX16) || !(s.pbrBacklights[2][2] > 0)) {
    return false;
  }
  if (s.shadowEnabled && s.shadowSetupValid) {
    if (primitive == GX_LINES || primitive == GX_LINESTRIP || primitive == GX_POINTS) return true;
    return !(s.shadowCasterSingle && !s.drawIdMode && s.passKind != 1 && s.passKind != 3);
  }
  return true;
}

uint32_t indexed_attributes(uint32_t format, CheckedAttribute (&out)[12]) {
  const ProcessorState& s = g_processorState;
  const VertexFormat& f = s.vertexFormats[format & 7];
  uint32_t n = 0, offset = 0;
  for (uint32_t a = GX_VA_PNMTXIDX; a <= GX_VA_TEX7; ++a) {
    const uint32_t type = s.vertexDescriptors[a];
    const bool nbt3 = a == GX_VA_NRM && f.attrs[a].count == GX_NRM_NBT3;
    if (type == GX_INDEX8 || type == GX_INDEX16) {
      const uint8_t index_size = type == GX_INDEX8 ? 1 : 2;
      if (a >= GX_VA_POS && (a < GX_VA_TEX0 || texcoord_in_use(a))) {
        out[n++] = {a, offset, attribute_element_size(a, f.attrs[a]), index_size};
      }
      offset += index_size * (nbt3 ? 3u : 1u);
    } else if (type == GX_DIRECT) {
      offset += uint32_t{gfx::comp_cnt_count(a, f.attrs[a].count)} * gfx::comp_type_size(a, f.attrs[a].type);
    }
  }
  return n;
}

bool check_array_extent(uint32_t attribute, const AttributeArray& array, uint32_t stride, uint32_t max_index,
                        uint32_t element_size) {
  const uint64_t needed =
      uint64_t(stride) * max_index + element_size + uint64_t(array.stride) * array.baseIndex;
  if (array.data != 0 && needed <= array.size) return false;
  const std::pair<uint32_t, uint64_t> key{attribute, array.data};
  if (g_overruns.size() < kOnceListRoom && std::find(g_overruns.begin(), g_overruns.end(), key) == g_overruns.end()) {
    g_overruns.push_back(key);
    kFifoLog.error(
        "gx: vertex array overrun: attr {} ({}), max index {}, base index {}, stride {}, element {} bytes: needs {} "
        "bytes, the array has {}",
        attribute, attribute_name(attribute), max_index, array.baseIndex, stride, element_size, needed, array.size);
  }
  return true;
}

bool check_vertex_arrays(const uint8_t* vertices, uint32_t format, uint8_t primitive, uint32_t count, uint32_t size) {
  if (!check_vertex_arrays_enabled() || vertices == nullptr || count == 0) return false;
  const ProcessorState& s = g_processorState;
  CheckedAttribute listed[12];
  const uint32_t n = indexed_attributes(format, listed);
  uint32_t maxima[12] = {};
  for (uint32_t v = 0; v < count; ++v) {
    const uint8_t* vertex = vertices + uint64_t(v) * size;
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* at = vertex + listed[i].offset;
      const uint32_t index = listed[i].indexSize == 1 ? at[0] : uint32_t(at[0]) << 8 | at[1];
      maxima[i] = std::max(maxima[i], index);
    }
  }
  bool overrun = false;
  uint32_t position_max = 0;
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t a = listed[i].attribute;
    if (a == GX_VA_POS) position_max = maxima[i];
    overrun |= check_array_extent(a, s.arrays[a], s.arrays[a].stride, maxima[i], listed[i].elementSize);
  }
  if (extra_array_in_use(primitive)) {
    overrun |= check_array_extent(GX_VA_TEX7, s.arrays[GX_VA_TEX7], 12, position_max, 8);
  }
  if (overrun) g_drawState.preparedFormat = 8;
  return overrun;
}

bool report_full_staging(uint64_t range, const char* buffer) {
  if (gfx::range_offset(range) != 0xFFFFFFFFu) return false;
  g_drawState.preparedFormat = 8;
  const DrawIdentity& id = g_processorState.drawIdentity;
  if (g_fullModels.size() < kOnceListRoom &&
      std::find(g_fullModels.begin(), g_fullModels.end(), id.model) == g_fullModels.end()) {
    g_fullModels.push_back(id.model);
    if (untagged(id)) {
      kFifoLog.warn("untagged draw dropped: the frame's {} buffer is full", buffer);
    } else {
      kFifoLog.warn("model {:08X} (index {}) material {}: draw dropped, the frame's {} buffer is full", id.model,
                    id.index, id.material, buffer);
    }
  }
  return true;
}

void check_uv_sets(const PipelineConfig& config, const ShaderUsage& usage) {
  const ShaderConfig& c = config.shaderConfig;
  const DrawIdentity& id = g_processorState.drawIdentity;
  for (uint32_t t = 0; t < 8; ++t) {
    if (!(usage.sampledTexCoords >> t & 1)) continue;
    const ShaderTexGen& g = c.tcgs[t];
    if ((g.type >= 2 && g.type <= 9) || g.src < GX_TG_TEX0 || g.src > GX_TG_TEX7) continue;
    const uint32_t set = g.src - GX_TG_TEX0;
    if (c.attrs[GX_VA_TEX0 + set].attrType != GX_NONE) continue;
    const std::array<uint32_t, 4> key{id.model, uint32_t(id.index), id.material, t};
    if (g_uvKeys.size() >= kOnceListRoom || std::find(g_uvKeys.begin(), g_uvKeys.end(), key) != g_uvKeys.end()) {
      continue;
    }
    g_uvKeys.push_back(key);
    const char* suffix = c.pbr ? " (PBR)" : "";
    if (untagged(id)) {
      kFifoLog.warn("untagged draw: texcoord {} reads UV set {}, which its vertices lack{}", t, set, suffix);
    } else {
      kFifoLog.warn("model {:08X} (index {}) material {}: texcoord {} reads UV set {}, which its vertices lack{}",
                    id.model, id.index, id.material, t, set, suffix);
    }
  }
}

uint8_t check_multiview_uniform(uint8_t mode, uint32_t uniform_size, const uint32_t (&eye_uniforms)[2],
                                uint32_t uniform_length) {
  int64_t distance = 0;
  if (mode == 2) {
    distance = int64_t(eye_uniforms[1]) - int64_t(eye_uniforms[0]);
    if (distance == 0 || distance == int64_t(uniform_size)) return 2;
  } else if (mode == 1) {
    distance = gfx::uniform_aligned_size(uniform_length);
    if (distance == int64_t(uniform_size)) return 1;
  } else {
    return mode;
  }
  static std::atomic<bool> logged{false};
  if (!logged.exchange(true)) {
    kFifoLog.error("Multiview uniform data lies {} bytes on, the shader expects {}", distance, uniform_size);
  }
  return 0;
}

}  // namespace ruvive::gx
