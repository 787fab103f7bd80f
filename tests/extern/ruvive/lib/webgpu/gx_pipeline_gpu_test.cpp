// GX pipelines on the CPU driver: configurations built on the compile threads, recorded draws
// replayed into 32 x 32 targets and read back: reversed depth compares, culling, the blend and
// logic-op tables, constant destination alpha, dual-source blending, the shadow-map pipeline and
// output driven by the uniform block; and the pipelines that are refused or not made. Physically
// based materials on the placeholder effect resources, their cut-out shadow casters, and GX
// draws into the HDR scene read back as exposed linear light.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include <fmt/format.h>

#include "frame_encoding.hpp"
#include "gfx/byte_buffer.hpp"
#include "gfx/gfx.hpp"
#include "gfx/gx_wgsl.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/resources.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx/pipeline_layouts.hpp"
#include "gx/processor_state.hpp"
#include "gx/render_state.hpp"
#include "gx/texture_bindings.hpp"
#include "gx/viewport_scale.hpp"
#include "gx/uniform_writer.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/fixtures/gpu_device.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gx {
namespace {

using webgpu::Ref;

constexpr uint32_t kSize = 32;
constexpr uint64_t kImmediateOffset = 16384;

struct Vertex {
  float x, y, z;
  uint8_t rgba[4];
};

uint32_t be32(uint32_t v) { return __builtin_bswap32(v); }

// Vertices as the console writes them: big-endian floats, colour bytes in R, G, B, A order.
std::vector<uint8_t> vertex_bytes(const std::vector<Vertex>& vertices) {
  std::vector<uint8_t> out;
  for (const Vertex& v : vertices) {
    for (float f : {v.x, v.y, v.z}) {
      const uint32_t w = be32(std::bit_cast<uint32_t>(f));
      const auto* b = reinterpret_cast<const uint8_t*>(&w);
      out.insert(out.end(), b, b + 4);
    }
    out.insert(out.end(), v.rgba, v.rgba + 4);
  }
  return out;
}

std::vector<Vertex> quad(float z, std::array<uint8_t, 4> c) {
  const Vertex a{-1, -1, z, {c[0], c[1], c[2], c[3]}}, b{-1, 1, z, {c[0], c[1], c[2], c[3]}};
  const Vertex d{1, -1, z, {c[0], c[1], c[2], c[3]}}, e{1, 1, z, {c[0], c[1], c[2], c[3]}};
  return {a, b, d, b, e, d};
}

// A populated-looking record around a shader configuration: depth off, no blending, both writes.
PipelineConfig record_for(const ShaderConfig& shader) {
  PipelineConfig p{};
  p.version = kPipelineConfigVersion;
  p.sampleCount = 1;
  p.shaderConfig = shader;
  p.depthFunc = 7;
  p.dstAlpha = 0xFFFFFFFFu;
  p.colorUpdate = 1;
  p.alphaUpdate = 1;
  return p;
}

class GxPipelineGpu : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(testing::ensure_gpu_device());
    gfx::initialize();
    reset_processor_state(g_processorState);
    ProcessorState& s = g_processorState;
    std::memset(s.projection, 0, sizeof s.projection);
    s.projection[0] = s.projection[5] = s.projection[15] = 1;
    s.projection[10] = -1;  // the writer negates the third row: clip z = z
    for (MatrixSlot& m : s.matrixSlots) {
      std::memset(m.pos, 0, sizeof m.pos);
      m.pos[0] = m.pos[5] = m.pos[10] = 1;
    }
    s.viewport = s.gxViewport = {0, 0, float(kSize), float(kSize), 0, 1};
    // Vertex colours, as the fixture configurations read them.
    s.channelConfigs[0].matSrc = s.channelConfigs[2].matSrc = 1;
    reset_light_color_cache();
  }
  void TearDown() override { gfx::shutdown(); }

  // Builds the record's pipeline on the compile threads; 0 when it was not built.
  uint64_t build(const PipelineConfig& p) {
    const uint64_t id = request_gx_pipeline(p, true);
    gfx::PipelinePtr slot;
    return gfx::find_pipeline(id, slot) ? id : 0;
  }

  struct Output {
    std::vector<uint8_t> color;
    std::vector<float> linear;  // RGBA16Float targets
    std::vector<float> depth;
  };

  static float half_to_float(uint16_t h) {
    const uint32_t sign = uint32_t(h >> 15) << 31, exponent = (h >> 10) & 31, mantissa = h & 1023;
    if (exponent == 0) return (sign ? -1.0f : 1.0f) * std::ldexp(float(mantissa), -24);
    if (exponent == 31) return std::bit_cast<float>(sign | 0x7F800000u | (mantissa << 13));
    return std::bit_cast<float>(sign | ((exponent + 112) << 23) | (mantissa << 13));
  }

  // Stages the vertices, the uniform block of the current state and the immediates, then replays
  // one draw into cleared targets.
  Output draw(const PipelineConfig& p, const std::vector<Vertex>& vertices, WGPUColor clear_color, float clear_depth,
              int32_t dst_alpha = -1, uint64_t texture_group = 0) {
    return draw_bytes(p, vertex_bytes(vertices), uint32_t(vertices.size()), clear_color, clear_depth, dst_alpha,
                      texture_group, efb_color_format());
  }

  Output draw_bytes(const PipelineConfig& p, const std::vector<uint8_t>& bytes, uint32_t vertex_count,
                    WGPUColor clear_color, float clear_depth, int32_t dst_alpha, uint64_t texture_group,
                    WGPUTextureFormat color_format) {
    Output out;
    const uint64_t id = build(p);
    EXPECT_NE(id, 0u);
    if (id == 0) return out;
    const gfx::SharedResources& shared = *gfx::shared_resources();
    wgpuQueueWriteBuffer(webgpu::gpu_queue, shared.vertexBuffer, 0, bytes.data(), bytes.size());
    const ShaderUsageResult usage = build_shader_usage(p.shaderConfig);
    EXPECT_TRUE(usage.ok()) << usage.error;
    gfx::ByteBuffer block;
    write_uniform_block(block, usage.usage);
    wgpuQueueWriteBuffer(webgpu::gpu_queue, shared.uniformBuffer, 0, block.data(), block.size());
    GxDrawRecord record;
    record.pipeline = id;
    record.vertexCount = vertex_count;
    record.instanceCount = 1;
    record.dstAlpha = dst_alpha;
    record.textureGroup = texture_group;
    record.layoutKind = texture_layout_kind(p.shaderConfig);
    record.immediateOffsets[0] = uint32_t(kImmediateOffset);
    wgpuQueueWriteBuffer(webgpu::gpu_queue, shared.uniformBuffer, kImmediateOffset, record.immediate, 64);

    const bool shadow = p.shadowPass != 0;
    const auto color = testing::create_texture(kSize, kSize, color_format,
                                               WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    const auto depth = testing::create_texture(kSize, kSize, WGPUTextureFormat_Depth32Float,
                                               WGPUTextureUsage_RenderAttachment | WGPUTextureUsage_CopySrc);
    const auto color_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(color, nullptr));
    const auto depth_view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(depth, nullptr));
    WGPURenderPassColorAttachment attachment{};
    attachment.view = color_view;
    attachment.depthSlice = WGPU_DEPTH_SLICE_UNDEFINED;
    attachment.loadOp = WGPULoadOp_Clear;
    attachment.storeOp = WGPUStoreOp_Store;
    attachment.clearValue = clear_color;
    WGPURenderPassDepthStencilAttachment depth_attachment{};
    depth_attachment.view = depth_view;
    depth_attachment.depthLoadOp = WGPULoadOp_Clear;
    depth_attachment.depthStoreOp = WGPUStoreOp_Store;
    depth_attachment.depthClearValue = clear_depth;
    WGPURenderPassDescriptor pass_descriptor{};
    pass_descriptor.colorAttachmentCount = shadow ? 0 : 1;
    pass_descriptor.colorAttachments = &attachment;
    pass_descriptor.depthStencilAttachment = &depth_attachment;
    const auto encoder =
        Ref<WGPUCommandEncoder>::adopt(wgpuDeviceCreateCommandEncoder(webgpu::gpu_device, nullptr));
    const auto pass = Ref<WGPURenderPassEncoder>::adopt(wgpuCommandEncoderBeginRenderPass(encoder, &pass_descriptor));
    gfx::reset_bound_state();
    replay_draw(record, pass);
    wgpuRenderPassEncoderEnd(pass);
    testing::submit_and_wait(encoder);
    if (!shadow && color_format == WGPUTextureFormat_RGBA16Float) {
      const auto halves = testing::read_texture_bytes(color, kSize, kSize, 8);
      out.linear.resize(halves.size() / 2);
      for (size_t i = 0; i < out.linear.size(); ++i) out.linear[i] = half_to_float(uint16_t(halves[2 * i] | halves[2 * i + 1] << 8));
    } else if (!shadow) {
      out.color = testing::read_texture(color, kSize, kSize);
    }
    out.depth = testing::read_texture_depth32(depth, kSize, kSize);
    return out;
  }

  static std::array<uint8_t, 4> at(const Output& o, uint32_t x, uint32_t y) {
    return testing::rgba_at(o.color, kSize, x, y, efb_color_format());
  }
};

