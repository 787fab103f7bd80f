#include "gfx/gx_wgsl_pbr.hpp"

#include <array>
#include <initializer_list>
#include <string_view>

#include <fmt/format.h>

#include "gfx/gx_wgsl.hpp"

namespace ruvive::gfx {
namespace {

using gx::ShaderConfig;

constexpr std::string_view kToneRows = "ubuf.pbr_tone[0], ubuf.pbr_tone[1], ubuf.pbr_tone[2]";
constexpr std::string_view kModelFade = "      // A model fading (w of the light scale)";
constexpr std::string_view kEncoded = "      // Encoded as Ostravel's sRGB swapchain";
constexpr std::string_view kOutputLine = "      let pbr_out = max(pbr_lo + pbr_glow, vec3f(0.0));";
constexpr std::string_view kIncanLine = "      pbr_glow += ubuf.pbr_model_incan.rgb;\n";
constexpr std::string_view kSrgbOutput = "prev = vec4f(srgb_enc(pbr_tm + pbr_pass), pbr_alpha);";
constexpr std::string_view kLinearOutput = "prev = vec4f(pbr_lin + pbr_pass + pbr_keep, pbr_alpha);";
constexpr std::string_view kCubeSample =
    "textureSampleLevel(pbr_cube, pbr_cube_samp, pbr_pd, saturate(pbr_orm.g) * pbr_lod).rgb";

// The material's flag word, decoded from the top: value and name (an empty name is a bit no
// surface reads).
struct FlagBit {
  uint32_t value;
  const char* name;
};
constexpr FlagBit kFlagBits[] = {{524288, "pbr_rawv"}, {262144, "pbr_flat"}, {131072, "pbr_uex"}, {65536, "pbr_vao"},
                                 {32768, "pbr_wnd"},   {16384, "pbr_macro"}, {8192, "pbr_ind"},   {4096, "pbr_blit"},
                                 {2048, "pbr_raw"},    {1024, "pbr_nols"},   {512, "pbr_cut"},    {256, "pbr_noenv"},
                                 {128, "pbr_f0t"},     {64, "pbr_fl64"},     {32, "pbr_fl32"},    {16, "pbr_sky"},
                                 {8, "pbr_cu"}};

// The shading template; {N} are the arguments, doubled braces literal braces.
constexpr std::string_view kTemplate =
    "\n    // PBR (GX_RUVIVE_SET_PBR)\n    {{"
    "\n      let pbr_pi = 3.14159265;{10}"
    "\n      var pbr_base = {11};"
    "\n      var pbr_kglow = vec3f(0.0);"
    "\n      var pbr_kalpha = 1.0;"
    "\n      var pbr_knoise = 0.0;"
    "\n      var pbr_kns = 1.0;{13}"
    "\n      let pbr_orm = {1}.rgb;"
    "\n      let pbr_ao = select(pbr_orm.r, 1.0, pbr_ind);"
    "\n      let pbr_glass = pbr_kind > 30.5 && pbr_kind < 33.5;"
    "\n      var pbr_rough = clamp(select(pbr_orm.g, 0.6, pbr_ind), 0.02, 1.0);"
    "\n      if (pbr_glass) {{\n        pbr_rough = 0.1;\n      }}"
    "\n      if (pbr_kind > 31.5 && pbr_kind < 32.5) {{\n        pbr_rough = max(pbr_orm.g - pbr_knoise, 0.02);\n      }}"
    "\n      let pbr_metal = select(clamp(pbr_orm.b, 0.0, 1.0), 0.0, pbr_ind);"
    "\n      let pbr_emissive = max({2}.rgb, vec3f(0.0)) * ubuf.pbr_emissive.rgb;"
    "\n      var pbr_n = pbr_ng;{3}"
    "\n      let pbr_v = normalize(-in.pbr_pos);"
    "\n      let pbr_nv = max(dot(pbr_n, pbr_v), 1e-4);"
    "\n      let pbr_f0 = select(mix(vec3f(0.04), select(pbr_base, pbr_base * pbr_vc.rgb, pbr_f0t), pbr_metal) * ubuf.pbr_light_scale.y, vec3f(1.0), pbr_glass);"
    "\n      let pbr_k13 = select(1.0, clamp(pbr_vraw.a * ubuf.pbr_layer_height.y, 0.0, 1.0), pbr_kind > 12.5 && pbr_kind < 13.5);"
    "\n      let pbr_diff = select(pbr_base * (1.0 - pbr_metal){8} * ubuf.pbr_light_scale.x * pbr_k13, vec3f(0.0), pbr_glass);"
    "\n      let pbr_a2 = pbr_rough * pbr_rough * pbr_rough * pbr_rough;"
    "\n      let pbr_k = pbr_rough * pbr_rough * 0.5;"
    "\n      let pbr_r0 = reflect(-pbr_v, pbr_n);"
    "\n      let pbr_refl = pbr_r0 + pbr_ng * clamp(-dot(pbr_ng, pbr_r0), 0.0, 1.0);"
    "\n      var pbr_lo = vec3f(0.0);"
    "\n      var pbr_lsum = vec3f(0.0);"
    "\n      var pbr_ldiff = vec3f(0.0);"
    "\n      var pbr_l0v = vec3f(0.0);"
    "\n      var pbr_lnl = vec3f(0.0);"
    "\n      var pbr_lspec = vec3f(0.0);"
    "\n      var pbr_gxd = vec3f(0.0);"
    "\n      // pbr-sun-vis"
    "\n      // pbr-lights-begin"
    "\n      for (var i = 0u; i < {4}u; i++) {{"
    "\n        if (({15} & (1u << i)) == 0u || (u32(max(ubuf.pbr_light_skip.x, 0.0)) & (1u << i)) != 0u) {{"
    "\n          continue;\n        }}"
    "\n        let light = ubuf.lights[i];"
    "\n        let pbr_lh0 = ubuf.pbr_light_hdr[3u * i];"
    "\n        let pbr_lh1 = ubuf.pbr_light_hdr[3u * i + 1u];"
    "\n        let pbr_lh2 = ubuf.pbr_light_hdr[3u * i + 2u];"
    "\n        let pbr_lhon = pbr_lh0.w > 0.5;"
    "\n        var ldir = select(light.pos, pbr_lh1.xyz, pbr_lhon) - in.pbr_pos;"
    "\n        let dist2 = dot(ldir, ldir);"
    "\n        let dist = sqrt(dist2);"
    "\n        ldir = ldir / max(dist, 1e-4);{5}"
    "\n        let nl = max(dot(pbr_n, ldir), 0.0);"
    "\n        let h = normalize(ldir + pbr_v);"
    "\n        let nh = max(dot(pbr_n, h), 0.0);"
    "\n        let vh = max(dot(pbr_v, h), 0.0);"
    "\n        let dd = nh * nh * (pbr_a2 - 1.0) + 1.0;"
    "\n        let d = pbr_a2 / max(pbr_pi * dd * dd, 1e-6 * pbr_a2);"
    "\n        let vis = 0.25 / (max(pbr_nv * (1.0 - pbr_k) + pbr_k, 1e-4) * max(nl * (1.0 - pbr_k) + pbr_k, 1e-4));"
    "\n        let fm = 1.0 - vh;"
    "\n        let f = pbr_f0 + (vec3f(1.0) - pbr_f0) * (fm * fm * fm * fm * fm);"
    "\n        let spec = select(d * vis * f * pbr_pi, vec3f(0.0), pbr_nols);"
    "\n        var rad = ubuf.pbr_light_color[i].rgb * attn{16};"
    "\n        if (pbr_lhon) {{"
    "\n          let t = clamp((dist - pbr_lh1.w) / max(pbr_lh2.x - pbr_lh1.w, 1e-4), 0.0, 1.0);"
    "\n          var fall = 1.0;"
    "\n          if (pbr_lh0.w > 3.5) {{\n            fall = 1.0 - smoothstep(0.0, 1.0, t);"
    "\n          }} else if (pbr_lh0.w > 2.5) {{\n            fall = (1.0 - t) * (1.0 - t);"
    "\n          }} else if (pbr_lh0.w > 1.5) {{\n            fall = 1.0 - t;\n          }}"
    "\n          rad = pbr_lh0.rgb * fall{16};\n        }}"
    "\n        // pbr-sun-light"
    "\n        pbr_lo += (pbr_diff * pbr_ao + spec) * rad * nl;"
    "\n        pbr_ldiff += pbr_diff * pbr_ao * rad * nl;"
    "\n        pbr_lspec += spec * rad * nl;"
    "\n        pbr_lsum += rad;"
    "\n        pbr_lnl += rad * nl;"
    "\n        if (!pbr_lhon) {{\n          pbr_gxd += light.color.rgb * attn{16} * nl;\n        }}"
    "\n      }}"
    "\n      // pbr-lights-end"
    "\n      let pbr_rl_base = bitcast<u32>(ubuf.pbr_room_lights.x);"
    "\n      let pbr_rl_count = min(u32(max(ubuf.pbr_room_lights.y, 0.0)), 256u);"
    "\n      for (var ri = 0u; ri < pbr_rl_count; ri++) {{"
    "\n        let rw = pbr_rl_base + 16u * ri;"
    "\n        let r0 = pbr_abuf4(rw);"
    "\n        let r1 = pbr_abuf4(rw + 4u);"
    "\n        let r2 = pbr_abuf4(rw + 8u);"
    "\n        let r3 = pbr_abuf4(rw + 12u);"
    "\n        var ldir = r0.xyz - in.pbr_pos;"
    "\n        let dist = length(ldir);"
    "\n        ldir = ldir / max(dist, 1e-4);"
    "\n        let rt = clamp(dist * r0.w + r1.w, 0.0, 1.0);"
    "\n        var fall = 1.0;"
    "\n        if (r3.y > 2.5) {{\n          fall = 1.0 - rt * rt * (3.0 - 2.0 * rt);"
    "\n        }} else if (r3.y > 1.5) {{\n          fall = (1.0 - rt) * (1.0 - rt);"
    "\n        }} else if (r3.y > 0.5) {{\n          fall = 1.0 - rt;\n        }}"
    "\n        if (r3.z > 1.5) {{\n          ldir = r2.xyz;\n          fall = 1.0;"
    "\n        }} else if (r3.z > 0.5) {{\n          fall *= clamp(dot(ldir, r2.xyz) * r2.w + r3.x, 0.0, 1.0);\n        }}"
    "\n        if (fall <= 0.0) {{\n          continue;\n        }}"
    "\n        let rad = r1.rgb * fall;"
    "\n        let nl = max(dot(pbr_n, ldir), 0.0);"
    "\n        let spec = select(pbr_ggx(pbr_n, pbr_v, ldir, pbr_a2, pbr_k, pbr_nv, pbr_f0) * pbr_pi, vec3f(0.0), pbr_nols);"
    "\n        pbr_lo += (pbr_diff * pbr_ao + spec) * rad * nl;"
    "\n        pbr_ldiff += pbr_diff * pbr_ao * rad * nl;"
    "\n        pbr_lspec += spec * rad * nl;"
    "\n        pbr_lsum += rad;"
    "\n        pbr_lnl += rad * nl;"
    "\n      }}"
    "\n      // pbr-sun"
    "\n      let pbr_c0 = vec4f(-1.0, -0.0275, -0.572, 0.022);"
    "\n      let pbr_c1 = vec4f(1.0, 0.0425, 1.04, -0.04);"
    "\n      let pbr_r = pbr_rough * pbr_c0 + pbr_c1;"
    "\n      let pbr_a004 = min(pbr_r.x * pbr_r.x, exp2(-9.28 * pbr_nv)) * pbr_r.x + pbr_r.y;"
    "\n      var pbr_ab = vec2f(-1.04, 1.04) * pbr_a004 + pbr_r.zw;"
    "\n      if (ubuf.pbr_light_scale.z > 0.0) {{"
    "\n        pbr_ab = textureSampleLevel(pbr_brdf_lut, pbr_cube_samp, vec2f(saturate(pbr_nv), pbr_rough), 0.0).rg;\n      }}"
    "\n      let pbr_amb = vec3f(0.0);"
    "\n      let pbr_rgx = ubuf.pbr_ambient[0].w <= 0.0 && ubuf.pbr_volume[3].w <= 0.0 && ubuf.pbr_tone[1].x <= 0.0 && ubuf.pbr_room_lights.y < 1.0 && ubuf.pbr_lmap_rect.w == 0.0;"
    "\n      let pbr_gxl = pow(clamp({6} + pbr_gxd, vec3f(0.0), vec3f(1.0)), vec3f(2.2));"
    "\n      if (pbr_rgx) {{"
    "\n        pbr_lo += pbr_diff * pbr_ao * pbr_gxl - pbr_ldiff;"
    "\n        pbr_ldiff = pbr_diff * pbr_ao * pbr_gxl;\n      }}"
    "\n      let pbr_pd = vec3f(dot(ubuf.pbr_probe[0].xyz, pbr_refl), dot(ubuf.pbr_probe[1].xyz, pbr_refl), dot(ubuf.pbr_probe[2].xyz, pbr_refl));"
    "\n      let pbr_hdr = ubuf.pbr_cube.x;"
    "\n      let pbr_lod = select({7}, ubuf.pbr_cube.y, pbr_hdr > 0.0);"
    "\n      let pbr_cubed = textureSampleLevel(pbr_cube, pbr_cube_samp, pbr_pd, saturate(pbr_orm.g) * pbr_lod).rgb;"
    "\n      let pbr_cubel = select(srgb_dec(pbr_cubed), pbr_cubed * pbr_hdr, pbr_hdr > 0.0);"
    "\n      var pbr_envspec = pbr_cubel * min(ubuf.pbr_probe[0].w, 1.0);"
    "\n      var pbr_ambd = pbr_amb;"
    "\n      var pbr_bmean = vec3f(0.0);"
    "\n      var pbr_bmeanok = false;"
    "\n      let pbr_blcm = ubuf.pbr_light_skip.yzw;"
    "\n      let pbr_lum = vec3f(0.2126, 0.7152, 0.0722);"
    "\n      if (ubuf.pbr_ambient[0].w > 0.0) {{"
    "\n        let pbr_lvl = select(dot(pbr_amb, pbr_lum), 1.0, ubuf.pbr_ambient[0].w > 1.5);"
    "\n        pbr_ambd = pbr_lvl * pbr_lobe(pbr_n) * pbr_blcm;"
    "\n        pbr_bmean = pbr_lvl * max(ubuf.pbr_ambient[0].rgb + ubuf.pbr_ambient[1].rgb / (ubuf.pbr_ambient[2].rgb + 1.0), vec3f(0.0));"
    "\n        pbr_bmeanok = true;\n      }}"
    "\n      var pbr_vdiag = vec3f(0.0);"
    "\n      if (ubuf.pbr_volume[3].w > 0.0) {{"
    "\n        let pbr_vp = vec4f(in.pbr_pos + pbr_n * ubuf.pbr_volume[4].w, 1.0);"
    "\n        let pbr_uvw0 = vec3f(dot(ubuf.pbr_volume[0], pbr_vp), dot(ubuf.pbr_volume[1], pbr_vp), dot(ubuf.pbr_volume[2], pbr_vp));"
    "\n        let pbr_vsz = vec3f(textureDimensions(pbr_vol_mean)) - 2.0;"
    "\n        let pbr_uvw = (pbr_uvw0 * pbr_vsz + 1.0) / (pbr_vsz + 2.0);"
    "\n        let pbr_vmean = textureSampleLevel(pbr_vol_mean, pbr_cube_samp, pbr_uvw, 0.0).rgb;"
    "\n        let pbr_vlobe = textureSampleLevel(pbr_vol_lobe, pbr_cube_samp, pbr_uvw, 0.0).rgb;"
    "\n        let pbr_vr = textureSampleLevel(pbr_vol_r, pbr_cube_samp, pbr_uvw, 0.0);"
    "\n        let pbr_vg = textureSampleLevel(pbr_vol_g, pbr_cube_samp, pbr_uvw, 0.0);"
    "\n        let pbr_vb = textureSampleLevel(pbr_vol_b, pbr_cube_samp, pbr_uvw, 0.0);"
    "\n        let pbr_vs = vec3f(pbr_vr.a, pbr_vg.a, pbr_vb.a);"
    "\n        let pbr_vn = vec3f(dot(ubuf.pbr_volume[3].xyz, pbr_n), dot(ubuf.pbr_volume[4].xyz, pbr_n), dot(ubuf.pbr_volume[5].xyz, pbr_n));"
    "\n        let pbr_vq = clamp(vec3f(dot(pbr_vn, pbr_vr.xyz * 2.0 - 1.0), dot(pbr_vn, pbr_vg.xyz * 2.0 - 1.0), dot(pbr_vn, pbr_vb.xyz * 2.0 - 1.0)) * 0.5 + 0.5, vec3f(0.0), vec3f(1.0));"
    "\n        pbr_ambd = max(pbr_vmean - pbr_vlobe + 2.0 * pbr_vlobe * (1.0 + pbr_vs) * pow(pbr_vq, 1.0 + 2.0 * pbr_vs), vec3f(0.0)) * ubuf.pbr_volume[3].w * pbr_blcm;"
    "\n        let pbr_vrn = vec3f(dot(ubuf.pbr_volume[3].xyz, pbr_refl), dot(ubuf.pbr_volume[4].xyz, pbr_refl), dot(ubuf.pbr_volume[5].xyz, pbr_refl));"
    "\n        let pbr_vrq = clamp(vec3f(dot(pbr_vrn, pbr_vr.xyz * 2.0 - 1.0), dot(pbr_vrn, pbr_vg.xyz * 2.0 - 1.0), dot(pbr_vrn, pbr_vb.xyz * 2.0 - 1.0)) * 0.5 + 0.5, vec3f(0.0), vec3f(1.0));"
    "\n        pbr_envspec = max(pbr_vmean - pbr_vlobe + 2.0 * pbr_vlobe * (1.0 + pbr_vs) * pow(pbr_vrq, 1.0 + 2.0 * pbr_vs), vec3f(0.0)) * ubuf.pbr_volume[3].w;"
    "\n        pbr_bmean = pbr_vmean * ubuf.pbr_volume[3].w;"
    "\n        pbr_bmeanok = true;"
    "\n        if (pbr_hdr > 0.0 && ubuf.pbr_probe[0].w > 0.0 && ubuf.pbr_probe[2].w > 0.0) {{"
    "\n          pbr_envspec = pbr_cubel * mix(ubuf.pbr_probe[1].w, 1.0, clamp(max(pbr_vmean.r, max(pbr_vmean.g, pbr_vmean.b)) * dot(pbr_blcm, pbr_lum) * ubuf.pbr_probe[2].w, 0.0, 1.0));\n        }}"
    "\n        pbr_vdiag = select(select(pbr_ambd, pbr_n * 0.5 + 0.5, ubuf.pbr_volume[5].w > 2.5), pbr_uvw, ubuf.pbr_volume[5].w < 1.5);"
    "\n      }}"
    "\n      if (pbr_blit && ubuf.pbr_lmap_rect.w == 0.0 && (ubuf.pbr_ambient[0].w > 0.0 || ubuf.pbr_volume[3].w > 0.0)) {{"
    "\n        pbr_lo += pbr_ldiff * (pbr_blcm - 1.0);\n      }}"
    "\n      let pbr_bkl = ubuf.pbr_backlight.xyz;"
    "\n      let pbr_bnoprobe = pbr_bkl.z > 0.5 && ubuf.pbr_ambient[0].w <= 0.0 && ubuf.pbr_volume[3].w <= 0.0;"
    "\n      // pbr-lightmap"
    "\n      if (pbr_flat) {{\n        pbr_ambd = pbr_amb;\n      }}"
    "\n      var pbr_envs = pbr_envspec * select(1.0, ubuf.pbr_layer_height.z, pbr_kind > 12.5 && pbr_kind < 13.5);"
    "\n      if (pbr_noenv || pbr_bnoprobe) {{\n        pbr_envs = vec3f(0.0);\n      }}"
    "\n      if (pbr_rgx && !pbr_noenv) {{\n        pbr_envs = max(pbr_envs, pbr_gxl);\n      }}"
    "\n      pbr_lo += (pbr_ambd * pbr_diff + pbr_envs * (pbr_f0 * pbr_ab.x + pbr_ab.y)) * pbr_ao;"
    "\n      if (!pbr_cu && !pbr_sky && pbr_bkl.z > 0.5 && ubuf.pbr_bklight[2].x + ubuf.pbr_bklight[1].w > 0.0) {{"
    "\n        let pbr_bup = ubuf.pbr_up.xyz * inverseSqrt(max(dot(ubuf.pbr_up.xyz, ubuf.pbr_up.xyz), 1e-12));"
    "\n        let pbr_bdir = vec3f(0.57735, 0.57735, -0.57735);"
    "\n        var pbr_bt = in.pbr_bty;"
    "\n        if (pbr_bt < 0.0) {{\n          pbr_bt = clamp(dot(ubuf.pbr_bklight[0], vec4f(in.pbr_pos, 1.0)), 0.0, 1.0);\n        }}"
    "\n        pbr_bt = pow(pbr_bt, select(pbr_bkl.z - 1.0, 1.0, pbr_bkl.z < 1.5));"
    "\n        var pbr_bcu = vec3f(1.0);"
    "\n        var pbr_bcb = vec3f(1.0);"
    "\n        if (ubuf.pbr_ambient[0].w > 0.0) {{"
    "\n          pbr_bcu = pbr_lobe(pbr_bup);"
    "\n          pbr_bcb = pbr_lobe(ubuf.pbr_bklight[1].xyz);"
    "\n          let pbr_blu = dot(pbr_bcu, pbr_lum);"
    "\n          let pbr_blb = dot(pbr_bcb, pbr_lum);"
    "\n          pbr_bcu = select(vec3f(1.0), pbr_bcu * max(1.0 / max(pbr_blu, 1e-6), 1.0), pbr_blu > 0.05 && !pbr_bnoprobe);"
    "\n          pbr_bcb = select(vec3f(1.0), pbr_bcb * max(1.0 / max(pbr_blb, 1e-6), 1.0), pbr_blb > 0.05 && !pbr_bnoprobe);\n        }}"
    "\n        let pbr_bnlu = max(dot(pbr_n, pbr_bup), 0.0);"
    "\n        let pbr_bnlb = max(dot(pbr_n, pbr_bdir), 0.0);"
    "\n        let pbr_bsu = pbr_bcu * pbr_bkl.y * ubuf.pbr_bklight[2].x * pbr_bnlu * pbr_ao * pbr_bt;"
    "\n        let pbr_bsb = pbr_bcb * pbr_bkl.x * ubuf.pbr_bklight[1].w * pbr_bnlb * pbr_ao * pbr_bt;"
    "\n        let pbr_bru = 0.88 * pbr_rough + 0.12;"
    "\n        let pbr_brb = 0.3 * pbr_rough + 0.7;"
    "\n        let pbr_bhu = normalize(pbr_bup + pbr_v);"
    "\n        let pbr_bhb = vec3f(0.627963, 0.627963, 0.4597009);"
    "\n        let pbr_bspu = pbr_bspec(pbr_n, pbr_v, pbr_bup, pbr_bhu, pbr_bru, pbr_nv, pbr_f0);"
    "\n        let pbr_bspb = pbr_bspec(pbr_n, pbr_v, pbr_bdir, pbr_bhb, pbr_brb, pbr_nv, pbr_f0 * 0.9539562 + 0.0460438505);"
    "\n        pbr_lo += pbr_ao * pbr_diff * (pbr_bsu + pbr_bsb) / pbr_pi + (pbr_bspu * pbr_bsu + pbr_bspb * pbr_bsb) * 0.25;"
    "\n      }}"
    "\n      var pbr_glow = pbr_emissive * select(1.0, pbr_vraw.a, pbr_kind > 2.5 && pbr_kind < 3.5) + pbr_kglow;"
    "\n      var pbr_alpha = {12}{9};"
    "\n      var pbr_pass = vec3f(0.0);\n"
    "      if (ubuf.pbr_emissive.w > 0.0) {{"
    "\n        let pbr_hx = clamp(({0}.a * {0}.a + 1.0){9} * 2.0 - 1.0, 0.0, 1.0);"
    "\n        let pbr_hs = clamp((pbr_hx - 0.5 + ubuf.pbr_emissive.w) / (2.0 * ubuf.pbr_emissive.w), 0.0, 1.0);"
    "\n        pbr_alpha = pbr_hs * pbr_hs * (3.0 - 2.0 * pbr_hs);\n      }}{17}"
    "\n      if (pbr_raw) {{\n        pbr_alpha = {12};\n      }}"
    "\n      if (pbr_cu) {{\n        pbr_alpha = {0}.a * pbr_vraw.a;\n      }}"
    "\n      if (pbr_cut) {{\n        pbr_alpha = 1.0;\n      }}"
    "\n      let pbr_mode = select(pbr_flags, pbr_flags - 4.0, pbr_flags > 3.5);"
    "\n      if (pbr_mode > 1.5) {{\n        pbr_glow = pbr_emissive * {0}.a;\n        pbr_alpha = 1.0{9};\n      }}"
    "\n      if (pbr_vao) {{\n        pbr_alpha = pbr_vraw.a;\n      }}"
    "\n      let pbr_unlit = (pbr_mode > 0.5 && pbr_mode < 1.5) || pbr_mode > 2.5;"
    "\n      if (pbr_unlit) {{"
    "\n        pbr_lo = pbr_diff * pbr_ao;"
    "\n        if (pbr_sky || pbr_uex) {{\n          pbr_lo *= max(ubuf.pbr_backlight.rgb, vec3f(0.0));\n        }}\n      }}"
    "\n      if (pbr_kind > 11.5 && pbr_kind < 12.5) {{"
    "\n        let pbr_rn = normalize(pbr_n + vec3f(0.1, -0.1, 0.0));"
    "\n        pbr_glow += pbr_f0 * pbr_ao * clamp(pow(abs(1.0 - dot(pbr_rn, pbr_v)), max(ubuf.pbr_layer_height.w, 1e-3)), 0.0, 1.0) * clamp(dot(pbr_n, ubuf.pbr_up.xyz), 0.0, 1.0) * ubuf.pbr_param.w;\n      }}"
    "\n      if (ubuf.pbr_tone[1].x > 0.0 && ubuf.pbr_tone[0].w > 0.0) {{"
    "\n        if (!(pbr_kind > 21.5 && pbr_kind < 22.5)) {{\n          pbr_glow *= ubuf.pbr_tone[0].w;\n        }}"
    "\n        if (pbr_unlit) {{\n          pbr_lo *= ubuf.pbr_tone[0].w;\n        }}\n      }}{14}"
    "\n      let pbr_out = max(pbr_lo + pbr_glow, vec3f(0.0));"
    "\n      // Without a room's tone data the display takes the light clamped"
    "\n      var pbr_tm = clamp(pbr_out, vec3f(0.0), vec3f(1.0));"
    "\n      if (ubuf.pbr_tone[1].x > 0.0) {{"
    "\n        pbr_tm = clamp(pbr_tone_map(pbr_out, ubuf.pbr_tone[0], ubuf.pbr_tone[1], ubuf.pbr_tone[2]), vec3f(0.0), vec3f(1.0));\n      }}"
    "\n      // A model fading (w of the light scale)"
    "\n      if (ubuf.pbr_light_scale.w > 0.5) {{\n        pbr_alpha = ubuf.pbr_light_scale.w - 1.0;"
    "\n      }} else if (ubuf.pbr_light_scale.w < -0.5) {{\n        pbr_alpha *= -ubuf.pbr_light_scale.w - 1.0;\n      }}"
    "\n      // Encoded as Ostravel's sRGB swapchain"
    "\n      prev = vec4f(srgb_enc(pbr_tm + pbr_pass), pbr_alpha);"
    "\n      if (ubuf.pbr_layer.w > 0.5) {{"
    "\n        var pbr_dc = vec3f(0.0);"
    "\n        switch (u32(round(ubuf.pbr_layer.w))) {{"
    "\n          case 1u: {{ pbr_dc = srgb_enc(pbr_base); }}"
    "\n          case 2u: {{ pbr_dc = pbr_n * 0.5 + 0.5; }}"
    "\n          case 3u: {{ pbr_dc = vec3f(pbr_rough); }}"
    "\n          case 4u: {{ pbr_dc = vec3f(pbr_metal); }}"
    "\n          case 5u: {{ pbr_dc = vec3f(pbr_ao); }}"
    "\n          case 6u: {{ pbr_dc = srgb_enc(pbr_ambd); }}"
    "\n          case 7u: {{ pbr_dc = srgb_enc(pbr_envs); }}"
    "\n          case 8u: {{ pbr_dc = srgb_enc(pbr_glow); }}"
    "\n          case 9u: {{"
    "\n            let pbr_st = clamp(log2(max(dot(pbr_out, pbr_lum), 1e-6) / 0.18) / 8.0 + 0.5, 0.0, 1.0);"
    "\n            pbr_dc = select(mix(vec3f(0.0, 0.0, 1.0), vec3f(0.0, 1.0, 0.0), pbr_st * 2.0), mix(vec3f(0.0, 1.0, 0.0), vec3f(1.0, 0.0, 0.0), pbr_st * 2.0 - 1.0), pbr_st > 0.5);\n          }}"
    "\n          case 10u: {{"
    "\n            let pbr_kb = u32(round(pbr_kind));"
    "\n            pbr_dc = (vec3f(f32(pbr_kb & 1u), f32((pbr_kb >> 1u) & 1u), f32((pbr_kb >> 2u) & 1u)) * 0.5 + select(0.0, 0.25, pbr_kb == 0u)) * 1.6;\n          }}"
    "\n          case 11u: {{"
    "\n            pbr_dc = vec3f(1.0, 0.0, 1.0);"
    "\n            // pbr-sun-view\n          }}"
    "\n          default: {{}}\n        }}"
    "\n        prev = vec4f(pbr_dc, 1.0);\n      }}"
    "\n      if (ubuf.pbr_volume[5].w > 0.5) {{"
    "\n        prev = vec4f(clamp(pbr_vdiag, vec3f(0.0), vec3f(1.0)), 1.0);\n      }}"
    "\n      if (ubuf.pbr_probe[0].w > 1.5) {{"
    "\n        let pbr_pv = vec3f(dot(ubuf.pbr_probe[0].xyz, -pbr_v), dot(ubuf.pbr_probe[1].xyz, -pbr_v), dot(ubuf.pbr_probe[2].xyz, -pbr_v));"
    "\n        let pbr_pc = textureSampleLevel(pbr_cube, pbr_cube_samp, select(pbr_pd, pbr_pv, ubuf.pbr_probe[0].w > 2.5), 0.0).rgb;"
    "\n        let pbr_pdc = select(pbr_pc, srgb_enc(pbr_pc * pbr_hdr), pbr_hdr > 0.0);"
    "\n        prev = vec4f(pbr_pdc, 1.0);\n      }}"
    "\n    }}";

// Helper functions the template calls.
constexpr std::string_view kDeclarations =
    "\nfn pbr_abuf4(w: u32) -> vec4f {"
    "\n    return vec4f(bitcast<f32>(load_word(&abuf, w)), bitcast<f32>(load_word(&abuf, w + 1u)),"
    "\n                 bitcast<f32>(load_word(&abuf, w + 2u)), bitcast<f32>(load_word(&abuf, w + 3u)));\n}"
    "\nfn pbr_ggx(n: vec3f, v: vec3f, l: vec3f, a2: f32, k: f32, nv: f32, f0: vec3f) -> vec3f {"
    "\n    let nl = max(dot(n, l), 0.0);\n    let h = normalize(l + v);"
    "\n    let nh = max(dot(n, h), 0.0);\n    let vh = max(dot(v, h), 0.0);"
    "\n    let dd = nh * nh * (a2 - 1.0) + 1.0;\n    let d = a2 / max(3.14159265 * dd * dd, 1e-6 * a2);"
    "\n    let vis = 0.25 / (max(nv * (1.0 - k) + k, 1e-4) * max(nl * (1.0 - k) + k, 1e-4));"
    "\n    let fm = 1.0 - vh;\n    return d * vis * (f0 + (vec3f(1.0) - f0) * (fm * fm * fm * fm * fm));\n}"
    "\nfn pbr_bspec(n: vec3f, v: vec3f, l: vec3f, h: vec3f, rough: f32, nv: f32, f0: vec3f) -> vec3f {"
    "\n    let a2 = rough * rough * rough * rough;\n    let k = rough * rough * 0.5;"
    "\n    let nl = max(dot(n, l), 0.0);\n    let nh = max(dot(n, h), 0.0);\n    let vh = max(dot(v, h), 0.0);"
    "\n    let dd = nh * nh * (a2 - 1.0) + 1.0;\n    let d = a2 / max(3.14159265 * dd * dd, 1e-6 * a2);"
    "\n    let vis = 0.25 / (max(nv * (1.0 - k) + k, 1e-4) * max(nl * (1.0 - k) + k, 1e-4));"
    "\n    let fm = 1.0 - vh;\n    return d * vis * (f0 + (vec3f(1.0) - f0) * (fm * fm * fm * fm * fm));\n}"
    "\nfn pbr_lobe(n: vec3f) -> vec3f {"
    "\n    let q = clamp(vec3f(dot(n, ubuf.pbr_ambient[3].xyz), dot(n, ubuf.pbr_ambient[4].xyz), dot(n, ubuf.pbr_ambient[5].xyz)) * 0.5 + 0.5, vec3f(0.0), vec3f(1.0));"
    "\n    return max(ubuf.pbr_ambient[0].rgb + ubuf.pbr_ambient[1].rgb * pow(q, ubuf.pbr_ambient[2].rgb), vec3f(0.0));\n}"
    "\nfn pbr_tview(v: vec3f, t: vec3f, b: vec3f, ng: vec3f, tlen: f32) -> vec2f {"
    "\n    return vec2f(dot(v, t), -dot(v, b)) * inverseSqrt(max(tlen, 1e-24)) / max(dot(v, ng), 0.1);\n}"
    "\nfn pbr_tone_map(x: vec3f, t0: vec4f, t1: vec4f, t2: vec4f) -> vec3f {"
    "\n    let toe = ((t0.x * x + t0.y) * x + t0.z) * x;\n    let lin = t1.x * x + t1.y;"
    "\n    let st = max(t2.y * x + t2.z, vec3f(0.0));\n    let shoulder = t2.x * st / (1.0 + st) + t2.w;"
    "\n    return select(select(shoulder, lin, x < vec3f(t1.w)), toe, x < vec3f(t1.z));\n}";

// The sun-visibility block that replaces "// pbr-sun-vis".
constexpr std::string_view kSunVisibility =
    "var sun_vis = 1.0;"
    "\n      {"
    "\n        var sun_bayer = array<f32, 16>(16.0, 144.0, 48.0, 176.0, 208.0, 80.0, 240.0, 112.0, 64.0, 192.0, 32.0, 160.0, 255.0, 128.0, 224.0, 96.0);"
    "\n        let sun_px = vec2u(in.pos.xy);"
    "\n        let sun_depth = -in.pbr_pos.z;"
    "\n        let sun_dz = sun_depth + 2.5 * sun_bayer[(sun_px.y & 3u) * 4u + (sun_px.x & 3u)] / 255.0;"
    "\n        let sun_c = min(u32(sun_dz > ubuf.shadow_splits.x) + u32(sun_dz > ubuf.shadow_splits.y) + u32(sun_dz > ubuf.shadow_splits.z) + u32(sun_dz > ubuf.shadow_splits.w), 3u);"
    "\n        let sun_sp = vec4f(in.pbr_pos, 1.0) * ubuf.shadow_recv[sun_c];"
    "\n        let sun_uv = vec2f(sun_sp.x * 0.5 + 0.5, 0.5 - sun_sp.y * 0.5);"
    "\n        let sun_ref = saturate(sun_sp.z - 0.00025);"
    "\n        var sun_sum = 0.0;"
    "\n        for (var sy = -1; sy <= 1; sy++) {"
    "\n          for (var sx = -1; sx <= 1; sx++) {"
    "\n            let sun_w = (2.0 - abs(f32(sx))) * (2.0 - abs(f32(sy))) / 16.0;"
    "\n            sun_sum += sun_w * textureSampleCompareLevel(shadow_map, shadow_samp, sun_uv + vec2f(f32(sx), f32(sy)) * ubuf.shadow_color.w, i32(sun_c), sun_ref);"
    "\n          }\n        }"
    "\n        let sun_f = saturate((sun_depth - ubuf.shadow_fade.x) / (ubuf.shadow_fade.y - ubuf.shadow_fade.x));"
    "\n        sun_vis = max(sun_sum, sun_f * sun_f * (3.0 - 2.0 * sun_f));"
    "\n      }";

constexpr std::string_view kSunLight =
    "if (any(ubuf.shadow_color.rgb > vec3f(0.0))) {"
    "\n        let sun_l = ubuf.shadow_dir.xyz;"
    "\n        let sun_nl = max(dot(pbr_n, sun_l), 0.0);"
    "\n        let sun_h = normalize(sun_l + pbr_v);"
    "\n        let sun_nh = max(dot(pbr_n, sun_h), 0.0);"
    "\n        let sun_vh = max(dot(pbr_v, sun_h), 0.0);"
    "\n        let sun_dd = sun_nh * sun_nh * (pbr_a2 - 1.0) + 1.0;"
    "\n        let sun_d = pbr_a2 / max(pbr_pi * sun_dd * sun_dd, 1e-6 * pbr_a2);"
    "\n        let sun_v = 0.25 / (max(pbr_nv * (1.0 - pbr_k) + pbr_k, 1e-4) * max(sun_nl * (1.0 - pbr_k) + pbr_k, 1e-4));"
    "\n        let sun_fm = 1.0 - sun_vh;"
    "\n        let sun_fr = pbr_f0 + (vec3f(1.0) - pbr_f0) * (sun_fm * sun_fm * sun_fm * sun_fm * sun_fm);"
    "\n        let sun_rad = ubuf.shadow_color.rgb;"
    "\n        pbr_lo += (pbr_diff * pbr_ao + select(sun_d * sun_v * sun_fr * pbr_pi, vec3f(0.0), pbr_nols)) * sun_rad * sun_nl * sun_vis;"
    "\n        pbr_ldiff += pbr_diff * pbr_ao * sun_rad * sun_nl * sun_vis;"
    "\n        pbr_lsum += sun_rad;"
    "\n        pbr_lnl += sun_rad * sun_nl * sun_vis;"
    "\n      }";

constexpr std::string_view kSunLightInLoop =
    "if (dist > 1e5 && dot(ldir, ubuf.shadow_dir.xyz) > 0.995) {\n          rad *= sun_vis;\n        }";

// The lightmap block that replaces "// pbr-lightmap" on lightmapped surfaces.
constexpr std::string_view kLightmapBlock =
    "if (ubuf.pbr_lmap_rect.w != 0.0) {"
    "\n        let pbr_lmc = ubuf.pbr_lmap_rect.xy + in.pbr_lmuv * ubuf.pbr_lmap_rect.z;"
    "\n        let pbr_lm0 = textureSampleLevel(pbr_lmap, pbr_cube_samp, pbr_lmc, 0, 0.0).rgb;"
    "\n        let pbr_lm1 = textureSampleLevel(pbr_lmap, pbr_cube_samp, pbr_lmc, 1, 0.0).rgb * 2.0 - 1.0;"
    "\n        let pbr_lm2 = textureSampleLevel(pbr_lmap, pbr_cube_samp, pbr_lmc, 2, 0.0).rgb * 2.0 - 1.0;"
    "\n        let pbr_lm3 = textureSampleLevel(pbr_lmap, pbr_cube_samp, pbr_lmc, 3, 0.0).rgb * 2.0 - 1.0;"
    "\n        let pbr_lmd = pbr_lm1 * dot(pbr_n, ubuf.pbr_lmap_axes[0].xyz) + pbr_lm2 * dot(pbr_n, ubuf.pbr_lmap_axes[1].xyz) + pbr_lm3 * dot(pbr_n, ubuf.pbr_lmap_axes[2].xyz);"
    "\n        pbr_ambd = max(pbr_lm0 * (1.0 + pbr_lmd), vec3f(0.0)) * ubuf.pbr_lmap_rect.w * pbr_blcm;"
    "\n        pbr_lo += pbr_ldiff * (pbr_blcm - 1.0);"
    "\n        let pbr_lmx = max(pbr_lm0.r, max(pbr_lm0.g, pbr_lm0.b));"
    "\n        if (ubuf.pbr_probe[2].w > 0.0) {"
    "\n          pbr_envspec *= mix(ubuf.pbr_probe[1].w, 1.0, clamp(pbr_lmx * ubuf.pbr_probe[2].w, 0.0, 1.0));"
    "\n        } else {\n          pbr_envspec *= clamp(pbr_lmx, 0.0, 1.0);\n        }"
    "\n        if (ubuf.pbr_volume[5].w > 1.5) {\n          pbr_vdiag = pbr_ambd;\n        }"
    "\n      }";

// The screen-pass lines of the kinds that see the scene through the screen copy, as the HDR
// scene edit finds them (its decode already removed) and what it makes of them: the volumetric
// fog then weighs its in-scattered light by the surface's own coverage.
constexpr std::string_view kScreenPass8 = "pbr_pass += pbr_k8s * (1.0 - pbr_alpha);";
constexpr std::string_view kScreenPass11 = "pbr_pass += pbr_k11s * (1.0 - pbr_k11c);";
constexpr std::string_view kScreenPassGlass = "pbr_pass += srgb_dec(pbr_gs) * pbr_base * pbr_gsw;";
constexpr std::string_view kScreenPass29Cover = "pbr_pass += srgb_dec(pbr_hg) * (1.0 - pbr_k29c);";
constexpr std::string_view kScreenPassAlpha = "pbr_pass += srgb_dec(pbr_hg) * (1.0 - pbr_alpha);";
struct ScreenWeight {
  uint32_t kinds[2];
  std::string_view from, to;
};
constexpr ScreenWeight kScreenWeights[] = {
    {{8, 8}, kScreenPass8, "pbr_vfw = pbr_alpha;\n        pbr_vfk = true;\n        pbr_pass += pbr_k8s * (1.0 - pbr_alpha);"},
    {{43, 29}, "pbr_pass += (pbr_hg) * (1.0 - pbr_alpha);",
     "pbr_vfw = pbr_alpha;\n          pbr_vfk = true;\n          pbr_pass += (pbr_hg) * (1.0 - pbr_alpha);"},
    {{11, 11}, kScreenPass11,
     "pbr_vfw = pbr_k11c;\n        pbr_keep += pbr_k11s * (1.0 - pbr_vfw);\n        pbr_vfk = true;"},
    {{29, 29}, "pbr_pass += (pbr_hg) * (1.0 - pbr_k29c);",
     "pbr_vfw = pbr_k29c;\n          pbr_keep += (pbr_hg) * (1.0 - pbr_vfw);\n          pbr_vfk = true;"},
    {{23, 30}, "pbr_pass += (pbr_gs) * pbr_base * pbr_gsw;",
     "pbr_keep += (pbr_gs) * pbr_base * pbr_gsw;\n        pbr_vfw = 1.0 - pbr_gsw;\n        pbr_vfk = true;"},
};

constexpr std::string_view kScreenUv =
    "vec2f(in.pbr_scr.x / in.pbr_scr.w * 0.5 + 0.5, 0.5 - in.pbr_scr.y / in.pbr_scr.w * 0.5)";

struct Maps {
  int stage[8];  // the stage that claimed each map, or -1
  bool has(uint32_t m) const { return stage[m] >= 0; }
  std::string sample(uint32_t m) const { return fmt::format("sampled{}", stage[m]); }
};

// Replaces the first occurrence; false when `from` is missing.
bool replace_first(std::string& s, std::string_view from, std::string_view to) {
  const size_t at = find_anchor(s, from, false);
  if (at == std::string::npos || from.empty()) return false;
  s.replace(at, from.size(), to);
  return true;
}

bool insert_before(std::string& s, std::string_view anchor, std::string_view text) {
  const size_t at = find_anchor(s, anchor, false);
  if (at == std::string::npos || anchor.empty()) return false;
  s.insert(at, text);
  return true;
}

void replace_every(std::string& s, std::string_view from, std::string_view to) {
  for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
}

std::string anchor_error(std::string_view what, std::string_view anchor) {
  return fmt::format("{}: pbr_func has no '{}'", what, anchor);
}

// A block tested against the kind in WGSL: "if (pbr_kind > k - 0.5 && pbr_kind < k + 0.5) {".
std::string kind_test(uint32_t lo, uint32_t hi) {
  return fmt::format("pbr_kind > {:.1f} && pbr_kind < {:.1f}", lo - 0.5, hi + 0.5);
}

struct Injection {
  const ShaderConfig& c;
  const PbrInputs& in;
  uint32_t kind;
  uint32_t mode;
  Maps maps{};
  uint32_t start = 0;
  bool screen = false;
  bool lightmapped = false;
  bool fiveVector = false;
  bool color0 = false;
  std::string vclrRaw, tint, alphaFactor;
  std::string ormExpr;  // the ORM argument, wrapped for layered materials

