#include "gx/pipeline_config.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>

#include <fmt/format.h>

#include "gfx/frame_recording.hpp"
#include "gfx/library_copy.hpp"
#include "gfx/stereo_recording.hpp"
#include "gx/gx_component.hpp"
#include "gx/processor_state.hpp"
#include "gx/viewport_scale.hpp"
#include "gx/vertex_size.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gx {
namespace {

constexpr LogModule kLog{"ruvive::gx"};

constexpr uint32_t kPixelFormatWithAlpha = 1;
constexpr uint32_t kIdentityTexMatrix = 60;

uint32_t shader_primitive_kind(uint8_t primitive) { return primitive_kind(primitive); }

bool efb_has_alpha(const ProcessorState& s) { return s.pixelFormat == kPixelFormatWithAlpha; }

uint32_t current_sample_count() {
  if (const gfx::PassRecord* pass = gfx::current_pass()) return std::max<uint32_t>(pass->sample_count, 1);
  return std::max<uint32_t>(webgpu::render_config.msaaSamples, 1);
}

void fill_attributes(ShaderConfig& c, const ProcessorState& s, uint32_t format) {
  const VertexFormat& vf = s.vertexFormats[format & 7];
  bool aligned = false;
  if (s.deindexVertices) {
    for (uint32_t a = 9; a <= 20; ++a) aligned |= s.vertexDescriptors[a] == 2 || s.vertexDescriptors[a] == 3;
  }
  uint32_t offset = 0;
  for (uint32_t a = 0; a <= 20; ++a) {
    const uint32_t type = s.vertexDescriptors[a];
    if (type == 0) continue;
    if (type > 3) {
      kLog.fatal("populate_pipeline_config: Invalid vertex type {}", static_cast<GXAttrType>(type));
    }
    if (aligned && a >= 9) offset = (offset + 3) & ~3u;
    const AttributeFormat& af = vf.attrs[a];
    ShaderAttr& r = c.attrs[a];
    r.attrType = uint8_t(type);
    r.cnt = gfx::comp_cnt_count(a, af.count);
    r.compType = uint8_t(af.type);
    r.offset = uint8_t(offset);
    r.arrayStride = 0;
    r.frac = af.frac;
    r.littleEndian = 0;
    r.nbt3 = (a == 10 && af.count == 2) ? 1 : 0;
    const uint32_t direct_size = uint32_t(gfx::comp_type_size(a, af.type)) * r.cnt;
    if (type == 1) {
      offset += direct_size;
    } else if (s.deindexVertices) {
      r.attrType = 1;
      r.littleEndian = s.arrays[a].littleEndian;
      r.nbt3 = 0;
      offset += direct_size;
    } else {
      r.arrayStride = s.arrays[a].stride;
      r.littleEndian = s.arrays[a].littleEndian;
      const uint32_t index_size = type == 2 ? 1 : 2;
      offset += r.nbt3 ? 3 * index_size : index_size;
    }
  }
  if (aligned) offset = (offset + 3) & ~3u;
  c.vertexSize = uint8_t(offset);
  c.pnMtxIdx = s.vertexDescriptors[0] == 0 ? uint8_t(s.currentMatrix) : 0;
}

void fill_pbr(ShaderConfig& c, const ProcessorState& s) {
  c.pbr = s.pbrMode;
  if (s.pbrMode == 0) return;
  const float layer = std::round(s.pbrMaterial[2][1]);
  c.pbrLayers = std::isnan(layer) ? 0 : uint8_t(std::clamp(layer, 0.0f, 255.0f));
  const uint8_t t = s.pbrLightmapTexCoord;
  if (t >= 13 && t <= 20 && gfx::has_17_sampled_textures && s.vertexDescriptors[t] != 0) c.lightmapAttr = t;
  const AttributeArray& tex7 = s.arrays[20];
  const bool pos_indexed = s.vertexDescriptors[9] == 2 || s.vertexDescriptors[9] == 3;
  if (!s.deindexVertices && tex7.data != 0 && tex7.size != 0 && s.vertexDescriptors[20] == 0 && pos_indexed &&
      s.pbrBacklights[2][2] > 0) {
    c.flags |= kFlagsPbrVertex;
    if (tex7.littleEndian) c.flags |= kFlagsPbrVertexLe;
  }
  const float backlight = s.pbrMaterial[1][3];
  if (backlight > 0 && backlight < 4294967296.0f && ((uint64_t(backlight) >> 9) & 1)) c.flags2 |= 0x10;
  if (s.pbrThermal[3] > 0.5f && (c.flags & kFlagsHdr)) c.flags2 |= kFlags2Thermal;
}

void fill_tev(ShaderConfig& c, const ProcessorState& s) {
  for (uint32_t t = 0; t < 4; ++t) {
    const TevSwapTable& w = s.swapTables[t];
    c.tevSwapTable[t][0] = w.red;
    c.tevSwapTable[t][1] = w.green;
    c.tevSwapTable[t][2] = w.blue;
    c.tevSwapTable[t][3] = w.alpha;
  }
  const uint32_t count = std::min<uint32_t>(s.numTevStages, 16);
  c.tevStageCount = count;
  for (uint32_t i = 0; i < count; ++i) {
    const TevStage& p = s.tevStages[i];
    ShaderTevStage& d = c.tevStages[i];
    std::memcpy(d.colorIn, p.colorInputs, sizeof d.colorIn);
    std::memcpy(d.alphaIn, p.alphaInputs, sizeof d.alphaIn);
    d.colorOp = p.colorOp.op;
    d.colorBias = p.colorOp.bias;
    d.colorScale = p.colorOp.scale;
    d.colorOut = p.colorOp.outReg;
    d.colorClamp = p.colorOp.clamp;
    d.alphaOp = p.alphaOp.op;
    d.alphaBias = p.alphaOp.bias;
    d.alphaScale = p.alphaOp.scale;
    d.alphaOut = p.alphaOp.outReg;
    d.alphaClamp = p.alphaOp.clamp;
    d.texCoord = p.texCoord;
    d.texMap = p.texMap;
    d.channel = p.channel;
    d.rasSwap = p.rasSwap;
    d.texSwap = p.texSwap;
    d.indStage = p.indStage;
    d.indFormat = p.indFormat;
    d.indBias = p.indBias;
    d.indAlphaSel = p.indAlphaSel;
    d.indMtx = p.indMtx;
    d.indWrapS = p.indWrapS;
    d.indWrapT = p.indWrapT;
    d.indUtcLod = p.indUtcLod;
    d.indAddPrev = p.indAddPrev;
  }
  // Konst values are uniform data: `kcSel` and `kaSel` keep the blank record's 0.
  const uint32_t ind = std::min<uint32_t>(s.numIndStages, 4);
  c.numIndStages = ind;
  for (uint32_t i = 0; i < ind; ++i) {
    const IndirectStage& p = s.indirectStages[i];
    c.indStages[i] = {p.texCoord, p.texMap, p.scaleS, p.scaleT};
  }
}

void fill_channels_and_generators(ShaderConfig& c, const ProcessorState& s) {
  for (uint32_t i = 0; i < 4; ++i) {
    const ColorChannelConfig& p = s.channelConfigs[i];
    ShaderColorChannel& d = c.colorChannels[i];
    d.matSrc = p.matSrc;
    if (p.lightingEnabled) {
      d.ambSrc = p.ambSrc;
      d.diffFn = p.diffuseFn;
      d.attnFn = p.attnFn;
      d.lightingEnabled = 1;
    }
  }
  const uint32_t gens = std::min<uint32_t>(s.numTexGens, 8);
  for (uint32_t i = 0; i < gens; ++i) {
    const TexGenState& p = s.texGens[i];
    ShaderTexGen& d = c.tcgs[i];
    d.type = p.type;
    d.src = p.source;
    d.mtx = p.matrix;
    d.postMtx = p.postMatrix;
    d.normalize = p.normalize;
    d.embossSrc = p.embossSource;
  }
}

uint32_t normalized_reference(uint32_t comparison, uint32_t reference) {
  switch (comparison) {
    case 3:
    case 4: return reference == 255 ? 255 : 256;
    case 2:
    case 5: return 256;
    case 1:
    case 6: return reference == 0 ? 0 : 256;
    default: return 0;
  }
}

void fill_alpha_compare(ShaderConfig& c, const ProcessorState& s) {
  const AlphaCompare& a = s.alphaCompare;
  if (a.comp0 == 7 && a.comp1 == 7) return;
  c.alphaCompare.comp0 = a.comp0;
  c.alphaCompare.comp1 = a.comp1;
  c.alphaCompare.op = a.op;
  c.alphaCompare.ref0 = normalized_reference(a.comp0, a.ref0);
  c.alphaCompare.ref1 = normalized_reference(a.comp1, a.ref1);
}

bool blending_off(const ProcessorState& s) {
  return s.blendMode == 0 || (s.blendMode == 1 && s.blendSrcFactor == 1 && s.blendDstFactor == 0);
}

}  // namespace

