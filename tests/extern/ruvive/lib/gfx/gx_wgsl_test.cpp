// The generator's text: determinism, the anchors later passes search for, the uniform block,
// refusals as error results, and the text rewrites. Compilation on the device is tested with
// the WebGPU tests.
#include <gtest/gtest.h>

#include <cstring>

#include "gfx/gx_wgsl.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"

namespace ruvive::gfx {
namespace {

using gx::ShaderConfig;

bool has(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

size_t count(const std::string& text, std::string_view piece) {
  size_t n = 0;
  for (size_t at = text.find(piece); at != std::string::npos; at = text.find(piece, at + 1)) ++n;
  return n;
}

std::string generate(const ShaderConfig& c, const WgslOptions& o = {}) {
  const WgslResult r = generate_gx_wgsl(c, o);
  EXPECT_TRUE(r.ok()) << r.error;
  return r.text;
}

TEST(GxWgslTest, EveryTableConfigurationGeneratesTheSameTextTwice) {
  for (const auto& [name, config] : fixtures::gx_shader_config_table()) {
    const WgslResult a = generate_gx_wgsl(config, {});
    ASSERT_TRUE(a.ok()) << name << ": " << a.error;
    EXPECT_EQ(a.text, generate_gx_wgsl(config, {}).text) << name;
    EXPECT_TRUE(has(a.text, "fn vs_main(")) << name;
  }
}

TEST(GxWgslTest, AnchorsAreWrittenExactly) {
  const std::string text = generate(fixtures::textured_shader_config());
  EXPECT_TRUE(has(text, "fn fs_main(in: VertexOutput) -> @location(0) vec4f {"));
  EXPECT_TRUE(text.ends_with("    return prev;\n}\n"));
  EXPECT_TRUE(has(text, "  if (word_idx < arrayLength(p)) {\n    return p[word_idx];\n  }\n  return 0u;\n"));
  EXPECT_TRUE(has(text, "\n    out.pos = vec4f(mv_pos, 1.0) * ubuf.proj;"));
  EXPECT_TRUE(has(text, "\n    let mv_pos = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];"));
  EXPECT_TRUE(has(text, "@group(0) @binding(0)\nvar<storage, read> vbuf: array<u32>;"));
  EXPECT_TRUE(has(text, "@group(1) @binding(0)\nvar<uniform> ubuf: Uniform;"));
  // No literal doubled brace survives the template.
  EXPECT_FALSE(has(text, "{{"));
  EXPECT_FALSE(has(text, "}}"));

  ShaderConfig lines = fixtures::textured_shader_config();
  lines.flags = 1;
  const std::string line_text = generate(lines);
  EXPECT_TRUE(has(line_text, "vec4f(mv_pos_a, 1.0) * ubuf.proj"));
  EXPECT_TRUE(has(line_text, "vec4f(mv_pos_b, 1.0) * ubuf.proj"));
  EXPECT_TRUE(has(line_text, ",\n    @builtin(instance_index) iidx: u32"));
}

TEST(GxWgslTest, UniformBlockHoldsOnlyWhatIsRead) {
  ShaderConfig c = fixtures::base_shader_config();
  c.tevStages[0].colorIn[3] = 15;
  c.tevStages[0].alphaIn[3] = 7;
  const std::string text = generate(c);
  EXPECT_TRUE(has(text, "struct Uniform {\n    render_viewport_size: vec2f,\n    logical_viewport_size: vec2f,\n"
                        "    proj: mat4x4f,\n    postex_mtx: array<mat3x4f, 20>,\n    nrm_mtx: array<mat3x4f, 10>,\n"
                        "    texcoord_scale: array<vec4f, 8>,\n};"));
  EXPECT_FALSE(has(text, "@group(2)"));

  // Eight textures take bindings 0 to 15 in pairs.
  for (const auto& [name, config] : fixtures::gx_shader_config_table()) {
    if (name != "konst and eight textures") continue;
    const std::string eight = generate(config);
    EXPECT_TRUE(has(eight, "@group(2) @binding(14)\nvar tex7: texture_2d<f32>;\n@group(2) @binding(15)\nvar tex7_samp: sampler;"));
    EXPECT_TRUE(has(eight, "tev_konst: array<vec4f, 8>,"));
  }
}

TEST(GxWgslTest, ImmediatesFollowTheDevice) {
  const ShaderConfig c = fixtures::textured_shader_config();
  const std::string uniform = generate(c, {false, false, false});
  EXPECT_TRUE(has(uniform, "\n@group(1) @binding(1) var<uniform> imm: Immediate;"));
  const std::string immediate = generate(c, {false, false, true});
  EXPECT_TRUE(has(immediate, "\nvar<immediate> imm: Immediate;"));
  EXPECT_FALSE(has(immediate, "@binding(1) var<uniform> imm"));
}

TEST(GxWgslTest, MatrixIndicesFromVertexDataAreClamped) {
  ShaderConfig c = fixtures::textured_shader_config();
  c.attrs[0] = {1, 1, 0, 21, 0, 0, 0, 0};
  c.attrs[1] = {1, 1, 0, 20, 0, 0, 0, 0};
  c.flags = gx::kFlagsShadow;
  const std::string text = generate(c);
  EXPECT_TRUE(has(text, "let in_pnmtxidx = min((raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx * 24u + 21u) / 3u), 9u);"));
  EXPECT_TRUE(has(text, "let in_texmtxidx0 = min(raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx * 24u + 20u), 59u);"));
  EXPECT_TRUE(has(text, "ubuf.shadow_caster[min(imm.serial, 3u)]"));
  EXPECT_TRUE(has(text, "fn vs_shadow(@builtin(vertex_index) vidx: u32) -> @builtin(position) vec4f {"));
  // A caster without the cut variant has no shadow fragment entry.
  EXPECT_FALSE(has_shadow_fragment(c));
}

TEST(GxWgslTest, TevAndAttributeTextMatchTheirForms) {
  ShaderConfig c = fixtures::textured_shader_config();
  c.attrs[9] = {1, 3, 3, 0, 0, 12, 0, 0};
  c.vertexSize = 12;
  c.attrs[13] = {2, 2, 0, 4, 2, 0, 0, 0};
  c.attrs[11].attrType = 0;
  c.vertexSize = 8;
  c.tevStages[0].colorIn[0] = 0;
  c.tevStages[0].colorBias = 1;
  c.tevStages[0].colorScale = 1;
  c.alphaCompare = {4, 255, 1, 1, 0};
  c.shaderVariant = 128;
  const std::string text = generate(c);
  EXPECT_TRUE(has(text, "vec3f(fetch_s16_1(&vbuf, imm.vtx_start + vidx * 8u + 0u + 0u, 12u, false), "
                        "fetch_s16_1(&vbuf, imm.vtx_start + vidx * 8u + 0u + 2u, 12u, false), "
                        "fetch_s16_1(&vbuf, imm.vtx_start + vidx * 8u + 0u + 4u, 12u, false))"));
  EXPECT_TRUE(has(text, "fetch_u8_2(&abuf, imm.array_start1.x + raw_fetch_u8_1(&vbuf, imm.vtx_start + vidx * 8u + 4u) * 2u + 0u, 0, false)"));
  EXPECT_TRUE(has(text, "prev = vec4f(clamp(((mix(tev_overflow_vec3f(prev.rgb), vec3f(rast0.rgb), vec3f(sampled0.rgb)) + vec3f(0.0)) + 0.5) * 2.0, "
                        "vec3f(0.0), vec3f(1.0)), prev.a);"));
  // Greater than 255 or less than 0 never passes: the fragment is always discarded.
  EXPECT_TRUE(has(text, "// Alpha compare\n    discard;"));
  EXPECT_TRUE(has(text, "(sdf_d - 0.501961)"));
}

TEST(GxWgslTest, RefusedConfigurationsGiveOneErrorLine) {
  struct Case {
    const char* name;
    void (*edit)(ShaderConfig&);
    const char* text;
  };
  const Case cases[] = {
      {"TEV register 4", [](ShaderConfig& c) { c.tevStages[0].colorOut = 4; }, "colour output register 4"},
      {"indirect format 4", [](ShaderConfig& c) {
         c.numIndStages = 1;
         c.tevStages[0].indMtx = 1;
         c.tevStages[0].indFormat = 4;
       }, "indirect format 4"},
      {"no position", [](ShaderConfig& c) { c.attrs[9].attrType = 0; }, "unmapped vtx attr 9"},
      {"binormal without it", [](ShaderConfig& c) { c.tcgs[0].src = 2; }, "GX_TG_BINRM/TANGENT"},
      {"generated source not before", [](ShaderConfig& c) { c.tcgs[0].src = 13; }, "reads coordinate 1"},
      {"colour format 6", [](ShaderConfig& c) { c.attrs[11].compType = 6; }, "component type 6"},
      {"pbr mode 11", [](ShaderConfig& c) { c.pbr = 11; }, "PBR mode 11 unknown"},
      {"pbr kind 46", [](ShaderConfig& c) {
         c.pbr = 1;
         c.pbrLayers = 46;
       }, "PBR material kind 46 unknown"},
      {"pbr lightmap attribute 5", [](ShaderConfig& c) {
         c.pbr = 1;
         c.lightmapAttr = 5;
       }, "lightmap attribute 5"},
      {"draw id decal", [](ShaderConfig& c) {
         c.flags = gx::kFlagsShadow | gx::kFlagsDrawId;
         c.flatModulation = 1;
       }, "draw-id"},
      {"indirect wrap 7", [](ShaderConfig& c) { c.tevStages[0].indWrapS = 7; c.numIndStages = 1; }, "wrap"},
  };
  for (const Case& k : cases) {
    ShaderConfig c = fixtures::textured_shader_config();
    k.edit(c);
    const WgslResult r = generate_gx_wgsl(c, {});
    EXPECT_FALSE(r.ok()) << k.name;
    EXPECT_TRUE(r.text.empty()) << k.name;
    EXPECT_TRUE(has(r.error, k.text)) << k.name << ": " << r.error;
    EXPECT_FALSE(has(r.error, "\n")) << k.name;
  }
}

TEST(GxWgslTest, PostPassesRewriteTheirAnchors) {
  const ShaderConfig c = fixtures::textured_shader_config();
  const std::string clamped = generate(c, {false, true, false});
  EXPECT_TRUE(has(clamped, "  return p[min(word_idx, arrayLength(p) - 1u)];\n"));
  EXPECT_FALSE(has(clamped, "if (word_idx < arrayLength(p))"));

  ShaderConfig fog = c;
  fog.fog = 2;
  fog.flags = gx::kFlagsFogRange;
  const std::string fetched = generate(fog, {true, false, false});
  for (const char* gone : {"arrayLength", "ptr<storage", "&vbuf", "&abuf", "abuf["})
    EXPECT_FALSE(has(fetched, gone)) << gone;
  EXPECT_TRUE(has(fetched, "var vbuf: texture_2d<u32>;"));
  EXPECT_TRUE(has(fetched, "bitcast<f32>(load_word(abuf, imm.fog_range_base + u32(in.pos.x)))"));
  EXPECT_TRUE(has(fetched, "textureLoad(p, vec2u(word_idx & 4095u, word_idx >> 12u), 0).x"));

  ShaderConfig draw_id = c;
  draw_id.flags = gx::kFlagsDrawId;
  const std::string id_text = generate(draw_id);
  EXPECT_EQ(count(id_text, "    return prev;\n}"), 0u);
  EXPECT_TRUE(has(id_text, "f32(imm.serial & 255u)"));
}

TEST(GxWgslTest, DestinationAlphaRewrite) {
  std::string one = generate(fixtures::textured_shader_config());
  std::string two = one;
  EXPECT_TRUE(rewrite_dst_alpha_output(one, 1));
  EXPECT_TRUE(has(one, "    return vec4f(prev.rgb, 1.0);\n}"));
  EXPECT_TRUE(rewrite_dst_alpha_output(two, 2));
  EXPECT_TRUE(two.starts_with("enable dual_source_blending;\n"));
  EXPECT_TRUE(has(two, ") -> GxDstAlphaOut {"));
  EXPECT_TRUE(has(two, "@location(0) @blend_src(1) blend: vec4f,"));
  // A text without the final return keeps its form.
  ShaderConfig id = fixtures::textured_shader_config();
  id.flags = gx::kFlagsDrawId;
  std::string id_text = generate(id);
  const std::string before = id_text;
  EXPECT_FALSE(rewrite_dst_alpha_output(id_text, 1));
  EXPECT_FALSE(rewrite_dst_alpha_output(id_text, 2));
  EXPECT_EQ(id_text, before);
}

TEST(GxWgslTest, FindAnchorAndStorageClampDecision) {
  EXPECT_EQ(find_anchor("abcabc", "", false), 0u);
  EXPECT_EQ(find_anchor("abcabc", "", true), 6u);
  EXPECT_EQ(find_anchor("abcabc", "bc", false), 1u);
  EXPECT_EQ(find_anchor("abcabc", "bc", true), 4u);
  EXPECT_EQ(find_anchor("ab", "abc", false), std::string::npos);
  EXPECT_EQ(find_anchor("abcabc", "x", true), std::string::npos);

  struct Case {
    const char* env;
    bool vulkan;
    const char* name;
    bool clamp;
  };
  const Case cases[] = {
      {"", true, "Adreno (TM) 740", true},  {"0", true, "Adreno (TM) 740", false}, {"1", false, "", true},
      {"", false, "Adreno (TM) 740", false}, {"", true, "Adreno (TM) 650", false}, {"", true, "Adreno (TM) 830", false},
      {"", true, "Adreno 7", false},         {"", true, "llvmpipe", false},
  };
  for (const Case& k : cases) EXPECT_EQ(storage_clamp_decision(k.env, k.vulkan, k.name), k.clamp) << k.env << " " << k.name;
}

}  // namespace
}  // namespace ruvive::gfx