  Injection(const ShaderConfig& config, const PbrInputs& inputs)
      : c(config), in(inputs), kind(config.pbrLayers), mode(config.pbr) {}

  bool hdr() const { return c.flags & gx::kFlagsHdr; }
  bool cut() const { return c.flags2 & 0x10; }
  bool thermal() const { return c.flags2 & gx::kFlags2Thermal; }

  void discover() {
    for (int& s : maps.stage) s = -1;
    const gx::ShaderTevStage& s0 = c.tevStages[0];
    if (c.tevStageCount >= 3 && s0.channel == 5 && s0.texMap != 255 && s0.texCoord != 255)
      start = c.colorChannels[1].lightingEnabled ? 1 : 0;
    for (uint32_t s = start; s < c.tevStageCount; ++s) {
      const gx::ShaderTevStage& st = c.tevStages[s];
      if (st.texMap > 7 || maps.has(st.texMap) || !tev_stage_uses_texture(st) || st.texCoord > 7 || st.indMtx != 0) continue;
      maps.stage[st.texMap] = int(s);
    }
    if (mode == 6) maps.stage[2] = -1;
    if (mode == 7) maps.stage[1] = maps.stage[3] = -1;
    if (start == 0 && !(maps.has(4) && maps.has(7) && (kind == 0 || kind == 24))) {
      for (uint32_t s = 0; s < c.tevStageCount; ++s) {
        const gx::ShaderTevStage& st = c.tevStages[s];
        if (st.texMap == 7 && st.texCoord <= 7 && tev_stage_uses_texture(st)) screen = true;
      }
    }
  }

