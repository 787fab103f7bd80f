// The command loop, and the BP, CP and XF register decoders.
#include "gx/command_processor.hpp"

#include <x86intrin.h>

#include <atomic>
#include <bit>
#include <cmath>
#include <cstring>
#include <string>

#include <fmt/format.h>

#include "gfx/efb_copy.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/scan_peek.hpp"
#include "gx/geometry_cache.hpp"
#include "gx/draw_recording.hpp"
#include "gx/draw_submission.hpp"
#include "gx/range_fog.hpp"
#include "gx/gx_command_stream.hpp"
#include "gx/viewport_scale.hpp"
#include "gx/copy_textures.hpp"
#include "gx/texture_objects.hpp"
#include "log.hpp"

namespace ruvive::gx {

namespace {

constexpr LogModule kFifoLog{"ruvive::gx::fifo"};

thread_local StreamSource t_source = StreamSource::Fifo;

std::atomic<bool> g_deindexRequest{false};

// Frame statistics.
std::atomic<uint64_t> g_xfTicks{0}, g_xfLoads{0}, g_bpTicks{0}, g_bpLoads{0}, g_cpTicks{0}, g_portTicks{0};

ProcessorState& S() { return g_processorState; }

// BP rows: dirty bits and the always-run flag per register.
struct BpRow {
  uint8_t dirty;
  bool always;
};

constexpr auto kBpRows = [] {
  struct Table {
    BpRow rows[256];
  } t{};
  auto set = [&](int first, int last, uint8_t dirty, bool always = false) {
    for (int r = first; r <= last; ++r) t.rows[r] = BpRow{dirty, always};
  };
  set(0x00, 0x00, DirtyPipeline);
  set(0x06, 0x0E, DirtyUniforms);
  set(0x10, 0x1F, DirtyPipeline);
  set(0x22, 0x22, DirtyUniforms);
  set(0x25, 0x2F, DirtyPipeline);
  set(0x30, 0x3F, DirtyUniforms);
  set(0x40, 0x43, DirtyPipeline);
  set(0x52, 0x52, 0, true);
  set(0x65, 0x65, DirtyTextures, true);
  set(0x80, 0x8B, DirtyTextures);
  set(0x94, 0x97, DirtyTextures);
  set(0xA0, 0xAB, DirtyTextures);
  set(0xB4, 0xB7, DirtyTextures);
  set(0xC0, 0xDF, DirtyPipeline);
  set(0xE0, 0xF0, DirtyUniforms);
  set(0xF1, 0xF1, DirtyPipeline | DirtyUniforms);
  set(0xF2, 0xF2, DirtyUniforms);
  set(0xF3, 0xF3, DirtyPipeline | DirtyUniforms);
  set(0xF6, 0xFD, DirtyPipeline | DirtyUniforms);
  return t;
}();

constexpr uint8_t kCpDirty(uint8_t reg) {
  if (reg == 0x30) return DirtyStorage;
  if (reg == 0x50 || reg == 0x60) return DirtyPipeline;
  if ((reg >= 0x70 && reg <= 0x77) || (reg >= 0x80 && reg <= 0x87) || (reg >= 0x90 && reg <= 0x97)) {
    return DirtyPipeline;
  }
  return 0;
}

uint8_t xf_dirty(uint32_t row) {
  switch (row) {
    case 0x0A: case 0x0B: case 0x0C: case 0x0D: return DirtyUniforms;
    case 0x0E: case 0x0F: case 0x10: case 0x11: return DirtyPipeline | DirtyUniforms;
    case 0x18: return DirtyStorage;
    case 0x19: return DirtyUniforms;
    case 0x3F: return DirtyPipeline;
    default:
      if ((row >= 0x40 && row <= 0x47) || (row >= 0x50 && row <= 0x57)) return DirtyPipeline;
      return 0;
  }
}

uint32_t bits(uint32_t word, uint32_t first, uint32_t count) { return (word >> first) & ((1u << count) - 1); }

int32_t sign_extend(uint32_t value, uint32_t width) {
  const uint32_t shift = 32 - width;
  return int32_t(value << shift) >> shift;
}

float color_from_bytes(uint32_t byte) { return float(byte) / 255.0f; }

// ---- BP decoders -------------------------------------------------------------------------------

void decode_gen_mode(uint32_t w) {
  ProcessorState& s = S();
  s.numTexGens = uint8_t(bits(w, 0, 4));
  s.numChans = uint8_t(bits(w, 4, 3));
  s.numTevStages = uint8_t(bits(w, 10, 4) + 1);
  const uint32_t cull = bits(w, 14, 2);
  s.cullMode = cull == 1 ? 2 : cull == 2 ? 1 : cull;
  s.numIndStages = uint8_t(bits(w, 16, 3));
  bit_clear(s.xfWritten, 0x09);
  bit_clear(s.xfWritten, 0x3F);
}

void decode_indirect_matrix(uint32_t reg, uint32_t w) {
  IndirectMatrix& m = S().indirectMatrices[(reg - 6) / 3];
  const uint32_t row = (reg - 6) % 3;
  m.values[row][0] = float(sign_extend(bits(w, 0, 11), 11)) / 1024.0f;
  m.values[row][1] = float(sign_extend(bits(w, 11, 11), 11)) / 1024.0f;
  if (row < 2) {
    m.rawScale = uint8_t((m.rawScale & ~(3u << (2 * row))) | bits(w, 22, 2) << (2 * row));
  } else {
    m.rawScale = uint8_t((m.rawScale & ~(1u << 4)) | bits(w, 22, 1) << 4);
  }
  m.scaleExp = int8_t(int(m.rawScale) - 17);
}

void decode_tev_indirect(uint32_t reg, uint32_t w) {
  TevStage& t = S().tevStages[reg - 0x10];
  t.indStage = bits(w, 0, 2);
  t.indFormat = bits(w, 2, 2);
  t.indBias = bits(w, 4, 3);
  t.indAlphaSel = bits(w, 7, 2);
  t.indMtx = bits(w, 9, 4);
  t.indWrapS = bits(w, 13, 3);
  t.indWrapT = bits(w, 16, 3);
  t.indUtcLod = uint8_t(bits(w, 19, 1));
  t.indAddPrev = uint8_t(bits(w, 20, 1));
}

void decode_scissor() {
  const ProcessorState& s = S();
  const uint32_t tl = s.bpRegisters[0x20], br = s.bpRegisters[0x21], ofs = s.bpRegisters[0x59];
  const int32_t x0 = int32_t(bits(tl, 12, 12)), y0 = int32_t(bits(tl, 0, 12));
  const int32_t x1 = int32_t(bits(br, 12, 12)), y1 = int32_t(bits(br, 0, 12));
  Scissor sc;
  sc.left = x0 + 2 * sign_extend(bits(ofs, 0, 9), 9);
  sc.top = y0 + 2 * sign_extend(bits(ofs, 10, 9), 9);
  sc.width = x1 - x0 + 1 < 0 ? 0 : x1 - x0 + 1;
  sc.height = y1 - y0 + 1 < 0 ? 0 : y1 - y0 + 1;
  set_gx_scissor(sc);
}

void decode_tev_order(uint32_t reg, uint32_t w) {
  static constexpr uint32_t kChannels[8] = {4, 5, 4, 5, 4, 7, 8, 6};
  const uint32_t k = reg - 0x28;
  for (uint32_t half = 0; half < 2; ++half) {
    TevStage& t = S().tevStages[2 * k + half];
    const uint32_t v = w >> (12 * half);
    t.texMap = bits(v, 6, 1) ? bits(v, 0, 3) : 255;
    t.texCoord = bits(v, 3, 3);
    t.channel = kChannels[bits(v, 7, 3)];
  }
}

void decode_texcoord_scale(uint32_t reg, uint32_t w) {
  TexCoordScale& c = S().texCoordScales[(reg - 0x30) / 2];
  if ((reg & 1) == 0) {
    c.sizeS = uint16_t(bits(w, 0, 16));
    c.biasS = uint8_t(bits(w, 16, 1));
    c.cylWrapS = uint8_t(bits(w, 17, 1));
    c.lineOffset = uint8_t(bits(w, 18, 1));
    c.pointOffset = uint8_t(bits(w, 19, 1));
  } else {
    c.sizeT = uint16_t(bits(w, 0, 16));
    c.biasT = uint8_t(bits(w, 16, 1));
    c.cylWrapT = uint8_t(bits(w, 17, 1));
  }
}

void decode_tev_env(uint32_t reg, uint32_t w) {
  const bool alpha = reg & 1;
  TevStage& t = S().tevStages[(reg - 0xC0) / 2];
  TevOperation& op = alpha ? t.alphaOp : t.colorOp;
  if (alpha) {
    t.rasSwap = bits(w, 0, 2);
    t.texSwap = bits(w, 2, 2);
    t.alphaInputs[3] = bits(w, 4, 3);
    t.alphaInputs[2] = bits(w, 7, 3);
    t.alphaInputs[1] = bits(w, 10, 3);
    t.alphaInputs[0] = bits(w, 13, 3);
  } else {
    t.colorInputs[3] = bits(w, 0, 4);
    t.colorInputs[2] = bits(w, 4, 4);
    t.colorInputs[1] = bits(w, 8, 4);
    t.colorInputs[0] = bits(w, 12, 4);
  }
  op.clamp = uint8_t(bits(w, 19, 1));
  op.outReg = bits(w, 22, 2);
  const uint32_t bias = bits(w, 16, 2);
  if (bias == 3) {
    op.op = 8 + (bits(w, 20, 2) << 1 | bits(w, 18, 1));
    op.bias = 0;
    op.scale = 0;
  } else {
    op.op = bits(w, 18, 1);
    op.bias = bias;
    op.scale = bits(w, 20, 2);
  }
}

void decode_tev_color(uint32_t reg, uint32_t w) {
  const uint32_t i = (reg - 0xE0) / 2;
  const bool konst = bits(w, 23, 1);
  float* c = konst ? S().konstColors[i] : S().tevColorRegisters[i];
  float first, second;
  if (konst) {
    first = color_from_bytes(bits(w, 0, 8));
    second = color_from_bytes(bits(w, 12, 8));
  } else {
    first = float(sign_extend(bits(w, 0, 11), 11)) / 255.0f;
    second = float(sign_extend(bits(w, 12, 11), 11)) / 255.0f;
  }
  if ((reg & 1) == 0) {
    c[0] = first;
    c[3] = second;
  } else {
    c[2] = first;
    c[1] = second;
  }
}

void update_fog_b() {
  ProcessorState& s = S();
  s.fogB = float(s.fogBMagnitude & 0xFFFFFF) / 8388638.0f * std::ldexp(1.0f, int(s.fogBShift & 0x1F) - 1);
}

void decode_texture_register(uint32_t reg, uint32_t w) {
  const uint32_t map = (reg & 3) + ((reg & 0xE0) != 0x80 ? 4 : 0);
  TextureMapState& m = S().textureMaps[map];
  switch ((reg >> 2) & 7) {
    case 0: m.mode0 = w; break;
    case 1: m.mode1 = w; break;
    case 2:
      m.image0 = w;
      m.width = 0;
      m.height = 0;
      m.format = -1;
      break;
    case 5: m.image3 = w; break;
    default: break;
  }
}

void run_bp_decoder(uint32_t reg, uint32_t w) {
  ProcessorState& s = S();
  switch (reg) {
    case 0x00: decode_gen_mode(w); return;
    case 0x06: case 0x07: case 0x08: case 0x09: case 0x0A: case 0x0B: case 0x0C: case 0x0D: case 0x0E:
      decode_indirect_matrix(reg, w);
      return;
    case 0x20: case 0x21: case 0x59: decode_scissor(); return;
    case 0x22:
      s.lineWidth = uint8_t(bits(w, 0, 8));
      s.pointSize = uint8_t(bits(w, 8, 8));
      s.lineTexOffset = bits(w, 16, 3);
      s.pointTexOffset = bits(w, 19, 3);
      s.lineHalfAspect = uint8_t(bits(w, 22, 1));
      return;
    case 0x25: case 0x26: {
      IndirectStage* st = &s.indirectStages[(reg - 0x25) * 2];
      st[0].scaleS = bits(w, 0, 4);
      st[0].scaleT = bits(w, 4, 4);
      st[1].scaleS = bits(w, 8, 4);
      st[1].scaleT = bits(w, 12, 4);
      return;
    }
    case 0x27:
      for (uint32_t i = 0; i < 4; ++i) {
        s.indirectStages[i].texMap = bits(w, 6 * i, 3);
        s.indirectStages[i].texCoord = bits(w, 6 * i + 3, 3);
      }
      return;
    case 0x40:
      s.depthTest = uint8_t(bits(w, 0, 1));
      s.depthFunc = bits(w, 1, 3);
      s.depthUpdate = uint8_t(bits(w, 4, 1));
      return;
    case 0x41:
      s.colorUpdate = uint8_t(bits(w, 3, 1));
      s.alphaUpdate = uint8_t(bits(w, 4, 1));
      s.blendDstFactor = bits(w, 5, 3);
      s.blendSrcFactor = bits(w, 8, 3);
      s.logicOp = bits(w, 12, 4);
      s.blendMode = bits(w, 11, 1) ? 3 : bits(w, 0, 1) ? 1 : bits(w, 1, 1) ? 2 : 0;
      return;
    case 0x42:
      s.dstAlpha = bits(w, 8, 1) ? int32_t(bits(w, 0, 8)) : -1;
      s.pixelFormat = command_processor::decode_pixel_format(s.bpRegisters[0x43], w);
      return;
    case 0x43:
      s.pixelFormat = command_processor::decode_pixel_format(w, s.bpRegisters[0x42]);
      s.zFormat = bits(w, 3, 3);
      s.zCompareBeforeTexture = uint8_t(bits(w, 6, 1));
      return;
    case 0x4F:
      s.clearColor[0] = color_from_bytes(bits(w, 0, 8));
      s.clearColor[3] = color_from_bytes(bits(w, 8, 8));
      return;
    case 0x50:
      s.clearColor[1] = color_from_bytes(bits(w, 8, 8));
      s.clearColor[2] = color_from_bytes(bits(w, 0, 8));
      return;
    case 0x51: s.clearDepth = bits(w, 0, 24); return;
    case 0x52:
      if (bits(w, 14, 1)) {
        kFifoLog.warn("STUB: display copy is not implemented");
      } else {
        copy_efb_to_texture(s.copyDestination, bits(w, 11, 1) != 0);
      }
      return;
    case 0x65: {
      const uint32_t slot = bits(w, 0, 10);
      if (slot >= 20) return;
      s.tluts[slot].sourceAddress = s.bpRegisters[0x64];
      s.tluts[slot].entryCount = uint16_t(bits(w, 10, 10) + 1);
      return;
    }
    case 0xE8: {
      const uint8_t enabled = uint8_t(bits(w, 10, 1));
      if (enabled != s.fogRangeEnabled) s.dirty |= DirtyPipeline;
      s.fogRangeCenter = int16_t(int(bits(w, 0, 10)) - 342);
      s.fogRangeEnabled = enabled;
      return;
    }
    case 0xE9: case 0xEA: case 0xEB: case 0xEC: case 0xED: {
      const uint32_t j = reg - 0xE9;
      s.fogRangeK[2 * j] = uint16_t(bits(w, 0, 12));
      s.fogRangeK[2 * j + 1] = uint16_t(bits(w, 12, 12));
      return;
    }
    case 0xEE:
      s.fogARaw = w;
      command_processor::recompute_fog_a();
      return;
    case 0xEF:
      s.fogBMagnitude = w;
      update_fog_b();
      return;
    case 0xF0:
      s.fogBShift = w;
      command_processor::recompute_fog_a();
      update_fog_b();
      return;
    case 0xF1:
      s.fogType = bits(w, 20, 1) << 3 | bits(w, 21, 3);
      command_processor::recompute_fog_a();
      s.fogC = std::bit_cast<float>(w << 12);
      return;
    case 0xF2:
      s.fogColor[0] = color_from_bytes(bits(w, 16, 8));
      s.fogColor[1] = color_from_bytes(bits(w, 8, 8));
      s.fogColor[2] = color_from_bytes(bits(w, 0, 8));
      s.fogColor[3] = 1.0f;
      return;
    case 0xF3:
      s.alphaCompare.ref0 = bits(w, 0, 8);
      s.alphaCompare.ref1 = bits(w, 8, 8);
      s.alphaCompare.comp0 = bits(w, 16, 3);
      s.alphaCompare.comp1 = bits(w, 19, 3);
      s.alphaCompare.op = bits(w, 22, 2);
      return;
    default:
      break;
  }
  if (reg >= 0x10 && reg <= 0x1F) return decode_tev_indirect(reg, w);
  if (reg >= 0x28 && reg <= 0x2F) return decode_tev_order(reg, w);
  if (reg >= 0x30 && reg <= 0x3F) return decode_texcoord_scale(reg, w);
  if ((reg >= 0x80 && reg <= 0x8B) || (reg >= 0x94 && reg <= 0x97) || (reg >= 0xA0 && reg <= 0xAB) ||
      (reg >= 0xB4 && reg <= 0xB7)) {
    return decode_texture_register(reg, w);
  }
  if (reg >= 0xC0 && reg <= 0xDF) return decode_tev_env(reg, w);
  if (reg >= 0xE0 && reg <= 0xE7) return decode_tev_color(reg, w);
  if (reg >= 0xF6 && reg <= 0xFD) {
    const uint32_t c = reg - 0xF6;
    TevSwapTable& t = s.swapTables[c / 2];
    if ((c & 1) == 0) {
      t.red = bits(w, 0, 2);
      t.green = bits(w, 2, 2);
    } else {
      t.blue = bits(w, 0, 2);
      t.alpha = bits(w, 2, 2);
    }
    TevStage& even = s.tevStages[2 * c];
    TevStage& odd = s.tevStages[2 * c + 1];
    even.kcSel = bits(w, 4, 5);
    even.kaSel = bits(w, 9, 5);
    odd.kcSel = bits(w, 14, 5);
    odd.kaSel = bits(w, 19, 5);
  }
}

// ---- CP decoders -------------------------------------------------------------------------------

void set_attr(AttributeFormat& a, uint32_t count, uint32_t type, uint32_t frac) {
  a.count = count;
  a.type = type;
  a.frac = uint8_t(frac);
}

void run_cp_decoder(uint8_t reg, uint32_t v) {
  ProcessorState& s = S();
  if (reg == 0x30) {
    const uint32_t m = (v & 0x3F) / 3;
    if (m != s.currentMatrix) s.dirty |= DirtyPipeline;
    s.currentMatrix = m;
    bit_clear(s.xfWritten, 0x18);
    return;
  }
  if (reg == 0x50) {
    for (uint32_t a = 0; a <= 8; ++a) s.vertexDescriptors[a] = bits(v, a, 1);
    s.vertexDescriptors[GX_VA_POS] = bits(v, 9, 2);
    s.vertexDescriptors[GX_VA_NRM] = bits(v, 11, 2);
    s.vertexDescriptors[GX_VA_CLR0] = bits(v, 13, 2);
    s.vertexDescriptors[GX_VA_CLR1] = bits(v, 15, 2);
    s.cachedVertexSizeFormat = 8;
    return;
  }
  if (reg == 0x60) {
    for (uint32_t t = 0; t < 8; ++t) s.vertexDescriptors[GX_VA_TEX0 + t] = bits(v, 2 * t, 2);
    s.cachedVertexSizeFormat = 8;
    return;
  }
  const uint32_t group = reg & 0xF0;
  const uint32_t f = reg & 0x0F;
  if (group == 0x70 && f < 8) {
    AttributeFormat* a = s.vertexFormats[f].attrs;
    set_attr(a[GX_VA_POS], bits(v, 0, 1), bits(v, 1, 3), bits(v, 4, 5));
    const uint32_t nrmType = bits(v, 10, 3);
    const uint32_t nrmFrac = nrmType <= 1 ? 6 : nrmType <= 3 ? 14 : 0;
    set_attr(a[GX_VA_NRM], bits(v, 9, 1) ^ (bits(v, 31, 1) ? 3 : 0), nrmType, nrmFrac);
    set_attr(a[GX_VA_CLR0], bits(v, 13, 1), bits(v, 14, 3), 0);
    set_attr(a[GX_VA_CLR1], bits(v, 17, 1), bits(v, 18, 3), 0);
    set_attr(a[GX_VA_TEX0], bits(v, 21, 1), bits(v, 22, 3), bits(v, 25, 5));
    s.cachedVertexSizeFormat = 8;
    return;
  }
  if (group == 0x80 && f < 8) {
    AttributeFormat* a = s.vertexFormats[f].attrs;
    set_attr(a[GX_VA_TEX1], bits(v, 0, 1), bits(v, 1, 3), bits(v, 4, 5));
    set_attr(a[GX_VA_TEX2], bits(v, 9, 1), bits(v, 10, 3), bits(v, 13, 5));
    set_attr(a[GX_VA_TEX3], bits(v, 18, 1), bits(v, 19, 3), bits(v, 22, 5));
    a[GX_VA_TEX4].count = bits(v, 27, 1);
    a[GX_VA_TEX4].type = bits(v, 28, 3);
    s.cachedVertexSizeFormat = 8;
    return;
  }
  if (group == 0x90 && f < 8) {
    AttributeFormat* a = s.vertexFormats[f].attrs;
    a[GX_VA_TEX4].frac = uint8_t(bits(v, 0, 5));
    set_attr(a[GX_VA_TEX5], bits(v, 5, 1), bits(v, 6, 3), bits(v, 9, 5));
    set_attr(a[GX_VA_TEX6], bits(v, 14, 1), bits(v, 15, 3), bits(v, 18, 5));
    set_attr(a[GX_VA_TEX7], bits(v, 23, 1), bits(v, 24, 3), bits(v, 27, 5));
    s.cachedVertexSizeFormat = 8;
    return;
  }
  if (group == 0xA0) {
    kFifoLog.error("CP_REG_ARRAYBASE_ID is not supported. Use GX_RUVIVE_LOAD_ARRAYBASE instead.");
    return;
  }
  if (group == 0xB0) {
    const uint32_t a = 9 + f;
    s.arrays[a].stride = uint8_t(v);
    const uint32_t desc = s.vertexDescriptors[a < 26 ? a : 0];
    if (a <= GX_VA_TEX7 && (desc == GX_INDEX8 || desc == GX_INDEX16)) s.dirty |= DirtyPipeline;
  }
}

// ---- XF ----------------------------------------------------------------------------------------

uint32_t load_be32(const uint8_t* p, bool swap) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return swap ? __builtin_bswap32(v) : v;
}

// Stores a float word into a float field; true when it changed.
bool store_float(float& field, uint32_t word) {
  uint32_t old;
  std::memcpy(&old, &field, 4);
  if (old == word) return false;
  std::memcpy(&field, &word, 4);
  return true;
}

void unpack_color(float out[4], uint32_t word) {
  out[0] = color_from_bytes(word >> 24);
  out[1] = color_from_bytes((word >> 16) & 0xFF);
  out[2] = color_from_bytes((word >> 8) & 0xFF);
  out[3] = color_from_bytes(word & 0xFF);
}

void run_xf_decoder(uint32_t row, uint32_t v) {
  ProcessorState& s = S();
  switch (row) {
    case 0x09:
      s.numChans = uint8_t(v);
      bit_clear(s.bpWritten, 0x00);
      return;
    case 0x0A: case 0x0B: {
      const uint32_t c = row - 0x0A;
      unpack_color(s.channelStates[c].ambient, v);
      unpack_color(s.channelStates[c + 2].ambient, v);
      return;
    }
    case 0x0C: case 0x0D: {
      const uint32_t c = row - 0x0C;
      unpack_color(s.channelStates[c].material, v);
      unpack_color(s.channelStates[c + 2].material, v);
      return;
    }
    case 0x0E: case 0x0F: case 0x10: case 0x11: {
      const uint32_t i = row - 0x0E;
      ColorChannelConfig& c = s.channelConfigs[i];
      c.matSrc = bits(v, 0, 1);
      c.lightingEnabled = uint8_t(bits(v, 1, 1));
      c.ambSrc = bits(v, 6, 1);
      c.diffuseFn = bits(v, 7, 2);
      c.attnFn = !bits(v, 10, 1) ? 0 : bits(v, 9, 1) ? 1 : 2;
      s.channelStates[i].lightMask = bits(v, 2, 4) | bits(v, 11, 4) << 4;
      return;
    }
    case 0x18: {
      const uint32_t m = (v & 0x3F) / 3;
      if (m != s.currentMatrix) s.dirty |= DirtyPipeline;
      s.currentMatrix = m;
      bit_clear(s.cpWritten, 0x30);
      for (uint32_t g = 0; g < 4; ++g) {
        const uint32_t mat = bits(v, 6 + 6 * g, 6);
        if (s.texGens[g].matrix != mat) s.dirty |= DirtyUniforms;
        s.texGens[g].matrix = mat;
      }
      return;
    }
    case 0x19:
      for (uint32_t g = 0; g < 4; ++g) s.texGens[4 + g].matrix = bits(v, 6 * g, 6);
      return;
    case 0x3F:
      s.numTexGens = uint8_t(v);
      bit_clear(s.bpWritten, 0x00);
      return;
    default:
      break;
  }
  if (row >= 0x40 && row <= 0x47) {
    static constexpr uint32_t kRows[13] = {0, 1, 19, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11};
    TexGenState& g = s.texGens[row - 0x40];
    const uint32_t kind = bits(v, 4, 3);
    if (kind == 1) {
      g.type = bits(v, 15, 3) + 2;
    } else if (kind == 0) {
      g.type = bits(v, 1, 1) ? 0 : 1;
    } else if ((kind == 2 || kind == 3) && bits(v, 5, 2) == 1) {
      g.type = 10;
      g.source = kind == 2 ? 19 : 20;
    }
    g.embossSource = uint8_t(bits(v, 12, 3));
    const uint32_t sourceRow = bits(v, 7, 5);
    if (kind != 2 && kind != 3 && sourceRow < 13) g.source = kRows[sourceRow];
  } else if (row >= 0x50 && row <= 0x57) {
    TexGenState& g = s.texGens[row - 0x50];
    g.postMatrix = bits(v, 0, 6) + 64;
    g.normalize = uint8_t(bits(v, 8, 1));
  }
}

void set_viewport_from_xf(const uint8_t* words) {
  float v[6];
  for (int i = 0; i < 6; ++i) v[i] = std::bit_cast<float>(load_be32(words + 4 * i, true));
  Viewport vp;
  vp.width = 2 * v[0];
  vp.height = -2 * v[1];
  vp.left = v[3] - 340 - vp.width / 2;
  vp.top = v[4] - 340 - vp.height / 2;
  vp.nearZ = (v[5] - v[2]) / 16777215.0f;
  vp.farZ = v[5] / 16777215.0f;
  set_gx_viewport(vp);
}

void set_projection_from_xf(const uint8_t* words) {
  ProcessorState& s = S();
  float p[6];
  for (int i = 0; i < 6; ++i) p[i] = std::bit_cast<float>(load_be32(words + 4 * i, true));
  const uint32_t type = load_be32(words + 24, true);
  s.projectionType = type;
  float* m = s.projection;
  std::memset(m, 0, sizeof s.projection);
  m[0] = p[0];
  m[5] = p[2];
  m[10] = p[4];
  m[11] = p[5];
  if (type == 0) {
    m[2] = p[1];
    m[6] = p[3];
    m[14] = -1;
    m[15] = 0;
  } else {
    m[3] = p[1];
    m[7] = p[3];
    m[15] = 1;
  }
  s.dirty |= DirtyUniforms;
}

[[noreturn, gnu::noinline]] void unknown_opcode(const uint8_t* data, uint32_t size, uint32_t at) {
  const uint32_t first = at >= 16 ? at - 16 : 0;
  const uint32_t last = std::min<uint32_t>(at + 17, size) - 1;
  std::string dump;
  for (uint32_t i = first; i <= last; ++i) {
    if (i == at) {
      dump += fmt::format("[{:02x}]", data[i]);
    } else {
      dump += fmt::format(" {:02x}", data[i]);
    }
  }
  kFifoLog.error("  hex dump (pos {}-{}):{}", first, last, dump);
  command_processor::malformed_stream(kFifoLog,
                                      fmt::format("command_processor: unknown opcode 0x{:02X} at pos {}", data[at], at));
}

void indexed_load(uint8_t c, Reader& r) {
  ProcessorState& s = S();
  const uint32_t a = 21 + (c - 0x20) / 8;
  const uint16_t index = r.read_u16();
  const uint16_t word = r.read_u16();
  const AttributeArray& array = s.arrays[a];
  const uint32_t offset = uint32_t{index} * array.stride;
  const uint32_t count = ((word >> 12) & 0xF) + 1;
  const uint32_t address = word & 0xFFF;
  if (array.data == 0) {
    command_processor::malformed_stream(kFifoLog, fmt::format("indexed XF load from unmapped array {}", a));
  }
  if (array.size < offset || array.size - offset < 4 * count) {
    command_processor::malformed_stream(
        kFifoLog, fmt::format("indexed XF load outside array {}: offset={}, size={}, array size={}", a, offset,
                              4 * count, array.size));
  }
  const auto* base = reinterpret_cast<const uint8_t*>(static_cast<uintptr_t>(array.data));
  command_processor::write_xf_memory(address, base + offset, count, !array.littleEndian);
}

struct Ticks {
  bool on;
  uint64_t start;
  explicit Ticks(bool enabled) : on(enabled), start(enabled ? __rdtsc() : 0) {}
  void add(std::atomic<uint64_t>& counter) const {
    if (on) counter.fetch_add(__rdtsc() - start, std::memory_order_relaxed);
  }
};

}  // namespace