bool equal_depth_eligible(uint32_t kind) {
  const ProcessorState& s = g_processorState;
  return kind == 0 && s.depthTest && s.depthUpdate && s.depthFunc == 3 && s.colorUpdate &&
         (s.alphaUpdate || !efb_has_alpha(s)) && blending_off(s) && s.shellMode == 0 && s.shadowCasterSingle == 0;
}

uint8_t particle_fog_class(bool depth_only) {
  const ProcessorState& s = g_processorState;
  if (!s.volumetricFogEnabled || s.particleFog == 2 || !s.colorUpdate || depth_only) return 0;
  if (blending_off(s)) return 3;
  if (s.blendMode != 1) return 0;
  const uint32_t src = s.blendSrcFactor, dst = s.blendDstFactor;
  if (src == 4 && dst == 5) return 1;
  if (dst == 1 && (src == 1 || src == 4 || src == 5)) return s.particleFog == 0 ? 2 : 0;
  if (src == 1 && dst == 5) return s.particleFog == 0 ? 4 : 0;
  return 0;
}

DepthBiasPair pick_depth_bias(uint32_t cull_mode) {
  const float* v = g_processorState.viewParams;
  return cull_mode == 1 ? DepthBiasPair{v[2], v[3]} : DepthBiasPair{v[0], v[1]};
}

