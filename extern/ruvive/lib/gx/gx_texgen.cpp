// Texture-coordinate generators and the line and point state: XF and BP registers written at once.
#include "gx/gx.hpp"
#include "gx/gx_state.hpp"
#include "gx/gx_writer.hpp"

namespace {

using namespace ruvive::gx;

struct SourceRow {
  uint32_t row;
  uint32_t formBit;  // input form (bit 2): 1 for the three-component sources
};

SourceRow source_row(uint32_t source) {
  if (source <= GX_TG_NRM) return {source, 1};
  if (source == GX_TG_BINRM) return {3, 1};
  if (source == GX_TG_TANGENT) return {4, 1};
  if (source <= GX_TG_TEX7) return {source + 1, 0};  // rows 5-12
  if (source <= GX_TG_TEXCOORD6) return {5, 0};
  if (source <= GX_TG_COLOR1) return {2, 0};
  return {5, 0};
}

uint32_t generator_word(uint32_t function, uint32_t source) {
  const SourceRow src = source_row(source);
  const uint32_t rowAndForm = src.row << 7 | src.formBit << 2;
  if (function == GX_TG_MTX3x4) return rowAndForm | 1u << 1;
  if (function == GX_TG_MTX2x4) return rowAndForm;
  if (function >= GX_TG_BUMP0 && function <= GX_TG_BUMP7) {
    return rowAndForm | 1u << 4 | ((source - GX_TG_TEXCOORD0) & 7) << 12 | (function - GX_TG_BUMP0) << 15;
  }
  if (function == GX_TG_COLOR_TEXCOORD) {
    const uint32_t type = source == GX_TG_COLOR0 ? 2 : 3;
    return src.formBit << 2 | 2u << 7 | type << 4;
  }
  return 0;
}

}  // namespace

void GXSetTexCoordGenerator(uint32_t generator, uint32_t function, uint32_t source, uint32_t matrix, uint8_t normalize,
                            uint32_t postMatrix) {
  if (!index_in_range("GXSetTexCoordGenerator", "generator", generator, 8)) return;
  write_xf(uint16_t(reg::XF_TEXGEN + generator), generator_word(function, source));
  write_xf(uint16_t(reg::XF_POST_TEXGEN + generator), (postMatrix & 0x3F) | uint32_t{normalize} << 8);
  ApiState& s = api_state();
  if (generator < 4) {
    const uint32_t shift = 6 * generator + 6;
    s.matIndexA = set_bits(s.matIndexA, 0x3Fu << shift, (matrix & 0x3F) << shift);
  } else {
    const uint32_t shift = 6 * (generator - 4);
    s.matIndexB = set_bits(s.matIndexB, 0x3Fu << shift, (matrix & 0x3F) << shift);
  }
  write_matrix_index(GX_VA_TEX0MTXIDX + generator);
}

void GXSetTexCoordGeneratorCount(uint8_t count) {
  ApiState& s = api_state();
  s.genMode = set_bits(s.genMode, 0xF, count & 0xF);
  write_xf(reg::XF_NUM_TEXGENS, count);
  s.dirtyState |= DirtyGenMode;
}

void GXSetLineWidthAndOffset(uint8_t width, uint32_t offset) {
  ApiState& s = api_state();
  s.lineptSize = set_bits(s.lineptSize, 0xFF | 7u << 16, width | (offset & 7) << 16);
  write_bp(s.lineptSize);
}

void GXSetPointSizeAndOffset(uint8_t size, uint32_t offset) {
  ApiState& s = api_state();
  s.lineptSize = set_bits(s.lineptSize, 0xFF00 | 7u << 19, uint32_t{size} << 8 | (offset & 7) << 19);
  write_bp(s.lineptSize);
}

void GXEnableTexCoordOffsets(uint32_t coordinate, uint8_t lineOffset, uint8_t pointOffset) {
  if (!index_in_range("GXEnableTexCoordOffsets", "texture coordinate", coordinate, 8)) return;
  uint32_t& word = api_state().texCoordScaleS[coordinate];
  word = set_bits(word, 3u << 18, uint32_t(lineOffset & 1) << 18 | uint32_t(pointOffset & 1) << 19);
  write_bp(word);
}