  std::string texcoord(uint32_t m) const { return fmt::format("tex{}_uv", c.tevStages[maps.stage[m]].texCoord); }

  void vertex_outputs(std::string& vout, std::string& vbody, uint32_t& loc) {
    auto field = [&](const char* name, const char* type) {
      vout += fmt::format("\n    @location({}) {}: {},", loc++, name, type);
    };
    field("pbr_pos", "vec3f");
    field("pbr_nrm", "vec3f");
    vbody += "\n    out.pbr_pos = mv_pos;\n    out.pbr_nrm = mv_nrm;";
    field("pbr_bty", "f32");
    vbody += "\n    out.pbr_bty = pbr_bind_y;";
    const gx::ShaderAttr& n = c.attrs[10];
    if (n.attrType != 0 && (n.cnt == 9 || n.cnt == 15)) {
      vbody += "\n    let pbr_mv = ubuf.postex_mtx[min(in_pnmtxidx, 9u)];"
               "\n    let pbr_mvsign = sign(dot(pbr_mv[0].xyz, cross(pbr_mv[1].xyz, pbr_mv[2].xyz)));";
      auto tangent = [&](const char* name, const char* b, const char* t, uint32_t slice) {
        field(name, "vec4f");
        vbody += fmt::format("\n    let {1} = {3};\n    let {2} = {4};"
                             "\n    out.{0} = vec4f(vec4f({2}, 0.0) * pbr_mv, pbr_mvsign * select(-1.0, 1.0, dot(cross(in_nrm, {2}), {1}) >= 0.0));",
                             name, b, t, in.nbtSlices[slice], in.nbtSlices[slice + 1]);
      };
      if (n.cnt == 15) {
        fiveVector = true;
        tangent("pbr_tan2", "pbr_vb2", "pbr_vt2", 3);
      }
      tangent("pbr_tan", "pbr_vb", "pbr_vt", 1);
    }
    vclrRaw = kind == 9 ? "vec4f(0.0, 0.0, 0.0, 1.0)" : kind == 45 ? "vec4f(2.0, 2.0, 2.0, 1.0)" : "vec4f(1.0)";
    color0 = !in.color0.empty();
    if (color0) {
      field("pbr_vclr", "vec4f");
      vbody += kind == 45 ? fmt::format("\n    out.pbr_vclr = vec4f(2.0 * pow(abs({0}.rgb), vec3f(2.2)), {0}.a);", in.color0)
                          : fmt::format("\n    out.pbr_vclr = {};", in.color0);
      vclrRaw = "in.pbr_vclr";
      tint = " * pbr_vc.rgb";
      alphaFactor = " * pbr_vc.a";
      if (kind == 29) {
        field("pbr_v5e", "vec4f");
        vbody += fmt::format("\n    out.pbr_v5e = vec4f(2.0 * pow(abs({0}.rgb), vec3f(2.2)), {0}.a);", in.color0);
      }
    }
    if (kind == 29) {
      field("pbr_vxe", "f32");
      vbody += "\n    out.pbr_vxe = min(abs(ubuf.pbr_shield[4].y / min(mv_pos.z, -1e-3)), ubuf.pbr_shield[4].z);";
    }
    if (!in.lightmapValue.empty()) {
      field("pbr_lmuv", "vec2f");
      vbody += fmt::format("\n    out.pbr_lmuv = {};", in.lightmapValue);
      lightmapped = true;
    }
    if (screen && (maps.has(4) || kind == 34 || kind == 36 || ((kind == 23 || kind == 30) && maps.has(2)))) {
      field("pbr_scr", "vec4f");
      vbody += "\n    out.pbr_scr = out.pos;";
    } else {
      screen = false;  // no screen position: the kinds reading the screen keep to their other terms
    }
  }

