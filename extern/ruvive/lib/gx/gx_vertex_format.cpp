// Vertex descriptors, the eight vertex formats and attribute arrays. Descriptors and formats are
// shadows of the CP registers, sent by the flush before the next draw; arrays go out at once.
#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

namespace {

using namespace ruvive::gx;

// Where an attribute's count, type and fraction live in the words A, B and C of a format.
struct FormatField {
  uint8_t word;       // 0 A, 1 B, 2 C
  uint8_t countBit;
  uint8_t typeShift;
  int8_t fracWord;    // -1: no fraction
  uint8_t fracShift;
};

// Attributes 9 (position) to 20 (TEX7); the normal (10) has its own encoding.
constexpr FormatField kFormatFields[12] = {
    {0, 0, 1, 0, 4},     // GX_VA_POS
    {0, 9, 10, -1, 0},   // GX_VA_NRM (count: see set_normal_count)
    {0, 13, 14, -1, 0},  // GX_VA_CLR0
    {0, 17, 18, -1, 0},  // GX_VA_CLR1
    {0, 21, 22, 0, 25},  // GX_VA_TEX0
    {1, 0, 1, 1, 4},     // GX_VA_TEX1
    {1, 9, 10, 1, 13},   // GX_VA_TEX2
    {1, 18, 19, 1, 22},  // GX_VA_TEX3
    {1, 27, 28, 2, 0},   // GX_VA_TEX4
    {2, 5, 6, 2, 9},     // GX_VA_TEX5
    {2, 14, 15, 2, 18},  // GX_VA_TEX6
    {2, 23, 24, 2, 27},  // GX_VA_TEX7
};

uint32_t* format_words(ApiState& s, uint32_t format, uint32_t word) {
  return word == 0 ? &s.vtxFmtA[format] : word == 1 ? &s.vtxFmtB[format] : &s.vtxFmtC[format];
}

bool valid_format(const char* call, uint32_t format) { return index_in_range(call, "vertex format", format, 8); }

void apply_descriptor(ApiState& s, uint32_t attribute, uint32_t type) {
  if (attribute <= GX_VA_TEX7MTXIDX) {
    s.vtxDescLo = set_bits(s.vtxDescLo, 1u << attribute, (type & 1) << attribute);
  } else if (attribute == GX_VA_POS) {
    s.vtxDescLo = set_bits(s.vtxDescLo, 3u << 9, (type & 3) << 9);
  } else if (attribute == GX_VA_CLR0) {
    s.vtxDescLo = set_bits(s.vtxDescLo, 3u << 13, (type & 3) << 13);
  } else if (attribute == GX_VA_CLR1) {
    s.vtxDescLo = set_bits(s.vtxDescLo, 3u << 15, (type & 3) << 15);
  } else if (attribute >= GX_VA_TEX0 && attribute <= GX_VA_TEX7) {
    const uint32_t shift = 2 * (attribute - GX_VA_TEX0);
    s.vtxDescHi = set_bits(s.vtxDescHi, 3u << shift, (type & 3) << shift);
  } else if (attribute == GX_VA_NRM || attribute == GX_VA_NBT) {
    (attribute == GX_VA_NRM ? s.hasNormals : s.hasBinormals) = type != GX_NONE;
    if (type != GX_NONE) s.normalType = type;
  }
}

// The shared normal field follows normalType while either normal attribute is present.
void settle_normal_field(ApiState& s) {
  const uint32_t field = (s.hasNormals || s.hasBinormals) ? (s.normalType & 3) : 0;
  s.vtxDescLo = set_bits(s.vtxDescLo, 3u << 11, field << 11);
}

void apply_format(ApiState& s, uint32_t format, uint32_t attribute, uint32_t count, uint32_t type, uint8_t frac) {
  if (attribute == GX_VA_NBT) attribute = GX_VA_NRM;
  if (attribute < GX_VA_POS || attribute > GX_VA_TEX7) return;
  const FormatField& f = kFormatFields[attribute - GX_VA_POS];
  uint32_t* word = format_words(s, format, f.word);
  *word = set_bits(*word, 7u << f.typeShift, (type & 7) << f.typeShift);
  if (attribute == GX_VA_NRM) {
    const uint32_t bit9 = count == GX_NRM_NBT3 ? 1 : count == GX_NRM_NBT5 ? 0 : (count & 1);
    const uint32_t bit31 = (count == GX_NRM_NBT3 || count == GX_NRM_NBT5) ? 1 : 0;
    *word = set_bits(*word, 1u << 9 | 1u << 31, bit9 << 9 | bit31 << 31);
    return;
  }
  *word = set_bits(*word, 1u << f.countBit, (count & 1) << f.countBit);
  if (f.fracWord >= 0) {
    uint32_t* fracWord = format_words(s, format, uint32_t(f.fracWord));
    *fracWord = set_bits(*fracWord, 0x1Fu << f.fracShift, uint32_t(frac & 0x1F) << f.fracShift);
  }
}

void mark_format_dirty(ApiState& s, uint32_t format) {
  s.dirtyState |= DirtyVertexFormat;
  s.dirtyFormats |= uint8_t(1u << format);
}

// The array slot of an attribute (9-25), or -1.
int array_slot(uint32_t attribute) {
  if (attribute == GX_VA_NBT) return 1;
  if (attribute >= GX_VA_POS && attribute <= GX_LIGHT_ARRAY) return int(attribute - GX_VA_POS);
  return -1;
}

}  // namespace