void strip_shader_config(ShaderConfig& c, bool flat_modulation, uint32_t shell_kind) {
  c.pbr = 0;
  c.shaderVariant = 0;
  c.flags2 &= uint8_t(~(0x01 | 0x10 | 0x20));
  c.fog = 0;
  c.flags &= uint8_t(~(kFlagsFogRange | kFlagsPbrVertex | kFlagsPbrVertexLe));
  c.pbrLayers = 0;
  c.particleFogClass = 0;
  c.lightmapAttr = 255;
  c.hudMode = 0;
  c.alphaCompare = ShaderAlphaCompare{};
  c.numIndStages = 0;
  for (ShaderIndStage& i : c.indStages) i = ShaderIndStage{};
  for (ShaderTevStage& t : c.tevStages) t = ShaderTevStage{};
  c.tevStageCount = 1;
  c.flatModulation = flat_modulation ? 1 : 0;
  if (!flat_modulation) c.depthOnlyKind = shell_kind == 1 ? 1 : 0;
}

void populate_pipeline_config(PipelineConfig& config, uint8_t primitive, uint32_t format) {
  const ProcessorState& s = g_processorState;
  // Every byte from one blank record (zeroed, then the defaults): one straight copy a draw.
  static const PipelineConfig kBlank = [] {
    PipelineConfig blank;
    std::memset(static_cast<void*>(&blank), 0, sizeof blank);
    blank = PipelineConfig{};
    return blank;
  }();
  gfx::library_copy(&config, &kBlank, sizeof config);
  ShaderConfig& c = config.shaderConfig;

  // The shader configuration.
  const uint32_t kind = shader_primitive_kind(primitive);
  const bool triangles = kind == 0;
  if (gfx::hdr_scene_pass_current()) c.flags |= kFlagsHdr;
  fill_pbr(c, s);
  c.shaderVariant = s.shaderVariant;
  c.hudMode = s.hudDyinEnabled;
  const bool shader_cull = primitive == kPrimitiveTriangles && s.drawFlag;
  if (shader_cull) c.viewFlags |= uint8_t(kViewMapLines | ((s.cullMode & 3) << kViewMapFillCullShift));
  if (s.nativeDraw) c.viewFlags |= kViewNative;
  fill_attributes(c, s, format);
  c.flags |= uint8_t(kind);
  fill_tev(c, s);
  if (shader_cull) {
    for (uint32_t i = 0; i < 4; ++i) c.tevSwapTable[0][i] = i;
    c.tevStages[0].rasSwap = 0;
  }
  fill_channels_and_generators(c, s);
  fill_alpha_compare(c, s);
  if (triangles && s.clipPlaneEnabled) c.flags2 |= kFlags2ClipPlane;

  // Step 3-4: culling and depth bias.
  const uint32_t cull = triangles && !shader_cull ? s.cullMode : 0;
  const DepthBiasPair bias = pick_depth_bias(cull);

  // Step 5: depth pass kind.
  const uint32_t pass_kind = s.passKind;
  const bool has_alpha = efb_has_alpha(s);
  bool alpha_only = false;
  bool equal_depth = false;
  switch (pass_kind) {
    case 3:
      c.depthOnlyKind = has_alpha ? 1 : 2;
      alpha_only = !has_alpha;
      break;
    case 2: equal_depth = equal_depth_eligible(kind); break;
    case 1: c.depthOnlyKind = 1; break;
    default: c.depthOnlyKind = 0; break;
  }
  const bool depth_only = pass_kind == 1 || pass_kind == 3;

  // Step 6: draw-id override.
  const bool draw_id = s.drawIdMode != 0 && !depth_only;
  if (draw_id) {
    c.flags |= kFlagsDrawId;
    c.flags &= uint8_t(~kFlagsFogRange);
    c.fog = 0;
    c.particleFogClass = 0;
  } else {
    c.particleFogClass = particle_fog_class(depth_only);
  }

  // Step 7: shader shadow and flat modulation.
  if (s.shadowEnabled && s.shadowSetupValid && triangles) c.flags |= kFlagsShadow;
  bool flat = false;
  if (s.shadowCasterSingle == 1 && (c.flags & kFlagsShadow) && !draw_id && !depth_only) {
    flat = true;
    strip_shader_config(c, true, 0);
  } else if (s.shadowCasterSingle != 0) {
    c.flags &= uint8_t(~kFlagsShadow);
  }

  // Step 8: shell pass.
  const uint32_t shell = triangles && !draw_id ? std::min<uint32_t>(s.shellMode, 2) : 0;
  c.flags2 = uint8_t((c.flags2 & ~0x0C) | (shell << kFlags2ShellShift));
  if (shell != 0) strip_shader_config(c, false, shell);

  // Step 9: fog, canonical form, per-pixel lighting.
  if (draw_id || flat || shell != 0) {
    c.fog = 0;
    c.flags &= uint8_t(~kFlagsFogRange);
  } else {
    c.fog = 2;
    if (s.fogType == 0) c.flags &= uint8_t(~kFlagsFogRange);
  }
  canonicalize_shader_config(c);
  bool lit = false;
  for (const ShaderColorChannel& ch : c.colorChannels) lit |= ch.lightingEnabled != 0;
  if (per_pixel_lighting() && c.pbr == 0 && !flat && shell == 0 && lit) {
    c.flags2 |= kFlags2PerPixelLighting;
  } else {
    c.flags2 &= uint8_t(~kFlags2PerPixelLighting);
  }

  // Steps 10-11: the pipeline state.
  config.version = kPipelineConfigVersion;
  config.sampleCount = current_sample_count();
  config.depthFunc = equal_depth ? 2 : s.depthFunc;
  config.cullMode = cull;
  config.blendMode = draw_id ? 0 : s.blendMode;
  const auto without_dst_alpha = [&](uint32_t f) {
    if (has_alpha) return f;
    return f == 6 ? 1u : f == 7 ? 0u : f;
  };
  config.blendFacSrc = without_dst_alpha(s.blendSrcFactor);
  config.blendFacDst = without_dst_alpha(s.blendDstFactor);
  config.blendOp = s.logicOp;
  config.dstAlpha = (has_alpha && s.alphaUpdate && s.dstAlpha != -1) ? 0xFFu : 0xFFFFFFFFu;
  config.depthBias = bias.constant;
  config.depthBiasSlope = bias.slope;
  config.depthBiasClamp = std::bit_cast<float>(s.viewParamsLast);
  config.shadowPass = 0;
  config.depthCompare = s.depthTest;
  config.depthUpdate = equal_depth ? 0 : s.depthUpdate;
  if (flat) {
    config.blendMode = 1;
    config.blendFacSrc = 2;
    config.blendFacDst = 0;
    config.depthFunc = 3;
    config.depthCompare = 1;
    config.depthUpdate = 0;
  }
  if (shell != 0) {
    config.blendMode = 0;
    config.depthFunc = 3;
    config.depthCompare = 1;
    config.depthUpdate = 1;
  }
  if (has_alpha && !depth_only && shell != 1 && s.alphaUpdate) {
    config.alphaUpdate = 1;
  } else {
    config.alphaUpdate = alpha_only ? 1 : 0;
  }
  if (alpha_only) config.blendMode = 0;
  config.colorUpdate = (depth_only || shell == 1) ? 0 : s.colorUpdate;
}

std::string validate_pipeline_config(const PipelineConfig& p) {
  std::string error = validate_shader_config(p.shaderConfig);
  if (!error.empty()) return error;
  if (p.cullMode > 2) return fmt::format("unsupported cull mode {}", p.cullMode);
  if (p.depthFunc > 7) return fmt::format("invalid depth fn {}", p.depthFunc);
  if (p.blendMode > 3) return fmt::format("unsupported blend mode {}", p.blendMode);
  if (p.blendMode == 1) {
    if (p.blendFacSrc > 7) return fmt::format("invalid blend factor {}", p.blendFacSrc);
    if (p.blendFacDst > 7) return fmt::format("invalid blend factor {}", p.blendFacDst);
  }
  if (p.blendMode == 2 && p.blendOp != 0 && p.blendOp != 3 && p.blendOp != 5) {
    return fmt::format("unsupported logic op {}", p.blendOp);
  }
  if (p.shadowPass == 0 && p.sampleCount != 1 && p.sampleCount != 4) {
    return fmt::format("unsupported sample count {}", p.sampleCount);
  }
  return {};
}

}  // namespace ruvive::gx