  std::string prelude() const {
    std::string p = fmt::format("\n      let pbr_ngs = in.pbr_nrm * inverseSqrt(max(dot(in.pbr_nrm, in.pbr_nrm), 1e-24));"
                                "\n      let pbr_ng = select(-pbr_ngs, pbr_ngs, ubuf.pbr_light_scale.y != 0.0);"
                                "\n      let pbr_kind = {:.1f};\n      let pbr_vraw = {};\n      var pbr_fw = ubuf.pbr_backlight.w;",
                                float(kind), vclrRaw);
    for (const FlagBit& b : kFlagBits) {
      p += fmt::format("\n      let {} = pbr_fw > {:.1f};\n      pbr_fw -= select(0.0, {:.1f}, {});", b.name, b.value - 0.5,
                       float(b.value), b.name);
    }
    p += "\n      let pbr_flags = pbr_fw;"
         "\n      let pbr_vdec = select(vec4f(2.0 * pow(abs(pbr_vraw.rgb), vec3f(2.2)), pbr_vraw.a), pbr_vraw, pbr_rawv);"
         "\n      var pbr_vc = select(vec4f(1.0), pbr_vdec, pbr_flags > 3.5);"
         "\n      if (pbr_cu) {\n        pbr_vc = vec4f(pbr_vdec.rgb * ubuf.pbr_backlight.rgb, pbr_vraw.a);\n      }";
    const auto& ac = c.alphaCompare;
    if ((ac.comp0 != 7 || ac.comp1 != 7) && !maps.has(4) && in.alphaDiscardState == -1) {
      p += fmt::format("\n      if (!pbr_cut && !pbr_raw && ubuf.pbr_emissive.w <= 0.0 && !pbr_cu && pbr_flags - select(0.0, 4.0, pbr_flags > 3.5) < 1.5) {{"
                       "\n        let alphaCompare = u32(round(clamp(prev.a{}, 0.0, 1.0) * 255.0));"
                       "\n        if ({}) {{ discard; }}\n      }}",
                       alphaFactor, in.alphaDiscard);
    }
    if (cut() && !maps.has(4)) {
      if (kind == 24) {
        p += fmt::format("\n      let pbr_dca = clamp({}, 0.0, 1.0);"
                         "\n      if (pbr_cut && smoothstep(0.0, 1.0, pbr_dca) < 0.25) {{ discard; }}\n//@CUT_END",
                         maps.has(3) ? maps.sample(3) + ".r" : std::string("prev.a * prev.a"));
      } else {
        p += "\n      if (pbr_cut && prev.a * prev.a < 0.25) { discard; }\n//@CUT_END"
             "\n      if (pbr_cut && prev.a * prev.a * pbr_vc.a < 0.25) { discard; }";
      }
    }
    return p;
  }

  std::string tangent_frame() const {
    if (!maps.has(2) && !maps.has(4)) return {};
    const std::string uv = texcoord(maps.has(2) ? 2 : 0);
    std::string t = fmt::format(
        "\n      let pbr_dp1 = dpdx(in.pbr_pos);\n      let pbr_dp2 = dpdy(in.pbr_pos);"
        "\n      let pbr_duv1 = dpdx({0});\n      let pbr_duv2 = dpdy({0});"
        "\n      let pbr_dp2p = cross(pbr_dp2, pbr_ng);\n      let pbr_dp1p = cross(pbr_ng, pbr_dp1);"
        "\n      let pbr_t0 = pbr_dp2p * pbr_duv1.x + pbr_dp1p * pbr_duv2.x;"
        "\n      let pbr_b0 = pbr_dp2p * pbr_duv1.y + pbr_dp1p * pbr_duv2.y;"
        "\n      let pbr_tlen = max(dot(pbr_t0, pbr_t0), dot(pbr_b0, pbr_b0));",
        uv);
    const gx::ShaderAttr& n = c.attrs[10];
    if (n.attrType != 0 && (n.cnt == 9 || n.cnt == 15)) {
      auto frame = [&](const char* sfx, const char* out) {
        t += fmt::format("\n      let pbr_tu{0} = {1}.xyz * inverseSqrt(max(dot({1}.xyz, {1}.xyz), 1e-24));"
                         "\n      let pbr_t{0} = pbr_tu{0} * sqrt(pbr_tlen);"
                         "\n      let pbr_b{0} = cross(pbr_ng, pbr_tu{0}) * {1}.w * sqrt(pbr_tlen);",
                         sfx, out);
      };
      frame("", "in.pbr_tan");
      if (fiveVector) frame("2", "in.pbr_tan2");
    } else {
      t += "\n      let pbr_t = pbr_t0;\n      let pbr_b = pbr_b0;";
    }
    return t;
  }

  std::string layer_block() const {
    const std::string base = maps.sample(0), inner = maps.sample(4);
    std::string b = "\n      var pbr_n1 = pbr_ng;";
    if (maps.has(2)) {
      b += fmt::format("\n      let pbr_ts1 = {}.rg * 1.9921875 - 1.0;"
                       "\n      if (pbr_tlen > 1e-24) {{"
                       "\n        let pbr_s1 = inverseSqrt(pbr_tlen);"
                       "\n        pbr_n1 = normalize(pbr_t * (pbr_s1 * pbr_ts1.x) - pbr_b * (pbr_s1 * pbr_ts1.y) + pbr_ng * sqrt(max(0.0, 1.0 - dot(pbr_ts1, pbr_ts1))));\n      }}",
                       maps.sample(2));
    }
    b += "\n      var pbr_poff = vec2f(0.0);";
    if (kind == 4) {
      // The inner layer lies `pbr_param.w` below the surface along the view.
      b += fmt::format("\n      if ({}) {{"
                       "\n        pbr_poff = -pbr_tview(normalize(-in.pbr_pos), pbr_t, pbr_b, pbr_ng, pbr_tlen) * ubuf.pbr_param.w;\n      }}",
                       kind_test(4, 4));
    }
    const uint32_t m4 = c.tevStages[maps.stage[4]].texMap;
    b += fmt::format("\n      let pbr_inner = textureSampleBias(tex{0}, tex{0}_samp, {1} + pbr_poff, ubuf.tex{0}_size_bias.z);",
                     m4, texcoord(4));
    b += fmt::format(
        "\n      var pbr_lw = pbr_vraw.a;"
        "\n      if ({0}) {{"
        "\n        let pbr_upn = ubuf.pbr_up.xyz * inverseSqrt(max(dot(ubuf.pbr_up.xyz, ubuf.pbr_up.xyz), 1e-12));"
        "\n        pbr_lw = clamp(dot(pbr_n1, pbr_upn) * 0.5 + 0.5, 0.0, 1.0);\n      }}"
        "\n      let pbr_lt = clamp(({1}.a - {2}.a + pbr_lw * 2.0 - 1.0 - ubuf.pbr_layer.x) / max(ubuf.pbr_layer_height.x, 1e-3) + 0.5, 0.0, 1.0);"
        "\n      let pbr_ls = pbr_lt * pbr_lt * (3.0 - 2.0 * pbr_lt);"
        "\n      let pbr_lma = mix({2}.a, {1}.a, pbr_ls);"
        "\n      let pbr_lalpha = pbr_lma * pbr_lma;",
        "(pbr_kind > 0.5 && pbr_kind < 1.5) || (pbr_kind > 25.5 && pbr_kind < 26.5)", inner, base);
    return b;
  }

  std::string inverse_blend_block() const {
    std::string b = fmt::format("\n      let inv_ba = {}.a;\n      let inv_da = ubuf.pbr_model_diffuse.a;", maps.sample(0));
    if (kind == 36) b += "\n      let inv_c = ubuf.pbr_model_coverage.x;";
    b += fmt::format("\n      let inv_b = max({}.rgb, vec3f(0.0)) * ubuf.pbr_model_diffuse.rgb;"
                     "\n      let inv_a = clamp(inv_ba * inv_ba * inv_da, 0.0, 1.0);",
                     maps.sample(0));
    return b;
  }

  // Map m's texture read at `coord` with the texture's bias, and at level 0.
  static std::string read(uint32_t m, std::string_view coord) {
    return fmt::format("textureSampleBias(tex{0}, tex{0}_samp, {1}, ubuf.tex{0}_size_bias.z)", m, coord);
  }
  static std::string read0(uint32_t m, std::string_view coord) {
    return fmt::format("textureSampleLevel(tex{0}, tex{0}_samp, {1}, 0.0)", m, coord);
  }
  bool has_all(std::initializer_list<uint32_t> ms) const {
    for (uint32_t m : ms)
      if (!maps.has(m)) return false;
    return true;
  }
  // The macro normal map: map 7 for layered kinds 0 and 24 with maps 4 and 7, else map 6 on a
  // single layer.
  bool macro7() const { return (kind == 0 || kind == 24) && maps.has(4) && maps.has(7); }
  int macro_map() const {
    if (macro7()) return 7;
    if (maps.has(6) && !maps.has(4) && maps.has(2)) return 6;
    return -1;
  }