void expect_near(std::array<uint8_t, 4> actual, std::array<int, 4> expected, const std::string& what) {
  for (int i = 0; i < 4; ++i) {
    EXPECT_NEAR(int(actual[i]), expected[i], 2) << what << " channel " << i;
  }
}

TEST_F(GxPipelineGpu, DepthComparesAreMirroredForReversedDepth) {
  // Stored depth 0.5; the quad at 0.75 is nearer (reversed depth), the one at 0.25 farther.
  struct Case {
    uint32_t gx;
    bool nearer_passes, farther_passes;
  };
  const Case cases[] = {{0, false, false}, {1, true, false}, {2, false, false}, {3, true, false},
                        {4, false, true},  {5, true, true},  {6, false, true},  {7, true, true}};
  for (const Case& c : cases) {
    PipelineConfig p = record_for(fixtures::base_shader_config());
    p.depthCompare = 1;
    p.depthUpdate = 1;
    p.depthFunc = c.gx;
    for (const auto& [z, passes] : {std::pair{0.75f, c.nearer_passes}, std::pair{0.25f, c.farther_passes}}) {
      const Output o = draw(p, quad(z, {255, 0, 0, 255}), {0, 0, 1, 1}, 0.5f);
      ASSERT_FALSE(o.color.empty());
      const auto px = at(o, 16, 16);
      EXPECT_EQ(px[0] == 255, passes) << "GX function " << c.gx << " at depth " << z;
      EXPECT_NEAR(o.depth[16 * kSize + 16], passes ? z : 0.5f, 1e-5) << "GX function " << c.gx;
    }
  }
  // With the test off every fragment is drawn and nothing is written.
  PipelineConfig off = record_for(fixtures::base_shader_config());
  off.depthCompare = 0;
  off.depthUpdate = 1;
  off.depthFunc = 0;
  const Output o = draw(off, quad(0.25f, {255, 0, 0, 255}), {0, 0, 1, 1}, 0.5f);
  EXPECT_EQ(at(o, 16, 16)[0], 255);
  EXPECT_NEAR(o.depth[16 * kSize + 16], 0.5f, 1e-6);
}