namespace command_processor {

StreamSource current_source() { return t_source; }

uint32_t decode_pixel_format(uint32_t control, uint32_t constantAlpha) {
  const uint32_t f = control & 7;
  if (f <= 3) return f;
  if (f == 4) {
    const uint32_t sub = bits(constantAlpha, 9, 2);
    if (sub == 3) {
      kFifoLog.warn("command_processor: unsupported cmode1 pixel subtype {}", sub);
      return 4;
    }
    return 4 + sub;
  }
  if (f == 5) return 7;
  kFifoLog.warn("command_processor: unsupported PE pixel format {}", f);
  return 0;
}

void recompute_fog_a() {
  ProcessorState& s = S();
  const float x = std::bit_cast<float>(s.fogARaw << 12);
  s.fogA = (s.fogType & 8) ? x : x * std::ldexp(1.0f, int(s.fogBShift & 0x1F));
}

void write_bp(uint32_t word) {
  ProcessorState& s = S();
  const uint32_t reg = word >> 24;
  if (reg == 0xFE) {
    s.bpRegisters[0xFE] = word & 0xFFFFFF;
    return;
  }
  const uint32_t mask = s.bpRegisters[0xFE];
  s.bpRegisters[0xFE] = 0xFFFFFF;
  const uint32_t old = s.bpRegisters[reg];
  const uint32_t value = (reg << 24) | (((word & mask) | (old & ~mask)) & 0xFFFFFF);
  const BpRow row = kBpRows.rows[reg];
  if (bit_test(s.bpWritten, reg) && value == old && !row.always) return;
  bit_set(s.bpWritten, reg);
  s.bpRegisters[reg] = value;
  s.dirty |= row.dirty;
  run_bp_decoder(reg, value);
}

void write_cp(uint8_t reg, uint32_t value) {
  ProcessorState& s = S();
  const bool always = (reg & 0xF0) == 0xA0;
  if (!always) {
    if (bit_test(s.cpWritten, reg) && s.cpRegisters[reg] == value) return;
    bit_set(s.cpWritten, reg);
    s.cpRegisters[reg] = value;
  }
  s.dirty |= kCpDirty(reg);
  run_cp_decoder(reg, value);
}

bool store_xf_register(uint32_t reg, uint32_t value) {
  ProcessorState& s = S();
  const uint32_t row = reg - 0x1000;
  if (bit_test(s.xfWritten, row) && s.xfRegisters[row] == value) return true;
  bit_set(s.xfWritten, row);
  s.xfRegisters[row] = value;
  return false;
}

void write_xf_memory(uint32_t address, const uint8_t* words, uint32_t count, bool swap) {
  ProcessorState& s = S();
  bool changed = false;
  auto fill = [&](float* dest, uint32_t n, auto index_of) {
    for (uint32_t i = 0; i < count && index_of(i) < n; ++i) {
      changed |= store_float(dest[index_of(i)], load_be32(words + 4 * i, swap));
    }
  };
  if (address < 0x078) {
    fill(s.matrixSlots[(address & 0xFF) / 12].pos, 12, [](uint32_t i) { return i; });
  } else if (address < 0x0F0) {
    fill(s.textureMatrices[(address - 0x78) / 12], 12, [](uint32_t i) { return i; });
  } else if (address >= 0x400 && address < 0x45A) {
    fill(s.matrixSlots[(address & 0xFF) / 9].nrm, 12, [](uint32_t i) { return i + i / 3; });
  } else if (address >= 0x500 && address < 0x5F0) {
    fill(s.postMatrices[(address & 0xFF) / 12], 12, [](uint32_t i) { return i; });
  } else if (address >= 0x600 && address < 0x680) {
    LightState& light = s.lights[(address - 0x600) / 16];
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t k = (address & 0xF) + i;
      const uint32_t w = load_be32(words + 4 * i, swap);
      if (k == 3) {
        float c[4];
        unpack_color(c, w);
        if (std::memcmp(c, light.color, sizeof c) != 0) {
          std::memcpy(light.color, c, sizeof c);
          changed = true;
        }
      } else if (k >= 4 && k <= 6) {
        changed |= store_float(light.cosAtten[k - 4], w);
      } else if (k >= 7 && k <= 9) {
        changed |= store_float(light.distAtten[k - 7], w);
      } else if (k >= 10 && k <= 12) {
        changed |= store_float(light.position[k - 10], w);
      } else if (k >= 13 && k <= 15) {
        changed |= store_float(light.direction[k - 13], w);
      }
    }
  }
  if (changed) s.dirty |= DirtyUniforms;
}