  std::string normal_code() const {
    std::string n;
    if (maps.has(2)) {
      std::string scale;
      if (kind == 4) scale = " * ubuf.pbr_param.z";
      else if (kind == 28) scale = " * ubuf.pbr_shield[0].z";
      else if (kind == 32) scale = " * pbr_kns";
      n += fmt::format("\n      let pbr_ts = ({}.rg * 1.9921875 - 1.0){};", maps.sample(2), scale);
      const bool second = maps.has(4) && maps.has(6);
      if (second) {
        n += fmt::format("\n      let pbr_ts2 = ({}.rg * 1.9921875 - 1.0){};\n      let pbr_tsm = mix(pbr_ts, pbr_ts2, pbr_ls);",
                         maps.sample(6), scale);
      }
      std::string ts = second ? "pbr_tsm" : "pbr_ts";
      if (kind == 5 && has_all({4, 5, 6})) {
        // Water: two scrolled reads of the normal texture at the base coordinate.
        const std::string uv = texcoord(0);
        n += fmt::format(
            "\n      var pbr_tw = vec2f(0.0);"
            "\n      if ({0}) {{"
            "\n        let pbr_tw1 = {1}.rg * 1.9921875 - 1.0;"
            "\n        let pbr_tw2 = {2}.rg * 1.9921875 - 1.0;"
            "\n        pbr_tw = (pbr_tw1 + pbr_tw2) * ubuf.pbr_layer.z;\n      }}",
            kind_test(5, 5), read(2, fmt::format("{} + ubuf.pbr_layer_height.xy * ubuf.pbr_param.x", uv)),
            read(2, fmt::format("({} + ubuf.pbr_layer_height.zw * ubuf.pbr_param.x).yx * 0.73", uv)));
        ts = "(" + ts + " + pbr_tw)";
      }
      n += fmt::format("\n      let pbr_tn = vec3f({0}, sqrt(max(0.0, 1.0 - dot({0}, {0}))));", ts);
      const bool blend = fiveVector && maps.has(4) && kind != 1 && kind <= 19 && !macro7();
      const bool norm = kind != 4 && kind != 32;
      n += "\n      if (pbr_tlen > 1e-24) {\n        let pbr_s = inverseSqrt(pbr_tlen);";
      if (blend) {
        n += "\n        let pbr_tb = mix(pbr_t, pbr_t2, pbr_ls);\n        let pbr_bb = mix(pbr_b, pbr_b2, pbr_ls);";
      } else {
        n += "\n        let pbr_tb = pbr_t;\n        let pbr_bb = pbr_b;";
      }
      n += fmt::format("\n        pbr_n = {}pbr_tb * (pbr_s * pbr_tn.x) - pbr_bb * (pbr_s * pbr_tn.y) + pbr_ng * pbr_tn.z{};\n      }}",
                       norm ? "normalize(" : "", norm ? ")" : "");
      if (kind == 8 && color0) n += "\n      pbr_n = normalize(mix(pbr_n, pbr_ng, clamp(pbr_vraw.b, 0.0, 1.0)));";
    }
    const int macro = macro_map();
    if (macro >= 0) {
      // Whiteout blend of the macro normal over the detail normal, in the macro's tangent frame.
      const char* frame = macro == 7 && fiveVector ? "2" : "";
      n += fmt::format(
          "\n      if (pbr_macro && pbr_tlen > 1e-24) {{"
          "\n        let pbr_mts = {0}.rg * 1.9921875 - 1.0;"
          "\n        let pbr_mtn = vec3f(pbr_mts, sqrt(max(0.0, 1.0 - dot(pbr_mts, pbr_mts))));"
          "\n        let pbr_mdn = {1};"
          "\n        let pbr_wn = vec3f(pbr_mdn.xy + pbr_mtn.xy, pbr_mdn.z * pbr_mtn.z);"
          "\n        let pbr_ms = inverseSqrt(pbr_tlen);"
          "\n        let pbr_mn = pbr_t{2} * (pbr_ms * pbr_wn.x) - pbr_b{2} * (pbr_ms * pbr_wn.y) + pbr_ng * pbr_wn.z;"
          "\n        pbr_n = pbr_mn * inverseSqrt(max(dot(pbr_mn, pbr_mn), 1e-24));\n      }}",
          maps.sample(uint32_t(macro)), maps.has(2) ? "pbr_tn" : "vec3f(0.0, 0.0, 1.0)", frame);
    }
    return n;
  }

  // Three reads of map 4's texture, one per channel, each scrolled at its own rate.
  std::string scrolled_channels(std::string_view prefix) const {
    const std::string uv = texcoord(4);
    return fmt::format("\n        let {0}r = {1}.r;\n        let {0}g = {2}.g;\n        let {0}b = {3}.b;", prefix,
                       read(4, fmt::format("{} + ubuf.pbr_layer_height.xy * ubuf.pbr_param.x", uv)),
                       read(4, fmt::format("{} + ubuf.pbr_layer_height.zw * ubuf.pbr_param.x", uv)),
                       read(4, fmt::format("{} + vec2f(ubuf.pbr_layer.x, ubuf.pbr_param.y) * ubuf.pbr_param.x", uv)));
  }