TEST_F(GxPipelineGpu, CullingTakesClockwiseFrontFaces) {
  // On screen (y down) the first triangle runs clockwise, the second counter-clockwise.
  const Vertex a{-1, -1, 0.5f, {255, 255, 255, 255}}, b{-1, 1, 0.5f, {255, 255, 255, 255}},
      c{1, -1, 0.5f, {255, 255, 255, 255}};
  struct Case {
    uint32_t cull;
    bool clockwise_drawn, counter_drawn;
  };
  for (const Case& k : {Case{0, true, true}, Case{1, false, true}, Case{2, true, false}}) {
    PipelineConfig p = record_for(fixtures::base_shader_config());
    p.cullMode = k.cull;
    const Output cw = draw(p, {a, b, c}, {0, 0, 0, 1}, 0.5f);
    const Output ccw = draw(p, {a, c, b}, {0, 0, 0, 1}, 0.5f);
    EXPECT_EQ(at(cw, 4, 28)[0] == 255, k.clockwise_drawn) << "cull " << k.cull;
    EXPECT_EQ(at(ccw, 4, 28)[0] == 255, k.counter_drawn) << "cull " << k.cull;
  }
}

TEST_F(GxPipelineGpu, BlendTableAndLogicOps) {
  // Source (vertex) colour 200, 100, 50, alpha 128; destination (clear) 64, 128, 255, 255.
  const std::array<uint8_t, 4> src{200, 100, 50, 128};
  const WGPUColor dst{64 / 255.0, 128 / 255.0, 1.0, 1.0};
  const int s[3] = {200, 100, 50}, d[3] = {64, 128, 255};
  const double sa = 128 / 255.0;
  struct Case {
    const char* name;
    uint32_t mode, src_factor, dst_factor, logic_op;
    std::array<int, 3> expected;
  };
  const auto each = [&](auto f) { return std::array<int, 3>{f(0), f(1), f(2)}; };
  const Case cases[] = {
      {"none", 0, 4, 5, 0, {200, 100, 50}},
      {"src * dst colour", 1, 2, 0, 0, each([&](int i) { return int(std::lround(s[i] * d[i] / 255.0)); })},
      {"src + dst * src colour", 1, 1, 2, 0, each([&](int i) { return std::min(255, int(std::lround(s[i] + d[i] * s[i] / 255.0))); })},
      {"src * (1 - dst colour)", 1, 3, 0, 0, each([&](int i) { return int(std::lround(s[i] * (255 - d[i]) / 255.0)); })},
      {"dst * (1 - src colour)", 1, 0, 3, 0, each([&](int i) { return int(std::lround(d[i] * (255 - s[i]) / 255.0)); })},
      {"alpha blend", 1, 4, 5, 0, each([&](int i) { return int(std::lround(s[i] * sa + d[i] * (1 - sa))); })},
      {"logic clear", 2, 0, 0, 0, {0, 0, 0}},
      {"logic copy", 2, 0, 0, 3, {200, 100, 50}},
      {"logic no-op", 2, 0, 0, 5, {64, 128, 255}},
      {"subtract", 3, 0, 0, 0, each([&](int i) { return std::max(0, d[i] - s[i]); })},
  };
  for (const Case& c : cases) {
    PipelineConfig p = record_for(fixtures::base_shader_config());
    p.blendMode = c.mode;
    p.blendFacSrc = c.src_factor;
    p.blendFacDst = c.dst_factor;
    p.blendOp = c.logic_op;
    const Output o = draw(p, quad(0.5f, src), dst, 0.5f);
    ASSERT_FALSE(o.color.empty()) << c.name;
    const auto px = at(o, 16, 16);
    expect_near({px[0], px[1], px[2], 0}, {c.expected[0], c.expected[1], c.expected[2], 0}, c.name);
  }
}

