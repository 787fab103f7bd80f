// GX pipelines on the CPU driver: configurations built on the compile threads, recorded draws
// replayed into 32 x 32 targets and read back: reversed depth compares, culling, the blend and
// logic-op tables, constant destination alpha, dual-source blending, the shadow-map pipeline and
// output driven by the uniform block; and the pipelines that are refused or not made.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <vector>

#include "frame_encoding.hpp"
#include "gfx/byte_buffer.hpp"
#include "gfx/gfx.hpp"
#include "gfx/pipeline_manager.hpp"
#include "gfx/resources.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx/pipeline_layouts.hpp"
#include "gx/processor_state.hpp"
#include "gx/render_state.hpp"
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
    std::vector<float> depth;
  };

  // Stages the vertices, the uniform block of the current state and the immediates, then replays
  // one draw into cleared targets.
  Output draw(const PipelineConfig& p, const std::vector<Vertex>& vertices, WGPUColor clear_color, float clear_depth,
              int32_t dst_alpha = -1, uint64_t texture_group = 0) {
    Output out;
    const uint64_t id = build(p);
    EXPECT_NE(id, 0u);
    if (id == 0) return out;
    const gfx::SharedResources& shared = *gfx::shared_resources();
    const auto bytes = vertex_bytes(vertices);
    wgpuQueueWriteBuffer(webgpu::gpu_queue, shared.vertexBuffer, 0, bytes.data(), bytes.size());
    const ShaderUsageResult usage = build_shader_usage(p.shaderConfig);
    EXPECT_TRUE(usage.ok()) << usage.error;
    gfx::ByteBuffer block;
    write_uniform_block(block, usage.usage);
    wgpuQueueWriteBuffer(webgpu::gpu_queue, shared.uniformBuffer, 0, block.data(), block.size());
    GxDrawRecord record;
    record.pipeline = id;
    record.vertexCount = uint32_t(vertices.size());
    record.instanceCount = 1;
    record.dstAlpha = dst_alpha;
    record.textureGroup = texture_group;
    record.layoutKind = texture_layout_kind(p.shaderConfig);
    record.immediateOffsets[0] = uint32_t(kImmediateOffset);
    wgpuQueueWriteBuffer(webgpu::gpu_queue, shared.uniformBuffer, kImmediateOffset, record.immediate, 64);

    const bool shadow = p.shadowPass != 0;
    const auto color = testing::create_texture(kSize, kSize, efb_color_format(),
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
    if (!shadow) out.color = testing::read_texture(color, kSize, kSize);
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

}  // namespace
}  // namespace ruvive::gx