  // Kind code that changes the base colour ({13}).
  std::string base_code() const {
    std::string b;
    const std::string s0 = maps.sample(0), uv0 = texcoord(0);
    if (maps.has(4) && kind == 2) {
      b += fmt::format("\n      if ({}) {{\n        pbr_base = pbr_base * {}.rgb * 2.0;\n      }}", kind_test(2, 2), maps.sample(4));
    }
    if (maps.has(4) && kind == 4) {
      b += fmt::format("\n      if ({}) {{"
                       "\n        let pbr_k4v = normalize(-in.pbr_pos);"
                       "\n        let pbr_k4f = clamp(pow(clamp(dot(pbr_ng, pbr_k4v), 0.0, 1.0), max(ubuf.pbr_param.x, 1e-3)) * ubuf.pbr_param.y, 0.0, 1.0);"
                       "\n        pbr_base = mix(pbr_base, max(pbr_inner.rgb, vec3f(0.0)), pbr_k4f);"
                       "\n        pbr_kglow += max(pbr_inner.rgb, vec3f(0.0)) * ubuf.pbr_layer.z;\n      }}",
                       kind_test(4, 4));
    }
    if (kind == 6 && has_all({4, 5, 6})) {
      // Flowing lava: the base texture read at two phases of the flow, half a period apart.
      b += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_k6n = {1}.r;"
                       "\n        let pbr_k6f = ({2}.rg * 2.0 - 1.0) * ubuf.pbr_param.y;"
                       "\n        let pbr_k6t = ubuf.pbr_param.x * ubuf.pbr_param.z + pbr_k6n * 0.5;"
                       "\n        let pbr_k6p0 = fract(pbr_k6t);"
                       "\n        let pbr_k6p1 = fract(pbr_k6t + 0.5);"
                       "\n        let pbr_k6a = {3};"
                       "\n        let pbr_k6b = {4};"
                       "\n        let pbr_k6c = mix(pbr_k6a, pbr_k6b, abs(1.0 - 2.0 * pbr_k6p0));"
                       "\n        let pbr_k6h = clamp(pbr_k6c.r * (0.75 + 0.5 * pbr_k6n) + ubuf.pbr_param.w, 0.0, 1.0);"
                       "\n        let pbr_k6r = {5};"
                       "\n        pbr_base = vec3f(0.0);"
                       "\n        pbr_kglow = pbr_k6r.rgb * ubuf.pbr_layer.z;\n      }}",
                       kind_test(6, 6), read(5, fmt::format("{} + ubuf.pbr_layer_height.xy * ubuf.pbr_param.x", texcoord(5))),
                       maps.sample(6), read(0, uv0 + " + pbr_k6f * pbr_k6p0"), read(0, uv0 + " + pbr_k6f * pbr_k6p1 + 0.5"),
                       read0(4, "vec2f(pbr_k6h, 0.5)"));
    }
    if (kind == 7 && maps.has(4)) {
      b += fmt::format("\n      if ({0}) {{{1}"
                       "\n        let pbr_k7s = clamp((pbr_k7r + pbr_k7g + pbr_k7b) * (1.0 / 3.0) + pbr_vraw.r - 1.0, 0.0, 1.0);"
                       "\n        let pbr_k7c = {2};"
                       "\n        pbr_base = vec3f(0.0);"
                       "\n        pbr_kglow = pbr_k7c.rgb * ubuf.pbr_emissive.rgb;"
                       "\n        pbr_kalpha = pbr_k7c.a;\n      }}",
                       kind_test(7, 7), scrolled_channels("pbr_k7"), read0(0, "vec2f(pbr_k7s, 0.5)"));
    }
    if (kind == 9 && has_all({4, 5})) {
      b += fmt::format("\n      if ({0}) {{{1}"
                       "\n        let pbr_k9s = clamp(pbr_k9r + pbr_k9g + pbr_k9b - 2.0 * (pbr_vraw.r + pbr_vraw.g + pbr_vraw.b), 0.0, 1.0);"
                       "\n        let pbr_k9c = {2};"
                       "\n        pbr_kglow = pbr_k9c.rgb * pbr_k9c.a * ubuf.pbr_layer.z;\n      }}",
                       kind_test(9, 9), scrolled_channels("pbr_k9"), read0(5, "vec2f(pbr_k9s, 0.5)"));
    }
    if (maps.has(4) && kind == 12) {
      b += fmt::format("\n      if ({}) {{"
                       "\n        let pbr_burn = clamp(({}.r - ubuf.pbr_param.x * ubuf.pbr_param.y) * 9.99999809, 0.0, 1.0);"
                       "\n        if (pbr_burn * pbr_burn * (3.0 - 2.0 * pbr_burn) * {}.a < 0.25) {{ discard; }}"
                       "\n        pbr_kglow += (1.0 - pbr_burn) * ubuf.pbr_layer_height.xyz;\n      }}",
                       kind_test(12, 12), maps.sample(4), s0);
    }
    if (kind == 13 && has_all({2, 4})) {
      // Matcap: the mapped normal looks the colour up, with gradients taken before any branch.
      b += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_k13t = ({1}.rg * 1.9921875 - 1.0) * ubuf.pbr_param.z;"
                       "\n        let pbr_k13s = inverseSqrt(max(pbr_tlen, 1e-24));"
                       "\n        let pbr_k13n = select(pbr_ng, pbr_t * (pbr_k13s * pbr_k13t.x) - pbr_b * (pbr_k13s * pbr_k13t.y) + pbr_ng * sqrt(max(0.0, 1.0 - dot(pbr_k13t, pbr_k13t))), pbr_tlen > 1e-24);"
                       "\n        let pbr_k13uv = pbr_k13n.xy * 0.5 + 0.5;"
                       "\n        pbr_base = textureSampleGrad(tex4, tex4_samp, pbr_k13uv, dpdx(pbr_k13uv), dpdy(pbr_k13uv)).rgb * ubuf.pbr_layer.z * ubuf.pbr_emissive.rgb;\n      }}",
                       kind_test(13, 13), maps.sample(2));
    }
    if (maps.has(3) && maps.has(4) && kind == 20) {
      b += fmt::format("\n      if ({}) {{\n        pbr_base = pbr_base * {}.rgb * 2.0;\n      }}", kind_test(20, 20), maps.sample(3));
    }
    if ((kind == 21 || kind == 22) && has_all({2, 4, 5})) {
      // A tilt-driven gradient: map 0's red and alpha pick the gradient's texel, a masked phase
      // moves along it.
      b += fmt::format("\n      var pbr_kg = vec3f(0.0);\n      var pbr_km = 0.0;\n      var pbr_kp = 0.0;\n      var pbr_kcav = 1.0;"
                       "\n      if ({0}) {{"
                       "\n        let pbr_kts = {1}.rg * 1.9921875 - 1.0;"
                       "\n        let pbr_kt = clamp(length(pbr_kts), 0.0, 1.0);"
                       "\n        pbr_km = {2}.r{3};"
                       "\n        pbr_kp = sin(ubuf.pbr_param.x * ubuf.pbr_shield[2].x + pbr_km * ubuf.pbr_shield[2].y);"
                       "\n        pbr_kg = {4}.rgb;",
                       kind_test(kind, kind), maps.sample(2), read(5, uv0), kind == 21 ? " * ubuf.pbr_shield[0].w" : "",
                       read0(4, fmt::format("vec2f(clamp({0}.r + pbr_kp * ubuf.pbr_shield[2].z, 0.0, 1.0), {0}.a)", s0)));
      if (kind == 22) {
        b += fmt::format("\n        let pbr_korm = clamp({0}.r, 0.0, 1.0);"
                         "\n        pbr_kcav = {1}.a * (1.0 - pbr_korm);",
                         ormExpr, read0(4, "vec2f(0.5, pbr_korm)"));
      }
      b += fmt::format("\n        pbr_base = mix(max({}.rgb, vec3f(0.0)), pbr_kg * (1.0 - ubuf.pbr_shield[0].y), pbr_kt * pbr_kt) * ubuf.pbr_shield[7].rgb;\n      }}",
                       s0);
    }
    if (kind == 32 && has_all({2, 4, 5})) {
      // Procedural noise: map 4 is an atlas of 8 x 8 tiles of 64 x 64 texels, one tile a slice of
      // a noise volume; two slices of a time-driven depth, read bilinearly at a coordinate
      // shifted by parallax. Texel reads are clamped to the texture.
      b += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_npo = pbr_tview(normalize(-in.pbr_pos), pbr_t, pbr_b, pbr_ng, pbr_tlen) * ubuf.pbr_shield[1].x;"
                       "\n        let pbr_nuv = ({1} * ubuf.pbr_shield[1].y - pbr_npo) * 64.0 - 0.5;"
                       "\n        let pbr_nz = ubuf.pbr_param.x * ubuf.pbr_shield[1].z;"
                       "\n        let pbr_nzi = i32(floor(pbr_nz));"
                       "\n        let pbr_nzf = pbr_nz - floor(pbr_nz);"
                       "\n        let pbr_ndim = max(vec2i(textureDimensions(tex4)) - 1, vec2i(0));"
                       "\n        let pbr_npi = vec2i(floor(pbr_nuv));"
                       "\n        let pbr_npf = pbr_nuv - floor(pbr_nuv);"
                       "\n        var pbr_nsl = vec2f(0.0);"
                       "\n        for (var k = 0; k < 2; k++) {{"
                       "\n          let pbr_nsi = (pbr_nzi + k) & 63;"
                       "\n          let pbr_norg = vec2i((pbr_nsi & 7) * 64, (pbr_nsi >> 3u) * 64);"
                       "\n          var pbr_nval = 0.0;"
                       "\n          for (var q = 0; q < 4; q++) {{"
                       "\n            let pbr_no = vec2i(q & 1, q >> 1u);"
                       "\n            let pbr_nc = clamp(pbr_norg + ((pbr_npi + pbr_no) & vec2i(63)), vec2i(0), pbr_ndim);"
                       "\n            let pbr_nw = select(1.0 - pbr_npf.x, pbr_npf.x, pbr_no.x == 1) * select(1.0 - pbr_npf.y, pbr_npf.y, pbr_no.y == 1);"
                       "\n            pbr_nval += textureLoad(tex4, pbr_nc, 0).r * pbr_nw;\n          }}"
                       "\n          pbr_nsl[k] = pbr_nval;\n        }}"
                       "\n        pbr_knoise = mix(pbr_nsl.x, pbr_nsl.y, pbr_nzf);"
                       "\n        pbr_kns = max(1.25 * pbr_knoise, 0.1);\n      }}",
                       kind_test(32, 32), uv0);
    }
    if (kind == 35 && has_all({4, 5})) {
      b += fmt::format("\n      var pbr_k35m = 0.0;\n      if ({0}) {{"
                       "\n        pbr_k35m = clamp({1}.r * ubuf.pbr_shield[0].x + (1.0 - pbr_vraw.a) * ubuf.pbr_shield[0].y, 0.0, 1.0);"
                       "\n        let pbr_k35e = clamp((pbr_k35m + 1.0 - 2.0 * ubuf.pbr_shield[0].z) * 9.99999809, 0.0, 1.0);"
                       "\n        let pbr_k35s = pbr_k35e * pbr_k35e * (3.0 - 2.0 * pbr_k35e);"
                       "\n        if (pbr_k35s * ({2}.a * {2}.a + pbr_k35m) < 0.25) {{ discard; }}"
                       "\n        pbr_base = pbr_base * ubuf.pbr_shield[7].rgb;"
                       "\n        pbr_kglow += {3}.rgb * (1.0 - pbr_k35s) * ubuf.pbr_shield[7].w;\n      }}",
                       kind_test(35, 35), maps.sample(5), s0, read0(4, "vec2f(1.0 - pbr_k35m, 0.5)"));
    }
    return b;
  }

  // The glow factor that undoes the frame's exposure.
  static constexpr std::string_view kInverseExposure =
      "\n        let pbr_iexp = select(1.0, 1.0 / ubuf.pbr_tone[0].w, ubuf.pbr_tone[1].x > 0.0 && ubuf.pbr_tone[0].w > 0.0);";

  // Kind code run before the output ({14}).
  std::string late_code() const {
    std::string l;
    const std::string base = maps.sample(0), uv0 = texcoord(0);
    const std::string scr(kScreenUv);
    if (kind == 5 && has_all({2, 4, 5, 6})) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        let pbr_k5m = 1.0 - pbr_nv;"
                       "\n        let pbr_k5f = ubuf.pbr_param.w + (1.0 - ubuf.pbr_param.w) * pbr_k5m * pbr_k5m * pbr_k5m * pbr_k5m * pbr_k5m;"
                       "\n        pbr_alpha = mix(ubuf.pbr_param.z, 1.0, pbr_k5f);"
                       "\n        pbr_lo = (ubuf.pbr_emissive.rgb * pbr_ambd * ubuf.pbr_param.z * (1.0 - pbr_k5f) + pbr_envs * pbr_k5f) / max(pbr_alpha, 1e-3);"
                       "\n        pbr_glow = vec3f(0.0);\n      }}",
                       kind_test(5, 5));
    }
    if (kind == 7 && maps.has(4)) {
      l += fmt::format("\n      if ({}) {{\n        pbr_alpha = pbr_kalpha;\n      }}", kind_test(7, 7));
    }
    if (kind == 8 && maps.has(4)) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        pbr_alpha = clamp({}.a * pbr_vraw.a * ubuf.pbr_param.z, 0.0, 1.0);"
                       "\n        pbr_lo = pbr_envs * (pbr_f0 * pbr_ab.x + pbr_ab.y) + pbr_lspec;",
                       kind_test(8, 8), maps.sample(4));
      if (screen) {
        l += fmt::format("\n        let pbr_k8s = srgb_dec(textureSampleLevel(tex7, tex7_samp, {} + {}, 0.0).rgb);"
                         "\n        {}\n        pbr_alpha = 1.0;",
                         scr, maps.has(5) ? fmt::format("({}.rg - 0.5) * ubuf.pbr_param.y", maps.sample(5)) : std::string("vec2f(0.0)"),
                         kScreenPass8);
      }
      l += "\n      }";
    }
    if (kind == 11 && maps.has(4)) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        let pbr_k11c = clamp({}.a * ubuf.pbr_shield[7].w, 0.0, 1.0);"
                       "\n        pbr_lo = (pbr_envs * ubuf.pbr_layer_height.x + pbr_base * ubuf.pbr_layer_height.y + pbr_vdec.rgb * ubuf.pbr_layer_height.z) * ubuf.pbr_shield[7].rgb;"
                       "\n        pbr_alpha = 1.0;",
                       kind_test(11, 11), base);
      if (screen) {
        l += fmt::format("\n        let pbr_k11s = srgb_dec(textureSampleLevel(tex7, tex7_samp, {} + ({}.rg - 0.5) * ubuf.pbr_param.y, 0.0).rgb);"
                         "\n        pbr_lo *= pbr_k11c;\n        {}",
                         scr, base, kScreenPass11);
      }
      l += "\n      }";
    }
    if (kind == 13 && has_all({2, 4})) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        pbr_alpha = clamp(pbr_vraw.a * ubuf.pbr_layer_height.y, 0.0, 1.0);"
                       "\n        pbr_glow += pbr_base * pow(clamp(1.0 - pbr_n.z, 0.0, 1.0), max(ubuf.pbr_param.x, 1e-3));\n      }}",
                       kind_test(13, 13));
    }
    if (kind == 14 && screen && maps.has(5)) {
      // The shield sheet: a pulsing pattern from map 5, a rim, and the scene seen through it.
      const std::string s5 = maps.sample(5);
      l += fmt::format("\n      if ({0}) {{{1}"
                       "\n        let pbr_k14w = 0.5 + 0.5 * sin(ubuf.pbr_param.x * ubuf.pbr_shield[0].x + in.pbr_pos.y * ubuf.pbr_shield[0].y + {2}.b * ubuf.pbr_shield[0].z);"
                       "\n        let pbr_k14r = pow(clamp(1.0 - pbr_nv, 0.0, 1.0), max(ubuf.pbr_shield[1].w, 1e-3));"
                       "\n        let pbr_k14i = clamp({2}.r * pbr_k14w * ubuf.pbr_shield[1].x + pbr_k14r * ubuf.pbr_shield[1].y + ubuf.pbr_shield[1].z, 0.0, 1.0);"
                       "\n        pbr_glow = (ubuf.pbr_shield[2].rgb * pbr_k14i + ubuf.pbr_shield[3].rgb * {2}.g * pbr_k14w + ubuf.pbr_shield[6].rgb) * pbr_iexp;"
                       "\n        pbr_lo = pbr_lo * ubuf.pbr_shield[5].x;"
                       "\n        pbr_alpha = clamp(pbr_k14i * ubuf.pbr_shield[7].w, 0.0, 1.0);"
                       "\n        let pbr_sfb = textureSampleLevel(tex7, tex7_samp, {3} + ({2}.rg - 0.5) * ubuf.pbr_shield[4].x * pbr_k14i, 0.0).rgb;"
                       "\n        pbr_pass = srgb_dec(pbr_sfb) * (1.0 - pbr_alpha);"
                       "\n        pbr_alpha = 1.0;\n      }}",
                       kind_test(14, 14), kInverseExposure, s5, scr);
    }
    if (kind == 15 && has_all({2, 4})) {
      // Hologram: a texture projected along two planes, lit at the rim.
      l += fmt::format("\n      if ({}) {{"
                       "\n        let pbr_k15w = vec4f(in.pbr_pos, 1.0);"
                       "\n        let pbr_k15uv = vec2f(dot(ubuf.pbr_shield[4], pbr_k15w), dot(ubuf.pbr_shield[5], pbr_k15w)) + vec2f(0.0, ubuf.pbr_param.x * ubuf.pbr_shield[0].w);"
                       "\n        let pbr_k15p = {};"
                       "\n        let pbr_k15r = pow(clamp(1.0 - pbr_nv, 0.0, 1.0), max(ubuf.pbr_shield[0].x, 1e-3)) * ubuf.pbr_shield[0].y;"
                       "\n        pbr_glow += pbr_base * (pbr_k15p.rgb * ubuf.pbr_shield[1].rgb + pbr_k15r * ubuf.pbr_shield[2].rgb);"
                       "\n        pbr_alpha = clamp(pbr_alpha * (1.0 - ubuf.pbr_shield[3].y) + (pbr_k15p.a + pbr_k15r) * ubuf.pbr_shield[3].y, 0.0, 1.0);\n      }}",
                       kind_test(15, 15), read0(4, "pbr_k15uv"));
    }
    if (kind == 16 || kind == 17) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        pbr_glow = max({}.rgb, vec3f(0.0)) * ubuf.pbr_shield[7].rgb + ubuf.pbr_shield[6].rgb;"
                       "\n        if (pbr_kind > 16.5) {{"
                       "\n          let pbr_kc = textureSampleLevel(pbr_cube, pbr_cube_samp, pbr_pd, 0.0).rgb;"
                       "\n          pbr_glow += select(srgb_dec(pbr_kc), pbr_kc * pbr_hdr, pbr_hdr > 0.0) * ubuf.pbr_shield[6].w;\n        }}"
                       "\n        pbr_alpha = clamp({}.a * {}.a * ubuf.pbr_shield[7].w, 0.0, 1.0);"
                       "\n        pbr_lo = vec3f(0.0);\n        pbr_pass = vec3f(0.0);\n      }}",
                       kind_test(16, 17), base, base, base);
    }
    if (kind == 18 || kind == 45) {
      // A scrolling texture projected on two planes; the kinds differ in five terms.
      const bool k18 = kind == 18;
      l += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_yc0 = ubuf.pbr_shield[0];\n        let pbr_yc1 = ubuf.pbr_shield[1];"
                       "\n        let pbr_yc2 = ubuf.pbr_shield[2];\n        let pbr_yc3 = ubuf.pbr_shield[3];"
                       "\n        let pbr_yd = pbr_vdec;"
                       "\n        let pbr_yv = {1};"
                       "\n        let pbr_yf = {2};"
                       "\n        let pbr_yw = vec4f(in.pbr_pos, 1.0);"
                       "\n        let pbr_yo = fract(ubuf.pbr_param.x * pbr_yc1.x / {3});"
                       "\n        let pbr_yuv = vec2f(dot(ubuf.pbr_shield[4], pbr_yw), dot(ubuf.pbr_shield[5], pbr_yw)) / {4} + pbr_yv * pbr_yc2.xy + vec2f(0.0, pbr_yo);"
                       "\n        let pbr_yk = clamp(pbr_yc2.w / {5}, 0.0, 1.0);"
                       "\n        let pbr_yt = {6};"
                       "\n        let pbr_yz = clamp(1.0 - (-in.pbr_pos.z - pbr_yc3.y) * pbr_yc3.z, 0.0, 1.0);"
                       "\n        pbr_glow = max(pbr_yt.rgb, vec3f(0.0)) * ubuf.pbr_shield[7].rgb * pbr_yf * pbr_yk * pbr_yz;"
                       "\n        pbr_alpha = clamp(pbr_yt.a * ubuf.pbr_shield[7].w * pbr_yf * pbr_yk * pbr_yz, 0.0, 1.0);"
                       "\n        pbr_lo = vec3f(0.0);\n        pbr_pass = vec3f(0.0);\n      }}",
                       kind_test(kind, kind), k18 ? "2.0 * pow(abs(pbr_vraw.rg), vec2f(2.2))" : "pbr_vraw.rg",
                       k18 ? "1.0" : "clamp(pbr_yc3.x * pbr_yd.a, 0.0, 1.0)", k18 ? "max(pbr_yc1.z, 1e-4)" : "pbr_yc1.z",
                       k18 ? "select(1e-4, pbr_yc0.x, abs(pbr_yc0.x) > 1e-4)" : "pbr_yc0.x",
                       k18 ? "max(abs(pbr_ng.z), 1e-6)" : "abs(pbr_ng.z)", read0(0, "pbr_yuv"));
    }
    const bool matcap = maps.has(4) && maps.has(5);
    if (matcap && (kind == 19 || kind == 25 || kind == 42 || kind == 40)) {
      const uint32_t m4 = c.tevStages[maps.stage[4]].texMap;
      l += fmt::format("\n      let pbr_mc = textureSampleLevel(tex{0}, tex{0}_samp, pbr_n.xy * 0.5 + 0.5, 0.0).rgb * {1}.rgb;", m4,
                       maps.sample(5));
      if (kind == 19) {
        l += fmt::format("\n      if ({}) {{"
                         "\n        let pbr_ml = dot((pbr_ambd + pbr_lnl) * pbr_ao, pbr_lum);"
                         "\n        pbr_lo = pbr_mc * pbr_ml + pbr_base * pbr_ml * ubuf.pbr_shield[7].rgb;"
                         "\n        pbr_glow = ubuf.pbr_shield[6].rgb;"
                         "\n        pbr_alpha = clamp({}.a * {}.a * ubuf.pbr_shield[7].w * ubuf.pbr_shield[6].w, 0.0, 1.0);\n      }}",
                         kind_test(19, 19), base, base);
      } else if (kind == 25 || kind == 42) {
        l += fmt::format("\n      if ({}) {{"
                         "\n        let pbr_ml = dot((pbr_ambd + pbr_lnl) * pbr_ao, pbr_lum);"
                         "\n        pbr_lo = pbr_mc * pbr_ml + pbr_base * (1.0 - pbr_metal) * pbr_ao * pbr_ml * ubuf.pbr_shield[7].rgb * 0.31830988 + pbr_lspec;",
                         kind_test(kind, kind));
        if (kind == 42) {
          l += fmt::format("\n        pbr_glow = {} * ubuf.pbr_shield[5].rgb + ubuf.pbr_shield[6].rgb;",
                           maps.has(3) ? maps.sample(3) + ".rgb" : std::string("vec3f(0.0)"));
        }
        l += "\n      }";
      } else {
        l += fmt::format("\n      if ({}) {{"
                         "\n        pbr_glow = pbr_base * ubuf.pbr_shield[7].rgb + pbr_mc + ubuf.pbr_shield[6].rgb;"
                         "\n        pbr_lo = vec3f(0.0);\n      }}",
                         kind_test(40, 40));
      }
    }
    if ((kind == 21 || kind == 22) && has_all({2, 4, 5})) {
      l += fmt::format("\n      if ({}) {{\n        pbr_glow += ((pbr_kp + 2.0) * ubuf.pbr_shield[3].rgb + pbr_kg) * {};\n      }}",
                       kind_test(kind, kind), kind == 21 ? "pbr_km" : "pbr_kcav");
    }
    if ((kind == 23 || kind == 30) && screen && maps.has(2)) {
      // Glass: the scene refracted by the mapped normal, blurrier as it roughens, behind the
      // environment's reflection.
      l += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_gr = (pbr_n.xy - pbr_ng.xy) * ubuf.pbr_shield[0].x;"
                       "\n        let pbr_gs = textureSampleLevel(tex7, tex7_samp, {1} + pbr_gr, pbr_rough * ubuf.pbr_shield[0].y).rgb;"
                       "\n        let pbr_gf = pbr_f0 * pbr_ab.x + pbr_ab.y;"
                       "\n        let pbr_gsw = 1.0 - clamp(dot(pbr_gf, pbr_lum), 0.0, 1.0);"
                       "\n        pbr_lo = pbr_envs * pbr_gf + pbr_lspec;",
                       kind_test(kind, kind), scr);
      if (kind == 30) l += "\n        pbr_lo += pbr_diff * select(pbr_ambd, pbr_bmean, pbr_bmeanok) * pbr_ao * (1.0 - pbr_gsw);";
      l += fmt::format("\n        {}\n        pbr_alpha = 1.0;\n      }}", kScreenPassGlass);
    }
    if (kind == 28 && has_all({2, 3})) {
      // Interior: the base texture seen at a depth below the surface, and an occluded reflection.
      l += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_k28v = pbr_tview(pbr_v, pbr_t, pbr_b, pbr_ng, pbr_tlen);"
                       "\n        let pbr_k28c = {1};"
                       "\n        let pbr_k28o = clamp(mix(1.0, {2}.r, ubuf.pbr_shield[0].y), 0.0, 1.0);"
                       "\n        pbr_lo += max(pbr_k28c.rgb, vec3f(0.0)) * ubuf.pbr_shield[1].rgb + pbr_cubel * (pbr_f0 * pbr_ab.x + pbr_ab.y) * pbr_k28o * ubuf.pbr_shield[1].w;\n      }}",
                       kind_test(28, 28), read(0, uv0 + " - pbr_k28v * ubuf.pbr_shield[0].x"), maps.sample(3));
    }
    if (kind == 29 && screen && has_all({5, 6})) {
      l += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_k29e = {1};"
                       "\n        let pbr_k29o = (({2}.rg - 0.5) + ({3}.rg - 0.5) * ubuf.pbr_shield[5].x) * in.pbr_vxe;"
                       "\n        let pbr_hg = textureSampleLevel(tex7, tex7_samp, {4} + pbr_k29o, 0.0).rgb;"
                       "\n        pbr_glow += max({5}.rgb, vec3f(0.0)) * pbr_k29e.rgb * ubuf.pbr_shield[7].rgb;"
                       "\n        pbr_alpha = clamp({5}.a * pbr_k29e.a * ubuf.pbr_shield[7].w, 0.0, 1.0);"
                       "\n        if (ubuf.pbr_shield[5].w > 0.5) {{"
                       "\n          let pbr_k29c = clamp(pbr_alpha + ubuf.pbr_shield[6].w, 0.0, 1.0);"
                       "\n          {6}"
                       "\n        }} else {{"
                       "\n          {7}"
                       "\n        }}"
                       "\n        pbr_alpha = 1.0;\n      }}",
                       kind_test(29, 29), color0 ? "in.pbr_v5e" : "vec4f(1.0)", maps.sample(5), maps.sample(6), scr, base,
                       kScreenPass29Cover, kScreenPassAlpha);
    }
    if (kind == 31 || kind == 33) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        let pbr_k31r = pow(clamp(1.0 - pbr_nv, 0.0, 1.0), max(ubuf.pbr_shield[0].x, 1e-3));"
                       "\n        let pbr_k31d = clamp(1.0 - (-in.pbr_pos.z - ubuf.pbr_shield[3].x) * ubuf.pbr_shield[3].y, 0.0, 1.0);"
                       "\n        pbr_glow += (ubuf.pbr_shield[1].rgb * pbr_k31r + ubuf.pbr_shield[2].rgb) * pbr_k31d;"
                       "\n        pbr_alpha = clamp((pbr_k31r * ubuf.pbr_shield[0].y + ubuf.pbr_shield[0].z){} * pbr_k31d, 0.0, 1.0);\n      }}",
                       kind_test(kind, kind), kind == 33 ? fmt::format(" + dot({}.rgb, vec3f(1.0 / 3.0))", ormExpr) : std::string());
    }
    if (kind == 32 && has_all({2, 4, 5})) {
      l += fmt::format("\n      if ({0}) {{{1}"
                       "\n        let pbr_nfm = 1.0 - pbr_nv;"
                       "\n        let pbr_nfr = pbr_nfm * pbr_nfm * pbr_nfm * pbr_nfm * pbr_nfm;"
                       "\n        let pbr_nramp = {2};"
                       "\n        pbr_glow += pbr_nramp.rgb * ubuf.pbr_shield[0].w + ubuf.pbr_shield[6].rgb * pbr_iexp;\n      }}",
                       kind_test(32, 32), kInverseExposure,
                       read0(5, "vec2f(clamp(pbr_knoise + pbr_nfr * ubuf.pbr_shield[0].x, 0.0, 1.0), 0.5)"));
    }
    if (kind == 35 && has_all({4, 5})) {
      l += fmt::format("\n      if ({}) {{{}\n        pbr_glow += ubuf.pbr_shield[6].rgb * pbr_iexp;\n      }}", kind_test(35, 35), kInverseExposure);
    }
    if (kind == 38) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        pbr_lo = (pbr_base * (1.0 - pbr_metal) + pbr_cubel * pbr_f0) * pbr_ao * ubuf.pbr_backlight.rgb;\n      }}",
                       kind_test(38, 38));
    }
    if (kind == 39) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        pbr_glow = pbr_base * ubuf.pbr_shield[7].rgb * pbr_vdec.rgb + ubuf.pbr_shield[6].rgb;"
                       "\n        pbr_lo = vec3f(0.0);\n      }}",
                       kind_test(39, 39));
    }
    if (kind == 41) {
      l += fmt::format("\n      if ({}) {{"
                       "\n        pbr_glow = pbr_ao * pbr_base * (1.0 - pbr_metal) * ubuf.pbr_shield[7].rgb + {} * ubuf.pbr_shield[6].rgb + ubuf.pbr_shield[5].rgb;"
                       "\n        pbr_lo = vec3f(0.0);\n      }}",
                       kind_test(41, 41), maps.has(3) ? maps.sample(3) + ".rgb" : std::string("vec3f(0.0)"));
    }
    if (kind == 43 && screen && maps.has(4)) {
      l += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_hg = textureSampleLevel(tex7, tex7_samp, {1} + ({2}.rg - 0.5) * ubuf.pbr_shield[4].x, 0.0).rgb;"
                       "\n        pbr_glow += pbr_base * ubuf.pbr_shield[7].rgb;"
                       "\n        pbr_alpha = clamp({3}.a * ubuf.pbr_shield[7].w, 0.0, 1.0);"
                       "\n        {4}"
                       "\n        pbr_alpha = 1.0;\n      }}",
                       kind_test(43, 43), scr, maps.sample(4), base, kScreenPassAlpha);
    }
    if (kind == 44 && maps.has(4)) {
      // Energy field: two scrolled channels of the base texture against thresholds, stripes from
      // map 4.
      l += fmt::format("\n      if ({0}) {{"
                       "\n        let pbr_k44a = {1}.r;"
                       "\n        let pbr_k44b = {2}.g;"
                       "\n        let pbr_k44w = max(ubuf.pbr_shield[1].z, 1e-3);"
                       "\n        let pbr_k44t = smoothstep(ubuf.pbr_shield[1].x, ubuf.pbr_shield[1].x + pbr_k44w, pbr_k44a) * smoothstep(ubuf.pbr_shield[1].y, ubuf.pbr_shield[1].y + pbr_k44w, pbr_k44b);"
                       "\n        let pbr_k44s = {3};"
                       "\n        pbr_glow += pbr_k44s.rgb * ubuf.pbr_shield[7].rgb * pbr_k44t + ubuf.pbr_shield[6].rgb;"
                       "\n        pbr_alpha = clamp(pbr_k44t * pbr_k44s.a * ubuf.pbr_shield[7].w, 0.0, 1.0);\n      }}",
                       kind_test(44, 44), read(0, uv0 + " + ubuf.pbr_shield[0].xy * ubuf.pbr_param.x"),
                       read(0, uv0 + " + ubuf.pbr_shield[0].zw * ubuf.pbr_param.x"),
                       read(4, texcoord(4) + " + vec2f(0.0, ubuf.pbr_param.x * ubuf.pbr_shield[1].w)"));
    }
    return l;
  }

  // Alpha overrides ({17}).
  std::string alpha_overrides() const {
    std::string a;
    if (maps.has(4)) {
      a += "\n      if (pbr_kind < 0.5 && ubuf.pbr_emissive.w <= 0.0) {\n        pbr_alpha = pbr_lalpha;\n      }"
           "\n      if (pbr_kind > 25.5 && pbr_kind < 26.5) {\n        pbr_alpha = pbr_lma;\n      }";
    }
    if (kind == 27 && maps.has(3)) {
      // Dissolve: the vertex alpha sweeps a threshold over map 3's red, `pbr_layer.x` wide.
      a += fmt::format("\n      if ({}) {{"
                       "\n        let pbr_k27w = max(ubuf.pbr_layer.x, 1e-3);"
                       "\n        let pbr_k27d = clamp((pbr_vraw.a * (1.0 + pbr_k27w) - 1.0 + {}.r) / pbr_k27w, 0.0, 1.0);"
                       "\n        pbr_alpha *= pbr_k27d * pbr_k27d * (3.0 - 2.0 * pbr_k27d);\n      }}",
                       kind_test(27, 27), maps.sample(3));
    }
    return a;
  }

  std::string run(std::string& error) {
    const bool layered = maps.has(4);
    const bool inverse = (kind == 36 || kind == 37) && !layered;
    const std::string base = maps.sample(0);
    std::string& orm = ormExpr;
    orm = maps.has(1) ? maps.sample(1) : "vec4f(1.0, 0.6, 0.0, 1.0)";
    if (layered) {
      if (maps.has(5)) orm = fmt::format("mix({}, {}, pbr_ls)", orm, maps.sample(5));
      orm = fmt::format("select({}, vec4f(1.0, {}.b, 0.0, 1.0), pbr_kind > 7.5 && pbr_kind < 8.5)", orm, maps.sample(4));
      orm = fmt::format("select({}, vec4f(1.0, 0.1, 0.0, 1.0), pbr_kind > 10.5 && pbr_kind < 11.5)", orm);
    }
    std::string emissive = "vec4f(0.0)";
    if (maps.has(3) && kind != 20 && kind != 24 && kind != 27) {
      emissive = fmt::format(
          "select({0}, {1}, pbr_sky && dot(textureSampleLevel(tex3, tex3_samp, vec2f(0.5), 16.0).rgb, vec3f(1.0)) < 0.004)",
          maps.sample(3), base);
    }
    const gx::ShaderColorChannel& cc0 = c.colorChannels[0];
    const bool lit0 = (in.features & 2) && cc0.lightingEnabled;
    const std::string attn =
        cc0.attnFn == 1 ? "\n        let cosine = max(0.0, dot(ldir, light.dir));"
                          "\n        let cos_attn = dot(light.cos_att, vec3f(1.0, cosine, cosine * cosine));"
                          "\n        let dist_attn = dot(light.dist_att, vec3f(1.0, dist, dist2));"
                          "\n        let attn = max(0.0, cos_attn / dist_attn);"
                        : "\n          let attn = 1.0;";
    const std::string ambient = lit0 && cc0.ambSrc == 0 ? "ubuf.cc0_amb.rgb" : "vec3f(0.0)";
    std::string diffTint = tint;
    if (kind == 10 || kind == 34) diffTint = fmt::format("{} * ({}{})", tint, layered ? "1.0" : "prev.a", alphaFactor);
    if (inverse && kind == 36) diffTint = tint + " * inv_a";
    const std::string alphaF = layered || inverse ? "" : alphaFactor;
    std::string pre = prelude() + tangent_frame();
    if (layered) pre += layer_block();
    if (inverse) pre += inverse_blend_block();
    const std::string baseColor = inverse ? "inv_b"
                                  : layered ? fmt::format("mix(max({}.rgb, vec3f(0.0)), max({}.rgb, vec3f(0.0)), pbr_ls)", base, maps.sample(4))
                                            : fmt::format("max({}.rgb, vec3f(0.0))", base);
    const std::string opacity = inverse ? "inv_a" : layered ? "1.0" : "prev.a";
    const bool stage0Samples = tev_stage_uses_texture(c.tevStages[0]);
    const std::string lightMask = start == 1 ? "(ubuf.lightState0 | ubuf.lightState1)" : "ubuf.lightState0";
    const std::string lightTint = start == 1 && stage0Samples
                                      ? " * select(vec3f(1.0), sampled0.rgb, (ubuf.lightState0 & (1u << i)) == 0u)"
                                      : "";
    const std::string alphaOverrides = alpha_overrides();
    std::string text = fmt::format(fmt::runtime(kTemplate), base, orm, emissive, normal_code(), 8, attn, ambient, "5.0", diffTint,
                                   alphaF, pre, baseColor, opacity, base_code(), late_code(), lightMask, lightTint, alphaOverrides);
    edit(text, inverse, error);
    return text;
  }

  std::string screen_sample() const { return fmt::format("srgb_dec(textureSampleLevel(tex7, tex7_samp, {}, 0.0).rgb)", kScreenUv); }

  void edit(std::string& text, bool inverse, std::string& error) {
    auto must = [&](bool ok, std::string_view what, std::string_view anchor) {
      if (!ok && error.empty()) error = anchor_error(what, anchor);
    };
    // 1. The premultiplied kind through the screen copy.
    if (kind == 34 && screen) {
      must(insert_before(text, kModelFade,
                         fmt::format("      if ({}) {{\n        pbr_pass += {} * (1.0 - pbr_alpha);\n        pbr_alpha = 1.0;\n      }}\n",
                                     kind_test(34, 34), screen_sample())),
           "kind 34", kModelFade);
    }
    // 2. The model's diffuse colour and incandescence.
    if (kind == 0 || kind == 3) {
      must(replace_first(text, "let pbr_diff = select(pbr_base * (1.0 - pbr_metal)",
                         "let pbr_diff = select(pbr_base * ubuf.pbr_model_diffuse.rgb * (1.0 - pbr_metal)"),
           "model diffuse", "let pbr_diff = select(pbr_base * (1.0 - pbr_metal)");
      must(insert_before(text, kOutputLine, kIncanLine), "model incandescence", kOutputLine);
    }
    // 3. The inverse-blend model.
    if (inverse) {
      must(insert_before(text, kOutputLine, kIncanLine), "model incandescence", kOutputLine);
      if (kind == 36 && hdr()) {
        must(replace_first(text, kOutputLine, "      let pbr_out = max(pbr_lo + pbr_glow, vec3f(0.0)) * inv_c;"), "inverse blend",
             kOutputLine);
        must(insert_before(text, kModelFade, "      pbr_tm *= inv_c;\n"), "inverse blend", kModelFade);
      }
      if (kind == 36 && screen) {
        must(insert_before(text, kModelFade,
                           fmt::format("      pbr_pass += {} * (vec3f(1.0 - inv_c) + inv_c * inv_b * (1.0 - inv_a));\n"
                                       "      pbr_alpha = 1.0;\n",
                                       screen_sample())),
             "inverse blend", kModelFade);
      }
      const size_t from = find_anchor(text, kModelFade, false);
      const size_t to = from == std::string::npos ? from : text.find(kEncoded, from);
      must(from != std::string::npos && to != std::string::npos, "inverse blend", kEncoded);
      if (from != std::string::npos && to != std::string::npos) text.erase(from, to - from);
    }
    // 4. The GX light loop only for a lit COLOR0.
    const bool lit0 = (in.features & 2) && c.colorChannels[0].lightingEnabled;
    if (!(lit0 && mode != 3)) {
      const size_t from = find_anchor(text, "// pbr-lights-begin", false);
      const size_t to = from == std::string::npos ? from : text.find("// pbr-lights-end", from);
      must(from != std::string::npos && to != std::string::npos, "lights", "// pbr-lights-end");
      if (from != std::string::npos && to != std::string::npos) text.erase(from, to - from);
    }
    // 5. The lightmap.
    must(replace_first(text, "// pbr-lightmap", lightmapped && mode != 4 ? kLightmapBlock : std::string_view()), "lightmap",
         "// pbr-lightmap");
    // 6. Cost-test cuts.
    if (mode == 5) must(replace_first(text, kCubeSample, "vec3f(0.2)"), "probe", kCubeSample);
    if (mode == 4) must(replace_first(text, "if (ubuf.pbr_volume[3].w > 0.0) {", "if (false) {"), "volume", "if (ubuf.pbr_volume[3].w > 0.0) {");
    // 7. The HDR scene takes exposed linear light.
    if (hdr()) {
      auto hdr_must = [&](bool ok, std::string_view anchor) { must(ok, "hdr", anchor); };
      hdr_must(insert_before(text, "      // Without a room's tone data", "      var pbr_lin = pbr_out;\n"), "      // Without a room's tone data");
      hdr_must(replace_first(text, kSrgbOutput, kLinearOutput), kSrgbOutput);
      hdr_must(replace_first(text, "      var pbr_pass = vec3f(0.0);\n",
                             "      var pbr_pass = vec3f(0.0);\n      var pbr_keep = vec3f(0.0);\n      var pbr_vfw = 1.0;\n"
                             "      var pbr_vfk = false;\n      var pbr_vfon = true;\n"),
               "      var pbr_pass = vec3f(0.0);\n");
      const std::string rows(kToneRows);
      hdr_must(replace_first(text, "prev = vec4f(pbr_dc, 1.0);", "prev = vec4f(hdr_exposed(pbr_dc, " + rows + "), 1.0);"),
               "prev = vec4f(pbr_dc, 1.0);");
      hdr_must(replace_first(text, "prev = vec4f(clamp(pbr_vdiag, vec3f(0.0), vec3f(1.0)), 1.0);",
                             "prev = vec4f(hdr_exposed(clamp(pbr_vdiag, vec3f(0.0), vec3f(1.0)), " + rows + "), 1.0);"),
               "prev = vec4f(clamp(pbr_vdiag, vec3f(0.0), vec3f(1.0)), 1.0);");
      hdr_must(replace_first(text, "prev = vec4f(pbr_pdc, 1.0);", "prev = vec4f(hdr_exposed(pbr_pdc, " + rows + "), 1.0);"),
               "prev = vec4f(pbr_pdc, 1.0);");
      for (std::string_view name : {"srgb_dec(pbr_gs)", "srgb_dec(pbr_hg)", "srgb_dec(pbr_sfb)"})
        replace_every(text, name, name.substr(8));
      replace_every(text, "srgb_dec(textureSampleLevel(tex7, tex7_samp,", "(textureSampleLevel(tex7, tex7_samp,");
      for (const ScreenWeight& w : kScreenWeights) {
        if (kind == w.kinds[0] || kind == w.kinds[1]) replace_first(text, w.from, w.to);
      }
      if (kind == 14 || kind == 44 || kind == 45)
        insert_before(text, kOutputLine, fmt::format("      if ({}) {{\n        pbr_vfon = false;\n      }}\n", kind_test(kind, kind)));
    }
    // 8. Thermal view.
    if (thermal() && hdr() && !maps.has(4)) {
      std::string block = "\n      {\n        var thm_n = pbr_ng;";
      if (maps.has(2)) {
        block += fmt::format("\n        let thm_ts = {}.rg * 0.498046875 - 0.25;"
                             "\n        if (pbr_tlen > 1e-24) {{"
                             "\n          let thm_s = inverseSqrt(pbr_tlen);"
                             "\n          thm_n = normalize(pbr_t * (thm_s * thm_ts.x) - pbr_b * (thm_s * thm_ts.y) + pbr_ng);\n        }}",
                             maps.sample(2));
      }
      block += fmt::format("\n        let thm_l = dot(pbr_base, vec3f(0.2126, 0.7152, 0.0722));"
                           "\n        let thm_g = (thm_l * 3.75 + 0.25) * abs(dot(thm_n, pbr_v)) * ubuf.pbr_thermal.x + ubuf.pbr_thermal.y;"
                           "\n        prev = vec4f(vec3f(thm_g), select(1.0, {0}.a * {0}.a * pbr_vraw.a, ubuf.pbr_thermal.z > 0.5 && !pbr_cut));\n      }}",
                           maps.sample(0));
      const size_t at = find_anchor(text, kLinearOutput, false);
      must(at != std::string::npos, "thermal", kLinearOutput);
      if (at != std::string::npos) text.insert(at + kLinearOutput.size(), block);
    }
  }

  std::string flat(std::string& error) const {
    (void)error;
    std::string extra;
    if (mode == 8) {
      for (uint32_t m = 1; m <= 6; ++m)
        if (maps.has(m)) extra += fmt::format(" + {}.rgb * 1e-6", maps.sample(m));
    }
    return fmt::format("\n    // PBR, flat (GXSetPBRCostTest)\n    {{{}\n      {{"
                       "\n        let pbr_flat = 0.4 + 0.6 * max(dot(pbr_ng, normalize(-in.pbr_pos)), 0.0);"
                       "\n        prev = vec4f({}.rgb * pbr_flat{}, prev.a{});\n      }}\n    }}",
                       prelude(), maps.sample(0), extra, alphaFactor);
  }
};

}  // namespace

