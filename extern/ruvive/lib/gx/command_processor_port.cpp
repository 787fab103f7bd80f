// Port subcommands: the payload of every 0x50 escape, stored in the processor state or handed to
// the service that owns it.
#include <algorithm>
#include <bit>
#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "fifo.hpp"
#include "gfx/depth_peek.hpp"
#include "gfx/efb_copy.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/stereo_recording.hpp"
#include "gfx/render_effects_interim.hpp"
#include "gx/command_processor.hpp"
#include "gx/copy_textures.hpp"
#include "gx/resident_lists.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/draw_diagnostics.hpp"
#include "gx/draw_recording.hpp"
#include "gx/draw_submission.hpp"
#include "gx/gx_command_stream.hpp"
#include "gx/gx_types.hpp"
#include "gx/texture_objects.hpp"
#include "gx/vertex_size.hpp"
#include "gx/viewport_scale.hpp"
#include "float_convert.hpp"
#include "log.hpp"

namespace ruvive::gx {

void free_data_vector(DataVector* vector) { delete vector; }

namespace {

constexpr LogModule kFifoLog{"ruvive::gx::fifo"};

ProcessorState& S() { return g_processorState; }

// Stores `value` into `field` when the bytes differ; ORs `dirty` then. True when it changed.
template <typename T>
bool store(T& field, const T& value, uint8_t dirty) {
  if (std::memcmp(&field, &value, sizeof(T)) == 0) return false;
  std::memcpy(&field, &value, sizeof(T));
  S().dirty |= dirty;
  return true;
}

void read_floats(Reader& r, float* out, uint32_t n) {
  for (uint32_t i = 0; i < n; ++i) out[i] = r.read_f32();
}

// Reads n floats as vectors of four (zero-padded) and stores each vector on its own.
bool store_vectors(Reader& r, float (*dest)[4], uint32_t vectors, uint32_t values, uint8_t dirty) {
  float v[32][4] = {};
  for (uint32_t i = 0; i < values; ++i) v[i / 4][i % 4] = r.read_f32();
  bool changed = false;
  for (uint32_t k = 0; k < vectors; ++k) {
    float vec[4];
    std::memcpy(vec, v[k], sizeof vec);
    changed |= store(reinterpret_cast<float(&)[4]>(*dest[k]), reinterpret_cast<float(&)[4]>(vec), dirty);
  }
  return changed;
}

DataVector* take_vector(uint64_t address) { return reinterpret_cast<DataVector*>(static_cast<uintptr_t>(address)); }

// Reads N words and a data vector, hands them to `upload` and frees the vector; Textures.
template <size_t N, typename F>
void upload_with_vector(Reader& r, F&& upload) {
  uint32_t w[N];
  for (uint32_t& v : w) v = r.read_u32();
  DataVector* data = take_vector(r.read_u64());
  upload(w, data ? data->data() : nullptr, data ? data->size() : 0);
  free_data_vector(data);
  S().dirty |= DirtyTextures;
}

// A per-pass value of frame recording: handed over, with Uniforms, only when it differs.
template <typename T, size_t N>
void update_pass_value(const T (&value)[N], void (*get)(T*), void (*set)(const T*)) {
  T old[N];
  get(old);
  if (std::memcmp(value, old, sizeof value) == 0) return;
  set(value);
  S().dirty |= DirtyUniforms;
}

void screen_texmtx_bytes(uint8_t* out) {
  const uint16_t pair = gfx::screen_texmtx_pair();
  out[0] = uint8_t(pair);
  out[1] = uint8_t(pair >> 8);
}
void set_screen_texmtx_bytes(const uint8_t* pair) { gfx::set_screen_texmtx_pair(pair[0], pair[1]); }

// Subcommands that carry host addresses or hand over heap vectors.
bool carries_host_address(uint16_t sub) {
  if (sub >= GX_RUVIVE_LOAD_ARRAYBASE && sub <= GX_RUVIVE_LOAD_ARRAYBASE_LAST) return true;
  switch (sub) {
    case GX_RUVIVE_LOAD_TEXTURE: case GX_RUVIVE_LOAD_TLUT: case GX_RUVIVE_INVALIDATE_TEX_DATA:
    case GX_RUVIVE_COPY_DESTINATION: case GX_RUVIVE_SCAN_PEEK: case GX_RUVIVE_EFB_READBACK:
    case GX_RUVIVE_SCAN_PEEK_EX: case GX_RUVIVE_UPLOAD_PBR_ROOM_MAP: case GX_RUVIVE_UPLOAD_PBR_VOLUME:
    case GX_RUVIVE_SET_PBR_BRDF_TABLE: case GX_RUVIVE_RESIDENT_RETAIN_DL: case GX_RUVIVE_RESIDENT_RELEASE_DL:
    case GX_RUVIVE_RESIDENT_CALL_DL: case GX_RUVIVE_UPLOAD_PBR_LIGHTMAP: case GX_RUVIVE_RUN_DISPLAY_LIST:
    case GX_RUVIVE_RUN_RECORDED_LIST: case GX_RUVIVE_CACHED_CALL_DL:
      return true;
    default:
      return false;
  }
}

void load_arraybase(uint16_t sub, Reader& r) {
  ProcessorState& s = S();
  const uint32_t a = sub - 7;
  const uint64_t address = r.read_u64();
  const uint32_t size = r.read_u32();
  const uint8_t flag = r.read_u8() == 1 ? 1 : 0;
  AttributeArray& arr = s.arrays[a];
  if (arr.data == address && arr.size == size && arr.littleEndian == flag) return;
  const uint32_t desc = a < 26 ? s.vertexDescriptors[a] : 0;
  const bool indexed = desc == GX_INDEX8 || desc == GX_INDEX16;
  const bool flagChanged = arr.littleEndian != flag;
  const bool presenceChanged = (arr.data == 0) != (address == 0);
  if ((indexed && (flagChanged || (a == GX_VA_TEX7 && presenceChanged))) ||
      (!indexed && a == GX_VA_TEX7 && s.pbrMode != 0 && (flagChanged || presenceChanged))) {
    s.dirty |= DirtyPipeline;
  }
  arr.data = address;
  arr.size = size;
  arr.littleEndian = flag;
  arr.upload = 0;
  s.dirty |= DirtyStorage;
}

void load_texture(Reader& r) {
  const uint8_t map = r.read_u8();
  const uint64_t image = r.read_u64();
  const uint64_t user = r.read_u64();
  const uint32_t width = r.read_u32(), height = r.read_u32();
  const int32_t format = r.read_s32();
  const uint32_t palette = r.read_u32();
  const uint8_t mip = r.read_u8() ? 1 : 0;
  const uint32_t id = r.read_u32(), changes = r.read_u32();
  TextureMapState& m = S().textureMaps[map & 7];
  if (m.imageData == image && m.userData == user && m.width == width && m.height == height && m.format == format &&
      m.paletteName == palette && m.objectId == id && m.changeCount == changes && (m.flags & 1) == mip &&
      !(m.flags & 0x80)) {
    return;
  }
  m.imageData = image;
  m.userData = user;
  m.width = width;
  m.height = height;
  m.format = format;
  m.paletteName = palette;
  m.objectId = id;
  m.changeCount = changes;
  m.flags = uint8_t((m.flags & 0x7E) | mip);
  S().dirty |= DirtyTextures;
}

void load_tlut(Reader& r) {
  const uint8_t slot = r.read_u8();
  const uint64_t data = r.read_u64();
  const uint32_t format = r.read_u32();
  const uint16_t entries = r.read_u16();
  const uint32_t id = r.read_u32(), changes = r.read_u32();
  if (slot >= 20) {
    kFifoLog.error("GX_RUVIVE_LOAD_TLUT: palette slot {} out of range", slot);
    return;
  }
  TlutState& t = S().tluts[slot];
  if (t.data == data && t.format == format && t.entryCount == entries && t.objectId == id &&
      t.changeCount == changes && !(t.flags & 0x80)) {
    return;
  }
  if (t.objectId != id || t.changeCount != changes) bump_texture_generation();
  t.data = data;
  t.format = format;
  t.entryCount = entries;
  t.objectId = id;
  t.changeCount = changes;
  t.flags &= 0x7F;
  S().dirty |= DirtyTextures;
}

void scan_peek(Reader& r, bool extended) {
  const int32_t x = r.read_s32(), y = r.read_s32(), w = r.read_s32(), h = r.read_s32();
  gfx::ScanPeekRequest q{};
  for (uint64_t& d : q.destinations) d = r.read_u64();
  q.result = r.read_u64();
  uint32_t flags = 0;
  if (extended) {
    flags = r.read_u32();
    r.read_u32();
  }
  const Scissor scaled = scale_scissor(Scissor{x, y, w, h});
  q.rect[0] = scaled.left;
  q.rect[1] = scaled.top;
  q.rect[2] = scaled.width;
  q.rect[3] = scaled.height;
  q.width = uint32_t(w);
  q.height = uint32_t(h);
  q.flag0 = flags & 1;
  q.flag1 = (flags >> 1) & 1;
  q.allOnes = 0xFFFFFFFF;
  gfx::record_scan_peek(q);
}

// Checks a vertex count against the bytes and the index limit of a sized draw.
void draw_sized(Reader& r) {
  const uint8_t byte = r.read_u8();
  const uint32_t bytes = r.read_u32();
  if (bytes == 0) return;
  const uint8_t format = byte & 7;
  const uint32_t size = vertex_size(format);
  if (size == 0 || bytes % size != 0) {
    command_processor::malformed_stream(kFifoLog,
                     fmt::format("GX_RUVIVE_DRAW_SIZED: {} bytes is not a whole number of size-{} vertices", bytes, size));
  }
  const uint32_t count = bytes / size;
  if (count > 65535) command_processor::malformed_stream(kFifoLog, fmt::format("GX_RUVIVE_DRAW_SIZED: too many vertices ({})", count));
  handle_draw(0, byte & 0xF8, format, uint16_t(count), r);
}

void draw_indexed(Reader& r) {
  const uint8_t byte = r.read_u8();
  const uint16_t vertices = r.read_u16();
  const uint32_t indexCount = r.read_u32();
  if ((byte & 0xF8) != GX_TRIANGLES) {
    command_processor::malformed_stream(kFifoLog, fmt::format("GX_RUVIVE_DRAW_INDEXED: primitive must be GX_TRIANGLES, got {}", byte & 0xF8));
  }
  if (indexCount > 0x7FFFFFFF) r.overrun(0xFFFFFFFF);  // more indices than any stream holds
  const ByteView indices = r.read_bytes(2 * indexCount);
  const uint32_t vertexBytes = uint32_t(vertices) * vertex_size(byte & 7);
  if (!gfx::frame_recording_active()) {
    r.skip(vertexBytes);
    return;
  }
  const uint64_t index_range = gfx::push_indices(indices.data, indices.size, 4);
  const ByteView verts = r.read_bytes(vertexBytes);
  const uint8_t format = byte & 7;
  if (check_vertex_arrays(verts.data, format, GX_TRIANGLES, vertices, vertex_size(format))) {
    g_drawState.preparedFormat = 8;
    return;
  }
  const VertexConversionPlan* plan = nullptr;
  if (S().deindexVertices) {
    build_conversion_plan(format);
    plan = &g_conversionPlan;
  }
  uint64_t vertex_range = 0;
  if (!push_draw_vertices(vertex_range, plan, verts.data, verts.size, vertices) || indexCount == 0) return;
  record_draw(GX_TRIANGLES, format, vertices, vertex_range, index_range, indexCount, 0);
}

void light_scale(Reader& r) {
  float v[3];
  read_floats(r, v, 3);
  const uint32_t flag = r.read_u32();
  const float c = std::clamp(v[2], 0.0f, 1.0f);
  const float w = flag ? c + 1 : (c < 1 ? -(c + 1) : 0.0f);
  const float out[4] = {v[0], v[1], 0, w};
  store(S().pbrLightScale, out, DirtyUniforms);
}

void light_hdr(Reader& r) {
  const uint32_t slotWord = r.read_u32();
  float f[8];
  read_floats(r, f, 8);
  const uint32_t mode = r.read_u32();
  const uint8_t slots = uint8_t(slotWord);
  if (slots == 0) return;
  const uint32_t index = uint32_t(std::countr_zero(slots));
  float v[3][4] = {};
  if (f[7] > 0) {
    const float k = mode <= 2 ? float(mode + 1) : 4.0f;
    const float a[3][4] = {{f[0], f[1], f[2], k}, {f[3], f[4], f[5], f[6]}, {f[7], 0, 0, 0}};
    std::memcpy(v, a, sizeof v);
  }
  for (int i = 0; i < 3; ++i) store(S().pbrLightHdr[index][i], v[i], DirtyUniforms);
}

void volumetric_fog(Reader& r) {
  uint8_t record[1440];
  for (int i = 0; i < 360; ++i) {
    const uint32_t w = r.read_u32();
    std::memcpy(record + 4 * i, &w, 4);
  }
  if (!gfx::volfog::submit(record)) return;
  ProcessorState& s = S();
  if (!s.volumetricFogEnabled) s.dirty |= DirtyPipeline;
  s.volumetricFogEnabled = 1;
  auto f = [&](int at) {
    float v;
    std::memcpy(&v, record + at, 4);
    return v;
  };
  uint32_t values[4];
  const int offsets[4] = {112, 128, 204, 120};
  for (int i = 0; i < 4; ++i) std::memcpy(&values[i], record + offsets[i], 4);
  float vectors[3][4] = {{f(208), f(212), f(216), 1 - f(112) / f(116)}};
  std::memcpy(vectors[1], record + 224, 16);
  std::memcpy(vectors[2], record + 240, 16);
  bool changed = std::memcmp(values, s.volumetricFogValues, sizeof values) != 0 ||
                 std::memcmp(vectors, s.volumetricFog, sizeof vectors) != 0;
  std::memcpy(s.volumetricFogValues, values, sizeof values);
  std::memcpy(s.volumetricFog, vectors, sizeof vectors);
  if (changed) s.dirty |= DirtyUniforms;
  s.dirty |= DirtyTextures;
}

void draw_id_mode(Reader& r) {
  ProcessorState& s = S();
  const uint8_t value = r.read_u8();
  uint8_t mode = 0;
  if (value != 0) {
    if (!gfx::is_hdr_scene_active()) {
      mode = 1;
    } else if (gfx::set_hdr_scene(false, false)) {
      s.dirty |= DirtyPipeline;
      mode = 1;
    } else {
      kFifoLog.warn("GX_RUVIVE_PORT_DRAW_ID_MODE: refused, the HDR scene cannot be left here");
    }
  }
  store(s.drawIdMode, mode, DirtyPipeline);
}

void scene_hdr(Reader& r) {
  uint8_t v = r.read_u8();
  if (gfx::frame_renders_stereo()) v = 0;
  if (v > 2) {
    kFifoLog.warn("GX_RUVIVE_PORT_SCENE_HDR: invalid value {}", v);
    return;
  }
  if (v != 0 && S().drawIdMode == 1) {
    kFifoLog.warn("GX_RUVIVE_PORT_SCENE_HDR: refused in draw-id mode");
    return;
  }
  if (v <= 1 && gfx::is_hdr_scene_active() == (v == 1)) return;
  if (gfx::set_hdr_scene(v != 0, v == 2)) {
    S().dirty |= DirtyPipeline;
  } else {
    kFifoLog.warn("GX_RUVIVE_PORT_SCENE_HDR: switch to {} refused", v);
  }
}

void shadow_casters(Reader& r) {
  ProcessorState& s = S();
  const uint8_t op = r.read_u8();
  const bool overrideActive = s.shadowCasterLayer >= 0 || s.shadowCasterSingle != 0;
  if (op == 1 || op == 2) {
    const uint8_t layer = r.read_u8();
    float m[64];
    read_floats(r, m, 64);
    if (!overrideActive) {
      s.savedShadowEnabled = s.shadowEnabled;
      s.savedShadowFlags = uint16_t(s.shadowModeTwo | s.shadowSetupValid << 8);
      s.savedShadowSetup = s.shadowSetup;
    }
    std::memset(&s.shadowSetup, 0, sizeof s.shadowSetup);
    std::memcpy(s.shadowSetup.bytes, m, sizeof m);
    s.shadowModeTwo = op == 1;
    s.shadowSetupValid = 1;
    s.shadowEnabled = 1;
    s.shadowCasterLayer = op == 1 ? layer : -1;
    s.shadowCasterSingle = op == 2;
    s.dirty |= DirtyPipeline | DirtyUniforms;
  } else if (op == 3) {
    gfx::actor_shadow::record();
    s.dirty |= DirtyPipeline | DirtyTextures | DirtyUniforms;
  } else if (op == 0) {
    if (overrideActive) {
      s.shadowEnabled = s.savedShadowEnabled;
      s.shadowModeTwo = uint8_t(s.savedShadowFlags & 0xFF);
      s.shadowSetupValid = uint8_t(s.savedShadowFlags >> 8);
      s.shadowSetup = s.savedShadowSetup;
      s.shadowCasterLayer = -1;
      s.shadowCasterSingle = 0;
    }
    s.dirty |= DirtyPipeline | DirtyTextures | DirtyUniforms;
  }
}

void reset_saved_map(TextureMapState& m) {
  m = TextureMapState{};
  m.image0 = 0xFFFFFFFF;
  m.format = -1;
}

void shell(Reader& r) {
  ProcessorState& s = S();
  uint8_t mode = r.read_u8();
  if (mode == 1 || mode == 2) {
    read_floats(r, s.shell.values, 24);
    uint32_t w, h;
    gfx::current_pass_size(&w, &h);
    s.shell.inverseTarget[0] = w ? 1.0f / float(w) : 0.0f;
    s.shell.inverseTarget[1] = h ? 1.0f / float(h) : 0.0f;
    s.shell.inverseTarget[2] = 0;
    s.shell.inverseTarget[3] = 0;
    s.dirty |= DirtyUniforms;
  }
  if (mode == 0) {
    reset_saved_map(s.shell.savedMaps[0]);
    reset_saved_map(s.shell.savedMaps[1]);
  } else if (mode == 1) {
    s.shell.savedMaps[0] = s.textureMaps[0];
    s.shell.savedMaps[1] = s.textureMaps[1];
    s.dirty |= DirtyTextures;
  }
  if (mode > 2) mode = 0;
  if (mode != s.shellMode) {
    s.shellMode = mode;
    s.dirty |= DirtyPipeline | DirtyTextures | DirtyUniforms;
  }
}

void set_pbr_material(Reader& r) {
  ProcessorState& s = S();
  float v[6][4];
  read_floats(r, &v[0][0], 24);
  // The flag word travels as a float; one that is not a whole number in range (1e25, infinity,
  // NaN) is read clamped rather than converted out of range.
  auto flag = [](const float* vec) { return vec[3] > 0 && (clamp_to_int<int64_t>(vec[3]) & 0x200) != 0; };
  const bool oldFlag = flag(s.pbrMaterial[1]);
  for (int i = 0; i < 6; ++i) {
    if (store(s.pbrMaterial[i], v[i], DirtyUniforms) && i == 1 && flag(v[1]) != oldFlag) s.dirty |= DirtyPipeline;
  }
}

}  // namespace

namespace command_processor {

namespace {

struct RefusalLog {
  std::mutex mutex;
  bool logged = false;
  std::chrono::steady_clock::time_point last{};
  uint64_t unreported = 0;  // refusals since the last line
  uint64_t total = 0;
};

RefusalLog& refusal_log() {
  static auto* log = new RefusalLog();
  return *log;
}

constexpr auto kRefusalReportInterval = std::chrono::seconds(1);

}  // namespace

namespace {

// One line at once, then at most one a second; the lists in between are counted.
void log_skipped_list(const std::string& what) {
  RefusalLog& l = refusal_log();
  std::lock_guard lock(l.mutex);
  ++l.total;
  const auto now = std::chrono::steady_clock::now();
  if (l.logged && now - l.last < kRefusalReportInterval) {
    ++l.unreported;
    return;
  }
  kFifoLog.error("{}; the rest of the list is skipped ({} refused before it since the last report, {} in all)", what,
                 l.unreported, l.total);
  l.logged = true;
  l.last = now;
  l.unreported = 0;
}

}  // namespace

void refuse_in_display_list(uint16_t subcommand) {
  log_skipped_list(fmt::format("display list refused: subcommand {:04X} carries a host address", subcommand));
}

void malformed_stream(const LogModule& module, const std::string& message) {
  if (current_source() == StreamSource::DisplayList) {
    log_skipped_list("display list abandoned: " + message);
    throw AbandonedDisplayList{};
  }
  module.fatal("{}", message);
}

void report_refused_lists(bool now) {
  RefusalLog& l = refusal_log();
  std::lock_guard lock(l.mutex);
  const auto time = std::chrono::steady_clock::now();
  if (now) l.logged = false;  // the next refusal is logged at once
  if (l.unreported == 0 || (!now && time - l.last < kRefusalReportInterval)) return;
  kFifoLog.error("display lists refused: {} more since the last report ({} in all)", l.unreported, l.total);
  l.last = time;
  l.unreported = 0;
}

bool handle_ruvive_command(Reader& r) {
  ProcessorState& s = S();
  const uint16_t sub = r.read_u16();
  if (current_source() == StreamSource::DisplayList && carries_host_address(sub)) {
    refuse_in_display_list(sub);
    return false;
  }
  if (sub >= GX_RUVIVE_LOAD_ARRAYBASE && sub <= GX_RUVIVE_LOAD_ARRAYBASE_LAST) {
    load_arraybase(sub, r);
    return true;
  }
  switch (sub) {
    case GX_RUVIVE_SET_VIEWPORT: {
      Viewport v;
      read_floats(r, &v.left, 6);
      set_viewport(v);
      break;
    }
    case GX_RUVIVE_SET_SCISSOR: {
      Scissor sc;
      sc.left = r.read_s32();
      sc.top = r.read_s32();
      sc.width = r.read_s32();
      sc.height = r.read_s32();
      set_scissor(sc);
      break;
    }
    case GX_RUVIVE_LOAD_PROJECTION:
      read_floats(r, s.projection, 16);
      for (uint32_t i = 0x20; i <= 0x26; ++i) bit_clear(s.xfWritten, i);
      s.dirty |= DirtyUniforms;
      break;
    case GX_RUVIVE_PUSH_DEBUG_GROUP: case GX_RUVIVE_INSERT_DEBUG_MARKER:
      r.read_string();
      break;
    case GX_RUVIVE_POP_DEBUG_GROUP:
      break;
    case GX_RUVIVE_DRAW_SYNC:
      fifo::store_draw_sync_token(r.read_u16());
      break;
    case GX_RUVIVE_LOAD_TEXTURE: load_texture(r); break;
    case GX_RUVIVE_LOAD_TLUT: load_tlut(r); break;
    case GX_RUVIVE_RELEASE_TEXTURE: invalidate_texture_object(r.read_u32()); break;
    case GX_RUVIVE_RELEASE_TLUT: invalidate_palette_object(r.read_u32()); break;
    case GX_RUVIVE_INVALIDATE_TEX_DATA: invalidate_texture_data(r.read_u64()); break;
    case GX_RUVIVE_COPY_SOURCE:
      s.copySource.left = r.read_s32();
      s.copySource.top = r.read_s32();
      s.copySource.width = r.read_s32();
      s.copySource.height = r.read_s32();
      break;
    case GX_RUVIVE_COPY_TARGET:
      s.copyWidth = r.read_u32();
      s.copyHeight = r.read_u32();
      s.copyFormat = r.read_u32();
      s.copyMipmap = r.read_u8();
      s.copyTargetValid = 1;
      break;
    case GX_RUVIVE_COPY_DESTINATION:
      s.copyDestination = r.read_u64();
      s.copyMaterialKind = r.read_u8();
      break;
    case GX_RUVIVE_DEPTH_PEEK: gfx::depth_peek::request(); break;
    case GX_RUVIVE_BEGIN_OFFSCREEN: {
      const uint32_t w = r.read_u32();
      gfx::begin_offscreen(w, r.read_u32());
      break;
    }
    case GX_RUVIVE_END_OFFSCREEN: gfx::end_offscreen(); break;
    case GX_RUVIVE_SCAN_PEEK: scan_peek(r, false); break;
    case GX_RUVIVE_SCAN_PEEK_EX: scan_peek(r, true); break;
    case GX_RUVIVE_EFB_READBACK: {
      gfx::CopyReadbackRequest q{};
      q.sequence = r.read_u64();
      q.destination = r.read_u64();
      q.capacity = r.read_u32();
      r.read_u32();
      if (gfx::efb_copy::can_read_back(s.copyFormat)) {
        q.width = s.copyWidth;
        q.height = s.copyHeight;
        q.format = s.copyFormat;
        gfx::record_efb_readback(q);
      }
      break;
    }
    case GX_RUVIVE_MARK_PASS: gfx::break_efb_pass(); break;
    case GX_RUVIVE_DRAW_SIZED: draw_sized(r); break;
    case GX_RUVIVE_DRAW_INDEXED: draw_indexed(r); break;
    case GX_RUVIVE_SET_ARRAY_BASE_INDEX: {
      const uint8_t slot = r.read_u8();
      s.arrays[9 + (slot & 0xF)].baseIndex = r.read_u32();
      s.dirty |= DirtyStorage;
      break;
    }
    case GX_RUVIVE_SET_PBR: store(s.pbrMode, r.read_u8(), DirtyPipeline); break;
    case GX_RUVIVE_CAPTURE_PBR_MAP_FACE: capture_pbr_map_face(r.read_u8()); break;
    case GX_RUVIVE_SET_PBR_PROBE: store_vectors(r, s.pbrProbe, 3, 12, DirtyUniforms); break;
    case GX_RUVIVE_SET_PBR_MATERIAL: set_pbr_material(r); break;
    case GX_RUVIVE_UPLOAD_PBR_ROOM_MAP:
      upload_with_vector<3>(r, [](const uint32_t* w, const uint8_t* data, size_t size) {
        gfx::probe::upload_room_map(w[0], w[1], w[2], data, size);
      });
      ++pbrResourceChanges;
      break;
    case GX_RUVIVE_RELEASE_PBR_ROOM_MAP:
      gfx::probe::release_room_map(r.read_u32());
      ++pbrResourceChanges;
      s.dirty |= DirtyTextures;
      break;
    case GX_RUVIVE_SET_PBR_ENV_MAP: {
      uint32_t id = r.read_u32();
      float v[4];
      read_floats(r, v, 4);
      if (id == 0 || !gfx::probe::has_env_map(id)) {
        id = 0;
        std::memset(v, 0, sizeof v);
      }
      store(s.pbrEnvMapId, id, DirtyTextures);
      store(s.pbrEnvMap, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_SET_PBR_AMBIENT: store_vectors(r, s.pbrAmbient, 6, 24, DirtyUniforms); break;
    case GX_RUVIVE_UPLOAD_PBR_VOLUME:
      upload_with_vector<4>(r, [](const uint32_t* w, const uint8_t* data, size_t size) {
        gfx::probe::upload_volume(w[0], w[1], w[2], w[3], data, size);
      });
      ++pbrResourceChanges;
      break;
    case GX_RUVIVE_RELEASE_PBR_VOLUME:
      gfx::probe::release_volume(r.read_u32());
      ++pbrResourceChanges;
      s.dirty |= DirtyTextures;
      break;
    case GX_RUVIVE_SET_PBR_VOLUME: {
      uint32_t id = r.read_u32();
      float v[6][4];
      read_floats(r, &v[0][0], 24);
      if (id == 0 || !gfx::probe::has_volume(id)) {
        id = 0;
        std::memset(v, 0, sizeof v);
      }
      store(s.pbrVolumeId, id, DirtyTextures);
      store(s.pbrVolume, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_SET_PBR_TONE: store_vectors(r, s.pbrTone, 3, 12, DirtyUniforms); break;
    case GX_RUVIVE_SET_SHADER_VARIANT: store(s.shaderVariant, r.read_u8(), DirtyPipeline); break;
    case GX_RUVIVE_SET_DRAW_IDENTITY:
      s.drawIdentity.model = r.read_u32();
      s.drawIdentity.index = r.read_s32();
      s.drawIdentity.material = r.read_u32();
      break;
    case GX_RUVIVE_SET_PBR_LIGHT_SKIP_COUNT: {
      const float v[4] = {float(r.read_u32() & 0xFF), 0, 0, 0};
      store(s.pbrLightSkipCount, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_SUBMIT_HDR_POST: {
      uint32_t words[49];
      for (uint32_t& w : words) w = r.read_u32();
      const bool before = gfx::is_hdr_scene_active();
      gfx::bloom::submit_hdr_post(words);
      if (gfx::is_hdr_scene_active() != before) s.dirty |= DirtyPipeline;
      break;
    }
    case GX_RUVIVE_SET_PBR_LIGHT_SCALE: light_scale(r); break;
    case GX_RUVIVE_SET_PBR_BRDF_TABLE: {
      DataVector* data = take_vector(r.read_u64());
      const bool ready = gfx::probe::set_brdf_table(data ? data->data() : nullptr, data ? data->size() : 0);
      free_data_vector(data);
      store(s.pbrBrdfReady, uint8_t(ready ? 1 : 0), DirtyUniforms);
      s.dirty |= DirtyTextures;
      break;
    }
    case GX_RUVIVE_SET_PASS_KIND: store(s.passKind, r.read_u8(), DirtyPipeline); break;
    case GX_RUVIVE_SET_PBR_LIGHT_HDR: light_hdr(r); break;
    case GX_RUVIVE_SET_PBR_LIGHT_SKIP_FACTORS: {
      float v[4] = {};
      read_floats(r, v, 3);
      store(s.pbrLightSkipFactors, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_SET_PBR_BACKLIGHTS: {
      float v[3][4] = {};
      read_floats(r, &v[0][0], 11);
      if ((v[2][2] > 0) != (s.pbrBacklights[2][2] > 0)) s.dirty |= DirtyPipeline;
      store(s.pbrBacklights, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_SET_VOLUMETRIC_FOG: volumetric_fog(r); break;
    case GX_RUVIVE_DISABLE_VOLUMETRIC_FOG:
      if (s.volumetricFogEnabled) s.dirty |= DirtyPipeline;
      s.volumetricFogEnabled = 0;
      break;
    case GX_RUVIVE_SET_DRAW_LABEL: store(s.drawLabel, r.read_u32(), DirtyStorage); break;
    case GX_RUVIVE_PORT_DRAW_ID_MODE: draw_id_mode(r); break;
    case GX_RUVIVE_SET_PBR_SHIELD: store_vectors(r, s.pbrShield, 8, 32, DirtyUniforms); break;
    case GX_RUVIVE_SET_SHADOW_MODE: {
      const uint8_t mode = r.read_u8();
      s.shadowModeTwo = mode == 2;
      store(s.shadowEnabled, uint8_t(mode != 0), DirtyPipeline);
      break;
    }
    case GX_RUVIVE_SET_SHADOW_SETUP: {
      uint32_t words[12];
      for (uint32_t& w : words) w = r.read_u32();
      float f[13];
      read_floats(r, f, 13);
      ShadowSetupRecord record;
      const bool valid = gfx::shadow::set_sun_setup(words, f, f + 6, f[9], f + 10, record.bytes);
      store(s.shadowSetupValid, uint8_t(valid), DirtyPipeline);
      if (valid) store(s.shadowSetup, record, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_RESIDENT_RETAIN_DL: {
      const uint64_t address = r.read_u64();
      DataVector* data = take_vector(r.read_u64());
      gfx::retain_resident(address, data, r.read_u8() == 1);
      break;
    }
    case GX_RUVIVE_RESIDENT_RELEASE_DL: {
      const uint64_t address = r.read_u64();
      gfx::drop_resident(address);
      for (AttributeArray& a : s.arrays) {
        if (a.data == address) a.upload = 0;
      }
      break;
    }
    case GX_RUVIVE_RESIDENT_CALL_DL: {
      const uint64_t address = r.read_u64();
      call_resident_display_list(address, r.read_u32());
      break;
    }
    case GX_RUVIVE_REQUEST_SHADOW_MAP: gfx::shadow::request_map(); break;
    case GX_RUVIVE_UPLOAD_PBR_LIGHTMAP:
      upload_with_vector<5>(r, [](const uint32_t* w, const uint8_t* data, size_t size) {
        gfx::probe::upload_lightmap(w[0], w[1], w[2], w[3], w[4], data, size);
      });
      break;
    case GX_RUVIVE_RELEASE_PBR_LIGHTMAP:
      gfx::probe::release_lightmap(r.read_u32());
      s.dirty |= DirtyTextures;
      break;
    case GX_RUVIVE_SET_PBR_LIGHTMAP: {
      uint32_t id = r.read_u32();
      float rect[4], axes[3][4] = {};
      read_floats(r, rect, 4);
      for (auto& axis : axes) read_floats(r, axis, 3);
      if (id == 0 || !gfx::probe::has_lightmap(id)) {
        id = 0;
        std::memset(rect, 0, sizeof rect);
        std::memset(axes, 0, sizeof axes);
      }
      store(s.pbrLightmapId, id, DirtyTextures);
      store(s.pbrLightmapRect, rect, DirtyUniforms);
      store(s.pbrLightmapAxes, axes, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_SET_PBR_LIGHTMAP_TEXCOORD: store(s.pbrLightmapTexCoord, r.read_u8(), DirtyPipeline); break;
    case GX_RUVIVE_SET_HUD_DYIN: {
      store(s.hudDyinEnabled, r.read_u8(), DirtyPipeline);
      float v[4] = {};
      read_floats(r, v, 2);
      store(s.hudDyin, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_SET_PBR_ROOM_LIGHTS: {
      const uint32_t n = r.read_u32();
      if (n > 0xFFFFFFFFu / 64) r.overrun(0xFFFFFFFF);  // more records than any stream holds
      const ByteView records = r.read_bytes(64 * n);
      uint32_t v[4] = {};
      if (n != 0) {
        // The records travel big-endian; storage takes host-order floats.
        std::vector<uint32_t> words(16 * size_t{n});
        for (size_t i = 0; i < words.size(); ++i) {
          uint32_t w;
          std::memcpy(&w, records.data + 4 * i, 4);
          words[i] = __builtin_bswap32(w);
        }
        const uint64_t range = gfx::push_storage(words.data(), words.size() * 4);
        if (uint32_t(range) != gfx::kStagingFailed) {
          v[0] = uint32_t(range) / 4;
          v[1] = std::bit_cast<uint32_t>(float(n));
        }
      }
      std::memcpy(s.pbrRoomLights, v, sizeof v);
      s.dirty |= DirtyUniforms;
      break;
    }
    case GX_RUVIVE_PORT_PARTICLE_FOG: {
      const uint8_t v = r.read_u8();
      if (v > 2) kFifoLog.warn("GX_RUVIVE_PORT_PARTICLE_FOG: invalid value {}", v);
      store(s.particleFog, v, DirtyPipeline);
      break;
    }
    case GX_RUVIVE_SUBMIT_XRAY_POST: {
      uint32_t words[48];
      for (uint32_t& w : words) w = r.read_u32();
      if (!gfx::frame_renders_stereo()) gfx::xray::submit(words);
      break;
    }
    case GX_RUVIVE_SUBMIT_THERMAL_POST: {
      uint32_t words[20];
      for (uint32_t& w : words) w = r.read_u32();
      if (!gfx::frame_renders_stereo()) gfx::thermal::submit(words);
      break;
    }
    case GX_RUVIVE_SET_PBR_MODEL: {
      float v[3][4] = {};
      read_floats(r, v[0], 4);
      read_floats(r, v[1], 4);
      v[2][0] = r.read_f32();
      store(s.pbrModel, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_PORT_SCENE_HDR: scene_hdr(r); break;
    case GX_RUVIVE_PORT_COPY_SCENE: {
      const uint8_t v = r.read_u8();
      if (v > 1) kFifoLog.warn("GX_RUVIVE_PORT_COPY_SCENE: invalid value {}", v);
      s.copyScene = v == 1;
      break;
    }
    case GX_RUVIVE_SET_SHADOW_CASTERS: shadow_casters(r); break;
    case GX_RUVIVE_SET_CLIP_PLANE: {
      store(s.clipPlaneEnabled, uint8_t(r.read_u8() != 0), DirtyPipeline);
      float v[4];
      read_floats(r, v, 4);
      store(s.clipPlane, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_SET_SHELL: shell(r); break;
    case GX_RUVIVE_SET_PBR_THERMAL: {
      float v[4];
      read_floats(r, v, 3);
      const uint32_t flag = r.read_u32();
      if (flag == 0) {
        std::memset(v, 0, sizeof v);
      } else {
        v[3] = 1.0f;
      }
      store(s.pbrThermal, v, DirtyUniforms);
      break;
    }
    case GX_RUVIVE_RUN_DISPLAY_LIST: case GX_RUVIVE_RUN_RECORDED_LIST: {
      const uint32_t size = r.read_u32();
      const ByteView list = r.read_bytes(size);
      process(list.data, list.size,
              sub == GX_RUVIVE_RUN_RECORDED_LIST ? StreamSource::RecordedList : StreamSource::DisplayList);
      break;
    }
    case GX_RUVIVE_SET_VIEW_PARAMS: {
      struct {
        float v[4];
        uint32_t last;
      } p;
      read_floats(r, p.v, 4);
      p.last = r.read_u32();
      if (std::memcmp(p.v, s.viewParams, sizeof p.v) != 0 || p.last != s.viewParamsLast) {
        std::memcpy(s.viewParams, p.v, sizeof p.v);
        s.viewParamsLast = p.last;
        s.dirty |= DirtyPipeline;
      }
      break;
    }
    case GX_RUVIVE_DRAW_TAG: {
      const uint8_t tag = r.read_u8();
      if (tag != gfx::draw_class()) {
        gfx::set_draw_class(tag);
        s.dirty |= DirtyUniforms;
      }
      break;
    }
    case GX_RUVIVE_SET_DRAW_VEC3: {
      float v[3];
      read_floats(r, v, 3);
      update_pass_value(v, gfx::hud_plane, gfx::set_hud_plane);
      break;
    }
    case GX_RUVIVE_SET_DRAW_INDICES: {
      uint8_t v[2];
      v[0] = r.read_u8();
      v[1] = r.read_u8();
      update_pass_value(v, screen_texmtx_bytes, set_screen_texmtx_bytes);
      break;
    }
    case GX_RUVIVE_SET_DRAW_FLAG: store(s.drawFlag, uint8_t(r.read_u8() != 0), DirtyPipeline); break;
    case GX_RUVIVE_CACHED_CALL_DL: run_cached_display_list(r); break;
    case GX_RUVIVE_CACHED_FORGET: forget_cached_geometry(r.read_u32()); break;
    case GX_RUVIVE_SET_DRAW_BLOCK: {
      uint8_t v[32];
      for (int i = 0; i < 8; ++i) {
        const uint32_t w = r.read_u32();
        std::memcpy(v + 4 * i, &w, 4);
      }
      update_pass_value(v, gfx::draw_placement, gfx::set_draw_placement);
      break;
    }
    default:
      malformed_stream(kFifoLog, fmt::format("Unknown Ruvive subcommand: {:04X}", sub));
  }
  return true;
}

}  // namespace command_processor

}  // namespace ruvive::gx
