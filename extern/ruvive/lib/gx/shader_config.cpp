#include "gx/shader_config.hpp"

#include <atomic>
#include <algorithm>
#include <bit>
#include <cstring>

#include <fmt/format.h>

namespace ruvive::gx {
namespace {

std::atomic<uint32_t> g_alignment{256};

constexpr uint32_t kChannelZero = 6, kChannelNull = 255, kAlphaBump = 7, kAlphaBumpN = 8;

bool is_bump_channel(uint32_t channel) { return channel == kAlphaBump || channel == kAlphaBumpN; }

// The colour index (0 or 1) of a rasterised channel the shader can read.
uint32_t raster_channel_index(uint32_t channel) {
  switch (channel) {
    case 0: case 2: case 4: return 0;
    default: return 1;
  }
}

bool valid_channel(uint32_t channel) { return channel <= kAlphaBumpN || channel == kChannelNull; }

struct UsageBuilder {
  ShaderUsage u;
  void read_reg(uint32_t reg) {
    if (!(u.writesTevReg & (1u << reg))) u.loadsTevReg |= 1u << reg;
  }
  void sample(const ShaderTevStage& s) {
    if (s.texMap != 255) {
      if (s.texCoord < 8) u.sampledTexCoords |= 1u << s.texCoord;
      u.sampledTextures |= 1u << s.texMap;
    }
  }
  void raster(const ShaderTevStage& s) {
    if (s.channel == kChannelZero || s.channel == kChannelNull || is_bump_channel(s.channel)) return;
    u.sampledColorChannels |= 1u << raster_channel_index(s.channel);
  }
  void color_input(const ShaderTevStage& s, uint32_t in) {
    if (in <= 7) read_reg(in / 2);
    else if (in <= 9) sample(s);
    else if (in <= 11) raster(s);
    else if (in == 14) u.blocks3 |= 1;
  }
  void alpha_input(const ShaderTevStage& s, uint32_t in) {
    if (in <= 3) read_reg(in);
    else if (in == 4) sample(s);
    else if (in == 5) raster(s);
    else if (in == 6) u.blocks3 |= 1;
  }
};

template <bool kDescribe, typename... T>
bool refuse(std::string* error, fmt::format_string<T...> text, T&&... args) {
  if constexpr (kDescribe) *error = fmt::format(text, std::forward<T>(args)...);
  return false;
}

// Every range check, written once: the quiet form answers only whether the record passes (no
// text is built on the way), the describing form also names the first fault.
template <bool kDescribe>
bool check_ranges(const ShaderConfig& c, std::string* error) {
  if (c.tevStageCount < 1 || c.tevStageCount > 16) return refuse<kDescribe>(error, "TEV stage count {} outside 1..16", c.tevStageCount);
  if (c.numIndStages > 4) return refuse<kDescribe>(error, "indirect stage count {} outside 0..4", c.numIndStages);
  if (c.fog != 0 && c.fog != 2) return refuse<kDescribe>(error, "fog mode {} unknown", c.fog);
  if (c.depthOnlyKind > 2) return refuse<kDescribe>(error, "depth-only kind {} unknown", c.depthOnlyKind);
  if (c.particleFogClass > 4) return refuse<kDescribe>(error, "particle fog class {} unknown", c.particleFogClass);
  if (c.pnMtxIdx > 9) return refuse<kDescribe>(error, "position matrix {} outside 0..9", c.pnMtxIdx);
  if (((c.flags2 >> kFlags2ShellShift) & 3) == 3) return refuse<kDescribe>(error, "shell pass kind 3 unknown");
  for (uint32_t a = 0; a < 26; ++a) {
    const ShaderAttr& at = c.attrs[a];
    if (at.attrType > 3) return refuse<kDescribe>(error, "attribute {} type {} unknown", a, at.attrType);
    if (at.attrType != 0 && a >= 9 && a <= 20) {
      if (a == 11 || a == 12 ? at.compType > 5 : at.compType > 4)
        return refuse<kDescribe>(error, "attribute {} component type {} unknown", a, at.compType);
    }
  }
  for (uint32_t i = 0; i < 4; ++i)
    for (uint32_t j = 0; j < 4; ++j)
      if (c.tevSwapTable[i][j] > 3) return refuse<kDescribe>(error, "swap table {} selector {} outside 0..3", i, c.tevSwapTable[i][j]);
  for (uint32_t i = 0; i < c.tevStageCount; ++i) {
    const ShaderTevStage& s = c.tevStages[i];
    for (uint32_t in : s.colorIn)
      if (in > 15) return refuse<kDescribe>(error, "TEV stage {} colour input {} outside 0..15", i, in);
    for (uint32_t in : s.alphaIn)
      if (in > 7) return refuse<kDescribe>(error, "TEV stage {} alpha input {} outside 0..7", i, in);
    if (s.colorOut > 3) return refuse<kDescribe>(error, "TEV stage {} colour output register {} outside 0..3", i, s.colorOut);
    if (s.alphaOut > 3) return refuse<kDescribe>(error, "TEV stage {} alpha output register {} outside 0..3", i, s.alphaOut);
    if (s.colorOp > 15 || (s.colorOp > 1 && s.colorOp < 8)) return refuse<kDescribe>(error, "TEV stage {} colour op {} unknown", i, s.colorOp);
    if (s.alphaOp > 15 || (s.alphaOp > 1 && s.alphaOp < 8)) return refuse<kDescribe>(error, "TEV stage {} alpha op {} unknown", i, s.alphaOp);
    if (s.colorBias > 3 || s.alphaBias > 3) return refuse<kDescribe>(error, "TEV stage {} bias {} unknown", i, std::max(s.colorBias, s.alphaBias));
    if (s.colorScale > 3 || s.alphaScale > 3) return refuse<kDescribe>(error, "TEV stage {} scale {} unknown", i, std::max(s.colorScale, s.alphaScale));
    if (s.texMap != 255 && s.texMap > 7) return refuse<kDescribe>(error, "TEV stage {} texture map {} outside 0..7", i, s.texMap);
    if (s.texCoord != 255 && s.texCoord > 7) return refuse<kDescribe>(error, "TEV stage {} texture coordinate {} outside 0..7", i, s.texCoord);
    if (!valid_channel(s.channel)) return refuse<kDescribe>(error, "TEV stage {} channel {} unknown", i, s.channel);
    if (s.rasSwap > 3 || s.texSwap > 3) return refuse<kDescribe>(error, "TEV stage {} swap table outside 0..3", i);
    if (i < c.tevStageCount && s.indStage < c.numIndStages) {
      if (s.indFormat > 3) return refuse<kDescribe>(error, "TEV stage {} indirect format {} outside 0..3", i, s.indFormat);
      if (s.indBias > 7) return refuse<kDescribe>(error, "TEV stage {} indirect bias {} outside 0..7", i, s.indBias);
      if (s.indAlphaSel > 3) return refuse<kDescribe>(error, "TEV stage {} indirect alpha {} outside 0..3", i, s.indAlphaSel);
      if (s.indMtx > 11 || s.indMtx == 4 || s.indMtx == 8)
        return refuse<kDescribe>(error, "TEV stage {} indirect matrix {} unknown", i, s.indMtx);
      if (s.indWrapS > 6 || s.indWrapT > 6) return refuse<kDescribe>(error, "TEV stage {} indirect wrap outside 0..6", i);
    }
    if (s.indStage > 3 && (s.indMtx != 0 || s.indWrapS != 0 || s.indWrapT != 0 || s.indAddPrev))
      return refuse<kDescribe>(error, "TEV stage {} indirect stage {} outside 0..3", i, s.indStage);
  }
  for (uint32_t i = 0; i < 4; ++i) {
    const ShaderColorChannel& ch = c.colorChannels[i];
    if (ch.matSrc > 1 || ch.ambSrc > 1) return refuse<kDescribe>(error, "colour channel {} source outside 0..1", i);
    if (ch.diffFn > 2) return refuse<kDescribe>(error, "colour channel {} diffuse function {} unknown", i, ch.diffFn);
    if (ch.attnFn > 2) return refuse<kDescribe>(error, "colour channel {} attenuation function {} unknown", i, ch.attnFn);
  }
  for (uint32_t i = 0; i < 8; ++i) {
    const ShaderTexGen& g = c.tcgs[i];
    if (g.type > 10) return refuse<kDescribe>(error, "texture generator {} type {} unknown", i, g.type);
    if (g.src > 21) return refuse<kDescribe>(error, "unhandled tcg src {}", g.src);
    if (g.type >= 2 && g.type <= 9 && g.embossSrc > 7)
      return refuse<kDescribe>(error, "texture generator {} emboss source {} outside 0..7", i, g.embossSrc);
  }
  const ShaderAlphaCompare& ac = c.alphaCompare;
  if (ac.comp0 > 7 || ac.comp1 > 7) return refuse<kDescribe>(error, "alpha compare function {} unknown", std::max(ac.comp0, ac.comp1));
  if (ac.op > 3) return refuse<kDescribe>(error, "alpha compare operation {} unknown", ac.op);
  if (ac.ref0 > 256 || ac.ref1 > 256) return refuse<kDescribe>(error, "alpha reference {} outside 0..256", std::max(ac.ref0, ac.ref1));
  for (uint32_t i = 0; i < c.numIndStages; ++i) {
    const ShaderIndStage& s = c.indStages[i];
    if (s.texCoord > 7) return refuse<kDescribe>(error, "indirect stage {} texture coordinate {} outside 0..7", i, s.texCoord);
    if (s.texMap > 7) return refuse<kDescribe>(error, "indirect stage {} texture map {} outside 0..7", i, s.texMap);
    if (s.scaleS > 8 || s.scaleT > 8) return refuse<kDescribe>(error, "unhandled indirect scale {}", std::max(s.scaleS, s.scaleT));
  }
  return true;
}

// The usage analysis; false (with `error` named in the describing form) when the record is refused.
template <bool kDescribe>
bool analyse(const ShaderConfig& c, uint32_t alignment, ShaderUsage& out, std::string* error) {
  if (!check_ranges<kDescribe>(c, error)) return false;
  UsageBuilder b;
  ShaderUsage& u = b.u;
  uint32_t size = 1520;
  const uint32_t primitive = c.flags & kFlagsPrimitiveMask;
  if (primitive != 0) {
    u.blocks |= uint8_t(primitive << 2);
    size = 1536;
  }
  if (c.attrs[0].attrType >= 1) u.usesAttrs |= 1;
  for (uint32_t a = 1; a < 26; ++a) {
    const uint32_t t = c.attrs[a].attrType;
    if (t == 2 || t == 3 || (t == 1 && a <= 8)) u.usesAttrs |= 1u << a;
  }
  for (uint32_t i = 0; i < c.tevStageCount; ++i) {
    const ShaderTevStage& s = c.tevStages[i];
    for (uint32_t in : s.colorIn) b.color_input(s, in);
    u.writesTevReg |= 1u << s.colorOut;
    for (uint32_t in : s.alphaIn) b.alpha_input(s, in);
    if (!(u.writesTevReg & (1u << s.alphaOut))) {
      u.loadsTevReg |= 1u << s.alphaOut;
      u.writesTevReg |= 1u << s.alphaOut;
    }
  }
  for (uint32_t i = 0; i < c.tevStageCount; ++i) {
    const ShaderTevStage& s = c.tevStages[i];
    if (s.indStage >= c.numIndStages) continue;
    const bool bump = s.indMtx != 0 || is_bump_channel(s.channel);
    if (s.indMtx != 0 || s.indWrapS != 0 || s.indWrapT != 0 || s.indAddPrev) {
      if (s.texCoord != 255) u.sampledTexCoords |= 1u << s.texCoord;
      if (s.texMap != 255 && (s.indMtx != 0 || s.indAddPrev)) u.sampledTextures |= 1u << s.texMap;
    }
    if (bump) {
      const ShaderIndStage& ind = c.indStages[s.indStage];
      u.usesIndStages |= 1u << s.indStage;
      u.sampledTextures |= 1u << ind.texMap;
      u.indTextures |= 1u << ind.texMap;
      u.sampledTexCoords |= 1u << ind.texCoord;
      if (s.indMtx >= 1 && s.indMtx <= 3) u.usesIndMtx |= 1u << (s.indMtx - 1);
      else if (s.indMtx >= 5 && s.indMtx <= 7) u.usesIndMtx |= 1u << (s.indMtx - 5);
      else if (s.indMtx >= 9 && s.indMtx <= 11) u.usesIndMtx |= 1u << (s.indMtx - 9);
    }
  }
  for (uint32_t n = 0; n < 8; ++n) {
    const ShaderTexGen& g = c.tcgs[n];
    if ((u.sampledTexCoords & (1u << n)) && g.type >= 2 && g.type <= 9) {
      u.sampledTexCoords |= 1u << g.embossSrc;
      u.blocks |= 2;
    }
  }
  for (uint32_t n = 0; n < 8; ++n) {
    const ShaderTexGen& g = c.tcgs[n];
    if (!(u.sampledTexCoords & (1u << n)) || (g.type >= 2 && g.type <= 9)) continue;
    if (g.src == 19) u.sampledColorChannels |= 1;
    if (g.src == 20) u.sampledColorChannels |= 2;
  }
  size += 16 * uint32_t(std::popcount(u.loadsTevReg));
  const auto lit = [&](uint32_t rec) { return c.colorChannels[rec].lightingEnabled != 0; };
  if (((u.sampledColorChannels & 1) && (lit(0) || lit(2))) || ((u.sampledColorChannels & 2) && (lit(1) || lit(3))))
    u.blocks |= 2;
  if (u.blocks & 2) size += 656;
  for (uint32_t ch = 0; ch < 2; ++ch) {
    if (!(u.sampledColorChannels & (1u << ch))) continue;
    for (uint32_t rec : {ch, ch + 2}) {
      if (lit(rec) && c.colorChannels[rec].ambSrc == 0) size += 16;
      if (c.colorChannels[rec].matSrc == 0) size += 16;
    }
  }
  if (u.blocks3 & 1) {
    u.konstStageCount = uint8_t(c.tevStageCount);
    size += 16 * c.tevStageCount;
  }
  for (uint32_t n = 0; n < 8; ++n) {
    const uint32_t post = c.tcgs[n].postMtx;
    if (!(u.sampledTexCoords & (1u << n)) || post == 125) continue;
    if (post < 64 || post > 121 || (post - 64) % 3 != 0)
      return refuse<kDescribe>(error, "texture generator {} post-transform matrix {} unknown", n, post);
    u.usesPtTexMtx |= 1u << ((post - 64) / 3);
  }
  if (c.pbr != 0) {
    u.blocks |= 0x10;
    if (c.lightmapAttr != 255) u.blocks |= 0x40;
    if (c.flags2 & kFlags2Thermal) {
      u.blocks2 |= 0x40;
      size += 1264;
    } else {
      size += 1248;
    }
  } else if (c.flags & kFlagsHdr) {
    u.blocks2 |= 0x08;
    size += 64;
  }
  if (c.hudMode >= 2) {
    u.blocks |= 0x20;
    size += 16;
  }
  if (c.flags2 & kFlags2ClipPlane) {
    u.blocks2 |= 0x10;
    size += 16;
  }
  const uint32_t shell = (c.flags2 >> kFlags2ShellShift) & 3;
  if (shell != 0) {
    u.blocks2 |= 0x20;
    size += 160;
    if (shell == 2) {
      u.blocks2 |= 0x80;
      u.sampledTextures |= 3;
    }
  }
  if (u.usesPtTexMtx != 0) size += 960;
  if (c.fog != 0) {
    u.blocks |= 1;
    size += 32;
  }
  if (c.particleFogClass != 0) {
    u.blocks |= 0x80;
    size += 64;
  }
  size += 128;
  if (u.usesIndMtx != 0) size += 96;
  size += 16 * uint32_t(std::popcount(u.sampledTextures));
  if (c.flags & kFlagsShadow) {
    u.blocks2 |= 1;
    size += 576;
    if ((c.flatModulation || c.pbr) && c.particleFogClass == 0 && primitive == 0 && c.depthOnlyKind == 0 &&
        !(c.flags & kFlagsDrawId)) {
      u.blocks2 |= 2;
      if (c.flatModulation) u.blocks2 |= 4;
    }
  }
  if (c.alphaCompare.ref0 == 256 || c.alphaCompare.ref1 == 256) {
    u.blocks3 |= 2;
    size += 16;
  }
  if (alignment == 0) alignment = 256;
  size = (size + alignment - 1) / alignment * alignment;
  if (size > kMaxUniformSize) return refuse<kDescribe>(error, "Uniform size exceeds maximum: {} > {}", size, kMaxUniformSize);
  u.uniformSize = size;
  out = u;
  return true;
}

}  // namespace

void set_uniform_offset_alignment(uint32_t alignment) { g_alignment = alignment ? alignment : 256; }
uint32_t uniform_offset_alignment() { return g_alignment; }

std::string validate_shader_config(const ShaderConfig& c) {
  std::string error;
  if (!check_ranges<false>(c, nullptr)) check_ranges<true>(c, &error);
  return error;
}

ShaderUsageResult build_shader_usage(const ShaderConfig& config) {
  return build_shader_usage(config, uniform_offset_alignment());
}

ShaderUsageResult build_shader_usage(const ShaderConfig& c, uint32_t alignment) {
  ShaderUsageResult result;
  if (!analyse<false>(c, alignment, result.usage, nullptr)) {
    result.usage = ShaderUsage{};
    analyse<true>(c, alignment, result.usage, &result.error);
    result.usage = ShaderUsage{};
  }
  return result;
}

bool canonicalize_shader_config(ShaderConfig& c) {
  // Draws mostly repeat the record of the draw before: the analysis of the last record each
  // thread saw is kept with its bytes, so a repeat pays one compare instead of the analysis.
  struct Memo {
    uint32_t alignment = 0;  // 0: empty
    bool ok = false;
    uint32_t sampledColorChannels = 0, sampledTexCoords = 0;
    ShaderConfig record;
  };
  thread_local Memo memo;
  const uint32_t alignment = uniform_offset_alignment();
  if (memo.alignment != alignment || std::memcmp(&memo.record, &c, sizeof c) != 0) {
    ShaderUsage u;
    memo.ok = analyse<false>(c, alignment, u, nullptr);
    memo.sampledColorChannels = u.sampledColorChannels;
    memo.sampledTexCoords = u.sampledTexCoords;
    std::memcpy(&memo.record, &c, sizeof c);
    memo.alignment = alignment;
  }
  if (!memo.ok) return false;
  const ShaderColorChannel reset{};
  if (!(memo.sampledColorChannels & 1)) c.colorChannels[0] = c.colorChannels[2] = reset;
  if (c.pbr == 0 && !(memo.sampledColorChannels & 2)) c.colorChannels[1] = c.colorChannels[3] = reset;
  for (uint32_t n = 0; n < 8; ++n) {
    if (memo.sampledTexCoords & (1u << n)) c.tcgs[n].mtx = 60;
    else c.tcgs[n] = ShaderTexGen{};
  }
  for (uint32_t i = 1; i < c.tevStageCount; ++i) {
    ShaderTevStage& s = c.tevStages[i];
    if (is_bump_channel(s.channel)) continue;
    bool reads = false;
    for (uint32_t in : s.colorIn) reads |= in == 10 || in == 11;
    for (uint32_t in : s.alphaIn) reads |= in == 5;
    if (!reads) s.channel = 255;
  }
  return true;
}

}  // namespace ruvive::gx