void GXSetVertexDescriptor(uint32_t attribute, uint32_t type) {
  ApiState& s = api_state();
  apply_descriptor(s, attribute, type);
  settle_normal_field(s);
  s.dirtyState |= DirtyVertexDesc;
}

void GXSetVertexDescriptorList(const GXVtxDescList* list) {
  ApiState& s = api_state();
  for (; list && list->attr != GX_VA_NULL; ++list) apply_descriptor(s, list->attr, list->type);
  settle_normal_field(s);
  s.dirtyState |= DirtyVertexDesc;
}

void GXClearVertexDescriptors() {
  ApiState& s = api_state();
  s.vtxDescLo = 0x200;
  s.vtxDescHi = 0;
  s.hasNormals = 0;
  s.hasBinormals = 0;
  s.dirtyState |= DirtyVertexDesc;
}

void GXSetVertexAttributeFormat(uint32_t format, uint32_t attribute, uint32_t count, uint32_t type, uint8_t fraction) {
  if (!valid_format("GXSetVertexAttributeFormat", format)) return;
  ApiState& s = api_state();
  apply_format(s, format, attribute, count, type, fraction);
  mark_format_dirty(s, format);
}

void GXSetVertexAttributeFormatList(uint32_t format, const GXVtxAttrFmtList* list) {
  if (!valid_format("GXSetVertexAttributeFormatList", format)) return;
  ApiState& s = api_state();
  for (; list && list->attr != GX_VA_NULL; ++list) apply_format(s, format, list->attr, list->cnt, list->type, list->frac);
  mark_format_dirty(s, format);
}

void GXSetAttributeArray(uint32_t attribute, const void* base, uint32_t size, uint8_t stride, bool littleEndian) {
  const int slot = array_slot(attribute);
  if (slot < 0) {
    kGxLog.log(3, "GXSetAttributeArray: attribute {} has no array", attribute);
    return;
  }
  write_port(uint16_t(GX_RUVIVE_LOAD_ARRAYBASE + slot));
  write_ptr(base);
  write_u32(size);
  write_u8(littleEndian ? 1 : 0);
  write_cp(uint8_t(reg::CP_ARRAY_STRIDE + slot), stride);
}

