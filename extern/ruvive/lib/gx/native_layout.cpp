#include "gx/native_layout.hpp"

#include <cstring>

#include <absl/container/flat_hash_map.h>
#include <xxhash.h>

#include "gx/gx_types.hpp"
#include "gx/pipeline_config.hpp"
#include "gx/processor_state.hpp"

namespace ruvive::gx {
namespace {

// "NATIVEV1" read as a big-endian number: keeps native layout hashes apart from plan hashes.
constexpr uint64_t kNativeHashSalt = 0x4E41544956455631ull;

struct Entry {
  uint64_t hash = 0;
  NativeLayoutKey key;
  NativeLayout layout;
};

struct Cache {
  absl::flat_hash_map<uint64_t, Entry> map;
  bool haveLast = false;
  NativeLayoutKey lastKey;
  const NativeLayout* last = nullptr;
  uint64_t builds = 0;
};

Cache g_cache;

bool is_colour(uint32_t a) { return a == GX_VA_CLR0 || a == GX_VA_CLR1; }

// Format and byte size of one non-colour attribute above the matrix indices; false when the
// component type or count cannot be read natively.
bool component_format(uint32_t type, uint32_t count, WGPUVertexFormat& format, uint32_t& size) {
  if (count < 1 || count > 4) return false;
  const bool wide = count > 2;
  switch (type) {
    case 0: format = wide ? WGPUVertexFormat_Uint8x4 : WGPUVertexFormat_Uint8x2; size = wide ? 4 : 2; return true;
    case 1: format = wide ? WGPUVertexFormat_Sint8x4 : WGPUVertexFormat_Sint8x2; size = wide ? 4 : 2; return true;
    case 2: format = wide ? WGPUVertexFormat_Uint16x4 : WGPUVertexFormat_Uint16x2; size = wide ? 8 : 4; return true;
    case 3: format = wide ? WGPUVertexFormat_Sint16x4 : WGPUVertexFormat_Sint16x2; size = wide ? 8 : 4; return true;
    case 4: {
      static constexpr WGPUVertexFormat kFloats[4] = {WGPUVertexFormat_Float32, WGPUVertexFormat_Float32x2,
                                                      WGPUVertexFormat_Float32x3, WGPUVertexFormat_Float32x4};
      format = kFloats[count - 1];
      size = 4 * count;
      return true;
    }
    default: return false;
  }
}

// Reverses the bytes of n components of type T in each of `count` records.
template <typename T>
void swap_components(uint8_t* p, size_t count, size_t stride, uint32_t n) {
  for (size_t v = 0; v < count; ++v, p += stride) {
    for (uint32_t j = 0; j < n; ++j) {
      T value;
      std::memcpy(&value, p + sizeof(T) * j, sizeof(T));
      if constexpr (sizeof(T) == 4) {
        value = __builtin_bswap32(value);
      } else {
        value = __builtin_bswap16(value);
      }
      std::memcpy(p + sizeof(T) * j, &value, sizeof(T));
    }
  }
}

}  // namespace

NativeVertexAttributes native_vertex_attributes(const ShaderConfig& c) {
  NativeVertexAttributes list;
  if ((c.flags & kFlagsPrimitiveMask) != 0 || (c.viewFlags & kViewMapLines) != 0) return list;
  const uint32_t stride = c.vertexSize;
  if (stride == 0 || stride % 4 != 0 || c.attrs[GX_VA_POS].attrType == 0) return list;
  for (uint32_t a = 0; a <= 20; ++a) {
    const ShaderAttr& at = c.attrs[a];
    if (at.attrType == 0) continue;
    if (at.attrType != 1 || at.nbt3 != 0 || list.count >= 16) return list;
    uint32_t o = at.offset;
    WGPUVertexFormat format = WGPUVertexFormat_Uint32;
    uint32_t size = 4;
    if (a <= 8) {
      o &= ~3u;
    } else if (is_colour(a)) {
      if (at.compType != 5) return list;
      format = WGPUVertexFormat_Unorm8x4;
    } else {
      if (o % 4 != 0 || !component_format(at.compType, at.cnt, format, size)) return list;
    }
    if (o + size > stride || o % (size < 4 ? size : 4) != 0) return list;
    WGPUVertexAttribute& out = list.attributes[list.count];
    out = WGPUVertexAttribute{};
    out.format = format;
    out.offset = o;
    out.shaderLocation = list.count;
    ++list.count;
  }
  list.valid = 1;
  return list;
}

NativeLayoutKey native_layout_key(uint32_t format) {
  const ProcessorState& s = g_processorState;
  const VertexFormat& vf = s.vertexFormats[format & 7];
  NativeLayoutKey key;
  uint8_t* b = key.bytes;
  for (uint32_t a = 0; a <= 20; ++a) {
    const uint32_t type = s.vertexDescriptors[a];
    b[a] = uint8_t(type);
    if (type == 0) continue;
    b[21 + a] = uint8_t(vf.attrs[a].count);
    b[42 + a] = uint8_t(vf.attrs[a].type);
    b[63 + a] = vf.attrs[a].frac;
    if (type == GX_INDEX8 || type == GX_INDEX16) b[84 + a] = s.arrays[a].littleEndian;
  }
  b[105] = uint8_t(format);
  b[106] = s.deindexVertices;
  b[107] = s.drawFlag;
  b[108] = 0;
  return key;
}

const NativeLayout& native_layout_for(uint32_t format) {
  Cache& cache = g_cache;
  const NativeLayoutKey key = native_layout_key(format);
  if (cache.haveLast && cache.last != nullptr && key == cache.lastKey) return *cache.last;
  const uint64_t hash = XXH3_64bits(key.bytes, sizeof key.bytes);
  const auto [it, inserted] = cache.map.try_emplace(hash);
  Entry& entry = it->second;
  if (inserted || !(entry.key == key)) {
    ++cache.builds;
    PipelineConfig config;
    populate_pipeline_config(config, GX_TRIANGLES, format);
    const NativeVertexAttributes list = native_vertex_attributes(config.shaderConfig);
    entry.hash = hash;
    entry.key = key;
    entry.layout = NativeLayout{};
    entry.layout.valid = list.valid;
    entry.layout.stride = config.shaderConfig.vertexSize;
    if (list.valid) {
      static_assert(sizeof config.shaderConfig.attrs == 208);
      entry.layout.layoutHash =
          XXH3_64bits(config.shaderConfig.attrs, sizeof config.shaderConfig.attrs) ^ kNativeHashSalt;
      entry.layout.config.vertexSize = config.shaderConfig.vertexSize;
      std::memcpy(entry.layout.config.attrs, config.shaderConfig.attrs, sizeof config.shaderConfig.attrs);
    }
  }
  cache.haveLast = true;
  cache.lastKey = key;
  cache.last = &entry.layout;
  return entry.layout;
}

bool swap_surface_to_host_order(const ShaderConfig& c, uint8_t* records, size_t size) {
  const NativeVertexAttributes list = native_vertex_attributes(c);
  if (!list.valid || c.vertexSize == 0 || size % c.vertexSize != 0) return false;
  const size_t stride = c.vertexSize, count = size / stride;
  for (uint32_t a = GX_VA_POS; a <= GX_VA_TEX7; ++a) {
    const ShaderAttr& at = c.attrs[a];
    if (at.attrType == 0 || is_colour(a) || at.littleEndian != 0) continue;
    if (at.compType < 2 || at.compType > 4) continue;
    if (at.compType == 4) {
      swap_components<uint32_t>(records + at.offset, count, stride, at.cnt);
    } else {
      swap_components<uint16_t>(records + at.offset, count, stride, at.cnt);
    }
  }
  return true;
}

void clear_native_layouts() {
  g_cache.map.clear();
  g_cache.haveLast = false;
  g_cache.last = nullptr;
}

uint64_t native_layout_builds() { return g_cache.builds; }

}  // namespace ruvive::gx
