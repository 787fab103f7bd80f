// Texture and palette objects: filled by the engine through these calls, and written as the
// console's texture registers plus a port command carrying the host address, size, format and
// identity of the data when bound.
#include "gx/gx_texture.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

namespace ruvive::gx {
std::atomic<uint32_t> g_textureObjectInits{0};
std::atomic<uint32_t> g_textureDataChanges{0};
}  // namespace ruvive::gx

namespace {

using namespace ruvive::gx;

uint32_t g_nextTextureId = 1;
uint32_t g_nextPaletteId = 1;

// Minification filter ids 0-5 to the register's codes, and the codes 0-7 back to filter ids.
constexpr uint32_t kMinCode[6] = {0, 4, 1, 5, 2, 6};
constexpr uint32_t kMinFilter[8] = {0, 2, 4, 0, 1, 3, 5, 0};

uint32_t min_code(uint32_t filter) { return filter < 6 ? kMinCode[filter] : 0; }

// LOD in 1/16 units: 160 above 10, else max(value, 0) x 16.
uint32_t lod_byte(float value) {
  if (value > 10.0f) return 160;
  if (!(value > 0.0f)) return 0;
  return uint32_t(value * 16.0f);
}

// LOD bias in signed 1/32 units, clamped to 3.99.
uint32_t lod_bias_field(float bias) {
  float scaled = bias > 3.99f ? 127.68f : std::max(bias, -4.0f) * 32.0f;
  if (scaled != scaled) scaled = 0.0f;
  return uint32_t(int32_t(scaled)) & 0xFF;
}

uint32_t object_width(const GXTextureObject* obj) {
  if (obj->width) return obj->width;
  return obj->image0 == 0xFFFFFFFF ? 0 : (obj->image0 & 0x3FF) + 1;
}
uint32_t object_height(const GXTextureObject* obj) {
  if (obj->height) return obj->height;
  return obj->image0 == 0xFFFFFFFF ? 0 : ((obj->image0 >> 10) & 0x3FF) + 1;
}
uint32_t object_format(const GXTextureObject* obj) {
  return obj->format != 0xFFFFFFFF ? obj->format : (obj->image0 >> 20) & 0xF;
}

uint32_t take_id(uint32_t& counter, const char* overflowMessage) {
  const uint32_t id = counter;
  if (id == 0) kGxLog.fatal(fmt::runtime(overflowMessage));
  ++counter;
  return id;
}

void set_texcoord_bit(uint32_t texcoord, uint32_t bit, bool s, bool t) {
  ApiState& state = api_state();
  uint32_t& sWord = state.texCoordScaleS[texcoord];
  uint32_t& tWord = state.texCoordScaleT[texcoord];
  sWord = set_bits(sWord, 1u << bit, uint32_t(s) << bit);
  tWord = set_bits(tWord, 1u << bit, uint32_t(t) << bit);
  if ((state.manualScaleMask >> texcoord) & 1) {
    write_bp(sWord);
    write_bp(tWord);
  }
}

}  // namespace

void GXInitTextureObject(GXTextureObject* obj, void* imageData, uint16_t width, uint16_t height, uint32_t format,
                         uint32_t wrapS, uint32_t wrapT, bool mipmap) {
  obj->mode0 = 0;
  obj->mode1 = 0;
  obj->image0 = 0xFFFFFFFF;
  obj->image3 = 0;
  obj->userData = nullptr;
  obj->width = width;
  obj->height = height;
  obj->format = format;
  obj->paletteName = 0;
  obj->flags = 2;
  obj->objectId = take_id(g_nextTextureId, "texObj ID overflow");
  g_textureObjectInits.fetch_add(1, std::memory_order_relaxed);
  obj->changeCount = 1;
  obj->mode0 = (wrapS & 3) | (wrapT & 3) << 2 | 1u << 4;
  if (mipmap) {
    obj->flags |= 1;
    obj->mode0 |= 6u << 5;
    const uint32_t largest = std::max(width, height);
    const uint32_t log2 = largest ? uint32_t(std::bit_width(largest)) - 1 : 0;
    obj->mode1 = set_bits(obj->mode1, 0xFF00, (log2 * 16) << 8);
  } else {
    obj->mode0 |= 4u << 5;
  }
  obj->image0 = 0xFFu << 24 | ((width - 1u) & 0x3FF) | ((height - 1u) & 0x3FF) << 10 | (format & 0xF) << 20;
  obj->imageData = imageData;
}

