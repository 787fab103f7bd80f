// GX pipeline state without a device: the configuration record and populate, render-state
// translation, layout kinds, the texture bind-group cache's ageing, the range-fog cache, the
// uniform block writer, and the stereo and shadow-cut shader edits.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "gfx/byte_buffer.hpp"
#include "gfx/frame_cycle.hpp"
#include "gfx/gx_wgsl.hpp"
#include "gx/pipeline_config.hpp"
#include "gx/pipeline_layouts.hpp"
#include "gx/processor_state.hpp"
#include "gx/range_fog.hpp"
#include "gx/render_state.hpp"
#include "gx/texture_bindings.hpp"
#include "gx/uniform_writer.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gx {
namespace {

ProcessorState& ps() { return g_processorState; }

class PipelineState : public ::testing::Test {
 protected:
  void SetUp() override {
    reset_processor_state(ps());
    ps().pixelFormat = 1;  // RGBA6: the EFB has alpha
    ps().depthTest = ps().depthUpdate = 1;
    ps().colorUpdate = ps().alphaUpdate = 1;
    ps().depthFunc = 3;
    ps().vertexDescriptors[9] = 1;
    ps().vertexFormats[0].attrs[9] = {1, 4, 0};
    reset_light_color_cache();
  }
  PipelineConfig populate(uint8_t primitive = kPrimitiveTriangles) {
    PipelineConfig p;
    std::memset(static_cast<void*>(&p), 0x5A, sizeof p);
    populate_pipeline_config(p, primitive, 0);
    return p;
  }
};

TEST_F(PipelineState, PopulateDefinesEveryByte) {
  PipelineConfig a, b;
  std::memset(static_cast<void*>(&a), 0x00, sizeof a);
  std::memset(static_cast<void*>(&b), 0xFF, sizeof b);
  populate_pipeline_config(a, kPrimitiveTriangles, 0);
  populate_pipeline_config(b, kPrimitiveTriangles, 0);
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(a.version, 16u);
  const PipelineConfig defaults{};
  EXPECT_NE(std::memcmp(&a, &defaults, sizeof a), 0);
  EXPECT_EQ(defaults.version, 0u);
}

TEST_F(PipelineState, PopulateNormalisesPipelineState) {
  // The destination-alpha value itself is not part of the record, only whether it is written.
  ps().dstAlpha = 10;
  const PipelineConfig ten = populate();
  ps().dstAlpha = 200;
  const PipelineConfig two_hundred = populate();
  EXPECT_EQ(std::memcmp(&ten, &two_hundred, sizeof ten), 0);
  EXPECT_EQ(ten.dstAlpha, 0xFFu);
  ps().dstAlpha = -1;
  EXPECT_EQ(populate().dstAlpha, 0xFFFFFFFFu);

  // Without EFB alpha, destination-alpha factors become one and zero.
  ps().pixelFormat = 0;
  ps().dstAlpha = 10;
  ps().blendMode = 1;
  ps().blendSrcFactor = 6;
  ps().blendDstFactor = 7;
  PipelineConfig p = populate();
  EXPECT_EQ(p.blendFacSrc, 1u);
  EXPECT_EQ(p.blendFacDst, 0u);
  EXPECT_EQ(p.dstAlpha, 0xFFFFFFFFu);
  EXPECT_EQ(p.alphaUpdate, 0);

  // Lines, strips and points never cull.
  ps().cullMode = 2;
  EXPECT_EQ(populate(kPrimitiveTriangles).cullMode, 2u);
  for (uint8_t prim : {kPrimitiveLines, kPrimitiveLineStrip, kPrimitivePoints}) EXPECT_EQ(populate(prim).cullMode, 0u);
}

TEST_F(PipelineState, DepthPassKinds) {
  struct Case {
    const char* name;
    uint8_t pass;
    uint32_t pixel_format, blend;
    uint32_t depth_func, blend_mode;
    uint8_t depth_update, color, alpha;
  };
  const Case cases[] = {
      {"equal-depth opaque", 2, 1, 0, 2, 0, 0, 1, 1},
      {"equal-depth blended keeps its state", 2, 1, 1, 3, 1, 1, 1, 1},
      {"depth only", 1, 1, 0, 3, 0, 1, 0, 0},
      {"alpha only without EFB alpha", 3, 0, 1, 3, 0, 1, 0, 1},
  };
  for (const Case& c : cases) {
    ps().passKind = c.pass;
    ps().pixelFormat = c.pixel_format;
    ps().blendMode = c.blend;
    ps().blendSrcFactor = 4;
    ps().blendDstFactor = 5;
    const PipelineConfig p = populate();
    EXPECT_EQ(p.depthFunc, c.depth_func) << c.name;
    EXPECT_EQ(p.blendMode, c.blend_mode) << c.name;
    EXPECT_EQ(p.depthUpdate, c.depth_update) << c.name;
    EXPECT_EQ(p.colorUpdate, c.color) << c.name;
    EXPECT_EQ(p.alphaUpdate, c.alpha) << c.name;
  }
}

TEST_F(PipelineState, DepthBiasPairFollowsCulling) {
  ps().viewParams[0] = 1;
  ps().viewParams[1] = 2;
  ps().viewParams[2] = 3;
  ps().viewParams[3] = 4;
  ps().viewParamsLast = std::bit_cast<uint32_t>(0.5f);
  ps().cullMode = 1;
  PipelineConfig p = populate();
  EXPECT_EQ(p.depthBias, 3);
  EXPECT_EQ(p.depthBiasSlope, 4);
  EXPECT_EQ(p.depthBiasClamp, 0.5f);
  ps().cullMode = 2;
  p = populate();
  EXPECT_EQ(p.depthBias, 1);
  EXPECT_EQ(p.depthBiasSlope, 2);
}

TEST(RenderState, Translations) {
  const WGPUCompareFunction compares[8] = {WGPUCompareFunction_Never,   WGPUCompareFunction_Greater,
                                           WGPUCompareFunction_Equal,   WGPUCompareFunction_GreaterEqual,
                                           WGPUCompareFunction_Less,    WGPUCompareFunction_NotEqual,
                                           WGPUCompareFunction_LessEqual, WGPUCompareFunction_Always};
  for (uint32_t f = 0; f < 8; ++f) EXPECT_EQ(to_compare_function(f), compares[f]) << f;
  EXPECT_FALSE(to_compare_function(8));

  EXPECT_EQ(to_primitive_state(0)->cullMode, WGPUCullMode_None);
  EXPECT_EQ(to_primitive_state(1)->cullMode, WGPUCullMode_Front);
  EXPECT_EQ(to_primitive_state(2)->cullMode, WGPUCullMode_Back);
  EXPECT_EQ(to_primitive_state(2)->frontFace, WGPUFrontFace_CW);
  EXPECT_FALSE(to_primitive_state(3));

  EXPECT_EQ(to_blend_factor(2, false), WGPUBlendFactor_Dst);
  EXPECT_EQ(to_blend_factor(2, true), WGPUBlendFactor_Src);
  EXPECT_EQ(to_blend_factor(3, false), WGPUBlendFactor_OneMinusDst);
  EXPECT_EQ(to_blend_factor(3, true), WGPUBlendFactor_OneMinusSrc);
  EXPECT_FALSE(to_blend_factor(8, false));

  struct Blend {
    uint32_t mode, op;
    bool ok;
    WGPUBlendFactor src, dst;
  };
  for (const Blend& b : {Blend{2, 0, true, WGPUBlendFactor_Zero, WGPUBlendFactor_Zero},
                         Blend{2, 3, true, WGPUBlendFactor_One, WGPUBlendFactor_Zero},
                         Blend{2, 5, true, WGPUBlendFactor_Zero, WGPUBlendFactor_One},
                         Blend{2, 7, false, {}, {}}, Blend{4, 0, false, {}, {}}}) {
    const auto s = to_blend_state(b.mode, 0, 0, b.op, 0xFFFFFFFFu, false);
    ASSERT_EQ(s.has_value(), b.ok) << b.mode << "/" << b.op;
    if (!s) continue;
    EXPECT_EQ(s->color.srcFactor, b.src);
    EXPECT_EQ(s->color.dstFactor, b.dst);
  }
  const auto sub = to_blend_state(3, 0, 0, 0, 0xFFFFFFFFu, false);
  EXPECT_EQ(sub->color.operation, WGPUBlendOperation_ReverseSubtract);
  const auto dual = to_blend_state(1, 4, 5, 0, 0xFF, true);
  EXPECT_EQ(dual->color.srcFactor, WGPUBlendFactor_Src1Alpha);
  EXPECT_EQ(dual->color.dstFactor, WGPUBlendFactor_OneMinusSrc1Alpha);
  EXPECT_EQ(dual->alpha.srcFactor, WGPUBlendFactor_Constant);
  EXPECT_EQ(dual->alpha.dstFactor, WGPUBlendFactor_Zero);

  EXPECT_EQ(to_color_write_mask(true, true), WGPUColorWriteMask_All);
  EXPECT_EQ(to_color_write_mask(false, true), WGPUColorWriteMask_Alpha);
  EXPECT_EQ(to_color_write_mask(true, false),
            WGPUColorWriteMask_Red | WGPUColorWriteMask_Green | WGPUColorWriteMask_Blue);
  EXPECT_EQ(to_color_write_mask(false, false), WGPUColorWriteMask_None);

  for (const auto& [in, out] : {std::pair{1.5f, -2}, {-1.5f, 2}, {0.0f, 0}, {2.0f, -2}, {-0.25f, 1}}) {
    EXPECT_EQ(to_depth_bias(in), out) << in;
  }
  EXPECT_EQ(to_depth_bias(std::numeric_limits<float>::quiet_NaN()), 0);
  EXPECT_EQ(to_depth_bias(1e30f), INT32_MIN);
}

TEST(RenderState, DestinationAlphaModes) {
  struct Case {
    const char* name;
    uint32_t shadow_pass, dst_alpha, blend, src, dst;
    uint8_t alpha_update, color_update, flags, flat;
    uint8_t mode_with_dual, mode_without;
  };
  const Case cases[] = {
      {"off", 0, 0xFFFFFFFFu, 0, 1, 0, 1, 1, 0, 0, 0, 0},
      {"zero", 0, 0, 0, 1, 0, 1, 1, 0, 0, 0, 0},
      {"constant, opaque", 0, 0xFF, 0, 1, 0, 1, 1, 0, 0, 1, 1},
      {"constant, alpha blend", 0, 0xFF, 1, 4, 5, 1, 1, 0, 0, 2, 0},
      {"constant, blend without source alpha", 0, 0xFF, 1, 1, 1, 1, 1, 0, 0, 1, 1},
      {"alpha writes off", 0, 0xFF, 0, 1, 0, 0, 1, 0, 0, 0, 0},
      {"shadow pass", 1, 0xFF, 0, 1, 0, 1, 1, 0x10, 0, 0, 0},
      {"draw id", 0, 0xFF, 0, 1, 0, 1, 1, kFlagsDrawId, 0, 0, 0},
      {"flat modulation", 0, 0xFF, 0, 1, 0, 1, 1, 0, 1, 0, 0},
  };
  const bool saved = gfx::has_dual_source_blending;
  for (const Case& c : cases) {
    PipelineConfig p{};
    p.shadowPass = c.shadow_pass;
    p.dstAlpha = c.dst_alpha;
    p.blendMode = c.blend;
    p.blendFacSrc = c.src;
    p.blendFacDst = c.dst;
    p.alphaUpdate = c.alpha_update;
    p.colorUpdate = c.color_update;
    p.shaderConfig.flags = c.flags;
    p.shaderConfig.flatModulation = c.flat;
    gfx::has_dual_source_blending = true;
    EXPECT_EQ(dst_alpha_mode(p), c.mode_with_dual) << c.name;
    gfx::has_dual_source_blending = false;
    EXPECT_EQ(dst_alpha_mode(p), c.mode_without) << c.name;
  }
  gfx::has_dual_source_blending = saved;
}

TEST(RenderState, ValidatorRefusesWhatNoTranslationTakes) {
  PipelineConfig base{};
  base.version = 16;
  base.sampleCount = 1;
  base.depthFunc = 3;
  base.dstAlpha = 0xFFFFFFFFu;
  ASSERT_EQ(validate_pipeline_config(base), "");
  struct Case {
    const char* expected;
    void (*edit)(PipelineConfig&);
  };
  const Case cases[] = {
      {"unsupported cull mode 3", [](PipelineConfig& p) { p.cullMode = 3; }},
      {"invalid depth fn 8", [](PipelineConfig& p) { p.depthFunc = 8; }},
      {"unsupported blend mode 4", [](PipelineConfig& p) { p.blendMode = 4; }},
      {"invalid blend factor 9", [](PipelineConfig& p) { p.blendMode = 1, p.blendFacDst = 9; }},
      {"unsupported logic op 1", [](PipelineConfig& p) { p.blendMode = 2, p.blendOp = 1; }},
      {"TEV stage count 0 outside 1..16", [](PipelineConfig& p) { p.shaderConfig.tevStageCount = 0; }},
  };
  for (const Case& c : cases) {
    PipelineConfig p = base;
    c.edit(p);
    EXPECT_EQ(validate_pipeline_config(p), c.expected);
  }
  // Factors of a mode that does not blend are never read.
  PipelineConfig p = base;
  p.blendFacSrc = 99;
  EXPECT_EQ(validate_pipeline_config(p), "");
}

TEST(Layouts, OneRuleForTheLayoutKind) {
  struct Case {
    uint8_t flags, pbr, flat, fog, depth_only, kind;
  };
  const Case cases[] = {
      {0, 0, 0, 0, 0, kLayoutLean},          {0, 1, 0, 0, 0, kLayoutFull},
      {0, 0, 0, 3, 0, kLayoutFull},          {0x10, 1, 0, 0, 0, kLayoutShadowReceiver},
      {0x10, 0, 1, 0, 0, kLayoutShadowReceiver}, {0x10, 0, 0, 0, 0, kLayoutLean},
      {0x11, 1, 0, 0, 0, kLayoutFull},       {0x18, 1, 0, 0, 0, kLayoutFull},
      {0x10, 1, 0, 1, 0, kLayoutFull},       {0x10, 1, 0, 0, 1, kLayoutFull},
  };
  for (const Case& c : cases) {
    ShaderConfig s;
    s.flags = c.flags;
    s.pbr = c.pbr;
    s.flatModulation = c.flat;
    s.particleFogClass = c.fog;
    s.depthOnlyKind = c.depth_only;
    EXPECT_EQ(texture_layout_kind(s), c.kind) << int(c.flags) << "/" << int(c.pbr) << "/" << int(c.flat);
  }
  EXPECT_TRUE(native_vertices_from_env(nullptr));
  EXPECT_TRUE(native_vertices_from_env(""));
  EXPECT_TRUE(native_vertices_from_env("1"));
  EXPECT_FALSE(native_vertices_from_env("0"));
  EXPECT_FALSE(native_vertices_from_env("0yes"));
}

TEST_F(PipelineState, TextureBindingsAgeOut) {
  clear_texture_bindings();
  ShaderUsage usage;
  usage.sampledTextures = 1;
  ps().textureMaps[0].imageData = 0x1000;
  gfx::reset_frame_counter(100);
  TextureBindingEntry* used = texture_binding_entry(usage);
  ASSERT_NE(used, nullptr);
  const uint64_t hash = used->hash;
  EXPECT_EQ(used->lastUsed, 100u);
  ps().textureMaps[0].imageData = 0x2000;  // another combination keeps the sweeps going
  for (uint32_t frame : {101u, 164u}) {
    gfx::reset_frame_counter(frame);
    texture_binding_entry(usage);
    EXPECT_TRUE(has_texture_binding(hash)) << frame;
  }
  gfx::reset_frame_counter(165);
  texture_binding_entry(usage);
  EXPECT_FALSE(has_texture_binding(hash));
  // A shader that samples nothing has no entry.
  EXPECT_EQ(texture_binding_entry(ShaderUsage{}), nullptr);
  gfx::reset_frame_counter(gfx::kNoFrame);
  clear_texture_bindings();
}

TEST(TextureBindings, PbrAnisotropyLimitFromTheEnvironment) {
  const struct {
    const char* value;
    uint16_t limit;
  } cases[] = {{nullptr, 2}, {"0", 1}, {"1", 1}, {"8", 8}, {"64", 16}, {"sharp", 1}, {"-3", 1}};
  for (const auto& c : cases) EXPECT_EQ(pbr_anisotropy_from_env(c.value), c.limit) << (c.value ? c.value : "unset");
}

TEST_F(PipelineState, MapSamplersFollowThePbrModeAndReuseTheirSlot) {
  const uint16_t kit = webgpu::render_config.textureAnisotropy;
  webgpu::render_config.textureAnisotropy = 16;
  TextureMapState map{};
  map.mode0 = (5u << 5) | (2u << 19);  // trilinear, full anisotropy
  MapTexture forced;
  forced.mipFilterOverride = 1;
  const struct {
    uint8_t pbr;
    const MapTexture texture;
    uint16_t anisotropy;
    WGPUMipmapFilterMode mipmap;
  } cases[] = {
      {0, forced, 16, WGPUMipmapFilterMode_Linear},
      {3, forced, pbr_anisotropy_limit(), WGPUMipmapFilterMode_Linear},
      {3, MapTexture{}, 16, WGPUMipmapFilterMode_Linear},
      {9, forced, 1, WGPUMipmapFilterMode_Linear},
      {10, forced, 1, WGPUMipmapFilterMode_Nearest},
  };
  for (const auto& c : cases) {
    ps().pbrMode = c.pbr;
    const WGPUSamplerDescriptor d = map_sampler_descriptor(map, c.texture);
    EXPECT_EQ(d.maxAnisotropy, c.anisotropy) << int(c.pbr);
    EXPECT_EQ(d.mipmapFilter, c.mipmap) << int(c.pbr);
  }
  ps().pbrMode = 0;

  clear_map_sampler_slots();
  const uint64_t before = map_sampler_misses();
  const WGPUSamplerDescriptor d = map_sampler_descriptor(map, MapTexture{});
  map_sampler(0, d);
  map_sampler(0, d);
  EXPECT_EQ(map_sampler_misses(), before + 1) << "the same 38 bytes reuse the slot";
  map_sampler(1, d);
  WGPUSamplerDescriptor other = d;
  other.addressModeU = WGPUAddressMode_MirrorRepeat;
  map_sampler(0, other);
  EXPECT_EQ(map_sampler_misses(), before + 3) << "each map has its own slot";
  clear_map_sampler_slots();
  webgpu::render_config.textureAnisotropy = kit;
}

TEST_F(PipelineState, TextureGroupsNeedSampledMapsOrEffects) {
  ShaderUsage none;
  EXPECT_FALSE(needs_texture_bind_group(none));
  EXPECT_EQ(texture_bind_group(none), 0u);
  ShaderUsage sampled;
  sampled.sampledTextures = 1;
  ps().textureMaps[0].imageData = 0x1000;
  const EyeBindGroups eyes = eye_texture_bind_groups(sampled);
  EXPECT_EQ(eyes.eyes[0], 0u) << "no stereo frame: no per-eye groups";
  EXPECT_EQ(eyes.eyes[1], 0u);
  EXPECT_EQ(multiview_texture_bind_group(sampled), 0u) << "no multiview layouts on this device";
}

TEST(RangeFog, TableAndCache) {
  RangeFogKey key;
  for (auto& k : key.k) k = 64;
  key.columnScale = 640;
  key.columnCount = 640;
  key.columnOffset = 0;
  std::vector<float> t;
  build_range_fog_table(t, key);
  ASSERT_EQ(t.size(), 640u);
  EXPECT_NEAR(t[320], 1.0f, 1e-4);
  const float x = 2.0f * 0.5f / 640 - 1;
  EXPECT_NEAR(t[0], std::sqrt(x * x + 1), 1e-5);
  key.columnCount = 0;
  build_range_fog_table(t, key);
  EXPECT_TRUE(t.empty());

  clear_range_fog_cache();
  const uint64_t builds = range_fog_builds();
  for (uint32_t i = 0; i < 33; ++i) {
    RangeFogKey k;
    k.columnCount = 4 + i;
    range_fog_table(k);
  }
  auto keys = range_fog_cache_keys();
  ASSERT_EQ(keys.size(), 32u);
  EXPECT_EQ(keys.front().columnCount, 5u);  // the first key built is gone
  EXPECT_EQ(range_fog_builds() - builds, 33u);
  RangeFogKey again;
  again.columnCount = 36;
  range_fog_table(again);
  EXPECT_EQ(range_fog_builds() - builds, 33u);  // a hit builds nothing
  clear_range_fog_cache();
}

TEST_F(PipelineState, UniformMemberHelpers) {
  const float konst[4][4] = {{0.1f, 0.2f, 0.3f, 0.4f}, {0.5f, 0.6f, 0.7f, 0.8f}, {}, {}};
  std::memcpy(ps().konstColors, konst, sizeof konst);
  const Vec4 k3 = resolve_konst(3, 3);
  for (float v : k3.v) EXPECT_EQ(v, 0.625f);
  const Vec4 k21 = resolve_konst(21, 12);
  EXPECT_EQ(k21.v[0], 0.6f);  // green of konst colour 1
  EXPECT_EQ(k21.v[2], 0.6f);
  EXPECT_EQ(k21.v[3], 0.4f);
  EXPECT_EQ(resolve_konst(9, 9).v[0], 0.0f);

  TextureMapState& t = ps().textureMaps[0];
  t.width = 0;
  t.height = 16;
  t.image0 = 511;
  t.mode0 = uint32_t(uint8_t(-32)) << 9;
  const Vec4 size = texture_size_bias(0);
  EXPECT_EQ(size.v[0], 512.0f);
  EXPECT_EQ(size.v[1], 16.0f);
  EXPECT_EQ(size.v[2], -1.0f);

  EXPECT_EQ(tex_offset_value(1), 0.0625f);
  EXPECT_EQ(tex_offset_value(5), 1.0f);
  EXPECT_EQ(tex_offset_value(6), 0.0f);
  const Vec4 a = hdr_tev_blend(1, 4, 1);
  EXPECT_EQ(a.v[0], 1.0f);
  EXPECT_EQ(a.v[1], 0.0f);
  const Vec4 b = hdr_tev_blend(1, 2, 0);
  EXPECT_EQ(b.v[0], 0.0f);
  EXPECT_EQ(b.v[1], 1.0f);
  EXPECT_EQ(hdr_tev_blend(1, 2, 1).v[1], 2.0f);

  const float white[4] = {1, 1, 1, 1}, half[4] = {0.5f, 0.5f, 0.5f, 1}, negative[4] = {-1, 0.5f, 0.5f, 1};
  EXPECT_EQ(linear_light_color(0, white).v[0], 1.0f);
  EXPECT_NEAR(linear_light_color(0, half).v[0], 0.2176f, 1e-3);
  EXPECT_EQ(linear_light_color(0, negative).v[0], 0.0f);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float with_nan[4] = {nan, 1, 1, 1};
  linear_light_color(1, with_nan);
  // A NaN component counts as a change and converts to 0; the colours after it convert again.
  const float back[4] = {0.5f, 1, 1, 1};
  EXPECT_NEAR(linear_light_color(1, back).v[0], 0.2176f, 1e-3);
  EXPECT_EQ(linear_light_color(1, with_nan).v[0], 0.0f);
  EXPECT_NEAR(linear_light_color(1, back).v[0], 0.2176f, 1e-3);
}

TEST_F(PipelineState, UniformBlockLayout) {
  ShaderConfig c;
  c.tevStages[0].colorIn[3] = 14;  // a konst input
  c.tevStages[0].channel = 255;
  c.tcgs[0].mtx = 60;
  ShaderUsageResult r = build_shader_usage(c);
  ASSERT_TRUE(r.ok()) << r.error;
  for (uint32_t i = 0; i < 16; ++i) ps().projection[i] = float(i + 1);
  ps().texGens[1].matrix = 30;
  ps().texGens[0].matrix = 60;
  ps().tevStages[0].kcSel = 3;
  gfx::ByteBuffer buffer;
  write_uniform_block(buffer, r.usage);
  ASSERT_EQ(buffer.size(), r.usage.uniformSize);
  float proj[16];
  std::memcpy(proj, buffer.data() + 16, sizeof proj);
  for (uint32_t i = 0; i < 16; ++i) EXPECT_EQ(proj[i], (i >= 8 && i < 12) ? -float(i + 1) : float(i + 1)) << i;
  // After the fixed members (1,520 bytes): the konst of stage 0, then the texture-coordinate scales.
  float konst[4];
  std::memcpy(konst, buffer.data() + 1520, 16);
  EXPECT_EQ(konst[0], 0.625f);
  float scale[8];
  std::memcpy(scale, buffer.data() + 1536, sizeof scale);
  EXPECT_EQ(scale[2], 20.0f);
  EXPECT_EQ(scale[6], 10.0f);
  // Equal state compares equal; a changed projection does not.
  std::vector<uint8_t> previous(buffer.data(), buffer.data() + buffer.size());
  EXPECT_TRUE(uniform_block_equal(r.usage, previous.data(), previous.size()));
  ps().projection[0] = 2;
  EXPECT_FALSE(uniform_block_equal(r.usage, previous.data(), previous.size()));
  EXPECT_FALSE(uniform_block_equal(r.usage, previous.data(), previous.size() - 1));
}

// The indirect matrices' scale is 2 to the stored exponent, exact for every exponent (subnormal
// at -127 and -128). Blocks too small for their members keep what fits and stop at a member.
TEST_F(PipelineState, UniformBlockScalesAndShortBlocks) {
  ShaderUsage u;
  u.usesIndMtx = 1;
  u.uniformSize = 2048;
  gfx::ByteBuffer buffer;
  for (int e = -128; e <= 127; ++e) {
    ps().indirectMatrices[0].scaleExp = int8_t(e);
    buffer.reset();
    write_uniform_block(buffer, u);
    // The fixed members (1,520 bytes) and the texture-coordinate scales (128), then the matrix.
    float scale;
    std::memcpy(&scale, buffer.data() + 1520 + 128 + 24, 4);
    EXPECT_EQ(std::bit_cast<uint32_t>(scale), std::bit_cast<uint32_t>(std::exp2(float(e)))) << e;
  }

  // A block cut inside the position matrices holds the members before them and the whole
  // matrices that fit; one cut inside the coordinate scales keeps the scales that fit.
  for (uint32_t i = 0; i < 16; ++i) ps().projection[i] = float(i + 1);
  for (uint32_t m = 0; m < 10; ++m) ps().matrixSlots[m].pos[0] = float(100 + m);
  ps().texCoordScales[0].sizeS = 63;
  ps().texCoordScales[1].sizeS = 127;
  struct Case {
    uint32_t size;
    uint32_t lastWritten;  // offset of the last float the block must hold
    float value;
  };
  const Case cases[] = {{200, 80 + 48, 101.0f}, {1520 + 16 + 8, 1520, 64.0f}, {1520 + 40, 1536, 128.0f}};
  for (const Case& k : cases) {
    ShaderUsage shortBlock;
    shortBlock.uniformSize = k.size;
    buffer.reset();
    std::memset(buffer.append_uninitialized(k.size), 0xEE, k.size);
    buffer.reset();
    write_uniform_block(buffer, shortBlock);
    ASSERT_EQ(buffer.size(), k.size);
    float value;
    std::memcpy(&value, buffer.data() + k.lastWritten, 4);
    EXPECT_EQ(value, k.value) << k.size;
    EXPECT_EQ(buffer.data()[k.size - 1], 0xEE) << k.size;  // the member that did not fit is not written
  }
}

TEST(ShaderEdits, MultiviewRewrite) {
  const std::string source =
      "@group(2) @binding(2) var tex1: texture_2d<f32>;\n"
      "var<uniform> ubuf: Uniform;\n"
      "fn helper() -> f32 { return ubuf.lights[0].pos.x + my_ubuf.x; }\n"
      "\n@vertex\nfn vs_main(\n    @builtin(vertex_index) vidx: u32) -> VertexOutput {\n"
      "    var out: VertexOutput;\n    out.pos = vec4f(mv_pos, 1.0) * ubuf.proj;\n    return out;\n}\n"
      "@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n"
      "    return textureSampleBias(tex1, s, uv, 0.0) + textureSample(tex10, s, uv) + "
      "textureSampleCompareLevel(shadow_map, c, uv, 0.0);\n}\n";
  const std::string mode3 = gfx::rewrite_for_multiview(source, 1664, 3, false);
  EXPECT_EQ(mode3.find("enable chromium_experimental_multiview"), std::string::npos);
  EXPECT_NE(mode3.find("var tex1: texture_2d<f32>"), std::string::npos);
  EXPECT_NE(mode3.find("select(vec4f(mv_pos, 1.0) * ubuf_mv.eye_clip0, vec4f(mv_pos, 1.0) * ubuf_mv.eye_clip1, mv_eye1)"),
            std::string::npos);
  EXPECT_NE(mode3.find("let mv_eye1 = (imm.serial >> 31u) != 0u;"), std::string::npos);
  EXPECT_NE(mode3.find("ubuf_mv.u.lights[0]"), std::string::npos);
  EXPECT_NE(mode3.find("my_ubuf.x"), std::string::npos);
  EXPECT_NE(mode3.find("@size(1664) u: Uniform,"), std::string::npos);

  const std::string mode1 = gfx::rewrite_for_multiview(source, 1664, 1, false);
  EXPECT_EQ(mode1.rfind("enable chromium_experimental_multiview;\n", 0), 0u);
  EXPECT_NE(mode1.find("mvSampleBias(tex1, s, uv, 0.0)"), std::string::npos);
  EXPECT_NE(mode1.find("textureSample(tex10, s, uv)"), std::string::npos);
  EXPECT_NE(mode1.find("textureSampleCompareLevel(shadow_map"), std::string::npos);
  EXPECT_NE(mode1.find("var tex1: texture_2d_array<f32>"), std::string::npos);
  EXPECT_NE(mode1.find("@builtin(view_index) mv_view_in: u32,\n    @builtin(vertex_index)"), std::string::npos);

  const std::string mode2 = gfx::rewrite_for_multiview(source, 1664, 2, false);
  EXPECT_NE(mode2.find("ubuf_eyes[0].u.lights[0]"), std::string::npos);
  EXPECT_NE(mode2.find("var<uniform> ubuf_eyes: array<UniformEye, 2>;"), std::string::npos);
}

TEST(ShaderEdits, ShadowCutVariant) {
  const std::string source =
      "@vertex\nfn vs_main(\n    @builtin(vertex_index) vidx: u32) -> VertexOutput {\n    var out: VertexOutput;\n"
      "    out.uv = vec2f(0.0);\n    return out;\n}\n"
      "@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n    if (in.uv.x > 0.5) {\n"
      "        if (a < 0.5) { discard; }\n//@CUT_END\n    }\n    return vec4f(1.0);\n}\n";
  std::string s = source;
  gfx::append_shadow_cut_variant(s, 0x10, 1);
  EXPECT_NE(s.find("fn vs_shadow_cut(\n"), std::string::npos);
  EXPECT_NE(s.find("    out.uv = vec2f(0.0);\n    var shadow_pos"), std::string::npos);
  // The fragment entry stops at the marker and closes the two blocks still open there.
  EXPECT_NE(s.find("fn fs_shadow(in: VertexOutput) {\n    if (in.uv.x > 0.5) {\n        if (a < 0.5) { discard; }\n\n"
                   "    return;\n}\n}\n"),
            std::string::npos);
  for (const auto& [flags, pbr] : {std::pair<uint8_t, uint8_t>{0x10, 0}, {0x11, 1}, {0x00, 1}}) {
    std::string unchanged = source;
    gfx::append_shadow_cut_variant(unchanged, flags, pbr);
    EXPECT_EQ(unchanged, source);
  }
  std::string marker_first = "//@CUT_END\n" + source.substr(0, source.find("//@CUT_END"));
  const std::string before = marker_first;
  gfx::append_shadow_cut_variant(marker_first, 0x10, 1);
  EXPECT_EQ(marker_first, before);
}

}  // namespace
}  // namespace ruvive::gx