TEST_F(GxPipelineGpu, ConstantDestinationAlphaAndDualSource) {
  const std::array<uint8_t, 4> src{200, 100, 50, 128};
  const WGPUColor dst{64 / 255.0, 128 / 255.0, 1.0, 1.0};
  // Mode 1: no blending; the alpha channel takes the blend constant (0x40).
  PipelineConfig p = record_for(fixtures::base_shader_config());
  p.dstAlpha = 0xFF;
  ASSERT_EQ(dst_alpha_mode(p), 1);
  Output o = draw(p, quad(0.5f, src), dst, 0.5f, 0x40);
  expect_near(at(o, 16, 16), {200, 100, 50, 0x40}, "constant alpha");

  // Mode 2: an alpha blend reads the real source alpha through the second output.
  p.blendMode = 1;
  p.blendFacSrc = 4;
  p.blendFacDst = 5;
  const uint8_t mode = dst_alpha_mode(p);
  ASSERT_EQ(mode, gfx::has_dual_source_blending ? 2 : 0);
  if (mode != 2) GTEST_SKIP() << "no dual-source blending on this device";
  o = draw(p, quad(0.5f, src), dst, 0.5f, 0x40);
  const double sa = 128 / 255.0;
  expect_near(at(o, 16, 16),
              {int(std::lround(200 * sa + 64 * (1 - sa))), int(std::lround(100 * sa + 128 * (1 - sa))),
               int(std::lround(50 * sa + 255 * (1 - sa))), 0x40},
              "dual source");
}