void GXInitIndexedTextureObject(GXTextureObject* obj, void* imageData, uint16_t width, uint16_t height,
                                uint32_t format, uint32_t wrapS, uint32_t wrapT, bool mipmap, uint32_t paletteName) {
  GXInitTextureObject(obj, imageData, width, height, format, wrapS, wrapT, mipmap);
  obj->paletteName = paletteName;
  obj->flags &= ~2;
}

void GXSetTextureObjectFilter(GXTextureObject* obj, uint32_t minFilter, uint32_t magFilter, float minLod,
                              float maxLod, float lodBias, bool biasClamp, bool edgeLod, uint32_t maxAniso) {
  const uint32_t fields = uint32_t(magFilter == 1) << 4 | min_code(minFilter) << 5 | uint32_t(!edgeLod) << 8 |
                          lod_bias_field(lodBias) << 9 | (maxAniso & 3) << 19 | uint32_t(biasClamp) << 21;
  obj->mode0 = set_bits(obj->mode0, 0x3FFFF0, fields);
  obj->mode1 = set_bits(obj->mode1, 0xFFFF, lod_byte(minLod) | lod_byte(maxLod) << 8);
}

void GXSetTextureObjectData(GXTextureObject* obj, void* imageData) {
  if (obj->imageData == imageData) return;
  obj->imageData = imageData;
  ++obj->changeCount;
  g_textureDataChanges.fetch_add(1, std::memory_order_relaxed);
}

void GXSetTextureObjectWrap(GXTextureObject* obj, uint32_t wrapS, uint32_t wrapT) {
  obj->mode0 = set_bits(obj->mode0, 0xF, (wrapS & 3) | (wrapT & 3) << 2);
}

void GXSetTextureObjectPaletteName(GXTextureObject* obj, uint32_t name) { obj->paletteName = name; }

void GXSetTextureObjectFilterModes(GXTextureObject* obj, uint32_t minFilter, uint32_t magFilter) {
  obj->mode0 = set_bits(obj->mode0, 0xF0, uint32_t(magFilter == 1) << 4 | min_code(minFilter) << 5);
}

void GXSetTextureObjectMinLod(GXTextureObject* obj, float lod) {
  obj->mode1 = set_bits(obj->mode1, 0xFF, lod_byte(lod));
}

void GXSetTextureObjectMaxLod(GXTextureObject* obj, float lod) {
  obj->mode1 = set_bits(obj->mode1, 0xFF00, lod_byte(lod) << 8);
}

void GXSetTextureObjectLodBias(GXTextureObject* obj, float bias) {
  obj->mode0 = set_bits(obj->mode0, 0xFFu << 9, lod_bias_field(bias) << 9);
}

void GXSetTextureObjectBiasClamp(GXTextureObject* obj, bool on) {
  obj->mode0 = set_bits(obj->mode0, 1u << 21, uint32_t(on) << 21);
}

void GXSetTextureObjectEdgeLod(GXTextureObject* obj, bool on) {
  obj->mode0 = set_bits(obj->mode0, 1u << 8, uint32_t(!on) << 8);
}

void GXSetTextureObjectMaxAniso(GXTextureObject* obj, uint32_t aniso) {
  obj->mode0 = set_bits(obj->mode0, 3u << 19, (aniso & 3) << 19);
}

void GXSetTextureObjectUserData(GXTextureObject* obj, void* userData) { obj->userData = userData; }
void* GXGetTextureObjectUserData(const GXTextureObject* obj) { return obj->userData; }
void* GXGetTextureObjectData(const GXTextureObject* obj) { return obj->imageData; }
uint32_t GXGetTextureObjectWidth(const GXTextureObject* obj) { return object_width(obj); }
uint32_t GXGetTextureObjectHeight(const GXTextureObject* obj) { return object_height(obj); }
uint32_t GXGetTextureObjectFormat(const GXTextureObject* obj) { return object_format(obj); }
uint32_t GXGetTextureObjectWrapS(const GXTextureObject* obj) { return obj->mode0 & 3; }
uint32_t GXGetTextureObjectWrapT(const GXTextureObject* obj) { return (obj->mode0 >> 2) & 3; }
bool GXGetTextureObjectMipmap(const GXTextureObject* obj) { return obj->flags & 1; }
uint32_t GXGetTextureObjectPaletteName(const GXTextureObject* obj) { return obj->paletteName; }