void load_xf(uint16_t address, const uint8_t* words, uint32_t count) {
  write_xf_memory(address, words, count, true);
  if (address < 0x1000) return;
  ProcessorState& s = S();
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t r = address + i - 0x1000;
    if (r == 0x1A && count - i >= 6) {
      set_viewport_from_xf(words + 4 * i);
      i += 5;
    } else if (r == 0x20 && count - i >= 7) {
      bool repeat = true;
      for (uint32_t k = 0; k < 7; ++k) {
        repeat &= store_xf_register(0x1020 + k, load_be32(words + 4 * (i + k), true));
      }
      if (!repeat) set_projection_from_xf(words + 4 * i);
      i += 6;
    } else if ((r < 0x1A || r > 0x26) && r <= 0x57) {
      const uint32_t v = load_be32(words + 4 * i, true);
      if (!store_xf_register(0x1000 + r, v)) {
        s.dirty |= xf_dirty(r);
        run_xf_decoder(r, v);
      }
    }
  }
}

namespace {
uint64_t run_commands(const uint8_t* data, uint32_t size, StreamSource source);
}

uint64_t process(const uint8_t* data, uint32_t size, StreamSource source) {
  if (size == 0) return 0;
  const StreamSource outer = t_source;
  t_source = source;
  struct Restore {
    StreamSource s;
    ~Restore() { t_source = s; }
  } restore{outer};
  if (source != StreamSource::DisplayList) return run_commands(data, size, source);
  try {
    return run_commands(data, size, source);
  } catch (const AbandonedDisplayList&) {
    return size;  // logged where the list went wrong
  }
}