TEST_F(GxPipelineGpu, ShadowMapPipelineWritesOrdinaryDepth) {
  ShaderConfig shader = fixtures::base_shader_config();
  shader.flags = kFlagsShadow;
  PipelineConfig p = record_for(shader);
  p.shadowPass = 1;
  // Caster matrix 0: the identity, so the map's depth is the vertex z.
  float caster[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(g_processorState.shadowSetup.bytes, caster, sizeof caster);
  const Output near = draw(p, quad(0.25f, {255, 255, 255, 255}), {0, 0, 0, 1}, 1.0f);
  ASSERT_EQ(near.depth.size(), kSize * kSize);
  EXPECT_NEAR(near.depth[16 * kSize + 16], 0.25f, 1e-3);
  // Ordinary compare Less: a farther caster than the stored depth leaves it.
  const Output far = draw(p, quad(0.75f, {255, 255, 255, 255}), {0, 0, 0, 1}, 0.5f);
  EXPECT_NEAR(far.depth[16 * kSize + 16], 0.5f, 1e-6);
}

TEST_F(GxPipelineGpu, UniformBlockDrivesKonstAndTexcoordMatrix) {
  // Konst colour selection 3 (5/8) as the stage's colour.
  ShaderConfig shader = fixtures::base_shader_config();
  shader.tevStages[0].colorIn[3] = 14;
  g_processorState.tevStages[0].kcSel = 3;
  Output o = draw(record_for(shader), quad(0.5f, {0, 0, 0, 255}), {0, 0, 0, 1}, 0.5f);
  const auto px = at(o, 16, 16);
  EXPECT_NEAR(px[0], 159.4, 1.0);
  EXPECT_EQ(px[0], px[1]);
  EXPECT_EQ(px[1], px[2]);
}

TEST_F(GxPipelineGpu, PopulatedConfigurationsBuildOnCompileThreads) {
  ProcessorState& s = g_processorState;
  s.vertexDescriptors[9] = 1;
  s.vertexFormats[0].attrs[9] = {1, 4, 0};
  s.vertexDescriptors[11] = 1;
  s.vertexFormats[0].attrs[11] = {1, 5, 0};
  s.numTevStages = 1;
  s.numChans = 1;
  TevStage& t = s.tevStages[0];
  for (auto& in : t.colorInputs) in = 15;
  for (auto& in : t.alphaInputs) in = 7;
  t.colorInputs[3] = 10;
  t.alphaInputs[3] = 5;
  t.texCoord = t.texMap = 255;
  t.channel = 4;
  struct Case {
    const char* name;
    uint32_t blend, src, dst, op, cull, depth_func;
    uint8_t primitive;
  };
  const Case cases[] = {{"opaque", 0, 1, 0, 3, 2, 3, kPrimitiveTriangles},
                        {"alpha blend", 1, 4, 5, 3, 1, 1, kPrimitiveTriangles},
                        {"additive lines", 1, 4, 1, 3, 2, 7, kPrimitiveLines},
                        {"logic no-op points", 2, 0, 0, 5, 0, 6, kPrimitivePoints},
                        {"subtract strip", 3, 0, 0, 0, 0, 2, kPrimitiveLineStrip}};
  for (const Case& c : cases) {
    s.blendMode = c.blend;
    s.blendSrcFactor = c.src;
    s.blendDstFactor = c.dst;
    s.logicOp = c.op;
    s.cullMode = c.cull;
    s.depthFunc = c.depth_func;
    PipelineConfig p;
    populate_pipeline_config(p, c.primitive, 0);
    EXPECT_EQ(validate_pipeline_config(p), "") << c.name;
    EXPECT_NE(build(p), 0u) << c.name;
  }
  PipelineCacheCounters counters;
  ::PipelineCacheStats(&counters);
  EXPECT_GE(counters.compiled, 5u);
  EXPECT_TRUE(gfx::pipeline_workers_running());
}

TEST_F(GxPipelineGpu, RefusalsAndMissingLayoutsGiveNoPipeline) {
  testing::LogCapture log;
  ShaderConfig pbr = fixtures::base_shader_config();
  pbr.pbr = 1;
  pbr.lightmapAttr = 13;
  PipelineConfig p = record_for(pbr);
  EXPECT_FALSE(build_gx_pipeline(p));
  EXPECT_EQ(gfx::has_17_sampled_textures ? 0 : 1,
            log.count("Refusing GX pipeline: shadow pass 0 (shader shadow 0), PBR lightmap attribute 13 (lightmap "
                      "binding 0)"));
  ShaderConfig caster = fixtures::base_shader_config();
  caster.flags = kFlagsShadow;
  p = record_for(caster);
  p.shadowPass = 3;
  EXPECT_FALSE(build_gx_pipeline(p));
  EXPECT_TRUE(log.contains("Refusing GX pipeline: shadow pass 3 (shader shadow 1)"));
  // Cull-all and unknown logic ops are refused, not fatal.
  p = record_for(fixtures::base_shader_config());
  p.cullMode = 3;
  EXPECT_FALSE(build_gx_pipeline(p));
  p.cullMode = 0;
  p.blendMode = 2;
  p.blendOp = 7;
  EXPECT_FALSE(build_gx_pipeline(p));
  EXPECT_TRUE(log.contains("Refusing GX pipeline: unsupported logic op 7"));
  // Multiview configurations give no pipeline, silently.
  log.clear();
  ShaderConfig view = fixtures::base_shader_config();
  view.viewFlags = 1;
  EXPECT_FALSE(build_gx_pipeline(record_for(view)));
  EXPECT_EQ(log.count("Refusing"), 0);
  // The per-eye form (eye from the serial's top bit) builds on this device.
  view.viewFlags = 3;
  EXPECT_TRUE(build_gx_pipeline(record_for(view))) << log.all();
}


// Big-endian floats, as the console writes them.
void put_be(std::vector<uint8_t>& out, float f) {
  const uint32_t w = be32(std::bit_cast<uint32_t>(f));
  const auto* b = reinterpret_cast<const uint8_t*>(&w);
  out.insert(out.end(), b, b + 4);
}

// A full-target quad in the PBR fixture layout: position, colour, texture coordinate (s across,
// t down) and a normal facing the viewer.
std::vector<uint8_t> pbr_quad(float z, std::array<uint8_t, 4> c) {
  std::vector<uint8_t> out;
  const float corners[6][2] = {{-1, -1}, {-1, 1}, {1, -1}, {-1, 1}, {1, 1}, {1, -1}};
  for (const auto& xy : corners) {
    for (float f : {xy[0], xy[1], z}) put_be(out, f);
    out.insert(out.end(), c.begin(), c.end());
    put_be(out, (xy[0] + 1) * 0.5f);
    put_be(out, (1 - xy[1]) * 0.5f);
    for (float f : {0.0f, 0.0f, -1.0f}) put_be(out, f);
  }
  return out;
}

// An RGBA8 texture of `width` x 1 texels bound to GX map `slot`.
Ref<WGPUTexture> bind_map(uint32_t slot, const std::vector<uint8_t>& texels) {
  const uint32_t width = uint32_t(texels.size() / 4);
  auto texture = testing::create_texture(width, 1, WGPUTextureFormat_RGBA8Unorm,
                                         WGPUTextureUsage_TextureBinding | WGPUTextureUsage_CopyDst);
  WGPUTexelCopyTextureInfo destination{};
  destination.texture = texture;
  destination.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferLayout layout{0, width * 4, 1};
  const WGPUExtent3D extent{width, 1, 1};
  wgpuQueueWriteTexture(webgpu::gpu_queue, &destination, texels.data(), texels.size(), &layout, &extent);
  MapTexture map;
  map.view = Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(texture, nullptr));
  set_map_texture(slot, std::move(map));
  texture_map_slot(slot).imageData = 0x80001000;  // a loaded texture object
  texture_map_slot(slot).width = width;
  texture_map_slot(slot).height = 1;
  return texture;
}