uint32_t GXGetTextureObjectMinFilter(const GXTextureObject* obj) { return kMinFilter[(obj->mode0 >> 5) & 7]; }
uint32_t GXGetTextureObjectMagFilter(const GXTextureObject* obj) { return (obj->mode0 >> 4) & 1; }
float GXGetTextureObjectMinLod(const GXTextureObject* obj) { return float(obj->mode1 & 0xFF) * (1.0f / 16.0f); }
float GXGetTextureObjectMaxLod(const GXTextureObject* obj) {
  return float((obj->mode1 >> 8) & 0xFF) * (1.0f / 16.0f);
}
float GXGetTextureObjectLodBias(const GXTextureObject* obj) {
  return float(int8_t(uint8_t(obj->mode0 >> 9))) * (1.0f / 32.0f);
}
bool GXGetTextureObjectBiasClamp(const GXTextureObject* obj) { return (obj->mode0 >> 21) & 1; }
bool GXGetTextureObjectEdgeLod(const GXTextureObject* obj) { return !((obj->mode0 >> 8) & 1); }
uint32_t GXGetTextureObjectMaxAniso(const GXTextureObject* obj) { return (obj->mode0 >> 19) & 3; }

void GXGetTextureObjectLodAll(const GXTextureObject* obj, uint32_t* minFilter, uint32_t* magFilter, float* minLod,
                              float* maxLod, float* lodBias, bool* biasClamp, bool* edgeLod, uint32_t* maxAniso) {
  if (minFilter) *minFilter = GXGetTextureObjectMinFilter(obj);
  if (magFilter) *magFilter = GXGetTextureObjectMagFilter(obj);
  if (minLod) *minLod = GXGetTextureObjectMinLod(obj);
  if (maxLod) *maxLod = GXGetTextureObjectMaxLod(obj);
  if (lodBias) *lodBias = GXGetTextureObjectLodBias(obj);
  if (biasClamp) *biasClamp = GXGetTextureObjectBiasClamp(obj);
  if (edgeLod) *edgeLod = GXGetTextureObjectEdgeLod(obj);
  if (maxAniso) *maxAniso = GXGetTextureObjectMaxAniso(obj);
}

void GXBindTextureObject(GXTextureObject* obj, uint32_t map) {
  if (!index_in_range("GXBindTextureObject", "texture map", map, 8)) return;
  // Register ids of the map: mode 0, mode 1, image 0-3 and palette, four apart.
  const uint32_t id = map < 4 ? 0x80 + map : 0xA0 + (map - 4);
  obj->mode0 = set_bits(obj->mode0, 0xFF000000, id << 24);
  obj->mode1 = set_bits(obj->mode1, 0xFF000000, (id + 0x04) << 24);
  obj->image0 = set_bits(obj->image0, 0xFF000000, (id + 0x08) << 24);
  obj->image3 = set_bits(obj->image3, 0xFF000000, (id + 0x14) << 24);
  write_bp(obj->mode0);
  write_bp(obj->mode1);
  write_bp(obj->image0);
  write_bp((id + 0x0C) << 24);
  write_bp((id + 0x10) << 24);
  write_bp(obj->image3);
  if (!(obj->flags & 2)) write_bp(uint8_t(id + 0x18), obj->paletteName & 0x3FF);

  const uint32_t width = object_width(obj);
  const uint32_t height = object_height(obj);
  ApiState& s = api_state();
  s.mapSize[map] = MapSize{uint16_t(width - 1), uint16_t(height - 1)};
  s.mapMode0[map] = obj->mode0;
  s.dirtyState |= DirtyTexCoordScale;

  write_port(GX_RUVIVE_LOAD_TEXTURE);
  write_u8(uint8_t(map));
  write_ptr(obj->imageData);
  write_ptr(obj->userData);
  write_u32s<4>({width, height, object_format(obj), obj->paletteName});
  write_u8(obj->flags & 1);
  write_u32s<2>({obj->objectId, obj->changeCount});
}