std::string pbr_uniform_members(const ShaderConfig& c) {
  std::string u =
      "\n    pbr_probe: mat3x4f,\n    pbr_emissive: vec4f,\n    pbr_backlight: vec4f,\n    pbr_layer: vec4f,"
      "\n    pbr_layer_height: vec4f,\n    pbr_param: vec4f,\n    pbr_up: vec4f,\n    pbr_cube: vec4f,"
      "\n    pbr_ambient: array<vec4f, 6>,\n    pbr_volume: array<vec4f, 6>,\n    pbr_tone: array<vec4f, 3>,"
      "\n    pbr_bklight: array<vec4f, 3>,\n    pbr_light_skip: vec4f,\n    pbr_light_scale: vec4f,"
      "\n    pbr_light_color: array<vec4f, 8>,\n    pbr_light_hdr: array<vec4f, 24>,\n    pbr_shield: array<vec4f, 8>,"
      "\n    pbr_lmap_rect: vec4f,\n    pbr_lmap_axes: array<vec4f, 3>,\n    pbr_room_lights: vec4f,"
      "\n    pbr_model_diffuse: vec4f,\n    pbr_model_incan: vec4f,\n    pbr_model_coverage: vec4f,";
  if (c.flags2 & gx::kFlags2Thermal) u += "\n    pbr_thermal: vec4f,";
  return u;
}