void GXRuviveSetArrayBaseIndex(uint32_t attribute, uint32_t baseIndex) {
  const int slot = array_slot(attribute);
  if (slot < 0) {
    kGxLog.log(3, "GXRuviveSetArrayBaseIndex: attribute {} has no array", attribute);
    return;
  }
  write_port(GX_RUVIVE_SET_ARRAY_BASE_INDEX);
  write_u8(uint8_t(slot));
  write_u32(baseIndex);
}

void GXInvalidateVertexCache() { write_u8(GX_CMD_INVL_VC); }

void GXGetVertexDescriptor(uint32_t attribute, uint32_t* type) {
  const ApiState& s = api_state();
  uint32_t value = 0;
  if (attribute <= GX_VA_TEX7MTXIDX) {
    value = (s.vtxDescLo >> attribute) & 1;
  } else if (attribute == GX_VA_POS) {
    value = (s.vtxDescLo >> 9) & 3;
  } else if (attribute == GX_VA_NRM) {
    value = s.hasNormals ? (s.vtxDescLo >> 11) & 3 : 0;
  } else if (attribute == GX_VA_CLR0) {
    value = (s.vtxDescLo >> 13) & 3;
  } else if (attribute == GX_VA_CLR1) {
    value = (s.vtxDescLo >> 15) & 3;
  } else if (attribute >= GX_VA_TEX0 && attribute <= GX_VA_TEX7) {
    value = (s.vtxDescHi >> (2 * (attribute - GX_VA_TEX0))) & 3;
  } else if (attribute == GX_VA_NBT) {
    value = s.hasBinormals ? (s.vtxDescLo >> 11) & 3 : 0;
  }
  if (type) *type = value;
}

void GXGetVertexDescriptorList(GXVtxDescList* list) {
  if (!list) return;
  for (uint32_t attribute = 0; attribute <= GX_VA_TEX7; ++attribute) {
    list->attr = attribute;
    GXGetVertexDescriptor(attribute, &list->type);
    ++list;
  }
  list->attr = GX_VA_NBT;
  GXGetVertexDescriptor(GX_VA_NBT, &list->type);
  ++list;
  *list = GXVtxDescList{GX_VA_NULL, GX_NONE};
}

void GXGetVertexAttributeFormat(uint32_t format, uint32_t attribute, uint32_t* count, uint32_t* type,
                                uint8_t* fraction) {
  uint32_t c = 1, t = 0, f = 0;
  if (valid_format("GXGetVertexAttributeFormat", format)) {
    ApiState& s = api_state();
    if (attribute == GX_VA_NRM || attribute == GX_VA_NBT) {
      const uint32_t a = s.vtxFmtA[format];
      c = !((a >> 9) & 1) ? 0 : ((a >> 31) & 1) ? 2 : 1;
      t = (a >> 10) & 7;
      f = t == 1 ? 6 : t == 3 ? 14 : 0;
    } else if (attribute >= GX_VA_POS && attribute <= GX_VA_TEX7) {
      const FormatField& field = kFormatFields[attribute - GX_VA_POS];
      const uint32_t word = *format_words(s, format, field.word);
      c = (word >> field.countBit) & 1;
      t = (word >> field.typeShift) & 7;
      f = field.fracWord >= 0 ? (*format_words(s, format, uint32_t(field.fracWord)) >> field.fracShift) & 0x1F : 0;
    }
  }
  if (count) *count = c;
  if (type) *type = t;
  if (fraction) *fraction = uint8_t(f);
}

void GXGetVertexAttributeFormatList(uint32_t format, GXVtxAttrFmtList* list) {
  if (!list) return;
  for (uint32_t attribute = GX_VA_POS; attribute <= GX_VA_TEX7; ++attribute) {
    *list = GXVtxAttrFmtList{};
    list->attr = attribute;
    GXGetVertexAttributeFormat(format, attribute, &list->cnt, &list->type, &list->frac);
    ++list;
  }
  *list = GXVtxAttrFmtList{};
  list->attr = GX_VA_NULL;
}