Ref<WGPUTexture> bind_map0(const std::vector<uint8_t>& texels) { return bind_map(0, texels); }

// Processor state that matches the PBR fixture: COLOR0 lit with a white register ambient, the
// material's light and diffuse scales 1, normal matrices the identity.
void set_pbr_state() {
  ProcessorState& s = g_processorState;
  s.channelConfigs[0].lightingEnabled = 1;
  s.channelConfigs[0].ambSrc = 0;
  for (float& a : s.channelStates[0].ambient) a = 1.0f;
  for (MatrixSlot& m : s.matrixSlots) {
    std::memset(m.nrm, 0, sizeof m.nrm);
    m.nrm[0] = m.nrm[5] = m.nrm[10] = 1;
  }
  s.pbrMode = 1;
  const float scale[4] = {1, 1, 0, 0};
  std::memcpy(s.pbrLightScale, scale, sizeof scale);
  for (float& d : s.pbrModel[0]) d = 1.0f;
}

float srgb_encode(float l) {
  l = std::clamp(l, 0.0f, 1.0f);
  return l <= 0.0031308f ? 12.92f * l : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
}

TEST_F(GxPipelineGpu, PbrQuadOnPlaceholderResourcesIsLitAndFinite) {
  set_pbr_state();
  const auto texture = bind_map0({64, 128, 32, 255});
  const ShaderConfig shader = fixtures::pbr_shader_config(1, 0, 0x01);
  const ShaderUsageResult usage = build_shader_usage(shader);
  ASSERT_TRUE(usage.ok()) << usage.error;
  const uint64_t group = texture_bind_group(usage.usage);
  ASSERT_NE(group, 0u);
  const Output o = draw_bytes(record_for(shader), pbr_quad(0.5f, {255, 255, 255, 255}), 6, {0, 0, 0, 1}, 0.5f, -1, group,
                              efb_color_format());
  ASSERT_FALSE(o.color.empty());
  // Retail-room light: the base lit by the register ambient, plus the environment's Fresnel term
  // (F0 0.04 at roughness 0.6 seen head on, about 0.028).
  const auto px = at(o, 16, 16);
  const float base[3] = {64 / 255.0f, 128 / 255.0f, 32 / 255.0f};
  for (int i = 0; i < 3; ++i) {
    EXPECT_NEAR(px[i], 255.0f * srgb_encode(base[i] + 0.028f), 4.0f) << "channel " << i;
  }
  // Every mode on the same resources: finite and not black.
  for (uint8_t mode = 1; mode <= 8; ++mode) {
    for (uint8_t kind : {uint8_t(0), uint8_t(3), uint8_t(12), uint8_t(13), uint8_t(31)}) {
      const ShaderConfig c = fixtures::pbr_shader_config(mode, kind, 0x01);
      const Output m = draw_bytes(record_for(c), pbr_quad(0.5f, {255, 255, 255, 255}), 6, {0, 0, 0, 1}, 0.5f, -1, group,
                                  efb_color_format());
      ASSERT_FALSE(m.color.empty()) << "mode " << int(mode) << " kind " << int(kind);
      const auto p = at(m, 16, 16);
      EXPECT_GT(p[0] + p[1] + p[2], 0) << "mode " << int(mode) << " kind " << int(kind);
    }
  }
  clear_map_textures();
}

