#include <gtest/gtest.h>

#include <cstring>
#include <thread>
#include <vector>

#include "gx/shader_config.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"

namespace ruvive::gx {
namespace {

// One textured stage, no lighting and no optional block.
ShaderConfig textured_stage() {
  ShaderConfig c{};
  c.tevStages[0].colorIn[3] = 8;  // d = texture colour
  c.tevStages[0].alphaIn[3] = 4;
  c.tevStages[0].texCoord = 0;
  c.tevStages[0].texMap = 0;
  c.tcgs[0] = {1, 4, 60, 125, 0, 0};
  return c;
}

TEST(ShaderConfigTest, UniformSizesAndOffsets) {
  ShaderConfig c = textured_stage();
  auto r = build_shader_usage(c, 16);
  ASSERT_TRUE(r.ok()) << r.error;
  EXPECT_EQ(r.usage.uniformSize, 1664u);
  EXPECT_EQ(r.usage.sampledTextures, 1u);
  EXPECT_EQ(r.usage.sampledTexCoords, 1u);
  EXPECT_EQ(build_shader_usage(c, 256).usage.uniformSize, 1792u);
  c.flags = 1;  // lines add 16 bytes and the line block
  r = build_shader_usage(c, 16);
  EXPECT_EQ(r.usage.uniformSize, 1680u);
  EXPECT_EQ(r.usage.blocks & 0x0C, 0x04);
}

TEST(ShaderConfigTest, AlphaWriteBeforeColourLoadsRegister) {
  ShaderConfig c = textured_stage();
  c.tevStages[0].alphaOut = 1;
  const auto r = build_shader_usage(c, 16);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r.usage.loadsTevReg, 2u);
  EXPECT_EQ(r.usage.uniformSize, 1680u);
}

TEST(ShaderConfigTest, OptionalBlocksAddTheirSizes) {
  struct Case {
    const char* name;
    void (*edit)(ShaderConfig&);
    uint32_t added;
  };
  const Case cases[] = {
      {"fog", [](ShaderConfig& c) { c.fog = 2; }, 32},
      {"hdr tone", [](ShaderConfig& c) { c.flags |= kFlagsHdr; }, 64},
      {"pbr", [](ShaderConfig& c) { c.pbr = 1; }, 1248},
      {"pbr thermal", [](ShaderConfig& c) { c.pbr = 1; c.flags2 |= kFlags2Thermal; }, 1264},
      {"hud", [](ShaderConfig& c) { c.hudMode = 2; }, 16},
      {"hud off", [](ShaderConfig& c) { c.hudMode = 1; }, 0},
      {"clip plane", [](ShaderConfig& c) { c.flags2 |= kFlags2ClipPlane; }, 16},
      {"shell 1", [](ShaderConfig& c) { c.flags2 |= 1 << kFlags2ShellShift; }, 160},
      {"shell 2 samples texture 1 too", [](ShaderConfig& c) { c.flags2 |= 2 << kFlags2ShellShift; }, 176},
      {"volumetric fog", [](ShaderConfig& c) { c.particleFogClass = 1; }, 64},
      {"shadow", [](ShaderConfig& c) { c.flags |= kFlagsShadow; }, 576},
      {"alpha ref", [](ShaderConfig& c) { c.alphaCompare = {4, 256, 0, 7, 0}; }, 16},
      {"always compare", [](ShaderConfig& c) { c.alphaCompare = {7, 0, 0, 7, 0}; }, 0},
      {"post matrix", [](ShaderConfig& c) { c.tcgs[0].postMtx = 67; }, 960},
      {"konst", [](ShaderConfig& c) { c.tevStages[0].colorIn[0] = 14; }, 16},
      {"prev read", [](ShaderConfig& c) { c.tevStages[0].colorIn[0] = 0; }, 16},
      {"lit channel", [](ShaderConfig& c) {
         c.tevStages[0].colorIn[0] = 10;
         c.tevStages[0].channel = 4;
         c.colorChannels[0].lightingEnabled = 1;
       }, 656 + 16 + 16 + 16},
      {"indirect matrix", [](ShaderConfig& c) {
         c.numIndStages = 1;
         c.indStages[0] = {1, 1, 0, 0};
         c.tevStages[0].indMtx = 1;
       }, 96 + 16},
  };
  const uint32_t base = build_shader_usage(textured_stage(), 16).usage.uniformSize;
  for (const Case& k : cases) {
    ShaderConfig c = textured_stage();
    k.edit(c);
    const auto r = build_shader_usage(c, 16);
    ASSERT_TRUE(r.ok()) << k.name << ": " << r.error;
    EXPECT_EQ(r.usage.uniformSize - base, k.added) << k.name;
  }
}

TEST(ShaderConfigTest, RecordsOutsideTheRangesAreRefused) {
  struct Case {
    const char* name;
    void (*edit)(ShaderConfig&);
    const char* text;
  };
  const Case cases[] = {
      {"TEV register 4", [](ShaderConfig& c) { c.tevStages[0].colorOut = 4; }, "colour output register 4"},
      {"alpha register 4", [](ShaderConfig& c) { c.tevStages[0].alphaOut = 4; }, "alpha output register 4"},
      {"stage count 0", [](ShaderConfig& c) { c.tevStageCount = 0; }, "TEV stage count 0"},
      {"stage count 17", [](ShaderConfig& c) { c.tevStageCount = 17; }, "TEV stage count 17"},
      {"indirect format 4", [](ShaderConfig& c) {
         c.numIndStages = 1;
         c.tevStages[0].indFormat = 4;
       }, "indirect format 4"},
      {"indirect scale 9", [](ShaderConfig& c) {
         c.numIndStages = 1;
         c.indStages[0].scaleS = 9;
       }, "unhandled indirect scale 9"},
      {"texture map 8", [](ShaderConfig& c) { c.tevStages[0].texMap = 8; }, "texture map 8"},
      {"colour input 16", [](ShaderConfig& c) { c.tevStages[0].colorIn[1] = 16; }, "colour input 16"},
      {"tcg source", [](ShaderConfig& c) { c.tcgs[0].src = 22; }, "unhandled tcg src 22"},
      {"position matrix 10", [](ShaderConfig& c) { c.pnMtxIdx = 10; }, "position matrix 10"},
      {"post matrix 124", [](ShaderConfig& c) { c.tcgs[0].postMtx = 124; }, "post-transform matrix 124"},
      {"channel 9", [](ShaderConfig& c) { c.tevStages[0].channel = 9; }, "channel 9"},
      {"alpha compare op", [](ShaderConfig& c) { c.alphaCompare.op = 4; }, "alpha compare operation 4"},
      {"attribute type", [](ShaderConfig& c) { c.attrs[9].attrType = 4; }, "attribute 9 type 4"},
  };
  for (const Case& k : cases) {
    ShaderConfig c = textured_stage();
    k.edit(c);
    const auto r = build_shader_usage(c, 4096);
    ASSERT_FALSE(r.ok()) << k.name;
    EXPECT_NE(r.error.find(k.text), std::string::npos) << k.name << ": " << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << k.name;
    const ShaderConfig before = c;
    EXPECT_FALSE(canonicalize_shader_config(c)) << k.name;
    EXPECT_EQ(std::memcmp(&before, &c, sizeof c), 0) << k.name;
  }
  // The block limit holds after alignment.
  const auto big = build_shader_usage(textured_stage(), 16384);
  EXPECT_EQ(big.error, "Uniform size exceeds maximum: 16384 > 8192");
}

TEST(ShaderConfigTest, CanonicalFormClearsUnreadState) {
  ShaderConfig a = textured_stage();
  a.tevStageCount = 2;
  a.tevStages[1].colorIn[3] = 0;
  a.tevStages[1].channel = 4;
  a.tcgs[0].mtx = 33;
  a.tcgs[5] = {0, 1, 36, 70, 1, 0};
  a.colorChannels[1] = {1, 1, 1, 1, 1};
  ShaderConfig b = a;
  b.tevStages[1].channel = 5;
  ASSERT_TRUE(canonicalize_shader_config(a));
  ASSERT_TRUE(canonicalize_shader_config(b));
  EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
  EXPECT_EQ(a.tcgs[0].mtx, 60u);
  EXPECT_EQ(a.tcgs[5].src, 21u);
  EXPECT_EQ(a.colorChannels[1].attnFn, 2u);
  EXPECT_EQ(a.tevStages[1].channel, 255u);

  // Stage 0 keeps its channel; with PBR, channel 1 keeps its records.
  ShaderConfig p = textured_stage();
  p.pbr = 1;
  p.tevStages[0].channel = 4;
  p.colorChannels[1] = {1, 1, 1, 1, 1};
  ASSERT_TRUE(canonicalize_shader_config(p));
  EXPECT_EQ(p.tevStages[0].channel, 4u);
  EXPECT_EQ(p.colorChannels[1].matSrc, 1u);
}

// Canonicalisation keeps the last record's analysis per thread: a record met again, or met after
// others, must come out as it does on a thread that never saw a record.
TEST(ShaderConfigTest, RepeatedRecordsCanonicaliseAsOnAFreshThread) {
  std::vector<ShaderConfig> records;
  for (const auto& entry : fixtures::gx_shader_config_table()) records.push_back(entry.config);
  for (const auto& entry : fixtures::pbr_shader_config_table(false)) records.push_back(entry.config);
  ShaderConfig refused = textured_stage();
  refused.tcgs[0].postMtx = 124;
  records.push_back(refused);
  ShaderConfig lit = textured_stage();
  lit.tevStageCount = 2;
  lit.tevStages[1].channel = 5;
  lit.colorChannels[1] = {1, 1, 1, 1, 1};
  records.push_back(lit);
  ASSERT_GT(records.size(), 20u);

  struct Expected {
    ShaderConfig config;  // first: the record is packed, and its words must stay aligned
    bool ok;
  };
  std::vector<Expected> expected;
  for (const ShaderConfig& r : records) {
    Expected e{r, false};
    std::thread([&e] { e.ok = canonicalize_shader_config(e.config); }).join();
    expected.push_back(e);
  }
  // Each record twice in a row, then the table backwards, then every other record.
  std::vector<size_t> order;
  for (size_t i = 0; i < records.size(); ++i) order.insert(order.end(), {i, i});
  for (size_t i = records.size(); i-- > 0;) order.push_back(i);
  for (size_t i = 0; i < records.size(); i += 2) order.push_back(i);
  for (const size_t i : order) {
    ShaderConfig c = records[i];
    EXPECT_EQ(canonicalize_shader_config(c), expected[i].ok) << i;
    EXPECT_EQ(std::memcmp(&c, &expected[i].config, sizeof c), 0) << i;
  }

  // The same bytes under another uniform alignment are analysed again: 16,384 outgrows the block.
  const uint32_t alignment = uniform_offset_alignment();
  ShaderConfig c = textured_stage();
  ASSERT_TRUE(canonicalize_shader_config(c));
  set_uniform_offset_alignment(16384);
  ShaderConfig again = textured_stage();
  EXPECT_FALSE(canonicalize_shader_config(again));
  const ShaderConfig untouched = textured_stage();
  EXPECT_EQ(std::memcmp(&again, &untouched, sizeof again), 0);
  set_uniform_offset_alignment(alignment);
  EXPECT_TRUE(canonicalize_shader_config(again));
}

}  // namespace
}  // namespace ruvive::gx