PbrText inject_pbr(const ShaderConfig& c, const PbrInputs& inputs, std::string& vout, std::string& vbody, uint32_t& loc) {
  PbrText r;
  if (c.pbr > 10) {
    r.error = fmt::format("PBR mode {} unknown", c.pbr);
    return r;
  }
  if (c.pbrLayers > 45) {
    r.error = fmt::format("PBR material kind {} unknown", c.pbrLayers);
    return r;
  }
  if (c.lightmapAttr != 255 && (c.lightmapAttr < 13 || c.lightmapAttr > 20)) {
    r.error = fmt::format("PBR lightmap attribute {} is no texture coordinate", c.lightmapAttr);
    return r;
  }
  Injection j(c, inputs);
  if (j.mode >= 9) j.mode = 1;  // the sampling variants shade as full materials
  j.discover();
  if (!(inputs.channelMask & 1) || j.start >= c.tevStageCount || !j.maps.has(0)) return r;
  j.vertex_outputs(vout, vbody, loc);
  std::string text = (j.mode == 2 || j.mode == 8) ? j.flat(r.error) : j.run(r.error);
  if (!r.error.empty()) return r;
  const bool flat = j.mode == 2 || j.mode == 8;
  // Sun shadows into the anchors of the text.
  if (inputs.shadowReceive && !flat) {
    if (!replace_first(text, "// pbr-sun-vis", kSunVisibility)) r.error = anchor_error("shadow", "// pbr-sun-vis");
    replace_first(text, "// pbr-sun-view", "pbr_dc = vec3f(sun_vis);");
    replace_first(text, "// pbr-sun-light", kSunLightInLoop);
    if (r.error.empty() && !replace_first(text, "// pbr-sun", kSunLight)) r.error = anchor_error("shadow", "// pbr-sun");
    if (!r.error.empty()) return r;
    if (!c.flatModulation) {  // a decal declares the shadow map itself
      r.bindings += "\n@group(2) @binding(24)\nvar shadow_map: texture_depth_2d_array;\n@group(2) @binding(25)\nvar shadow_samp: sampler_comparison;";
    }
  }
  // Volumetric fog on the shaded light.
  if (inputs.volumetricFog && !flat) {
    const size_t at = find_anchor(text, "let pbr_out = ", false);
    const size_t end = at == std::string::npos ? at : text.find(';', at);
    if (at == std::string::npos || end == std::string::npos) {
      r.error = fmt::format("shader source: anchor not found: '{}'", "let pbr_out = ");
      return r;
    }
    const std::string w = c.particleFogClass == 4 ? "pbr_alpha" : c.particleFogClass == 2 ? "0.0" : "1.0";
    std::string block = "var" + text.substr(at + 3, end + 1 - at - 3);
    if (j.hdr()) {
      block += fmt::format("\n      var pbr_vf = {0};\n      if (!pbr_vfon) {{\n        pbr_vf = vec4f(0.0, 0.0, 0.0, 1.0);\n      }}"
                           "\n      pbr_out = pbr_out * pbr_vf.a + max(pbr_vf.rgb, vec3f(0.0)) * ubuf.volfog.z * select(vec3f({1}), vec3f(pbr_vfw), pbr_vfk);"
                           "\n      pbr_pass *= pbr_vf.a;",
                           inputs.fogValue, w);
    } else {
      block += fmt::format("\n      let pbr_vf = {0};"
                           "\n      pbr_out = pbr_out * pbr_vf.a + max(pbr_vf.rgb, vec3f(0.0)) * ubuf.volfog.z * {1};"
                           "\n      pbr_pass *= pbr_vf.a;",
                           inputs.fogValue, w);
    }
    text.replace(at, end + 1 - at, block);
    r.fogApplied = true;
  }
  r.thermal = text.size() > 8 && text.find("let thm_g") != std::string::npos;
  r.bindings += "\n@group(2) @binding(16)\nvar pbr_cube: texture_cube<f32>;\n@group(2) @binding(17)\nvar pbr_cube_samp: sampler;";
  for (uint32_t i = 0; i < 5; ++i) {
    static constexpr const char* kVolumes[5] = {"mean", "lobe", "r", "g", "b"};
    r.bindings += fmt::format("\n@group(2) @binding({})\nvar pbr_vol_{}: texture_3d<f32>;", 18 + i, kVolumes[i]);
  }
  r.bindings += "\n@group(2) @binding(23)\nvar pbr_brdf_lut: texture_2d<f32>;";
  if (c.lightmapAttr != 255) r.bindings += "\n@group(2) @binding(26)\nvar pbr_lmap: texture_2d_array<f32>;";
  r.fragment = std::move(text);
  return r;
}

std::string pbr_declarations() { return std::string(kDeclarations); }

std::string hdr_scene_block(std::string_view tone_rows, bool blend_record) {
  const std::string e = fmt::format("prev = vec4f(hdr_exposed(prev.rgb, {}), prev.a);", tone_rows);
  if (!blend_record) return "\n    // HDR scene\n    " + e;
  return fmt::format("\n    // HDR scene\n    if (ubuf.hdr_tev_blend.x > 0.5) {{\n        prev = vec4f(hdr_tev_srcalpha_add(prev.rgb, prev.a, {}), prev.a);"
                     "\n    }} else if (ubuf.hdr_tev_blend.y > 0.5) {{\n        prev = vec4f(hdr_tev_dst_factor(prev.rgb, ubuf.hdr_tev_blend.y), prev.a);"
                     "\n    }} else {{\n        {}\n    }}",
                     tone_rows, e);
}

const std::string& hdr_tone_functions() {
  static const std::string text =
      "\nconst hdr_min_slope: f32 = 1e-6;\nconst hdr_f16_max: f32 = 65504.0;\n"
      "\nfn hdr_tone_fwd(x: f32, t0: vec4f, t1: vec4f, t2: vec4f) -> f32 {"
      "\n    if (x < t1.z) {\n        return ((t0.x * x + t0.y) * x + t0.z) * x;\n    }"
      "\n    if (x < t1.w) {\n        return t1.x * x + t1.y;\n    }"
      "\n    let st = max(t2.y * x + t2.z, 0.0);\n    return t2.x * st / (1.0 + st) + t2.w;\n}\n"
      "\nfn hdr_untone(y: f32, t0: vec4f, t1: vec4f, t2: vec4f) -> f32 {"
      "\n    let mid = max(t1.z, 0.0);\n    let line_start = t1.x * mid + t1.y;"
      "\n    if (y < line_start) {"
      "\n        var x = y / max(line_start, 1e-4) * mid;"
      "\n        for (var i = 0; i < 4; i++) {"
      "\n            x = clamp(x - (hdr_tone_fwd(x, t0, t1, t2) - y) / max(3.0 * t0.x * x * x + 2.0 * t0.y * x + t0.z, 1e-4), 0.0, mid);"
      "\n        }\n        return x;\n    }"
      "\n    if (y < t1.x * t1.w + t1.y || t2.y <= hdr_min_slope) {"
      "\n        return max((y - t1.y) / max(t1.x, hdr_min_slope), 0.0);\n    }"
      "\n    let u = clamp((y - t2.w) / max(t2.x, hdr_min_slope), 0.0, 1.0);"
      "\n    let st = u / max(1.0 - u, hdr_min_slope);\n    return max((st - t2.z) / t2.y, 0.0);\n}\n"
      "\nfn hdr_srgb_dec(c: vec3f) -> vec3f {"
      "\n    let x = clamp(c, vec3f(0.0), vec3f(1.0));"
      "\n    return select(pow((x + 0.055) / 1.055, vec3f(2.4)), x / 12.92, x <= vec3f(0.04045));\n}\n"
      "\nfn hdr_exposed(c: vec3f, t0: vec4f, t1: vec4f, t2: vec4f) -> vec3f {"
      "\n    let y = hdr_srgb_dec(c);\n    if (t1.x <= 0.0) {\n        return y;\n    }"
      "\n    let x = vec3f(hdr_untone(y.r, t0, t1, t2), hdr_untone(y.g, t0, t1, t2), hdr_untone(y.b, t0, t1, t2));"
      "\n    return clamp(x, vec3f(0.0), vec3f(hdr_f16_max));\n}\n";
  return text;
}

const std::string& hdr_post_tone_functions() {
  static const std::string text =
      "\nfn hdr_srgb_enc(l: vec3f) -> vec3f {"
      "\n    let c = clamp(l, vec3f(0.0), vec3f(1.0));"
      "\n    return select(1.055 * pow(c, vec3f(1.0 / 2.4)) - 0.055, 12.92 * c, c <= vec3f(0.0031308));\n}\n"
      "\nfn hdr_display_linear(x: vec3f, t0: vec4f, t1: vec4f, t2: vec4f) -> vec3f {"
      "\n    let v = clamp(x, vec3f(-hdr_f16_max), vec3f(hdr_f16_max));"
      "\n    if (t1.x <= 0.0) {\n        return clamp(v, vec3f(0.0), vec3f(1.0));\n    }"
      "\n    let y = vec3f(hdr_tone_fwd(v.r, t0, t1, t2), hdr_tone_fwd(v.g, t0, t1, t2), hdr_tone_fwd(v.b, t0, t1, t2));"
      "\n    return clamp(y, vec3f(0.0), vec3f(1.0));\n}\n"
      "\nfn hdr_post_tone(x: vec3f, t0: vec4f, t1: vec4f, t2: vec4f) -> vec3f {"
      "\n    return hdr_srgb_enc(hdr_display_linear(x, t0, t1, t2));\n}\n";
  return text;
}

const std::string& hdr_blend_functions() {
  static const std::string text =
      "\nfn hdr_tev_srcalpha_add(c: vec3f, alpha: f32, t0: vec4f, t1: vec4f, t2: vec4f) -> vec3f {"
      "\n    let a = clamp(alpha, 0.0, 1.0);\n    if (a <= 0.0) {\n        return vec3f(0.0);\n    }"
      "\n    return hdr_exposed(clamp(c, vec3f(0.0), vec3f(1.0)) * a, t0, t1, t2) / a;\n}\n"
      "\nfn hdr_tev_dst_factor(c: vec3f, mode: f32) -> vec3f {"
      "\n    let k = clamp(c, vec3f(0.0), vec3f(1.0));"
      "\n    if (mode > 1.5) {\n        return pow(1.0 + k, vec3f(2.2)) - 1.0;\n    }"
      "\n    return hdr_srgb_dec(k);\n}\n";
  return text;
}

}  // namespace ruvive::gfx