TEST_F(GxPipelineGpu, PbrKindQuadsReadBackFiniteAndLit) {
  // Every material kind with a block of its own, all eight maps bound (map 7 standing for the
  // screen copy), through the compile threads and replayed: lit in the display target, finite
  // exposed light in the HDR scene.
  set_pbr_state();
  ProcessorState& s = g_processorState;
  const float material[6][4] = {{1, 1, 1, 0}, {0, 0, 0, 0}, {0.5f, 0, 1, 0}, {0.2f, 0.5f, 1, 0.5f}, {1, 0.5f, 0.5f, 0.2f}, {0, 1, 0, 0}};
  std::memcpy(s.pbrMaterial, material, sizeof material);
  for (auto& row : s.pbrShield) {
    for (float& v : row) v = 0.5f;
  }
  s.pbrShield[3][0] = 2.0f;  // the hologram fully faded in: its vertices stay where they are
  std::vector<Ref<WGPUTexture>> textures;
  for (uint32_t m = 0; m < 8; ++m) textures.push_back(bind_map(m, {64, 128, 32, 255}));
  const uint8_t kinds[] = {4, 5, 6, 7, 8, 9, 11, 13, 14, 15, 18, 21, 22, 23, 27, 28, 29, 30, 31, 32, 33, 35, 43, 44, 45};
  for (uint8_t kind : kinds) {
    for (bool hdr : {false, true}) {
      ShaderConfig c = fixtures::pbr_shader_config(1, kind, 0xFF);
      if (hdr) c.flags |= kFlagsHdr;
      const ShaderUsageResult usage = build_shader_usage(c);
      ASSERT_TRUE(usage.ok()) << usage.error;
      // A vertex green of 0.1 or more would gather the hologram's vertices at its apex.
      const std::array<uint8_t, 4> colour = {255, uint8_t(kind == 45 ? 0 : 255), 255, 255};
      const Output o = draw_bytes(record_for(c), pbr_quad(0.5f, colour), 6, {0, 0, 0, 1}, 0.5f, -1, texture_bind_group(usage.usage),
                                  hdr ? WGPUTextureFormat_RGBA16Float : efb_color_format());
      const std::string what = fmt::format("kind {}{}", kind, hdr ? " hdr" : "");
      if (hdr) {
        ASSERT_FALSE(o.linear.empty()) << what;
        const size_t at = (16 * kSize + 16) * 4;
        float sum = 0;
        for (int i = 0; i < 4; ++i) {
          EXPECT_TRUE(std::isfinite(o.linear[at + i])) << what << " channel " << i;
          if (i < 3) sum += o.linear[at + i];
        }
        EXPECT_GT(sum, 0.0f) << what;
      } else {
        ASSERT_FALSE(o.color.empty()) << what;
        const auto p = at(o, 16, 16);
        EXPECT_GT(p[0] + p[1] + p[2], 0) << what;
      }
    }
  }
  clear_map_textures();
}

TEST_F(GxPipelineGpu, PbrHdrQuadIsExposedLinearLight) {
  set_pbr_state();
  const auto texture = bind_map0({64, 128, 32, 255});
  ShaderConfig shader = fixtures::pbr_shader_config(1, 0, 0x01);
  shader.flags |= kFlagsHdr;
  const ShaderUsageResult usage = build_shader_usage(shader);
  ASSERT_TRUE(usage.ok()) << usage.error;
  const Output o = draw_bytes(record_for(shader), pbr_quad(0.5f, {255, 255, 255, 255}), 6, {0, 0, 0, 1}, 0.5f, -1,
                              texture_bind_group(usage.usage), WGPUTextureFormat_RGBA16Float);
  ASSERT_FALSE(o.linear.empty());
  const float base[3] = {64 / 255.0f, 128 / 255.0f, 32 / 255.0f};
  const size_t at = (16 * kSize + 16) * 4;
  for (int i = 0; i < 3; ++i) {
    EXPECT_TRUE(std::isfinite(o.linear[at + i]));
    EXPECT_NEAR(o.linear[at + i], base[i] + 0.028f, 0.01f) << "channel " << i;
  }
  clear_map_textures();
}