uint32_t GXGetTextureByteSize(uint16_t width, uint16_t height, uint32_t format, bool mipmap, uint8_t levels) {
  uint32_t ws = 0, hs = 0;
  switch (format) {
    case 0: case 8: case 14: case 32: case 48:
      ws = 3; hs = 3; break;
    case 1: case 2: case 9: case 17: case 34: case 39: case 40: case 41: case 42: case 57: case 58:
      ws = 3; hs = 2; break;
    case 3: case 4: case 5: case 6: case 10: case 19: case 22: case 35: case 43: case 44: case 60:
      ws = 2; hs = 2; break;
    default: break;
  }
  const uint32_t blockBytes = (format & ~0x10u) == 6 ? 64 : 32;
  auto level_size = [&](uint32_t w, uint32_t h) {
    const uint32_t blocksX = (w + (1u << ws) - 1) >> ws;
    const uint32_t blocksY = (h + (1u << hs) - 1) >> hs;
    return blocksX * blocksY * blockBytes;
  };
  if (!mipmap) return level_size(width, height);
  uint32_t total = 0;
  uint32_t w = width, h = height;
  for (uint32_t level = 0; level < levels; ++level) {
    total += level_size(w, h);
    if (w == 1 && h == 1) break;
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
  return total;
}

void GXInvalidateTextureCache() {}

void GXInitPaletteObject(GXPaletteObject* obj, void* data, uint32_t format, uint16_t entryCount) {
  std::memset(obj, 0, sizeof *obj);
  obj->data = data;
  obj->format = format;
  obj->entryCount = entryCount;
  obj->objectId = take_id(g_nextPaletteId, "tlutObj ID overflow");
  obj->changeCount = 1;
  obj->tlut = (format & 3) << 10;
  obj->loadTlut0 = uint32_t{reg::BP_LOAD_TLUT0} << 24;
}

void GXSetPaletteObjectData(GXPaletteObject* obj, void* data) {
  obj->data = data;
  ++obj->changeCount;
}

void GXBindPaletteObject(const GXPaletteObject* obj, uint32_t name) {
  const ApiState& s = api_state();
  write_bp(s.indirectMapMask);
  write_bp(obj->loadTlut0);
  write_bp(reg::BP_LOAD_TLUT1, (name & 0x3FF) | ((obj->entryCount - 1u) & 0x3FF) << 10);
  write_bp(s.indirectMapMask);
  write_port(GX_RUVIVE_LOAD_TLUT);
  write_u8(uint8_t(name));
  write_ptr(obj->data);
  write_u32(obj->format);
  write_u16(obj->entryCount);
  write_u32s<2>({obj->objectId, obj->changeCount});
}

void GXSetTexCoordManualScale(uint32_t texcoord, bool enable, uint16_t scaleS, uint16_t scaleT) {
  if (!index_in_range("GXSetTexCoordManualScale", "texture coordinate", texcoord, 8)) return;
  ApiState& s = api_state();
  if (!enable) {
    s.manualScaleMask &= uint8_t(~(1u << texcoord));
    return;
  }
  s.manualScaleMask |= uint8_t(1u << texcoord);
  s.texCoordScaleS[texcoord] = set_bits(s.texCoordScaleS[texcoord], 0xFFFF, scaleS - 1u);
  s.texCoordScaleT[texcoord] = set_bits(s.texCoordScaleT[texcoord], 0xFFFF, scaleT - 1u);
  write_bp(s.texCoordScaleS[texcoord]);
  write_bp(s.texCoordScaleT[texcoord]);
}

void GXSetTexCoordCylindricalWrap(uint32_t texcoord, bool s, bool t) {
  if (!index_in_range("GXSetTexCoordCylindricalWrap", "texture coordinate", texcoord, 8)) return;
  set_texcoord_bit(texcoord, 17, s, t);
}

void GXSetTexCoordRangeBias(uint32_t texcoord, bool s, bool t) {
  if (!index_in_range("GXSetTexCoordRangeBias", "texture coordinate", texcoord, 8)) return;
  set_texcoord_bit(texcoord, 16, s, t);
}
