// The physically based material text and the HDR colour functions of the generator: every kind
// in every mode with every flag gives text or an error line, the map discovery, the vertex
// outputs, the edits of the finished text at their anchors, the sun-shadow and volumetric-fog
// integration and the HDR placement. Compilation on the device is tested with the WebGPU tests.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "gfx/gx_wgsl.hpp"
#include "gfx/gx_wgsl_pbr.hpp"
#include "tests/fixtures/gx_shader_configs.hpp"

namespace ruvive::gfx {
namespace {

using gx::ShaderConfig;

bool has(const std::string& text, std::string_view piece) { return text.find(piece) != std::string::npos; }

std::string generate(const ShaderConfig& c) {
  const WgslResult r = generate_gx_wgsl(c, {});
  EXPECT_TRUE(r.ok()) << r.error;
  return r.text;
}

TEST(GxWgslPbrTest, KindsModesAndFlagsGiveTextNeverAnAbort) {
  const auto table = fixtures::pbr_shader_config_table(true);
  ASSERT_EQ(table.size(), 46u * 18u * 10u);
  size_t shaded = 0;
  for (const auto& [name, config] : table) {
    const WgslResult r = generate_gx_wgsl(config, {});
    ASSERT_TRUE(r.ok()) << name << ": " << r.error;
    EXPECT_FALSE(has(r.text, "{{")) << name;
    EXPECT_FALSE(has(r.text, "// pbr-lightmap")) << name;
    if (has(r.text, "// PBR")) ++shaded;
    // The room lights and matrices are read only through bounded indices.
    EXPECT_FALSE(has(r.text, "abuf[")) << name;
    if (has(r.text, "pbr_mv =")) EXPECT_TRUE(has(r.text, "ubuf.postex_mtx[min(in_pnmtxidx, 9u)]")) << name;
  }
  EXPECT_EQ(shaded, table.size());
}

TEST(GxWgslPbrTest, MapDiscoveryAndVertexOutputs) {
  // The base texture behind a stage without a texture coordinate is not claimed: no PBR text.
  ShaderConfig no_coord = fixtures::pbr_shader_config(1, 0, 0x01);
  no_coord.tevStages[0].texCoord = 255;
  std::string text = generate(no_coord);
  EXPECT_FALSE(has(text, "// PBR"));
  EXPECT_FALSE(has(text, "var pbr_cube:"));
  EXPECT_TRUE(has(text, "pbr_probe: mat3x4f,"));  // the members stay declared

  // Mode 7 drops maps 1 and 3: the default ORM.
  text = generate(fixtures::pbr_shader_config(7, 0, 0x0F));
  EXPECT_TRUE(has(text, "let pbr_orm = vec4f(1.0, 0.6, 0.0, 1.0).rgb;"));
  EXPECT_TRUE(has(text, "let pbr_emissive = max(vec4f(0.0).rgb"));

  // Five-vector normals: the second tangent first.
  text = generate(fixtures::pbr_shader_config(1, 0, 0x05, 15));
  const size_t tan2 = text.find("pbr_tan2: vec4f,"), tan = text.find("pbr_tan: vec4f,");
  ASSERT_NE(tan2, std::string::npos);
  ASSERT_NE(tan, std::string::npos);
  EXPECT_LT(tan2, tan);
  EXPECT_TRUE(has(text, "let pbr_mvsign = sign(dot(pbr_mv[0].xyz, cross(pbr_mv[1].xyz, pbr_mv[2].xyz)));"));

  // Mode 8 samples every claimed map 1 to 6 into the flat result; mode 2 none.
  text = generate(fixtures::pbr_shader_config(8, 0, 0x7F));
  EXPECT_TRUE(has(text, "// PBR, flat (GXSetPBRCostTest)"));
  EXPECT_TRUE(has(text, "sampled0.rgb * pbr_flat + sampled1.rgb * 1e-6 + sampled2.rgb * 1e-6 + sampled3.rgb * 1e-6 + "
                        "sampled4.rgb * 1e-6 + sampled5.rgb * 1e-6 + sampled6.rgb * 1e-6, prev.a * pbr_vc.a)"));
  text = generate(fixtures::pbr_shader_config(2, 0, 0x7F));
  EXPECT_TRUE(has(text, "prev = vec4f(sampled0.rgb * pbr_flat, prev.a * pbr_vc.a);"));

  // Kind 45 doubles the decoded vertex colour; kind 29 adds its two outputs.
  text = generate(fixtures::pbr_shader_config(1, 45, 0x01));
  EXPECT_TRUE(has(text, "out.pbr_vclr = vec4f(2.0 * pow(abs(in_clr0.rgb), vec3f(2.2)), in_clr0.a);"));
  text = generate(fixtures::pbr_shader_config(1, 29, 0x01));
  EXPECT_TRUE(has(text, "pbr_v5e: vec4f,"));
  EXPECT_TRUE(has(text, "out.pbr_vxe = min(abs(ubuf.pbr_shield[4].y / min(mv_pos.z, -1e-3)), ubuf.pbr_shield[4].z);"));
  EXPECT_TRUE(has(text, "let pbr_kind = 29.0;"));
  EXPECT_TRUE(has(text, "let pbr_bind_y = -1.0;"));
}

TEST(GxWgslPbrTest, EditsOfTheFinishedText) {
  struct Case {
    const char* name;
    ShaderConfig config;
    std::vector<std::string_view> present, absent;
  };
  ShaderConfig unlit = fixtures::pbr_shader_config(1, 0, 0x0F);
  unlit.colorChannels[0].lightingEnabled = 0;
  ShaderConfig lightmap = fixtures::pbr_shader_config(1, 0, 0x01);
  lightmap.attrs[14] = {1, 2, 4, lightmap.vertexSize, 0, 0, 0, 0};
  lightmap.vertexSize = uint8_t(lightmap.vertexSize + 8);
  lightmap.lightmapAttr = 14;
  ShaderConfig lightmap4 = lightmap;
  lightmap4.pbr = 4;
  ShaderConfig hdr = fixtures::pbr_shader_config(1, 0, 0x0F);
  hdr.flags |= gx::kFlagsHdr;
  ShaderConfig thermal = hdr;
  thermal.flags2 |= gx::kFlags2Thermal;
  ShaderConfig inverse36 = fixtures::pbr_shader_config(1, 36, 0x81);
  inverse36.flags |= gx::kFlagsHdr;
  const std::vector<Case> cases = {
      {"lit", fixtures::pbr_shader_config(1, 0, 0x0F),
       {"let pbr_lh0 = ubuf.pbr_light_hdr[3u * i];", "let pbr_diff = select(pbr_base * ubuf.pbr_model_diffuse.rgb * (1.0 - pbr_metal)",
        "      pbr_glow += ubuf.pbr_model_incan.rgb;\n      let pbr_out = max(pbr_lo + pbr_glow, vec3f(0.0));",
        "prev = vec4f(srgb_enc(pbr_tm + pbr_pass), pbr_alpha);", "pbr_cube: texture_cube<f32>;",
        "@group(2) @binding(22)\nvar pbr_vol_b: texture_3d<f32>;", "@group(2) @binding(23)\nvar pbr_brdf_lut"},
       {"binding(26)", "hdr_exposed", "thm_g", "sun_vis"}},
      {"unlit colour 0", unlit, {"for (var ri = 0u; ri < pbr_rl_count; ri++) {"}, {"let pbr_lh0", "ubuf.cc0_amb"}},
      {"mode 3 without the light loop", fixtures::pbr_shader_config(3, 0, 0x0F), {}, {"let pbr_lh0"}},
      {"mode 5", fixtures::pbr_shader_config(5, 0, 0x0F), {"let pbr_cubed = vec3f(0.2);"}, {}},
      {"lightmap", lightmap,
       {"@group(2) @binding(26)\nvar pbr_lmap: texture_2d_array<f32>;", "out.pbr_lmuv = in_tex1_uv;",
        "let pbr_lmc = ubuf.pbr_lmap_rect.xy + in.pbr_lmuv * ubuf.pbr_lmap_rect.z;"},
       {}},
      {"mode 4 drops volume and lightmap", lightmap4, {"if (false) {"}, {"pbr_lmc", "if (ubuf.pbr_volume[3].w > 0.0) {"}},
      {"kind 7 keeps the plain diffuse", fixtures::pbr_shader_config(1, 7, 0x0F), {"let pbr_diff = select(pbr_base * (1.0 - pbr_metal)"},
       {"pbr_model_incan.rgb;"}},
      {"hdr", hdr,
       {"      var pbr_lin = pbr_out;\n      // Without a room's tone data", "prev = vec4f(pbr_lin + pbr_pass + pbr_keep, pbr_alpha);",
        "var pbr_vfon = true;", "prev = vec4f(hdr_exposed(pbr_dc, ubuf.pbr_tone[0], ubuf.pbr_tone[1], ubuf.pbr_tone[2]), 1.0);",
        "fn hdr_exposed(", "fn hdr_untone("},
       {"srgb_enc(pbr_tm + pbr_pass)", "// HDR scene", "fn hdr_tev_srcalpha_add(", "tev_overflow_vec4f(prev)"}},
      {"thermal", thermal, {"prev = vec4f(pbr_lin + pbr_pass + pbr_keep, pbr_alpha);\n      {\n        var thm_n = pbr_ng;", "let thm_g"}, {}},
      {"inverse blend 36 in the hdr scene with screen", inverse36,
       {"let inv_c = ubuf.pbr_model_coverage.x;", "      let pbr_out = max(pbr_lo + pbr_glow, vec3f(0.0)) * inv_c;",
        "pbr_tm *= inv_c;", "(textureSampleLevel(tex7, tex7_samp,", "out.pbr_scr = out.pos;"},
       {"// A model fading", "srgb_dec(textureSampleLevel(tex7"}},
  };
  for (const Case& k : cases) {
    const std::string text = generate(k.config);
    for (std::string_view p : k.present) EXPECT_TRUE(has(text, p)) << k.name << ": " << p;
    for (std::string_view p : k.absent) EXPECT_FALSE(has(text, p)) << k.name << ": " << p;
  }
}

TEST(GxWgslPbrTest, KindBlocksNeedTheirMapsAndScreen) {
  struct Case {
    const char* name;
    uint8_t kind;
    uint32_t maps;
    bool hdr;
    std::vector<std::string_view> present, absent;
  };
  const std::vector<Case> cases = {
      {"4 parallax", 4, 0x17, false,
       {"pbr_poff = -pbr_tview(normalize(-in.pbr_pos), pbr_t, pbr_b, pbr_ng, pbr_tlen) * ubuf.pbr_param.w;", "pbr_base = mix(pbr_base, max(pbr_inner.rgb, vec3f(0.0)), pbr_k4f);",
        "pbr_n = pbr_tb * (pbr_s * pbr_tn.x)"},
       {"pbr_n = normalize(pbr_tb"}},
      {"5 water", 5, 0x77, false,
       {"var pbr_tw = vec2f(0.0);", "(tex0_uv + ubuf.pbr_layer_height.zw * ubuf.pbr_param.x).yx * 0.73",
        "let pbr_tn = vec3f((pbr_tsm + pbr_tw),", "pbr_alpha = mix(ubuf.pbr_param.z, 1.0, pbr_k5f);"},
       {}},
      {"5 without maps 5 and 6", 5, 0x17, false, {}, {"pbr_tw", "pbr_k5f"}},
      {"6 lava", 6, 0x71, false, {"let pbr_k6p1 = fract(pbr_k6t + 0.5);", "pbr_kglow = pbr_k6r.rgb * ubuf.pbr_layer.z;"}, {}},
      {"7 ramp", 7, 0x11, false, {"pbr_kalpha = pbr_k7c.a;", "pbr_alpha = pbr_kalpha;"}, {}},
      {"8 screen", 8, 0xB1, false,
       {"let pbr_k8s = srgb_dec(textureSampleLevel(tex7, tex7_samp, vec2f(in.pbr_scr.x", "(sampled2.rg - 0.5) * ubuf.pbr_param.y",
        "pbr_pass += pbr_k8s * (1.0 - pbr_alpha);"},
       {"pbr_vfw = pbr_alpha;"}},
      {"8 screen hdr", 8, 0xB1, true,
       {"pbr_vfw = pbr_alpha;\n        pbr_vfk = true;\n        pbr_pass += pbr_k8s * (1.0 - pbr_alpha);", "let pbr_k8s = (textureSampleLevel(tex7"},
       {"srgb_dec(textureSampleLevel(tex7"}},
      {"9 ramp", 9, 0x31, false, {"pbr_kglow = pbr_k9c.rgb * pbr_k9c.a * ubuf.pbr_layer.z;"}, {}},
      {"11 screen hdr", 11, 0x91, true, {"pbr_vfw = pbr_k11c;\n        pbr_keep += pbr_k11s * (1.0 - pbr_vfw);"}, {"pbr_pass += pbr_k11s"}},
      {"13 matcap", 13, 0x15, false, {"textureSampleGrad(tex4, tex4_samp, pbr_k13uv,", "pbr_glow += pbr_base * pow(clamp(1.0 - pbr_n.z"}, {}},
      {"14 shield", 14, 0xB1, true, {"pbr_pass = (pbr_sfb) * (1.0 - pbr_alpha);", "pbr_vfon = false;", "let pbr_iexp ="}, {}},
      {"14 without the screen", 14, 0x21, false, {}, {"pbr_sfb"}},
      {"15 hologram", 15, 0x15, false, {"let pbr_k15p = textureSampleLevel(tex4,", "let mv_pos = vec4f(bump_pos, 1.0)"}, {}},
      {"18 planes", 18, 0x01, false,
       {"let pbr_yv = 2.0 * pow(abs(pbr_vraw.rg), vec2f(2.2));", "let pbr_yf = 1.0;", "/ max(pbr_yc1.z, 1e-4))",
        "/ select(1e-4, pbr_yc0.x, abs(pbr_yc0.x) > 1e-4) +", "/ max(abs(pbr_ng.z), 1e-6)"},
       {"holo_pos"}},
      {"45 planes", 45, 0x01, false,
       {"let pbr_yv = pbr_vraw.rg;", "let pbr_yf = clamp(pbr_yc3.x * pbr_yd.a, 0.0, 1.0);", "/ pbr_yc1.z)", "/ pbr_yc0.x +",
        "/ abs(pbr_ng.z)", "let mv_pos = vec4f(holo_pos, 1.0)"},
       {}},
      {"21 gradient", 21, 0x35, false,
       {"pbr_km = textureSampleBias(tex5, tex5_samp, tex0_uv, ubuf.tex5_size_bias.z).r * ubuf.pbr_shield[0].w;",
        "pbr_glow += ((pbr_kp + 2.0) * ubuf.pbr_shield[3].rgb + pbr_kg) * pbr_km;"},
       {}},
      {"21 without map 5 shades as ordinary", 21, 0x15, false, {}, {"pbr_km", "var pbr_kg ="}},
      {"22 cavity", 22, 0x37, false,
       {"pbr_km = textureSampleBias(tex5, tex5_samp, tex0_uv, ubuf.tex5_size_bias.z).r;", "pbr_kcav = textureSampleLevel(tex4",
        "* pbr_kcav;"},
       {}},
      {"23 glass hdr", 23, 0x95, true,
       {"pbr_keep += (pbr_gs) * pbr_base * pbr_gsw;\n        pbr_vfw = 1.0 - pbr_gsw;\n        pbr_vfk = true;"}, {"srgb_dec(pbr_gs)"}},
      {"30 glass without map 4", 30, 0x85, false,
       {"out.pbr_scr = out.pos;", "select(pbr_ambd, pbr_bmean, pbr_bmeanok)", "pbr_pass += srgb_dec(pbr_gs) * pbr_base * pbr_gsw;"}, {}},
      {"27 dissolve", 27, 0x09, false, {"pbr_alpha *= pbr_k27d * pbr_k27d * (3.0 - 2.0 * pbr_k27d);"}, {}},
      {"28 interior", 28, 0x0D, false,
       {"let pbr_k28c = textureSampleBias(tex0, tex0_samp, tex0_uv - pbr_k28v * ubuf.pbr_shield[0].x,", "* ubuf.pbr_shield[0].z;"}, {}},
      {"29 refraction hdr", 29, 0xF1, true,
       {"let pbr_k29e = in.pbr_v5e;", "* in.pbr_vxe;", "pbr_vfw = pbr_k29c;\n          pbr_keep += (pbr_hg) * (1.0 - pbr_vfw);",
        "pbr_vfw = pbr_alpha;\n          pbr_vfk = true;\n          pbr_pass += (pbr_hg) * (1.0 - pbr_alpha);"},
       {}},
      {"31 rim", 31, 0x01, false, {"let pbr_k31d = "}, {"vec3f(1.0 / 3.0)"}},
      {"32 noise", 32, 0x35, false,
       {"pbr_nval += textureLoad(tex4, pbr_nc, 0).r * pbr_nw;", "pbr_kns = max(1.25 * pbr_knoise, 0.1);",
        "let pbr_ts = (sampled1.rg * 1.9921875 - 1.0) * pbr_kns;", "pbr_rough = max(pbr_orm.g - pbr_knoise, 0.02);"},
       {}},
      {"33 rim with map 1", 33, 0x03, false, {"+ dot(sampled1.rgb, vec3f(1.0 / 3.0))"}, {}},
      {"35 dissolve", 35, 0x31, false,
       {"if (pbr_k35s * (sampled0.a * sampled0.a + pbr_k35m) < 0.25) { discard; }", "pbr_glow += ubuf.pbr_shield[6].rgb * pbr_iexp;"}, {}},
      {"43 refraction hdr", 43, 0x91, true, {"pbr_vfw = pbr_alpha;", "pbr_pass += (pbr_hg) * (1.0 - pbr_alpha);"}, {}},
      {"44 field", 44, 0x11, false, {"let pbr_k44t = smoothstep("}, {}},
      {"44 field hdr", 44, 0x11, true, {"pbr_vfon = false;"}, {}},
  };
  for (const Case& k : cases) {
    ShaderConfig c = fixtures::pbr_shader_config(1, k.kind, k.maps);
    if (k.hdr) c.flags |= gx::kFlagsHdr;
    const std::string text = generate(c);
    EXPECT_TRUE(has(text, fmt::format("let pbr_kind = {}.0;", k.kind))) << k.name;
    for (std::string_view p : k.present) EXPECT_TRUE(has(text, p)) << k.name << ": " << p;
    for (std::string_view p : k.absent) EXPECT_FALSE(has(text, p)) << k.name << ": " << p;
  }
}

TEST(GxWgslPbrTest, MacroNormalDeformationsAndDistortion) {
  // The macro normal: map 6 on a single layer; map 7 over the layers of kinds 0 and 24, in the
  // second tangent frame with five-vector normals, which are then not blended by the layer.
  std::string text = generate(fixtures::pbr_shader_config(1, 0, 0x47));
  EXPECT_TRUE(has(text, "if (pbr_macro && pbr_tlen > 1e-24) {\n        let pbr_mts = sampled3.rg * 1.9921875 - 1.0;"));
  EXPECT_TRUE(has(text, "let pbr_mdn = pbr_tn;"));
  text = generate(fixtures::pbr_shader_config(1, 24, 0xFF, 15));
  EXPECT_TRUE(has(text, "let pbr_mts = sampled7.rg"));
  EXPECT_TRUE(has(text, "pbr_t2 * (pbr_ms * pbr_wn.x) - pbr_b2 * (pbr_ms * pbr_wn.y)"));
  EXPECT_FALSE(has(text, "let pbr_tb = mix(pbr_t, pbr_t2, pbr_ls);"));
  text = generate(fixtures::pbr_shader_config(1, 2, 0xFF, 15));
  EXPECT_TRUE(has(text, "let pbr_tb = mix(pbr_t, pbr_t2, pbr_ls);"));
  EXPECT_FALSE(has(text, "pbr_macro && pbr_tlen"));

  // Wind on ordinary materials with a vertex colour, in the main and the shadow entries.
  ShaderConfig wind = fixtures::pbr_shader_config(1, 0, 0x01);
  wind.flags |= gx::kFlagsShadow;
  text = generate(wind);
  const size_t main = text.find("var wind_pos = in_pos;"), shadow = text.find("fn vs_shadow(");
  ASSERT_NE(main, std::string::npos);
  ASSERT_NE(shadow, std::string::npos);
  EXPECT_NE(text.find("var wind_pos = in_pos;", shadow), std::string::npos);
  EXPECT_TRUE(has(text, "if ((u32(max(ubuf.pbr_backlight.w, 0.0)) & 32768u) != 0u) {"));
  EXPECT_TRUE(has(text, "let w_d = (w_s * w_c0.w + w_c0.xyz) * w_c3.xyz * w_a;"));
  EXPECT_TRUE(has(text, "let mv_pos = vec4f(wind_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];"));
  ShaderConfig still = fixtures::pbr_shader_config(1, 0, 0x01);
  still.attrs[11].attrType = 0;
  still.colorChannels[0].matSrc = 0;
  EXPECT_FALSE(has(generate(still), "wind_pos"));
  EXPECT_FALSE(has(generate(fixtures::pbr_shader_config(1, 3, 0x01)), "wind_pos"));
  // The hologram needs the PBR records: without PBR shading the position stays.
  ShaderConfig holo = fixtures::textured_shader_config();
  holo.pbrLayers = 45;
  EXPECT_FALSE(has(generate(holo), "holo_pos"));

  // Map 1 as an offset map of the base colour, switched by material flag 8192.
  text = generate(fixtures::pbr_shader_config(1, 0, 0x03));
  EXPECT_TRUE(has(text, "var ind_off = vec2f(0.0);\n    if ((u32(max(ubuf.pbr_backlight.w, 0.0)) & 8192u) != 0u) {"
                        "\n        let ind_s = textureSampleBias(tex1, tex1_samp, tex0_uv, ubuf.tex1_size_bias.z);"
                        "\n        ind_off = (ind_s.xy - vec2f(0.5, 0.5)) * ubuf.pbr_backlight.x;\n    }"));
  EXPECT_TRUE(has(text, "var sampled0 = textureSampleBias(tex0, tex0_samp, (tex0_uv + ind_off), ubuf.tex0_size_bias.z);"));
  EXPECT_TRUE(has(text, "var sampled1 = textureSampleBias(tex1, tex1_samp, tex0_uv,"));
  EXPECT_FALSE(has(generate(fixtures::pbr_shader_config(1, 0, 0x05)), "ind_off"));
  // An offset map on a coordinate that does not exist (a damaged cache row) is not used.
  ShaderConfig stray = fixtures::pbr_shader_config(1, 0, 0x03);
  stray.tevStages[1].texCoord = 9;
  const WgslResult r = generate_gx_wgsl(stray, {});
  EXPECT_FALSE(has(r.text, "ind_off")) << r.error;
}

TEST(GxWgslPbrTest, SunShadowFogAndCutVariant) {
  ShaderConfig receive = fixtures::pbr_shader_config(1, 0, 0x0F);
  receive.flags |= gx::kFlagsShadow;
  std::string text = generate(receive);
  EXPECT_TRUE(has(text, "var sun_vis = 1.0;"));
  EXPECT_TRUE(has(text, "array<f32, 16>(16.0, 144.0, 48.0, 176.0, 208.0, 80.0, 240.0, 112.0, 64.0, 192.0, 32.0, 160.0, 255.0, 128.0, 224.0, 96.0)"));
  EXPECT_TRUE(has(text, "if (dist > 1e5 && dot(ldir, ubuf.shadow_dir.xyz) > 0.995) {"));
  EXPECT_TRUE(has(text, "pbr_dc = vec3f(sun_vis);"));
  EXPECT_TRUE(has(text, "@group(2) @binding(24)\nvar shadow_map: texture_depth_2d_array;"));
  EXPECT_FALSE(has(text, "// pbr-sun"));

  // Volumetric fog inside the PBR text; the HDR form keeps the scene weight.
  ShaderConfig fog = fixtures::pbr_shader_config(1, 0, 0x0F);
  fog.particleFogClass = 2;
  text = generate(fog);
  EXPECT_TRUE(has(text, "var pbr_out = max(pbr_lo + pbr_glow, vec3f(0.0));\n      let pbr_vf = in.vf;"));
  EXPECT_TRUE(has(text, "* ubuf.volfog.z * 0.0;\n      pbr_pass *= pbr_vf.a;"));
  EXPECT_FALSE(has(text, "// Volumetric fog"));
  fog.particleFogClass = 4;
  fog.flags |= gx::kFlagsHdr;
  text = generate(fog);
  EXPECT_TRUE(has(text, "select(vec3f(pbr_alpha), vec3f(pbr_vfw), pbr_vfk)"));
  EXPECT_TRUE(has(text, "fn vf_apply_hdr("));

  // A cut-out caster gets the shadow fragment entry that ends at the marker.
  ShaderConfig caster = fixtures::pbr_shader_config(1, 0, 0x01);
  caster.flags |= gx::kFlagsShadow;
  caster.flags2 |= 0x10;
  text = generate(caster);
  EXPECT_TRUE(has(text, "//@CUT_END"));
  EXPECT_TRUE(has(text, "fn vs_shadow_cut("));
  EXPECT_TRUE(has(text, "fn fs_shadow(in: VertexOutput) {"));
  EXPECT_TRUE(has_shadow_fragment(caster));
}

TEST(GxWgslPbrTest, HdrPlacementOfGxShaders) {
  ShaderConfig gx = fixtures::textured_shader_config();
  gx.flags = gx::kFlagsHdr;
  gx.fog = 2;
  std::string text = generate(gx);
  EXPECT_TRUE(has(text, "hdr_tone: array<vec4f, 3>,\n    hdr_tev_blend: vec4f, // x: SRCALPHA/ONE or SRCALPHA/INVSRCALPHA, y: dst factor mode"));
  EXPECT_TRUE(has(text, "\n    // HDR scene\n    if (ubuf.hdr_tev_blend.x > 0.5) {"));
  EXPECT_TRUE(has(text, "prev = vec4f(hdr_exposed(prev.rgb, ubuf.hdr_tone[0], ubuf.hdr_tone[1], ubuf.hdr_tone[2]), prev.a);"));
  EXPECT_TRUE(has(text, "fn hdr_tev_dst_factor("));
  // The GX fog of a non-PBR draw mixes the display colour.
  EXPECT_TRUE(has(text, "prev = vec4f(mix(prev.rgb, ubuf.fog.color.rgb, clamp(fogZ, 0.0, 1.0)), prev.a);"));
  // The HDR block comes after the alpha compare and before the final return.
  EXPECT_LT(text.find("// HDR scene"), text.rfind("    return prev;\n}"));

  // Volumetric fog in the HDR scene: the block, then the fog.
  gx.particleFogClass = 3;
  text = generate(gx);
  EXPECT_TRUE(has(text, "    // Volumetric fog\n    prev = vf_apply_hdr(prev, vf_at(vec4f(in.vf.xy, 0.0, in.vf.z), vf_depth(in.vf.w, (1.0 - in.pos.z))), 1.0);"));

  // The scene shell converts its scene copy unless it draws into the HDR scene itself.
  ShaderConfig shell = fixtures::textured_shader_config();
  shell.flags2 = 2 << gx::kFlags2ShellShift;
  text = generate(shell);
  EXPECT_TRUE(has(text, "return vec4f(hdr_post_tone(sh_rgb, ubuf.shell_tone[0], ubuf.shell_tone[1], ubuf.shell_tone[2]), ubuf.shell[0].z);"));
  EXPECT_TRUE(has(text, "@group(2) @binding(4)\nvar shell_scene: texture_2d<f32>;"));
  shell.flags = gx::kFlagsHdr;
  text = generate(shell);
  EXPECT_TRUE(has(text, "let sh_scene = textureSampleLevel(shell_scene, shell_scene_samp, sh_s + sh_d, 1.0).rgb;"));
  EXPECT_FALSE(has(text, "// HDR scene"));
}

TEST(GxWgslPbrTest, HdrSceneBlockForms) {
  EXPECT_EQ(hdr_scene_block("R", false), "\n    // HDR scene\n    prev = vec4f(hdr_exposed(prev.rgb, R), prev.a);");
  EXPECT_EQ(hdr_scene_block("R", true),
            "\n    // HDR scene\n    if (ubuf.hdr_tev_blend.x > 0.5) {\n        prev = vec4f(hdr_tev_srcalpha_add(prev.rgb, prev.a, R), prev.a);"
            "\n    } else if (ubuf.hdr_tev_blend.y > 0.5) {\n        prev = vec4f(hdr_tev_dst_factor(prev.rgb, ubuf.hdr_tev_blend.y), prev.a);"
            "\n    } else {\n        prev = vec4f(hdr_exposed(prev.rgb, R), prev.a);\n    }");
}

}  // namespace
}  // namespace ruvive::gfx