TEST_F(GxPipelineGpu, AlphaCutShadowCasterDiscardsThroughTheMaterialMarker) {
  set_pbr_state();
  g_processorState.pbrMaterial[1][3] = 512.0f;  // the material's one-bit cut-out flag
  // Left texel opaque, right texel clear; sampled nearest at the quad's two halves.
  const auto texture = bind_map0({255, 255, 255, 255, 255, 255, 255, 0});
  ShaderConfig shader = fixtures::pbr_shader_config(1, 0, 0x01);
  shader.flags |= kFlagsShadow;
  shader.flags2 |= 0x10;
  ASSERT_TRUE(gfx::has_shadow_fragment(shader));
  const ShaderUsageResult usage = build_shader_usage(shader);
  ASSERT_TRUE(usage.ok()) << usage.error;
  PipelineConfig p = record_for(shader);
  p.shadowPass = 2;
  p.depthCompare = 1;
  p.depthUpdate = 1;
  p.depthFunc = 7;
  float caster[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(g_processorState.shadowSetup.bytes, caster, sizeof caster);
  // The cut caster's pipeline takes the full layout: its group has no receiver bindings.
  ShaderUsage caster_usage = usage.usage;
  caster_usage.blocks2 &= uint8_t(~0x02);
  const Output o = draw_bytes(p, pbr_quad(0.25f, {255, 255, 255, 255}), 6, {0, 0, 0, 1}, 1.0f, -1,
                              texture_bind_group(caster_usage), efb_color_format());
  ASSERT_EQ(o.depth.size(), kSize * kSize);
  EXPECT_NEAR(o.depth[16 * kSize + 2], 0.25f, 1e-3) << "opaque half writes the caster";
  EXPECT_NEAR(o.depth[16 * kSize + 29], 1.0f, 1e-6) << "cut half is discarded";
  clear_map_textures();
}

// The exposed light of a display colour under a tone curve, as the shader computes it.
struct ToneCurve {
  float t0[4], t1[4], t2[4];
  float forward(float x) const {
    if (x < t1[2]) return ((t0[0] * x + t0[1]) * x + t0[2]) * x;
    if (x < t1[3]) return t1[0] * x + t1[1];
    const float st = std::max(t2[1] * x + t2[2], 0.0f);
    return t2[0] * st / (1 + st) + t2[3];
  }
  float untone(float y) const {
    const float mid = std::max(t1[2], 0.0f), line_start = t1[0] * mid + t1[1];
    if (y < line_start) {
      float x = y / std::max(line_start, 1e-4f) * mid;
      for (int i = 0; i < 4; ++i)
        x = std::clamp(x - (forward(x) - y) / std::max(3 * t0[0] * x * x + 2 * t0[1] * x + t0[2], 1e-4f), 0.0f, mid);
      return x;
    }
    if (y < t1[0] * t1[3] + t1[1] || t2[1] <= 1e-6f) return std::max((y - t1[1]) / std::max(t1[0], 1e-6f), 0.0f);
    const float u = std::clamp((y - t2[3]) / std::max(t2[0], 1e-6f), 0.0f, 1.0f);
    const float st = u / std::max(1 - u, 1e-6f);
    return std::max((st - t2[2]) / t2[1], 0.0f);
  }
  static float decode(float c) {
    c = std::clamp(c, 0.0f, 1.0f);
    return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
  }
  float exposed(float c) const {
    const float y = decode(c);
    return t1[0] <= 0 ? y : std::clamp(untone(y), 0.0f, 65504.0f);
  }
};

TEST_F(GxPipelineGpu, HdrSceneGxQuadsReadBackAsExposedLight) {
  // Toe x up to 0.25, a line to 1, a shoulder towards 1 above.
  const ToneCurve curves[] = {{{0, 0, 1, 1}, {0, 0, 0, 0}, {0, 0, 0, 0}},
                              {{0, 0, 1, 1}, {0.5f, 0.125f, 0.25f, 1}, {0.375f, 1, -1, 0.625f}}};
  ShaderConfig shader = fixtures::base_shader_config();
  shader.flags = kFlagsHdr;
  const size_t centre = (16 * kSize + 16) * 4;
  for (const ToneCurve& t : curves) {
    std::memcpy(g_processorState.pbrTone[0], t.t0, 16);
    std::memcpy(g_processorState.pbrTone[1], t.t1, 16);
    std::memcpy(g_processorState.pbrTone[2], t.t2, 16);
    for (uint8_t value : {uint8_t(40), uint8_t(128), uint8_t(230)}) {
      const float c = value / 255.0f;
      struct Case {
        const char* name;
        uint32_t mode, src, dst;
        uint8_t alpha;
        float clear;
        float expected;
      };
      const float a = 128 / 255.0f;
      const Case cases[] = {
          {"opaque", 0, 1, 0, 255, 0.0f, t.exposed(c)},
          {"source alpha added", 1, 4, 1, 128, 0.0f, t.exposed(c * a)},
          {"destination times source", 1, 0, 2, 255, 0.5f, 0.5f * ToneCurve::decode(c)},
      };
      for (const Case& k : cases) {
        g_processorState.blendMode = k.mode;
        g_processorState.blendSrcFactor = k.src;
        g_processorState.blendDstFactor = k.dst;
        PipelineConfig p = record_for(shader);
        p.blendMode = k.mode;
        p.blendFacSrc = k.src;
        p.blendFacDst = k.dst;
        const auto bytes = vertex_bytes(quad(0.5f, {value, value, value, k.alpha}));
        const Output o = draw_bytes(p, bytes, 6, {k.clear, k.clear, k.clear, 1}, 0.5f, -1, 0, WGPUTextureFormat_RGBA16Float);
        ASSERT_EQ(o.linear.size(), kSize * kSize * 4u) << k.name;
        const float got = o.linear[centre];
        EXPECT_TRUE(std::isfinite(got));
        EXPECT_NEAR(got, k.expected, 2e-3f + k.expected * 2e-3f)
            << k.name << " value " << int(value) << " tone " << (t.t1[0] > 0 ? "on" : "off");
      }
    }
  }
}

TEST_F(GxPipelineGpu, PbrVariantsBuildOrAreRefused) {
  testing::LogCapture log;
  const auto table = fixtures::pbr_shader_config_table(false);
  uint32_t built = 0, refused = 0;
  for (const auto& [name, config] : table) {
    if (config.pbrLayers > 1) continue;  // the kinds change text, not layouts
    PipelineConfig p = record_for(config);
    const bool lightmap = config.lightmapAttr != 255 && !gfx::has_17_sampled_textures;
    const bool ok = bool(build_gx_pipeline(p));
    EXPECT_EQ(ok, !lightmap) << name << "\n" << log.all();
    ok ? ++built : ++refused;
  }
  EXPECT_GE(built, 30u);
  EXPECT_EQ(int(refused), log.count("Refusing GX pipeline: shadow pass 0 (shader shadow 0), PBR lightmap attribute 14"));
}

}  // namespace
}  // namespace ruvive::gx