namespace {

uint64_t run_commands(const uint8_t* data, uint32_t size, StreamSource source) {
  const bool stats = gfx::frame_stats_enabled();
  Reader r(data, size);
  while (r.pos < size) {
    const uint32_t at = r.pos;
    const uint8_t c = data[r.pos++];
    switch (c & GX_OPCODE_MASK) {
      case 0x00:
        break;
      case 0x08: {
        const Ticks t(stats);
        const uint8_t reg = r.read_u8();
        write_cp(reg, r.read_u32());
        t.add(g_cpTicks);
        break;
      }
      case 0x10: {
        const Ticks t(stats);
        const uint32_t header = r.read_u32();
        const uint32_t n = (header >> 16) + 1;
        const ByteView view = r.read_bytes(4 * n);
        load_xf(uint16_t(header & 0xFFFF), view.data, n);
        t.add(g_xfTicks);
        if (stats) g_xfLoads.fetch_add(1, std::memory_order_relaxed);
        break;
      }
      case 0x20: case 0x28: case 0x30: case 0x38: {
        const Ticks t(stats);
        indexed_load(c & GX_OPCODE_MASK, r);
        t.add(g_xfTicks);
        if (stats) g_xfLoads.fetch_add(1, std::memory_order_relaxed);
        break;
      }
      case 0x40:
        kFifoLog.warn("Ignoring nested GX_CMD_CALL_DL");
        r.skip(8);
        break;
      case 0x48: {
        ProcessorState& s = S();
        for (AttributeArray& a : s.arrays) a.upload = 0;
        s.dirty |= DirtyStorage;
        break;
      }
      case 0x50:
        if (r.remaining() >= 2 && data[r.pos] == 0xF0 && data[r.pos + 1] == 0x04) {
          r.pos += 2;
          if (source == StreamSource::DisplayList) {
            refuse_in_display_list(GX_RUVIVE_CACHED_CALL_DL);
            return size;
          }
          run_cached_display_list(r);
        } else {
          const Ticks t(stats);
          const bool keepGoing = handle_ruvive_command(r);
          t.add(g_portTicks);
          if (!keepGoing) return size;
        }
        break;
      case 0x60: {
        const Ticks t(stats);
        const uint32_t word = r.read_u32();
        write_bp(word);
        t.add(g_bpTicks);
        if (stats) g_bpLoads.fetch_add(1, std::memory_order_relaxed);
        if ((word >> 24) == 0x45) return r.pos | kStoppedAtDrawDone;
        break;
      }
      case 0x18: case 0x58: case 0x68: case 0x70: case 0x78:
        unknown_opcode(data, size, at);
      default: {
        const uint16_t count = r.read_u16();
        handle_draw(c, c & GX_OPCODE_MASK, c & GX_FORMAT_MASK, count, r);
        break;
      }
    }
  }
  return size;
}

}  // namespace

void reset_for_frame() {
  report_refused_lists();
  report_staging_overflow();
  reset_range_fog_frame();
  ProcessorState& s = S();
  s.copyScene = 0;
  if (s.pbrRoomLights[1] != 0) {
    std::memset(s.pbrRoomLights, 0, sizeof s.pbrRoomLights);
    s.dirty |= DirtyUniforms;
  }
  const uint8_t deindex = g_deindexRequest.load(std::memory_order_acquire) ? 1 : 0;
  if (deindex != s.deindexVertices) {
    s.deindexVertices = deindex;
    s.dirty |= DirtyPipeline | DirtyStorage;
  }
}

}  // namespace command_processor

uint64_t interpret_commands(const uint8_t* data, uint32_t size) { return command_processor::process(data, size); }

void reset_command_processor() {
  // The native-vertex switch is read once when graphics start; the interpreter's reset keeps it.
  const uint8_t native = g_processorState.nativeVertices;
  reset_processor_state(g_processorState);
  g_processorState.nativeVertices = native;
  // Read-backs recorded before the reset write into memory the game may free now.
  gfx::efb_copy::drop_pending();
  gfx::scan_peek::drop_pending();
  pbrResourceChanges = 0;
  reset_copy_textures();
  reset_texture_state();
}

void command_processor_end_frame() { command_processor::reset_for_frame(); }

void request_deindex_vertices(bool on) { g_deindexRequest.store(on, std::memory_order_release); }


ProcessorStats take_processor_stats() {
  return ProcessorStats{g_xfTicks.exchange(0), g_xfLoads.exchange(0), g_bpTicks.exchange(0),
                        g_bpLoads.exchange(0),  g_cpTicks.exchange(0), g_portTicks.exchange(0)};
}

}  // namespace ruvive::gx
