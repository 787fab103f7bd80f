#include "gfx/gx_wgsl.hpp"

#include <array>
#include <cstdlib>
#include <mutex>

#include <fmt/format.h>

#include "gfx/gx_wgsl_pbr.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

using gx::ShaderConfig;
using gx::ShaderUsage;

constexpr LogModule kLog{"ruvive::gfx::gx"};

constexpr std::string_view kLoadWordBody = "  if (word_idx < arrayLength(p)) {\n    return p[word_idx];\n  }\n  return 0u;\n";
constexpr std::string_view kClampedLoadWordBody = "  return p[min(word_idx, arrayLength(p) - 1u)];\n";
constexpr std::string_view kFinalReturn = "    return prev;\n}";

// The fetch prelude: word reads, byte-order helpers and one fetch function per component type
// and count.
std::string build_fetch_prelude() {
  std::string s;
  s += "fn bswap32(v: u32, le: bool) -> u32 {\n  if (le) {\n    return v;\n  }\n"
       "  return ((v & 0xFFu) << 24u) | ((v & 0xFF00u) << 8u) | ((v >> 8u) & 0xFF00u) | (v >> 24u);\n}\n\n";
  s += "fn bswap16(v: u32, le: bool) -> u32 {\n  if (le) {\n    return v;\n  }\n"
       "  return ((v & 0xFFu) << 8u) | (v >> 8u);\n}\n\n";
  s += "fn load_word(p: ptr<storage, array<u32>>, word_idx: u32) -> u32 {\n";
  s += kLoadWordBody;
  s += "}\n\n";
  s += "fn load_u8(p: ptr<storage, array<u32>>, byte_off: u32) -> u32 {\n"
       "  return (load_word(p, byte_off >> 2u) >> ((byte_off & 3u) * 8u)) & 0xFFu;\n}\n\n";
  s += "fn load_u32_raw(p: ptr<storage, array<u32>>, byte_off: u32) -> u32 {\n"
       "  let w = byte_off >> 2u;\n  let s = (byte_off & 3u) * 8u;\n  let lo = load_word(p, w);\n"
       "  if (s == 0u) {\n    return lo;\n  }\n  let hi = load_word(p, w + 1u);\n"
       "  return (lo >> s) | (hi << (32u - s));\n}\n\n";
  s += "fn load_u16_pair(p: ptr<storage, array<u32>>, byte_off: u32) -> u32 {\n"
       "  let s = (byte_off & 3u) * 8u;\n  let w = load_word(p, byte_off >> 2u);\n"
       "  if (s <= 16u) {\n    return extractBits(w, s, 16u);\n  }\n"
       "  return (w >> 24u) | ((load_word(p, (byte_off >> 2u) + 1u) & 0xFFu) << 8u);\n}\n\n";
  s += "fn load_u16(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> u32 {\n"
       "  return bswap16(load_u16_pair(p, byte_off), le);\n}\n\n";
  s += "fn load_u24(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> u32 {\n"
       "  let v = load_u32_raw(p, byte_off) & 0xFFFFFFu;\n  if (le) {\n    return v;\n  }\n"
       "  return ((v & 0xFFu) << 16u) | (v & 0xFF00u) | (v >> 16u);\n}\n\n";
  s += "fn load_u32(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> u32 {\n"
       "  return bswap32(load_u32_raw(p, byte_off), le);\n}\n\n";
  s += "fn load_f32(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> f32 {\n"
       "  return bitcast<f32>(load_u32(p, byte_off, le));\n}\n\n";
  const char* utype[5] = {"", "u32", "vec2u", "vec3u", "vec4u"};
  const char* ftype[5] = {"", "f32", "vec2f", "vec3f", "vec4f"};
  const char* itype[5] = {"", "i32", "vec2i", "vec3i", "vec4i"};
  // Raw fetches.
  s += "fn raw_fetch_u8_1(p: ptr<storage, array<u32>>, byte_off: u32) -> u32 {\n  return load_u8(p, byte_off);\n}\n\n";
  s += "fn raw_fetch_u8_2(p: ptr<storage, array<u32>>, byte_off: u32) -> vec2u {\n"
       "  let v = load_u16_pair(p, byte_off);\n  return vec2u(v & 0xFFu, v >> 8u);\n}\n\n";
  for (int n = 3; n <= 4; ++n) {
    s += fmt::format("fn raw_fetch_u8_{0}(p: ptr<storage, array<u32>>, byte_off: u32) -> {1} {{\n"
                     "  let v = load_u32_raw(p, byte_off);\n  return {1}(",
                     n, utype[n]);
    for (int i = 0; i < n; ++i) s += fmt::format("{}extractBits(v, {}u, 8u)", i ? ", " : "", i * 8);
    s += ");\n}\n\n";
  }
  for (int n = 1; n <= 4; ++n) {
    s += fmt::format("fn raw_fetch_u16_{}(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> {} {{\n  return {}(",
                     n, utype[n], utype[n]);
    for (int i = 0; i < n; ++i) s += fmt::format("{}load_u16(p, byte_off + {}u, le)", i ? ", " : "", i * 2);
    s += ");\n}\n\n";
  }
  for (int n = 1; n <= 4; ++n) {
    s += fmt::format("fn raw_fetch_f32_{}(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> {} {{\n  return {}(",
                     n, ftype[n], ftype[n]);
    for (int i = 0; i < n; ++i) s += fmt::format("{}load_f32(p, byte_off + {}u, le)", i ? ", " : "", i * 4);
    s += ");\n}\n\n";
  }
  // Fixed-point fetches.
  for (const char* kind : {"u8", "s8", "u16", "s16"}) {
    const bool is8 = kind[1] == '8';
    const bool sign = kind[0] == 's';
    for (int n = 1; n <= 4; ++n) {
      const std::string raw = is8 ? fmt::format("raw_fetch_u8_{}(p, byte_off)", n)
                                  : fmt::format("raw_fetch_u16_{}(p, byte_off, le)", n);
      std::string value;
      if (sign) {
        const int shift = is8 ? 24 : 16;
        const std::string sh = n == 1 ? fmt::format("{}u", shift) : fmt::format("{}({}u)", utype[n], shift);
        value = fmt::format("{}(({}(raw) << {}) >> {})", ftype[n], itype[n], sh, sh);
      } else {
        value = fmt::format("{}(raw)", ftype[n]);
      }
      s += fmt::format("fn fetch_{}_{}(p: ptr<storage, array<u32>>, byte_off: u32, frac: u32, le: bool) -> {} {{\n"
                       "  let raw = {};\n  return {} / f32(1u << frac);\n}}\n\n",
                       kind, n, ftype[n], raw, value);
    }
  }
  for (int n = 1; n <= 4; ++n) {
    s += fmt::format("fn fetch_f32_{}(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> {} {{\n"
                     "  return raw_fetch_f32_{}(p, byte_off, le);\n}}\n\n",
                     n, ftype[n], n);
  }
  s += "fn fetch_rgb565(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> vec4f {\n"
       "  let v = load_u16(p, byte_off, le);\n"
       "  return vec4f(f32(extractBits(v, 11u, 5u)) / 31.0, f32(extractBits(v, 5u, 6u)) / 63.0, f32(extractBits(v, 0u, 5u)) / 31.0, 1.0);\n}\n\n";
  s += "fn fetch_rgb8(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> vec4f {\n"
       "  return vec4f(vec3f(raw_fetch_u8_3(p, byte_off)) / 255.0, 1.0);\n}\n\n";
  s += "fn fetch_rgbx8(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> vec4f {\n"
       "  return vec4f(vec3f(raw_fetch_u8_4(p, byte_off).xyz) / 255.0, 1.0);\n}\n\n";
  s += "fn fetch_rgba4(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> vec4f {\n"
       "  let v = load_u16(p, byte_off, le);\n"
       "  return vec4f(f32(extractBits(v, 12u, 4u)), f32(extractBits(v, 8u, 4u)), f32(extractBits(v, 4u, 4u)), f32(extractBits(v, 0u, 4u))) / 15.0;\n}\n\n";
  s += "fn fetch_rgba6(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> vec4f {\n"
       "  let v = load_u24(p, byte_off, le);\n"
       "  return vec4f(f32(extractBits(v, 18u, 6u)), f32(extractBits(v, 12u, 6u)), f32(extractBits(v, 6u, 6u)), f32(extractBits(v, 0u, 6u))) / 63.0;\n}\n\n";
  s += "fn fetch_rgba8(p: ptr<storage, array<u32>>, byte_off: u32, le: bool) -> vec4f {\n"
       "  return vec4f(raw_fetch_u8_4(p, byte_off)) / 255.0;\n}\n\n";
  // The console's 8-bit TEV wrap and the sRGB curves.
  for (const char* t : {"f32", "vec3f", "vec4f"}) {
    s += fmt::format("fn tev_overflow_{0}(x: {0}) -> {0} {{\n  let b = x * 255.0;\n"
                     "  return (b - floor(b / 256.0) * 256.0) / 255.0;\n}}\n\n",
                     t);
  }
  s += "fn srgb_dec(e: vec3f) -> vec3f {\n  let c = max(e, vec3f(0.0));\n"
       "  return select(pow((c + 0.055) / 1.055, vec3f(2.4)), c / 12.92, c <= vec3f(0.04045));\n}\n\n";
  s += "fn srgb_enc(l: vec3f) -> vec3f {\n  let c = clamp(l, vec3f(0.0), vec3f(1.0));\n"
       "  return select(1.055 * pow(c, vec3f(1.0 / 2.4)) - 0.055, 12.92 * c, c <= vec3f(0.0031308));\n}\n";
  return s;
}

const std::string& fetch_prelude() {
  static const std::string prelude = build_fetch_prelude();
  return prelude;
}

// The rest of the template; {N} are the sections, doubled braces literal braces.
constexpr std::string_view kTemplate =
    "{8}\n\n"
    "struct Immediate {{\n    vtx_start: u32,\n    current_pnmtx: u32,\n    fog_range_base: u32,\n    serial: u32,\n"
    "    array_start0: vec4u,\n    array_start1: vec4u,\n    array_start2: vec4u,\n}};\n"
    "{11}\n\n"
    "struct Uniform {{\n    render_viewport_size: vec2f,\n    logical_viewport_size: vec2f,{0}\n}};\n\n"
    "@group(0) @binding(0)\nvar<storage, read> vbuf: array<u32>;\n"
    "@group(0) @binding(1)\nvar<storage, read> abuf: array<u32>;\n"
    "@group(1) @binding(0)\nvar<uniform> ubuf: Uniform;{1}\n\n"
    "struct VertexOutput {{\n    @builtin(position) @invariant pos: vec4f,{2}\n}};\n\n"
    "@vertex\nfn vs_main(\n    @builtin(vertex_index) vidx: u32{3}\n) -> VertexOutput {{\n"
    "    var out: VertexOutput;{7}{4}\n    return out;\n}}\n\n"
    "@fragment\nfn fs_main(in: VertexOutput{9}) -> @location(0) vec4f {{{6}{5}\n    return prev;\n}}\n{10}";

constexpr std::string_view kImmediateDecl = "var<immediate> imm: Immediate;";
constexpr std::string_view kImmediateUniformDecl = "@group(1) @binding(1) var<uniform> imm: Immediate;";

const char kSwizzle[5] = "rgba";
char swap_letter(uint32_t v) { return v < 4 ? kSwizzle[v] : '?'; }

const char* kRegNames[4] = {"prev", "tevreg0", "tevreg1", "tevreg2"};

struct Generator {
  const ShaderConfig& c;
  const ShaderUsage& u;
  const WgslOptions& opt;
  std::string error;
  // Sections.
  std::string uniforms, bindings, vout, vparams, vbodyB, fbody, fprelude, vbodyA, decls, fparams, shadow;
  uint32_t loc = 0, nativeLoc = 0;
  std::string vidxName;
  bool colorClamp[4] = {}, alphaClamp[4] = {};
  // Results of the PBR injection read by the finishing steps.
  bool pbrEmitted = false, pbrFog = false, pbrThermal = false;

  Generator(const ShaderConfig& config, const ShaderUsage& usage, const WgslOptions& options)
      : c(config), u(usage), opt(options) {}

  void fail(std::string message) {
    if (error.empty()) error = std::move(message);
  }
  uint32_t line_mode() const { return c.flags & gx::kFlagsPrimitiveMask; }
  bool native() const { return c.viewFlags & gx::kViewNative; }
  bool per_pixel() const { return c.flags2 & gx::kFlags2PerPixelLighting; }
  bool present(uint32_t a) const { return c.attrs[a].attrType != 0; }

  std::string next_loc() { return std::to_string(loc++); }

  // ---- Attribute loads -----------------------------------------------------------------------

  std::string value_name(uint32_t a) {
    const bool p = present(a);
    if (a == 0) return p ? "in_pnmtxidx" : fmt::format("{}u", c.pnMtxIdx);
    if (a <= 8) {
      if (!p) fail(fmt::format("unmapped vtx attr {}", a));
      return fmt::format("in_texmtxidx{}", a - 1);
    }
    if (a == 9) {
      if (!p) fail(fmt::format("unmapped vtx attr {}", a));
      return "in_pos";
    }
    if (a == 10) return p ? "in_nrm" : "vec3f(1.0, 0.0, 0.0)";
    if (a <= 12) return p ? fmt::format("in_clr{}", a - 11) : "vec4f(1.0, 1.0, 1.0, 1.0)";
    if (a <= 20) {
      if (p) return fmt::format("in_tex{}_uv", a - 13);
      kLog.warn("unmapped vtx attr {} (texcoord {}), using zero UVs", a, a - 13);
      return "vec2f(0.0, 0.0)";
    }
    fail(fmt::format("unhandled vtx attr {}", a));
    return "0.0";
  }

  static std::string array_start(uint32_t a) {
    return fmt::format("imm.array_start{}.{}", (a - 9) / 4, "xyzw"[(a - 9) % 4]);
  }

  struct Fetch {
    std::string offset;
    const char* buffer;
    bool le;
  };

  Fetch fetch_context(const gx::ShaderAttr& at, uint32_t a, const std::string& idx, uint32_t indexOff, uint32_t sliceOff) {
    const uint32_t s = c.vertexSize;
    if (at.attrType == 2)
      return {fmt::format("{} + raw_fetch_u8_1(&vbuf, imm.vtx_start + {} * {}u + {}u) * {}u + {}u", array_start(a), idx, s,
                          at.offset + indexOff, at.arrayStride, sliceOff),
              "abuf", at.littleEndian != 0};
    if (at.attrType == 3)
      return {fmt::format("{} + raw_fetch_u16_1(&vbuf, imm.vtx_start + {} * {}u + {}u, false) * {}u + {}u", array_start(a),
                          idx, s, at.offset + indexOff, at.arrayStride, sliceOff),
              "abuf", at.littleEndian != 0};
    return {fmt::format("imm.vtx_start + {} * {}u + {}u", idx, s, at.offset + indexOff + sliceOff), "vbuf",
            at.littleEndian != 0};
  }

  std::string fetch_attr(uint32_t count, uint32_t type, uint32_t frac, const Fetch& f) {
    const char* le = f.le ? "true" : "false";
    if (count < 1 || count > 4) {
      fail(fmt::format("fetch_attr: component count {} unsupported", count));
      return "0.0";
    }
    switch (type) {
      case 0: return fmt::format("fetch_u8_{}(&{}, {}, {}, {})", count, f.buffer, f.offset, frac, le);
      case 1: return fmt::format("fetch_s8_{}(&{}, {}, {}, {})", count, f.buffer, f.offset, frac, le);
      case 2: case 3: {
        const char* p = type == 2 ? "fetch_u16" : "fetch_s16";
        auto one = [&](int i) { return fmt::format("{}_1(&{}, {} + {}u, {}u, {})", p, f.buffer, f.offset, i * 2, frac, le); };
        if (count == 3) return fmt::format("vec3f({}, {}, {})", one(0), one(1), one(2));
        if (count == 2) return fmt::format("vec2f({}, {})", one(0), one(1));
        return fmt::format("{}_{}(&{}, {}, {}u, {})", p, count, f.buffer, f.offset, frac, le);
      }
      case 4: return fmt::format("fetch_f32_{}(&{}, {}, {})", count, f.buffer, f.offset, le);
      case 5: return fmt::format("unpack4x8unorm(load_u32_raw(&{}, {}))", f.buffer, f.offset);
      default: fail(fmt::format("fetch_attr: Unimplemented GXCompType({})", type)); return "0.0";
    }
  }

  std::string fetch_color(uint32_t format, const Fetch& f) {
    static const char* kNames[6] = {"rgb565", "rgb8", "rgbx8", "rgba4", "rgba6", "rgba8"};
    if (format > 5) {
      fail(fmt::format("fetch_color_attr: Unimplemented GXCompType({})", format));
      return "vec4f(1.0)";
    }
    return fmt::format("fetch_{}(&{}, {}, {})", kNames[format], f.buffer, f.offset, f.le ? "true" : "false");
  }

  std::string native_load(uint32_t a) {
    const gx::ShaderAttr& at = c.attrs[a];
    const std::string n = fmt::format("native_attr{}", a);
    if (a <= 8) {
      const std::string e = fmt::format("(({} >> {}u) & 255u)", n, 8 * (at.offset % 4));
      return a == 0 ? fmt::format("min(({} / 3u), 9u)", e) : fmt::format("min({}, 59u)", e);
    }
    if (a == 11 || a == 12) return n;
    const uint32_t count = std::min<uint32_t>(std::max<uint32_t>(at.cnt, 1), 4);
    std::string v = n;
    if (at.compType != 4) {
      static const char* kSw[5] = {"", "x", "xy", "xyz", "xyzw"};
      const std::string type = count == 1 ? "f32" : fmt::format("vec{}f", count);
      v = fmt::format("({}({}.{}) * {})", type, n, kSw[count], 1.0f / float(1u << std::min<uint32_t>(at.frac, 31)));
    }
    if (a == 9 && count == 2) return fmt::format("vec3f({}, 0.0)", v);
    if (a >= 13 && count == 1) return fmt::format("vec2f({}, 0.0)", v);
    return v;
  }

  std::string native_type(uint32_t a) {
    const gx::ShaderAttr& at = c.attrs[a];
    if (a <= 8) return "u32";
    if (a == 11 || a == 12) return "vec4f";
    const uint32_t count = std::min<uint32_t>(std::max<uint32_t>(at.cnt, 1), 4);
    if (at.compType == 4) return count == 1 ? "f32" : fmt::format("vec{}f", count);
    return fmt::format("vec{}{}", count < 3 ? 2 : 4, at.compType == 1 || at.compType == 3 ? 'i' : 'u');
  }

  // The matrix indices carried by vertices are clamped to their arrays: the device may run
  // without robust buffer access.
  std::string attr_load(uint32_t a, const std::string& idx) {
    const gx::ShaderAttr& at = c.attrs[a];
    if (at.attrType == 0) return value_name(a);
    if (native()) return native_load(a);
    const Fetch f = fetch_context(at, a, idx, 0, 0);
    if (a == 0) return fmt::format("min((raw_fetch_u8_1(&{}, {}) / 3u), 9u)", f.buffer, f.offset);
    if (a <= 8) return fmt::format("min(raw_fetch_u8_1(&{}, {}), 59u)", f.buffer, f.offset);
    if (a == 9) {
      const std::string v = fetch_attr(at.cnt, at.compType, at.frac, f);
      return at.cnt == 2 ? fmt::format("vec3f({}, 0.0)", v) : v;
    }
    if (a == 10) return fetch_attr(at.cnt < 4 ? at.cnt : 3, at.compType, at.frac, f);
    if (a <= 12) return fetch_color(at.compType, f);
    if (a <= 20) {
      const std::string v = fetch_attr(at.cnt, at.compType, at.frac, f);
      return at.cnt == 1 ? fmt::format("vec2f({}, 0.0)", v) : v;
    }
    fail(fmt::format("attr_load: Unimplemented {}", a));
    return "0.0";
  }

  std::string nbt_slice(uint32_t slice, const std::string& idx) {
    const gx::ShaderAttr& at = c.attrs[10];
    if (at.attrType == 0 || (at.cnt != 9 && at.cnt != 15)) {
      fail("attr_load_nbt_slice: GX_TG_BINRM/TANGENT requires GX_NRM_NBT or GX_NRM_NBT3");
      return "vec3f(0.0)";
    }
    static constexpr uint32_t kSizes[5] = {1, 1, 2, 2, 4};
    const uint32_t size = at.compType < 5 ? kSizes[at.compType] : 4;
    uint32_t indexOff = 0;
    if (at.nbt3 == 1) indexOff = at.attrType == 2 ? slice : at.attrType == 3 ? 2 * slice : 0;
    const Fetch f = fetch_context(at, 10, idx, indexOff, slice * size * 3);
    return fetch_attr(3, at.compType, at.frac, f);
  }

  // ---- Vertex stage ----------------------------------------------------------------------------

  // Procedural wind of ordinary PBR materials with a vertex colour (its alpha the sway weight),
  // switched by material flag 32768.
  bool wind_applies() const { return c.pbr != 0 && c.pbrLayers == 0 && present(11); }

  std::string wind_deformation(std::string& body, const std::string& p) {
    body += fmt::format(
        "\n    var wind_pos = {0};"
        "\n    if ((u32(max(ubuf.pbr_backlight.w, 0.0)) & 32768u) != 0u) {{"
        "\n        let w_p = {0};\n        let w_a = {1}.a;"
        "\n        let w_c0 = ubuf.pbr_shield[0];\n        let w_c1 = ubuf.pbr_shield[1];"
        "\n        let w_c2 = ubuf.pbr_shield[2];\n        let w_c3 = ubuf.pbr_shield[3];"
        "\n        let w_s = vec3f(sin(w_c1.w + ubuf.pbr_shield[4].w + w_p.y * w_c2.y + w_p.z * w_c2.z),"
        " sin(w_c1.w + ubuf.pbr_shield[5].w + w_p.x * w_c2.x + w_p.z * w_c2.z),"
        " sin(w_c1.w + ubuf.pbr_shield[6].w + w_p.x * w_c2.x + w_p.y * w_c2.y));"
        "\n        let w_d = (w_s * w_c0.w + w_c0.xyz) * w_c3.xyz * w_a;"
        "\n        wind_pos = w_p + vec3f(dot(w_d, ubuf.pbr_shield[4].xyz), dot(w_d, ubuf.pbr_shield[5].xyz), dot(w_d, ubuf.pbr_shield[6].xyz)) * w_c1.xyz;"
        "\n    }}",
        p, value_name(11));
    return "wind_pos";
  }

  // The hologram kind gathers its vertices towards an apex as it fades in.
  std::string hologram_deformation(std::string& body, const std::string& p) {
    body += fmt::format(
        "\n    let holo_fade = clamp(ubuf.pbr_shield[3].x * ubuf.pbr_shield[7].w, 0.0, 1.0);"
        "\n    let holo_apex = ubuf.pbr_shield[2].xyz;"
        "\n    let holo_selected = select({0}, holo_apex, {1}.g >= 0.1);"
        "\n    let holo_y = dot(vec3f(ubuf.pbr_layer_height.w, ubuf.pbr_param.y, ubuf.pbr_param.z), holo_selected);"
        "\n    let holo_origin = vec3f(ubuf.pbr_param.w, ubuf.pbr_layer.z, ubuf.pbr_shield[6].w);"
        "\n    let holo_pos = holo_fade * holo_selected + (1.0 - holo_fade) * (holo_origin + ubuf.pbr_layer_height.xyz * holo_y);",
        p, present(11) ? value_name(11) : std::string("vec4f(1.0)"));
    return "holo_pos";
  }

  void vertex_stage() {
    const uint32_t lm = line_mode();
    vidxName = lm == 0 ? "vidx" : "in_vidx";
    if (lm != 0) {
      vparams += ",\n    @builtin(instance_index) iidx: u32";
      uniforms += "\n    line_width: f32,\n    line_aspect_y: f32,\n    line_tex_offset: f32,\n    line_texcoord_mask: u32,";
    }
    if (lm == 1 || lm == 2) {
      vbodyA += "\n    let use_b = vidx >= 2u;";
      vbodyA += fmt::format("\n    let vidx_a = iidx * {}u;", lm == 1 ? 2 : 1);
      vbodyA += "\n    let vidx_b = vidx_a + 1u;\n    let in_vidx = select(vidx_a, vidx_b, use_b);";
      vbodyA += fmt::format("\n    let pos_a = {};\n    let pos_b = {};", attr_load(9, "vidx_a"), attr_load(9, "vidx_b"));
      vbodyA += "\n    let in_pos = select(pos_a, pos_b, use_b);";
      vbodyA += fmt::format("\n    let pnmtxidx_a = {};\n    let pnmtxidx_b = {};", attr_load(0, "vidx_a"), attr_load(0, "vidx_b"));
      vbodyA += "\n    let in_pnmtxidx = select(pnmtxidx_a, pnmtxidx_b, use_b);";
      vbodyA += "\n    let mv_pos_a = vec4f(pos_a, 1.0) * ubuf.postex_mtx[pnmtxidx_a];";
      vbodyA += "\n    let mv_pos_b = vec4f(pos_b, 1.0) * ubuf.postex_mtx[pnmtxidx_b];";
      vbodyA += "\n    let mv_pos = select(mv_pos_a, mv_pos_b, use_b);";
    } else if (lm == 3) {
      vbodyA += "\n    let in_vidx = iidx;";
      vbodyA += fmt::format("\n    let in_pos = {};\n    let in_pnmtxidx = {};", attr_load(9, "in_vidx"), attr_load(0, "in_vidx"));
      vbodyA += "\n    let mv_pos = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];";
    } else if (!present(0)) {
      vbodyA += fmt::format("\n    let in_pnmtxidx = {}u;", c.pnMtxIdx);
    }
    if (!present(9)) fail("unmapped vtx attr 9");
    for (uint32_t j = 0; j <= 20; ++j) {
      if (!present(j)) continue;
      if (native()) vparams += fmt::format(",\n    @location({}) native_attr{}: {}", nativeLoc++, j, native_type(j));
      if ((j != 0 && j != 9) || lm == 0) vbodyA += fmt::format("\n    let {} = {};", value_name(j), attr_load(j, vidxName));
    }
    if (c.pbr != 0) {
      const uint32_t t9 = c.attrs[9].attrType;
      if ((c.flags & gx::kFlagsPbrVertex) && (t9 == 2 || t9 == 3) && !native()) {
        const std::string index =
            t9 == 2 ? fmt::format("raw_fetch_u8_1(&vbuf, imm.vtx_start + {} * {}u + {}u)", vidxName, c.vertexSize, c.attrs[9].offset)
                    : fmt::format("raw_fetch_u16_1(&vbuf, imm.vtx_start + {} * {}u + {}u, false)", vidxName, c.vertexSize,
                                  c.attrs[9].offset);
        vbodyA += fmt::format("\n    let pbr_bind_y = clamp(raw_fetch_f32_1(&abuf, {} + {} * 12u + 4u, {}) * ubuf.pbr_bklight[2].z + "
                              "ubuf.pbr_bklight[2].y, 0.0, 1.0);",
                              array_start(20), index, (c.flags & gx::kFlagsPbrVertexLe) ? "true" : "false");
      } else {
        vbodyA += "\n    let pbr_bind_y = -1.0;";
      }
    }
    // Binormal and tangent for bump generators and generators reading them.
    bool binormal = false, tangent = false;
    for (uint32_t k = 0; k < 8; ++k) {
      if (!(u.sampledTexCoords & (1u << k))) continue;
      const bool bump = c.tcgs[k].type >= 2 && c.tcgs[k].type <= 9;
      binormal |= bump || c.tcgs[k].src == 2;
      tangent |= bump || c.tcgs[k].src == 3;
    }
    if (binormal) vbodyA += fmt::format("\n    let in_binrm = {};", nbt_slice(1, vidxName));
    if (tangent) vbodyA += fmt::format("\n    let in_tangent = {};", nbt_slice(2, vidxName));

    if ((c.flags & gx::kFlagsShadow) && lm == 0) {
      shadow += fmt::format("\n\n@vertex\nfn vs_shadow(@builtin(vertex_index) vidx: u32{}) -> @builtin(position) vec4f {{", vparams);
      if (present(0)) shadow += fmt::format("\n    let {} = {};", value_name(0), attr_load(0, "vidx"));
      else shadow += "\n    let in_pnmtxidx = min(imm.current_pnmtx, 9u);";
      shadow += fmt::format("\n    let {} = {};", value_name(9), attr_load(9, "vidx"));
      std::string position = value_name(9);
      if (wind_applies()) {
        shadow += fmt::format("\n    let {} = {};", value_name(11), attr_load(11, "vidx"));
        position = wind_deformation(shadow, position);
      }
      shadow += fmt::format("\n    let mv_pos = vec4f({}, 1.0) * ubuf.postex_mtx[in_pnmtxidx];", position);
      shadow += "\n    var pos = vec4f(mv_pos, 1.0) * ubuf.shadow_caster[min(imm.serial, 3u)];";
      shadow += "\n    pos.z = max(pos.z, 0.0);\n    pos.w = 1.0;\n    return pos;\n}";
    }

    const bool mapLines = c.viewFlags & gx::kViewMapLines;
    const std::string vpScale = "ubuf.render_viewport_size / max(ubuf.logical_viewport_size, vec2f(1.0, 1.0))";
    if (mapLines) {
      vout += fmt::format("\n    @location({}) @interpolate(flat) map_fill: u32,", next_loc());
      if (!present(10) || !present(13)) fail("map lines need the normal and texture coordinate 0");
      vbodyA += "\n    let use_b = in_tex0_uv.y > 0.5;";
      vbodyA += "\n    let mv_pos_a = vec4f(in_pos, 1.0) * ubuf.postex_mtx[in_pnmtxidx];";
      vbodyA += "\n    let mv_pos_b = vec4f(in_nrm, 1.0) * ubuf.postex_mtx[in_pnmtxidx];";
      vbodyA += "\n    let mv_pos = select(mv_pos_a, mv_pos_b, use_b);";
      vbodyA += "\n    let clip_a = vec4f(mv_pos_a, 1.0) * ubuf.proj;";
      vbodyA += "\n    let clip_b = vec4f(mv_pos_b, 1.0) * ubuf.proj;";
      vbodyA += "\n    let ndc_a = clip_a.xy / clip_a.w;\n    let ndc_b = clip_b.xy / clip_b.w;";
      vbodyA += "\n    let delta_px = (ndc_b - ndc_a) * 0.5 * ubuf.render_viewport_size;";
      vbodyA += "\n    var dir_px = vec2f(1.0, 0.0);";
      vbodyA += "\n    if (dot(delta_px, delta_px) > 1e-10) {\n        dir_px = normalize(delta_px);\n    }";
      vbodyA += fmt::format("\n    let viewport_scale = {};", vpScale);
      vbodyA += "\n    let perp_px = vec2f(-dir_px.y, dir_px.x);";
      vbodyA += "\n    let offset_px = perp_px * in_tex0_uv.x * min(viewport_scale.x, viewport_scale.y) * 0.5;";
      vbodyA += "\n    let offset_ndc = offset_px * 2.0 / ubuf.render_viewport_size;";
      vbodyA += "\n    let clip_base = select(clip_a, clip_b, use_b);";
      vbodyA += "\n    out.pos = vec4f(clip_base.xy + offset_ndc * clip_base.w, clip_base.zw);";
      vbodyA += "\n    out.map_fill = select(0u, 1u, in_tex0_uv.y < 0.0);";
    } else if (lm == 3) {
      vbodyA += "\n    let clip = vec4f(mv_pos, 1.0) * ubuf.proj;";
      vbodyA += fmt::format("\n    let viewport_scale = {};", vpScale);
      vbodyA += "\n    let point_size = ubuf.line_width * min(viewport_scale.x, viewport_scale.y);";
      vbodyA += "\n    let x_sign = select(-1.0, 1.0, (vidx & 1u) == 1u);";
      vbodyA += "\n    let y_sign = select(-1.0, 1.0, vidx >= 2u);";
      vbodyA += "\n    let offset_px = vec2f(x_sign, y_sign) * point_size * 0.5;";
      vbodyA += "\n    let offset_ndc = offset_px * 2.0 / ubuf.render_viewport_size;";
      vbodyA += "\n    out.pos = vec4f(clip.xy + offset_ndc * clip.w, clip.zw);";
    } else if (lm != 0) {
      vbodyA += "\n    var clip_a = vec4f(mv_pos_a, 1.0) * ubuf.proj;";
      vbodyA += "\n    var clip_b = vec4f(mv_pos_b, 1.0) * ubuf.proj;";
      vbodyA += "\n    let line_near_w = 1e-4;";
      vbodyA += "\n    if (clip_a.w < line_near_w && clip_b.w < line_near_w) {"
                "\n        clip_a = vec4f(0.0, 0.0, -2.0, 1.0);\n        clip_b = vec4f(0.0, 0.0, -2.0, 1.0);"
                "\n    } else if (clip_a.w < line_near_w) {"
                "\n        clip_a = mix(clip_a, clip_b, (line_near_w - clip_a.w) / (clip_b.w - clip_a.w));"
                "\n    } else if (clip_b.w < line_near_w) {"
                "\n        clip_b = mix(clip_b, clip_a, (line_near_w - clip_b.w) / (clip_a.w - clip_b.w));\n    }";
      vbodyA += "\n    let ndc_a = clip_a.xy / clip_a.w;\n    let ndc_b = clip_b.xy / clip_b.w;";
      vbodyA += "\n    let delta_px = (ndc_b - ndc_a) * 0.5 * ubuf.render_viewport_size;";
      vbodyA += "\n    var dir_px = vec2f(1.0, 0.0);";
      vbodyA += "\n    if (dot(delta_px, delta_px) > 1e-10) {\n        dir_px = normalize(delta_px);\n    }";
      vbodyA += "\n    let perp_px = vec2f(-dir_px.y, dir_px.x);";
      vbodyA += fmt::format("\n    let viewport_scale = {};", vpScale);
      vbodyA += "\n    let line_width = ubuf.line_width * min(viewport_scale.x, viewport_scale.y);";
      vbodyA += "\n    let offset_px = perp_px * line_width * 0.5 * select(-1.0, 1.0, (vidx & 1u) == 1u);";
      vbodyA += "\n    let offset_ndc = offset_px * 2.0 / ubuf.render_viewport_size;";
      vbodyA += "\n    let clip_base = select(clip_a, clip_b, use_b);";
      vbodyA += "\n    out.pos = vec4f(clip_base.xy + offset_ndc * clip_base.w, clip_base.zw);";
    } else {
      std::string position = value_name(9);
      // The material deformations; the hologram reads the PBR records, which only PBR draws have.
      if (c.pbr != 0 && c.pbrLayers == 45) position = hologram_deformation(vbodyA, position);
      if (wind_applies()) position = wind_deformation(vbodyA, position);
      if (c.pbr != 0 && c.pbrLayers == 15 && present(11) && present(10)) {
        vbodyA += fmt::format("\n    let bump_n = {};"
                              "\n    let bump_k = sin(ubuf.pbr_shield[3].y * ubuf.pbr_param.x - ubuf.pbr_shield[3].x * {}.y) * ubuf.pbr_shield[3].z * {}.a;"
                              "\n    let bump_pos = {} + select(bump_n, normalize(bump_n), dot(bump_n, bump_n) > 1e-10) * bump_k;",
                              value_name(10), position, value_name(11), position);
        position = "bump_pos";
      }
      vbodyA += fmt::format("\n    let mv_pos = vec4f({}, 1.0) * ubuf.postex_mtx[in_pnmtxidx];", position);
      vbodyA += "\n    out.pos = vec4f(mv_pos, 1.0) * ubuf.proj;";
    }
    vbodyA += fmt::format("\n    let nrm_tmp = vec4f({}, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];", value_name(10));
    vbodyA += "\n    let mv_nrm = select(nrm_tmp, normalize(nrm_tmp), dot(nrm_tmp, nrm_tmp) > 1e-10);";
    if (c.flatModulation && lm == 0) {
      vout += fmt::format("\n    @location({}) dc_pos: vec3f,", next_loc());
      vbodyA += "\n    out.dc_pos = mv_pos;";
      vbodyA += "\n    out.pos = vec4f(mv_pos + vec3f(0.0, 0.0, 0.015), 1.0) * ubuf.proj;";
    }
    const uint32_t shellMode = (c.flags2 >> gx::kFlags2ShellShift) & 3;
    if (shellMode != 0 && lm == 0) {
      const std::string n = value_name(10);
      vbodyA += "\n    let sh_t = clamp((length(mv_pos) - ubuf.shell[4].x) / (ubuf.shell[4].y - ubuf.shell[4].x), 0.0, 1.0);";
      vbodyA += "\n    let sh_a = ubuf.shell[0].x * ubuf.shell[0].y * (1.0 + sin(ubuf.shell[5].x * 6.0) * ubuf.shell[4].w);";
      vbodyA += "\n    let sh_e = sh_a * (1.0 + sh_t * (ubuf.shell[4].z - 1.0));";
      vbodyA += fmt::format("\n    let sh_dir = select({0}, normalize({0}), dot({0}, {0}) > 1e-10);", n);
      vbodyA += "\n    let sh_pos = mv_pos + vec4f(sh_dir * sh_e, 0.0) * ubuf.postex_mtx[in_pnmtxidx];";
      vbodyA += "\n    out.pos = vec4f(sh_pos, 1.0) * ubuf.proj;";
      vbodyA += "\n    let sh_c0 = vec4f(0.0, 0.0, -ubuf.shell[5].w, 1.0) * ubuf.proj;";
      vbodyA += "\n    let sh_c1 = vec4f(0.0, 0.0, -(ubuf.shell[5].w + ubuf.shell[5].y), 1.0) * ubuf.proj;";
      vbodyA += "\n    if (ubuf.shell[5].w > 0.0) {\n        out.pos.z += (sh_c1.z / sh_c1.w - sh_c0.z / sh_c0.w) * out.pos.w;\n    }";
    }
    if ((c.flags2 & gx::kFlags2ClipPlane) && lm == 0) {
      vout += fmt::format("\n    @location({}) clip_d: f32,", next_loc());
      vbodyA += "\n    out.clip_d = dot(vec4f(mv_pos, 1.0), ubuf.clip_plane);";
    }
    uniforms += "\n    proj: mat4x4f,\n    postex_mtx: array<mat3x4f, 20>,\n    nrm_mtx: array<mat3x4f, 10>,";
    if (mapLines) {
      fparams = ", @builtin(front_facing) map_front: bool";
      switch ((c.viewFlags >> gx::kViewMapFillCullShift) & 3) {
        case 1: fprelude += "\n    if (in.map_fill != 0u && map_front) { discard; }"; break;
        case 2: fprelude += "\n    if (in.map_fill != 0u && !map_front) { discard; }"; break;
        case 3: fprelude += "\n    if (in.map_fill != 0u) { discard; }"; break;
        default: break;
      }
    }
  }

  // ---- TEV ---------------------------------------------------------------------------------------

  std::string bump_alpha(uint32_t s, const gx::ShaderTevStage& st) {
    if (st.indStage >= c.numIndStages || st.indAlphaSel == 0) return "0.0";
    if (st.indAlphaSel > 3) {
      fail(fmt::format("invalid indTexAlphaSel {} for stage {}", st.indAlphaSel, s));
      return "0.0";
    }
    static constexpr uint32_t kMasks[4] = {0xF8, 0xE0, 0xF0, 0xF8};
    if (st.indFormat > 3) {
      fail(fmt::format("invalid indirect format {} for stage {}", st.indFormat, s));
      return "0.0";
    }
    return fmt::format("(f32(u32(t_IndTexCoord{}.{}) & 0x{:X}u) / 255.0)", st.indStage, "xyz"[st.indAlphaSel - 1],
                       kMasks[st.indFormat]);
  }

  std::string raster(uint32_t s, const gx::ShaderTevStage& st, bool alpha, bool vec) {
    if (st.channel == 255 || st.channel == 6) return vec ? "vec3f(0.0)" : "0.0";
    if (st.channel == 7 || st.channel == 8) {
      std::string b = bump_alpha(s, st);
      if (st.channel == 8) b = fmt::format("({} * (255.0 / 248.0))", b);
      return vec ? fmt::format("vec3f({})", b) : b;
    }
    const uint32_t ch = (st.channel == 0 || st.channel == 2 || st.channel == 4) ? 0 : 1;
    const auto& sw = c.tevSwapTable[st.rasSwap & 3];
    if (alpha) return vec ? fmt::format("vec3f(rast{}.{})", ch, swap_letter(sw[3])) : fmt::format("rast{}.{}", ch, swap_letter(sw[3]));
    return fmt::format("rast{}.{}{}{}", ch, swap_letter(sw[0]), swap_letter(sw[1]), swap_letter(sw[2]));
  }

  std::string color_arg(uint32_t arg, uint32_t s, const gx::ShaderTevStage& st) {
    const auto& sw = c.tevSwapTable[st.texSwap & 3];
    switch (arg) {
      case 0: return "prev.rgb";
      case 1: return "vec3f(prev.a)";
      case 2: return "tevreg0.rgb";
      case 3: return "vec3f(tevreg0.a)";
      case 4: return "tevreg1.rgb";
      case 5: return "vec3f(tevreg1.a)";
      case 6: return "tevreg2.rgb";
      case 7: return "vec3f(tevreg2.a)";
      case 8:
        if (st.texMap == 255) return "vec3f(1.0)";
        return fmt::format("sampled{}.{}{}{}", s, swap_letter(sw[0]), swap_letter(sw[1]), swap_letter(sw[2]));
      case 9:
        if (st.texMap == 255) return "vec3f(1.0)";
        return fmt::format("vec3f(sampled{}.{})", s, swap_letter(sw[3]));
      case 10: return raster(s, st, false, true);
      case 11: return raster(s, st, true, true);
      case 12: return "vec3f(1.0)";
      case 13: return "vec3f(0.5)";
      case 14: return fmt::format("ubuf.tev_konst[{}].rgb", s);
      case 15: return "vec3f(0.0)";
      default: fail(fmt::format("invalid color arg {}", arg)); return "vec3f(0.0)";
    }
  }

  std::string alpha_arg(uint32_t arg, uint32_t s, const gx::ShaderTevStage& st) {
    const auto& sw = c.tevSwapTable[st.texSwap & 3];
    switch (arg) {
      case 0: return "prev.a";
      case 1: return "tevreg0.a";
      case 2: return "tevreg1.a";
      case 3: return "tevreg2.a";
      case 4: return st.texMap == 255 ? "1.0" : fmt::format("sampled{}.{}", s, swap_letter(sw[3]));
      case 5: return raster(s, st, true, false);
      case 6: return fmt::format("ubuf.tev_konst[{}].a", s);
      case 7: return "0.0";
      default: fail(fmt::format("invalid alpha arg {}", arg)); return "0.0";
    }
  }

  std::string color_input(uint32_t arg, uint32_t s, const gx::ShaderTevStage& st) {
    const std::string raw = color_arg(arg, s, st);
    if (arg <= 7) {
      const bool clamped = (arg % 2 == 0) ? colorClamp[arg / 2] : alphaClamp[arg / 2];
      if (!clamped) return fmt::format("tev_overflow_vec3f({})", raw);
    }
    return fmt::format("vec3f({})", raw);
  }

  std::string alpha_input(uint32_t arg, uint32_t s, const gx::ShaderTevStage& st) {
    const std::string raw = alpha_arg(arg, s, st);
    if (arg <= 3 && !alphaClamp[arg]) return fmt::format("tev_overflow_f32({})", raw);
    return raw;
  }

  std::string bias(uint32_t b) {
    switch (b) {
      case 0: return "";
      case 1: return " + 0.5";
      case 2: return " - 0.5";
      default: fail(fmt::format("invalid tev bias {}", b)); return "";
    }
  }
  std::string scale(uint32_t v) {
    switch (v) {
      case 0: return "";
      case 1: return " * 2.0";
      case 2: return " * 4.0";
      case 3: return " / 2.0";
      default: fail(fmt::format("invalid tev scale {}", v)); return "";
    }
  }

  std::string tev_op(bool alpha, uint32_t op, uint32_t b, uint32_t sc, bool clamp, const std::string& a,
                     const std::string& bb, const std::string& cc, const std::string& d) {
    std::string e;
    const std::string z = alpha ? "0.0" : "vec3(0)";
    if (op <= 1) {
      e = fmt::format("(({}mix({}, {}, {}) + {}){}){}", op == 1 ? "-" : "", a, bb, cc, d, bias(b), scale(sc));
    } else {
      std::string cmp;
      switch (op) {
        case 8: case 9: cmp = fmt::format("round({}.r * 255.0) {} round({}.r * 255.0)", a, op == 8 ? ">" : "==", bb); break;
        case 10: case 11:
          cmp = fmt::format("round(dot({}.rg * 255.0, vec2(1.0, 256.0))) {} round(dot({}.rg * 255.0, vec2(1.0, 256.0)))", a,
                            op == 10 ? ">" : "==", bb);
          break;
        case 12: case 13:
          cmp = fmt::format(
              "round(dot({}.rgb * 255.0, vec3(1.0, 256.0, 65536.0))) {} round(dot({}.rgb * 255.0, vec3(1.0, 256.0, 65536.0)))",
              a, op == 12 ? ">" : "==", bb);
          break;
        case 14: case 15: cmp = fmt::format("round({} * 255.0) {} round({} * 255.0)", a, op == 14 ? ">" : "==", bb); break;
        default: fail(fmt::format("unimplemented tev op {}", op)); return z;
      }
      e = fmt::format("select({}, {}, {}) + {}", z, cc, cmp, d);
    }
    if (alpha) return clamp ? fmt::format("clamp({}, 0.0, 1.0)", e) : fmt::format("clamp({}, -4.0, 4.0)", e);
    return clamp ? fmt::format("clamp({}, vec3f(0.0), vec3f(1.0))", e) : fmt::format("clamp({}, vec3f(-4.0), vec3f(4.0))", e);
  }

  static bool uses_texture(const gx::ShaderTevStage& st) { return tev_stage_uses_texture(st); }

  void tev_program(bool& finalColorClamped, bool& finalAlphaClamped) {
    for (uint32_t s = 0; s < c.tevStageCount; ++s) {
      const gx::ShaderTevStage& st = c.tevStages[s];
      const bool cmpAlpha = st.alphaOp >= 8 && st.alphaOp <= 13;
      if (cmpAlpha) {
        fbody += fmt::format("\n    let tev_cmp_a{0} = {1};\n    let tev_cmp_b{0} = {2};", s, color_input(st.colorIn[0], s, st),
                             color_input(st.colorIn[1], s, st));
      }
      const std::string cd = color_arg(st.colorIn[3], s, st);
      const std::string cc = color_input(st.colorIn[2], s, st);
      const std::string cb = color_input(st.colorIn[1], s, st);
      const std::string ca = color_input(st.colorIn[0], s, st);
      const std::string ce = tev_op(false, st.colorOp, st.colorBias, st.colorScale, st.colorClamp, ca, cb, cc, cd);
      fbody += fmt::format("\n    // TEV stage {2}\n    {0} = vec4f({1}, {0}.a);", kRegNames[st.colorOut & 3], ce, s);
      colorClamp[st.colorOut & 3] = st.colorClamp;
      const std::string ad = alpha_arg(st.alphaIn[3], s, st);
      const std::string ac = alpha_input(st.alphaIn[2], s, st);
      const std::string ab = cmpAlpha ? fmt::format("tev_cmp_b{}", s) : alpha_input(st.alphaIn[1], s, st);
      const std::string aa = cmpAlpha ? fmt::format("tev_cmp_a{}", s) : alpha_input(st.alphaIn[0], s, st);
      fbody += fmt::format("\n    {}.a = {};", kRegNames[st.alphaOut & 3],
                           tev_op(true, st.alphaOp, st.alphaBias, st.alphaScale, st.alphaClamp, aa, ab, ac, ad));
      alphaClamp[st.alphaOut & 3] = st.alphaClamp;
    }
    const gx::ShaderTevStage& last = c.tevStages[c.tevStageCount - 1];
    if (last.colorOut != 0) fbody += fmt::format("\n    prev = vec4f({}.rgb, prev.a);", kRegNames[last.colorOut & 3]);
    if (last.alphaOut != 0) fbody += fmt::format("\n    prev.a = {}.a;", kRegNames[last.alphaOut & 3]);
    finalColorClamped = colorClamp[last.colorOut & 3];
    finalAlphaClamped = alphaClamp[last.alphaOut & 3];
    // Register declarations.
    if (u.loadsTevReg & 1) {
      uniforms += "\n    tevprev: vec4f,";
      fprelude += "\n    var prev = ubuf.tevprev;";
    } else {
      fprelude += "\n    var prev: vec4f;";
    }
    for (uint32_t k = 1; k <= 3; ++k) {
      if (u.loadsTevReg & (1u << k)) {
        uniforms += fmt::format("\n    tevreg{}: vec4f,", k - 1);
        fprelude += fmt::format("\n    var tevreg{0} = ubuf.tevreg{0};", k - 1);
      } else if (u.writesTevReg & (1u << k)) {
        fprelude += fmt::format("\n    var tevreg{}: vec4f;", k - 1);
      }
    }
  }

  // ---- Colour channels, lighting, texture coordinates ------------------------------------------

  std::string channel_lighting(const gx::ShaderColorChannel& r, uint32_t ch, bool alpha) {
    const bool pp = per_pixel();
    const std::string a = alpha ? "a" : "";
    const std::string A = alpha ? ".a" : "";
    const std::string T = pp ? fmt::format("rast{}", ch) : fmt::format("out.cc{}", ch);
    const std::string vcol = pp ? fmt::format("in.clr{}", ch) : value_name(11 + ch);
    const std::string M = r.matSrc == 0 ? fmt::format("ubuf.cc{}{}_mat", ch, a) : vcol;
    const std::string B = r.ambSrc == 0 ? fmt::format("ubuf.cc{}{}_amb", ch, a) : vcol;
    if (!r.lightingEnabled) return fmt::format("\n    {0}{2} = {1}{2};", T, M, A);
    const std::string N = pp ? "pp_nrm" : "mv_nrm";
    const std::string P = pp ? "in.mv_pos" : "mv_pos";
    std::string diff;
    switch (r.diffFn) {
      case 0: diff = "1.0"; break;
      case 1: diff = fmt::format("dot(ldir, {})", N); break;
      case 2: diff = fmt::format("max(0.0, dot(ldir, {}))", N); break;
      default: break;
    }
    std::string attn;
    switch (r.attnFn) {
      case 0:
        attn = fmt::format("\n          attn = select(0.0, max(0.0, dot({0}, light.dir)), dot({0}, ldir) >= 0.0);"
                           "\n          var cos_attn = dot(light.cos_att, vec3f(1.0, attn, attn * attn));"
                           "\n          var dist_attn = {1};\n          attn = max(0.0, cos_attn / dist_attn);",
                           N,
                           r.diffFn != 0 ? "max(0.0, dot(normalize(light.dist_att), vec3f(1.0, attn, attn * attn)));"
                                         : "max(0.0, dot(light.dist_att, vec3f(1.0, attn, attn * attn)));");
        break;
      case 1:
        attn = "\n          var cosine = max(0.0, dot(ldir, light.dir));"
               "\n          var cos_attn = dot(light.cos_att, vec3f(1.0, cosine, cosine * cosine));"
               "\n          var dist_attn = dot(light.dist_att, vec3f(1.0, dist, dist2));"
               "\n          // The console clamps the angular numerator, not the quotient:"
               "\n          // a negative distance polynomial subtracts light."
               "\n          attn = max(0.0, cos_attn) / dist_attn;";
        break;
      case 2: attn = "attn = 1.0;"; break;
      default: break;
    }
    return fmt::format(
        "\n    {{\n      var lighting = {5};\n      for (var i = 0u; i < {1}u; i++) {{"
        "\n          if ((ubuf.lightState{0}{9} & (1u << i)) == 0u) {{ continue; }}"
        "\n          var light = ubuf.lights[i];\n          var ldir = light.pos - {6};"
        "\n          var dist2 = dot(ldir, ldir);\n          var dist = sqrt(dist2);\n          ldir = ldir / dist;"
        "\n          var attn: f32;{2}\n          var diff = {3};"
        "\n          lighting = lighting + (attn * diff * light.color);\n      }}"
        "\n      {7}{8} = ({4} * clamp(lighting, vec4f(0.0), vec4f(1.0))){8};\n    }}",
        ch, 8, attn, diff, M, B, P, T, A, a);
  }

  void channels() {
    if (u.blocks & 2) {
      uniforms += "\n    lights: array<Light, 8>,\n    lightState0: u32,\n    lightState1: u32,\n    lightState0a: u32,\n    lightState1a: u32,";
      decls += "\nstruct Light {\n    pos: vec3f,\n    dir: vec3f,\n    color: vec4f,\n    cos_att: vec3f,\n    dist_att: vec3f,\n};";
      if (per_pixel()) {
        vout += fmt::format("\n    @location({}) mv_pos: vec3f,", loc);
        vout += fmt::format("\n    @location({}) mv_nrm: vec3f,", loc + 1);
        loc += 2;
        vbodyB += "\n    out.mv_pos = mv_pos;\n    out.mv_nrm = mv_nrm;";
        fprelude += "\n    let pp_nrm = select(in.mv_nrm, normalize(in.mv_nrm), dot(in.mv_nrm, in.mv_nrm) > 1e-10);";
      }
    }
    for (uint32_t k = 0; k < 2; ++k) {
      if (!(u.sampledColorChannels & (1u << k))) continue;
      const gx::ShaderColorChannel& C = c.colorChannels[k];
      const gx::ShaderColorChannel& A = c.colorChannels[k + 2];
      if (C.lightingEnabled && C.ambSrc == 0) uniforms += fmt::format("\n    cc{}_amb: vec4f,", k);
      if (C.matSrc == 0) uniforms += fmt::format("\n    cc{}_mat: vec4f,", k);
      if (A.lightingEnabled && A.ambSrc == 0) uniforms += fmt::format("\n    cc{}a_amb: vec4f,", k);
      if (A.matSrc == 0) uniforms += fmt::format("\n    cc{}a_mat: vec4f,", k);
      if (per_pixel()) {
        const bool vertexSource = (C.lightingEnabled && C.ambSrc == 1) || C.matSrc == 1 ||
                                  (A.lightingEnabled && A.ambSrc == 1) || A.matSrc == 1;
        if (vertexSource) {
          vout += fmt::format("\n    @location({}) clr{}: vec4f,", next_loc(), k);
          vbodyB += fmt::format("\n    out.clr{} = {};", k, value_name(11 + k));
        }
        fprelude += fmt::format("\n    var rast{}: vec4f;", k);
        fprelude += channel_lighting(C, k, false);
        fprelude += channel_lighting(A, k, true);
      } else {
        vout += fmt::format("\n    @location({}) cc{}: vec4f,", next_loc(), k);
        vbodyB += channel_lighting(C, k, false);
        vbodyB += channel_lighting(A, k, true);
        fprelude += fmt::format("\n    var rast{0} = in.cc{0};", k);
      }
    }
    if (u.blocks3 & 1) uniforms += fmt::format("\n    tev_konst: array<vec4f, {}>,", c.tevStageCount);
  }

  void tex_coords() {
    const uint32_t lm = line_mode();
    for (uint32_t k = 0; k < 8; ++k) {
      if (!(u.sampledTexCoords & (1u << k))) continue;
      const gx::ShaderTexGen& g = c.tcgs[k];
      vout += g.type != 0 ? fmt::format("\n    @location({}) tex{}_uv: vec2f,", next_loc(), k)
                          : fmt::format("\n    @location({}) tex{}_uvw: vec3f,", next_loc(), k);
      if (g.type >= 2 && g.type <= 9) {
        if (g.embossSrc >= k) fail(fmt::format("bump generator {} offsets coordinate {}, not generated before it", k, g.embossSrc));
        vbodyB += fmt::format("\n    let bump_ldir{0} = normalize(ubuf.lights[{1}].pos - mv_pos);"
                              "\n    let bump_tan{0} = vec4f(in_tangent, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];"
                              "\n    let bump_bin{0} = vec4f(in_binrm, 0.0) * ubuf.nrm_mtx[in_pnmtxidx];"
                              "\n    out.tex{0}_uv = tc{2}_proj.xy + vec2f(dot(bump_ldir{0}, bump_tan{0}), dot(bump_ldir{0}, bump_bin{0}));",
                              k, g.type - 2, g.embossSrc);
        fprelude += fmt::format("\n    var tex{0}_uv = in.tex{0}_uv.xy;", k);
        continue;
      }
      if (g.type > 10) {
        fail(fmt::format("unhandled tcg type {}", g.type));
        return;
      }
      if (g.src <= 1) vbodyB += fmt::format("\n    var tc{} = vec4f({}, 1.0);", k, value_name(9 + g.src));
      else if (g.src <= 3) vbodyB += fmt::format("\n    var tc{} = vec4f({}, 1.0);", k, g.src == 2 ? "in_binrm" : "in_tangent");
      else if (g.src <= 11) vbodyB += fmt::format("\n    var tc{} = vec4f({}, 1.0, 1.0);", k, value_name(g.src + 9));
      else if (g.src <= 18) {
        const uint32_t from = g.src - 12;
        if (from >= k || !(u.sampledTexCoords & (1u << from)))
          fail(fmt::format("texture generator {} reads coordinate {}, not generated before it", k, from));
        vbodyB += fmt::format("\n    var tc{} = tc{};", k, from);
      } else if (g.src == 19) vbodyB += fmt::format("\n    var tc{} = {};", k, per_pixel() ? value_name(11) : "out.cc0");
      else if (g.src == 20) vbodyB += fmt::format("\n    var tc{} = {};", k, per_pixel() ? value_name(12) : "out.cc1");
      else if (g.src == 21) vbodyB += fmt::format("\n    var tc{} = vec4f(0.0, 0.0, 1.0, 1.0);", k);
      else {
        fail(fmt::format("unhandled tcg src {}", g.src));
        return;
      }
      if (g.type <= 1) {
        if (u.usesAttrs & (1u << (k + 1))) {
          vbodyB += fmt::format("\n    var tc{0}_tmp = tc{0} * ubuf.postex_mtx[in_texmtxidx{0} / 3u];", k);
        } else {
          vbodyB += fmt::format("\n    var tc{0}_tmp = tc{0}.xyz;\n    let tc{0}_mtx = u32(ubuf.texcoord_scale[{0}].z);"
                                "\n    if (tc{0}_mtx < {1}u) {{ tc{0}_tmp = tc{0} * ubuf.postex_mtx[tc{0}_mtx]; }}",
                                k, 20);
        }
        if (g.type == 1) vbodyB += fmt::format("\n    tc{0}_tmp.z = 1.0f;", k);
      } else {
        vbodyB += fmt::format("\n    var tc{0}_tmp = vec3f(tc{0}.xy, 1.0f);", k);
      }
      if (g.normalize == 1) vbodyB += fmt::format("\n    tc{0}_tmp = normalize(tc{0}_tmp);", k);
      if (g.postMtx == 125) vbodyB += fmt::format("\n    var tc{0}_proj = tc{0}_tmp;", k);
      else vbodyB += fmt::format("\n    var tc{0}_proj = vec4f(tc{0}_tmp.xyz, 1.0) * ubuf.postmtx[{1}];", k, (g.postMtx - 64) / 3);
      if (lm != 0) {
        const std::string bit = fmt::format("(ubuf.line_texcoord_mask & (1u << {}u)) != 0u", k);
        if (lm == 3) {
          vbodyB += fmt::format("\n    if ({0}) {{\n        if ((vidx & 1u) == 1u) {{ tc{1}_proj.x += ubuf.line_tex_offset; }}"
                                "\n        if (vidx >= 2u) {{ tc{1}_proj.y += ubuf.line_tex_offset; }}\n    }}",
                                bit, k);
        } else {
          vbodyB += fmt::format("\n    if ({0}) {{\n        if ((vidx & 1u) == 1u) {{ tc{1}_proj.y += ubuf.line_tex_offset; }}\n    }}",
                                bit, k);
        }
      }
      if (g.type == 0) {
        vbodyB += fmt::format("\n    out.tex{0}_uvw = tc{0}_proj.xyz;", k);
        fprelude += fmt::format("\n    var tex{0}_uv = in.tex{0}_uvw.xy / in.tex{0}_uvw.z;", k);
      } else {
        vbodyB += fmt::format("\n    out.tex{0}_uv = tc{0}_proj.xy;", k);
        fprelude += fmt::format("\n    var tex{0}_uv = in.tex{0}_uv.xy;", k);
      }
    }
  }

  // ---- Indirect texturing and samples -------------------------------------------------------------

  void indirect_and_samples() {
    static const char* kScales[9] = {"1.0", "(1.0 / 2.0)", "(1.0 / 4.0)", "(1.0 / 8.0)", "(1.0 / 16.0)",
                                     "(1.0 / 32.0)", "(1.0 / 64.0)", "(1.0 / 128.0)", "(1.0 / 256.0)"};
    static const char* kFormats[4] = {"", " / 8.0", " / 16.0", " / 32.0"};
    for (uint32_t i = 0; i < 4; ++i) {
      if (!(u.usesIndStages & (1u << i))) continue;
      const gx::ShaderIndStage& r = c.indStages[i];
      if (r.scaleT > 8 || r.scaleS > 8) {
        fail(fmt::format("unhandled indirect scale {}", r.scaleT > 8 ? r.scaleT : r.scaleS));
        return;
      }
      const std::string coord = fmt::format("tex{0}_uv * ubuf.texcoord_scale[{0}].xy * vec2f({1}, {2}) / ubuf.tex{3}_size_bias.xy",
                                            r.texCoord, kScales[r.scaleS], kScales[r.scaleT], r.texMap);
      fprelude += fmt::format("\n    // Indirect stage {0}\n    var t_IndTexCoord{0} = 255.0 * textureSampleBias(tex{1}, tex{1}_samp, {2}, ubuf.tex{1}_size_bias.z).abg;",
                              i, r.texMap, coord);
    }
    if (u.usesIndStages) fprelude += "\n    var t_TexCoord = vec2f(0.0);";
    // PBR distortion: map 1 can be an offset map for the base colour (material flag 8192).
    int distortBase = -1, distortStage = -1;
    if (c.pbr != 0) {
      const uint32_t from = c.tevStages[0].channel == 5 && c.tevStageCount > 2 ? 1 : 0;
      for (uint32_t s = from; s < c.tevStageCount; ++s) {
        const gx::ShaderTevStage& st = c.tevStages[s];
        if (st.texMap > 1 || !uses_texture(st) || st.texCoord > 7 || st.indMtx != 0) continue;
        if (st.texMap == 0 && distortBase < 0) distortBase = int(s);
        if (st.texMap == 1 && distortStage < 0) distortStage = int(s);
      }
    }
    for (uint32_t s = 0; s < c.tevStageCount; ++s) {
      const gx::ShaderTevStage& st = c.tevStages[s];
      const bool indirect = st.indMtx != 0 || st.indWrapS != 0 || st.indWrapT != 0 || st.indAddPrev;
      const bool samples = uses_texture(st);
      if (!indirect && !samples) continue;
      std::string coordName = fmt::format("tex{}_uv", st.texCoord);
      if (indirect) {
        fprelude += fmt::format("\n    // TEV stage {} indirect", s);
        const bool b0 = st.texCoord == 255 || st.texMap == 255;
        std::string offset;
        if (st.indMtx != 0 && st.indStage < c.numIndStages) {
          if (st.indFormat > 3) {
            fail(fmt::format("unhandled indirect format {}", st.indFormat));
            return;
          }
          fprelude += st.indFormat == 0 ? fmt::format("\n    var ind{0}_coord = t_IndTexCoord{1};", s, st.indStage)
                                        : fmt::format("\n    var ind{0}_coord = floor(t_IndTexCoord{1}{2});", s, st.indStage,
                                                      kFormats[st.indFormat]);
          if (st.indBias != 0) {
            fprelude += fmt::format("\n    ind{0}_coord = ind{0}_coord + vec3f({1}, {2}, {3}) * {4};", s,
                                    st.indBias & 1 ? "1.0" : "0.0", st.indBias & 2 ? "1.0" : "0.0",
                                    st.indBias & 4 ? "1.0" : "0.0", st.indFormat == 0 ? "-128.0" : "1.0");
          }
          if (st.indMtx >= 1 && st.indMtx <= 3) {
            fprelude += fmt::format("\n    let ind{0}_c0 = ubuf.ind_mtx[{1}][0];\n    let ind{0}_c1 = ubuf.ind_mtx[{1}][1];", s,
                                    st.indMtx - 1);
            offset = fmt::format("vec2f(dot(vec3f(ind{0}_c0.xz, ind{0}_c1.x), ind{0}_coord), dot(vec3f(ind{0}_c0.yw, ind{0}_c1.y), ind{0}_coord)) * ind{0}_c1.z",
                                 s);
          } else if (!b0 && st.indMtx >= 5 && st.indMtx <= 7) {
            offset = fmt::format("tex{1}_uv * ubuf.texcoord_scale[{1}].xy * ind{0}_coord.x * ubuf.ind_mtx[{2}][1][2] / 256.0", s,
                                 st.texCoord, st.indMtx - 5);
          } else if (!b0 && st.indMtx >= 9 && st.indMtx <= 11) {
            offset = fmt::format("tex{1}_uv * ubuf.texcoord_scale[{1}].xy * ind{0}_coord.y * ubuf.ind_mtx[{2}][1][2] / 256.0", s,
                                 st.texCoord, st.indMtx - 9);
          }
        }
        std::string base;
        bool texelUnits = false;
        if (!b0) {
          if (st.indMtx != 0 || st.indAddPrev) {
            fprelude += fmt::format("\n    var ind{0}_texel = tex{1}_uv * ubuf.texcoord_scale[{1}].xy;", s, st.texCoord);
            base = fmt::format("ind{}_texel", s);
            texelUnits = true;
          } else {
            base = fmt::format("tex{}_uv", st.texCoord);
          }
        }
        if (!base.empty() && (st.indWrapS != 0 || st.indWrapT != 0)) {
          base = fmt::format("vec2f({}, {})", wrap(st.indWrapS, base + ".x"), wrap(st.indWrapT, base + ".y"));
        }
        std::string coord = !base.empty() && !offset.empty() ? fmt::format("{} + ({})", base, offset) : base.empty() ? offset : base;
        if (u.usesIndStages && !coord.empty()) {
          fprelude += st.indAddPrev ? fmt::format("\n    t_TexCoord += {};", coord) : fmt::format("\n    t_TexCoord = {};", coord);
          if (st.texMap != 255 && samples) {
            fprelude += texelUnits ? fmt::format("\n    var ind{0}_uv = t_TexCoord / ubuf.tex{1}_size_bias.xy;", s, st.texMap)
                                   : fmt::format("\n    var ind{0}_uv = t_TexCoord;", s);
            coordName = fmt::format("ind{}_uv", s);
          }
        }
      }
      if (!samples) continue;
      if (st.texCoord > 7) {
        kLog.warn("TEV stage {} samples texture {} without a texture coordinate, using zero UVs", s, st.texMap);
        coordName = "vec2f(0.0, 0.0)";
      }
      if (int(s) == distortBase && distortStage >= 0) {
        const gx::ShaderTevStage& d = c.tevStages[distortStage];
        fprelude += fmt::format("\n    var ind_off = vec2f(0.0);"
                                "\n    if ((u32(max(ubuf.pbr_backlight.w, 0.0)) & 8192u) != 0u) {{"
                                "\n        let ind_s = textureSampleBias(tex{0}, tex{0}_samp, tex{1}_uv, ubuf.tex{0}_size_bias.z);"
                                "\n        ind_off = (ind_s.xy - vec2f(0.5, 0.5)) * ubuf.pbr_backlight.x;\n    }}",
                                d.texMap, d.texCoord);
        coordName = fmt::format("({} + ind_off)", coordName);
      }
      fprelude += fmt::format("\n    var sampled{0} = textureSampleBias(tex{1}, tex{1}_samp, {2}, ubuf.tex{1}_size_bias.z);", s,
                              st.texMap, coordName);
      if (c.shaderVariant != 0) {
        fprelude += fmt::format(
            "\n    {{\n        let sdf_d = sampled{0}.r;\n        let sdf_w = max(fwidth(sdf_d), 0.0001);"
            "\n        sampled{0} = vec4f(vec3f(clamp((sdf_d - 0.5) / sdf_w + 0.5, 0.0, 1.0)), clamp((sdf_d - {1:.6f}) / sdf_w + 0.5, 0.0, 1.0));\n    }}",
            s, c.shaderVariant / 255.0f);
      }
      if (c.hudMode == 1) {
        fprelude += fmt::format("\n    sampled{0}.a = sampled{0}.a * sampled{0}.a;", s);
      } else if (c.hudMode >= 2) {
        static const char* kHud[5] = {"414.476013", "195.048004", "100.000000", "64.000000", "128.000000"};
        const char* R = kHud[std::min<uint32_t>(c.hudMode - 2, 4)];
        fprelude += fmt::format(
            "\n    {{\n        let hi_uv = {1};\n        let hi_amp = ubuf.hud_dyin.x / {2};"
            "\n        var hi_s = 1.0;\n        if (hi_uv.x < 0.1) {{ hi_s = 0.0; }} else if (hi_uv.x < 0.2) {{ hi_s = 0.1; }} else if (hi_uv.x < 0.3) {{ hi_s = 0.2; }}"
            " else if (hi_uv.x < 0.6) {{ hi_s = 0.3; }} else if (hi_uv.x < 0.65) {{ hi_s = 0.6; }} else if (hi_uv.x < 0.8) {{ hi_s = 0.65; }}"
            " else if (hi_uv.x < 0.9) {{ hi_s = 0.8; }}"
            "\n        let hi_seed = hi_s + ubuf.hud_dyin.y;\n        let hi_row = floor(hi_uv.y * {2});"
            "\n        let hi_h0 = fract(sin(hi_row * 78.233 + (hi_seed + 0.0) * 12.9898) * 43758.5469);"
            "\n        let hi_h1 = fract(sin(hi_row * 78.233 + (hi_seed + 1.0) * 12.9898) * 43758.5469);"
            "\n        let hi_h2 = fract(sin(hi_row * 78.233 + (hi_seed + 2.0) * 12.9898) * 43758.5469);"
            "\n        let hi_r = textureSampleBias(tex{3}, tex{3}_samp, vec2f(hi_uv.x, hi_uv.y + hi_amp * -40.3 * (hi_h0 - 0.5)), ubuf.tex{3}_size_bias.z);"
            "\n        let hi_g = textureSampleBias(tex{3}, tex{3}_samp, vec2f(hi_uv.x, hi_uv.y + hi_amp * -80.0 * (hi_h1 - 0.5)), ubuf.tex{3}_size_bias.z);"
            "\n        let hi_b = textureSampleBias(tex{3}, tex{3}_samp, vec2f(hi_uv.x, hi_uv.y + hi_amp * 40.1 * (hi_h2 - 0.5)), ubuf.tex{3}_size_bias.z);"
            "\n        if (ubuf.hud_dyin.x != 0.0) {{ sampled{0} = vec4f(hi_r.r, hi_g.g, hi_b.b, (hi_r.a + hi_g.a + hi_b.a) / 3.0); }}\n    }}",
            s, coordName, R, st.texMap);
      }
    }
  }

  std::string wrap(uint32_t mode, const std::string& e) {
    switch (mode) {
      case 0: return e;
      case 1: return fmt::format("({} % 256.0)", e);
      case 2: return fmt::format("({} % 128.0)", e);
      case 3: return fmt::format("({} % 64.0)", e);
      case 4: return fmt::format("({} % 32.0)", e);
      case 5: return fmt::format("({} % 16.0)", e);
      case 6: return "0.0";
      default: fail(fmt::format("unhandled indirect wrap {}", mode)); return e;
    }
  }

  // ---- Alpha compare -----------------------------------------------------------------------------

  struct BoolExpr {
    std::string text;
    int state;  // -1 run time, 0 false, 1 true
  };
  static BoolExpr bconst(bool v) { return {v ? "true" : "false", v ? 1 : 0}; }
  static BoolExpr bnot(const BoolExpr& a) {
    if (a.state >= 0) return bconst(a.state == 0);
    return {fmt::format("!{}", a.text), -1};
  }
  BoolExpr compare_term(uint32_t fn, uint32_t ref, char letter) {
    const std::string R = ref == 256 ? fmt::format("ubuf.alpha_ref.{}", letter) : fmt::format("{}u", ref);
    switch (fn) {
      case 0: return bconst(false);
      case 1: return ref == 0 ? bconst(false) : BoolExpr{fmt::format("(alphaCompare < {})", R), -1};
      case 2: return {fmt::format("(alphaCompare == {})", R), -1};
      case 3: return ref == 255 ? bconst(true) : BoolExpr{fmt::format("(alphaCompare <= {})", R), -1};
      case 4: return ref == 255 ? bconst(false) : BoolExpr{fmt::format("(alphaCompare > {})", R), -1};
      case 5: return {fmt::format("(alphaCompare != {})", R), -1};
      case 6: return ref == 0 ? bconst(true) : BoolExpr{fmt::format("(alphaCompare >= {})", R), -1};
      case 7: return bconst(true);
      default: fail(fmt::format("invalid alpha comp {}", fn)); return bconst(true);
    }
  }
  BoolExpr alpha_discard() {
    const auto& ac = c.alphaCompare;
    const BoolExpr a = compare_term(ac.comp0, ac.ref0, 'x');
    const BoolExpr b = compare_term(ac.comp1, ac.ref1, 'y');
    BoolExpr r;
    switch (ac.op) {
      case 0:
        if (a.state == 0 || b.state == 0) r = bconst(false);
        else if (a.state == 1) r = b;
        else if (b.state == 1) r = a;
        else r = {fmt::format("({} && {})", a.text, b.text), -1};
        break;
      case 1:
        if (a.state == 1 || b.state == 1) r = bconst(true);
        else if (a.state == 0) r = b;
        else if (b.state == 0) r = a;
        else r = {fmt::format("({} || {})", a.text, b.text), -1};
        break;
      case 2:
        if (a.state == 0) r = b;
        else if (b.state == 0) r = a;
        else if (a.state == 1) r = bnot(b);
        else if (b.state == 1) r = bnot(a);
        else r = {fmt::format("({} != {})", a.text, b.text), -1};
        break;
      case 3:
        if (a.state == 0) r = bnot(b);
        else if (b.state == 0) r = bnot(a);
        else if (a.state == 1) r = b;
        else if (b.state == 1) r = a;
        else r = {fmt::format("({} == {})", a.text, b.text), -1};
        break;
      default: fail(fmt::format("invalid alpha compare op {}", ac.op)); return bconst(false);
    }
    return bnot(r);
  }

  // ---- Finishing ---------------------------------------------------------------------------------

  void finishing(bool colorClamped, bool alphaClamped) {
    const uint32_t lm = line_mode();
    if (c.particleFogClass != 0) {
      const uint32_t vf = c.particleFogClass;
      vout += fmt::format("\n    @location({}) vf: vec4f,", next_loc());
      vbodyB += vf == 3 ? "\n    out.vf = vec4f(out.pos.xy, out.pos.w, -mv_pos.z);" : "\n    out.vf = vf_at(out.pos, -mv_pos.z);";
      bindings += "\n@group(2) @binding(24)\nvar vf_froxels: texture_3d<f32>;\n@group(2) @binding(25)\nvar vf_samp: sampler;";
      decls += "\nfn vf_at(clip: vec4f, view_depth: f32) -> vec4f {"
               "\n    let ndc = clip.xy / clip.w;\n    let span = ubuf.volfog.y - ubuf.volfog.x;"
               "\n    var t = select(0.0, 1.0, view_depth > ubuf.volfog.x);"
               "\n    if (span != 0.0) {\n        t = (view_depth - ubuf.volfog.x) / span;\n    }"
               "\n    let slice = sqrt(clamp(t, 0.0, 1.0));"
               "\n    return textureSampleLevel(vf_froxels, vf_samp, vec3f(ndc.x * 0.5 + 0.5, 0.5 - ndc.y * 0.5, slice), 0.0);\n}"
               "\nfn vf_depth(view_depth: f32, z: f32) -> f32 {"
               "\n    if (z < ubuf.volfog.w) {\n        let d = mix(0.0097656, 0.0386719, z / ubuf.volfog.w);"
               "\n        return ubuf.volfog.x / (1.0 - d * ubuf.volfog_tone[0].w);\n    }\n    return view_depth;\n}";
    }
    const bool hdr = c.flags & gx::kFlagsHdr;
    const uint32_t volFog = c.particleFogClass;
    const std::string fogValue =
        volFog == 3 ? "vf_at(vec4f(in.vf.xy, 0.0, in.vf.z), vf_depth(in.vf.w, (1.0 - in.pos.z)))" : "in.vf";
    if (volFog != 0 && hdr) {
      decls += "\nfn vf_apply_hdr(c: vec4f, fog: vec4f, w: f32) -> vec4f {"
               "\n    let light = max(fog.rgb, vec3f(0.0)) * ubuf.volfog.z * w;"
               "\n    if (fog.a > 0.9995 && max(light.r, max(light.g, light.b)) < 1e-4) {\n        return c;\n    }"
               "\n    return vec4f(c.rgb * fog.a + light, c.a);\n}";
    }
    if (c.pbr != 0) {
      uniforms += pbr_uniform_members(c);
      PbrInputs in;
      in.channelMask = u.sampledColorChannels;
      in.features = u.blocks;
      in.shadowReceive = (u.blocks2 & 2) != 0;
      in.volumetricFog = volFog != 0;
      in.vertexIndex = vidxName;
      if (present(11)) in.color0 = value_name(11);
      if (c.lightmapAttr >= 13 && c.lightmapAttr <= 20 && present(c.lightmapAttr)) in.lightmapValue = value_name(c.lightmapAttr);
      const gx::ShaderAttr& n = c.attrs[10];
      if (n.attrType != 0 && (n.cnt == 9 || n.cnt == 15)) {
        for (uint32_t k = 1; k <= (n.cnt == 15 ? 4u : 2u); ++k) in.nbtSlices[k] = nbt_slice(k, vidxName);
      }
      const BoolExpr d = alpha_discard();
      in.alphaDiscard = d.text;
      in.alphaDiscardState = d.state;
      in.fogValue = fogValue;
      PbrText r = inject_pbr(c, in, vout, vbodyB, loc);
      if (!r.error.empty()) fail(std::move(r.error));
      if (!r.fragment.empty()) {
        pbrEmitted = true;
        pbrFog = r.fogApplied;
        pbrThermal = r.thermal;
        fbody += r.fragment;
        bindings += r.bindings;
        decls += pbr_declarations();
      }
    } else if (u.blocks2 & 0x08) {
      uniforms += "\n    hdr_tone: array<vec4f, 3>,"
                  "\n    hdr_tev_blend: vec4f, // x: SRCALPHA/ONE or SRCALPHA/INVSRCALPHA, y: dst factor mode";
    }
    const std::string toneRows = c.pbr != 0 ? "ubuf.pbr_tone[0], ubuf.pbr_tone[1], ubuf.pbr_tone[2]"
                                            : "ubuf.hdr_tone[0], ubuf.hdr_tone[1], ubuf.hdr_tone[2]";
    // Remaining uniforms in block order.
    if (c.hudMode >= 2) uniforms += "\n    hud_dyin: vec4f,";
    if (c.flags2 & gx::kFlags2ClipPlane) uniforms += "\n    clip_plane: vec4f,";
    if ((c.flags2 >> gx::kFlags2ShellShift) & 3) uniforms += "\n    shell: array<vec4f, 7>,\n    shell_tone: array<vec4f, 3>,";
    if (u.blocks2 & 0x80) bindings += "\n@group(2) @binding(4)\nvar shell_scene: texture_2d<f32>;\n@group(2) @binding(5)\nvar shell_scene_samp: sampler;";
    if (u.usesPtTexMtx) uniforms += "\n    postmtx: array<mat3x4f, 20>,";
    if (u.blocks & 1) {
      uniforms += "\n    fog: Fog,";
      decls += "\nstruct Fog {\n    color: vec4f,\n    a: f32,\n    b: f32,\n    c: f32,\n    kind: u32,\n}";
      fbody += "\n    if (ubuf.fog.kind != 0u) {\n        var fogBase: f32;"
               "\n        if ((ubuf.fog.kind & 8u) != 0u) {\n            fogBase = ubuf.fog.a * (1.0 - in.pos.z);"
               "\n        } else {\n            fogBase = ubuf.fog.a / (ubuf.fog.b - (1.0 - in.pos.z));\n        }";
      if (c.flags & gx::kFlagsFogRange) fbody += "\n        fogBase *= bitcast<f32>(abuf[imm.fog_range_base + u32(in.pos.x)]);";
      fbody += "\n        let fogF = clamp(fogBase - ubuf.fog.c, 0.0, 1.0);\n        var fogZ = fogF;"
               "\n        switch (ubuf.fog.kind & 7u) {"
               "\n            case 4u: { fogZ = 1.0 - exp2(-8.0 * fogF); }"
               "\n            case 5u: { fogZ = 1.0 - exp2(-8.0 * fogF * fogF); }"
               "\n            case 6u: { fogZ = exp2(-8.0 * (1.0 - fogF)); }"
               "\n            case 7u: { fogZ = exp2(-8.0 * (1.0 - fogF) * (1.0 - fogF)); }"
               "\n            default: {}\n        }";
      if (!pbrThermal) {
        fbody += hdr && pbrEmitted
                     ? fmt::format("\n        prev = vec4f(mix(prev.rgb, hdr_exposed(ubuf.fog.color.rgb, {}), clamp(fogZ, 0.0, 1.0)), prev.a);", toneRows)
                     : std::string("\n        prev = vec4f(mix(prev.rgb, ubuf.fog.color.rgb, clamp(fogZ, 0.0, 1.0)), prev.a);");
      }
      fbody += "\n    }";
    }
    if (c.particleFogClass != 0) uniforms += "\n    volfog: vec4f,\n    volfog_tone: array<vec4f, 3>,";
    uniforms += "\n    texcoord_scale: array<vec4f, 8>,";
    if (u.usesIndMtx) uniforms += "\n    ind_mtx: array<mat2x4f, 3>,";
    for (uint32_t k = 0; k < 8; ++k) {
      if (!(u.sampledTextures & (1u << k))) continue;
      uniforms += fmt::format("\n    tex{}_size_bias: vec4f,", k);
      bindings += fmt::format("\n@group(2) @binding({0})\nvar tex{1}: texture_2d<f32>;\n@group(2) @binding({2})\nvar tex{1}_samp: sampler;",
                              2 * k, k, 2 * k + 1);
    }
    if (u.blocks2 & 1) {
      uniforms += "\n    shadow_caster: array<mat4x4f, 4>,\n    shadow_recv: array<mat4x4f, 4>,\n    shadow_dir: vec4f,"
                  "\n    shadow_color: vec4f,\n    shadow_splits: vec4f,\n    shadow_fade: vec4f,";
    }
    if (u.blocks2 & 2) {
      if (c.flatModulation) {
        bindings += "\n@group(2) @binding(24)\nvar shadow_map: texture_depth_2d_array;\n@group(2) @binding(25)\nvar shadow_samp: sampler_comparison;";
      }
    }
    if (u.blocks3 & 2) uniforms += "\n    alpha_ref: vec4u,";
    // Overflow wrap; a PBR draw in the HDR scene keeps its light above 1.
    const bool pbrHdr = pbrEmitted && hdr;
    if (!colorClamped && !alphaClamped && !pbrHdr) fbody += "\n    prev = tev_overflow_vec4f(prev);";
    else if (colorClamped || pbrHdr) {
      if (!alphaClamped) fbody += "\n    prev.a = tev_overflow_f32(prev.a);";
    } else {
      fbody += "\n    prev = vec4f(tev_overflow_vec3f(prev.rgb), prev.a);";
    }
    // Volumetric fog of the HDR scene, unless the PBR text applied it.
    bool hdrWritten = false;
    if (volFog != 0 && hdr && !pbrFog) {
      const std::string w = volFog == 4 ? "clamp(prev.a, 0.0, 1.0)" : volFog == 2 ? "0.0" : "1.0";
      fbody += hdr_scene_block(toneRows, (u.blocks2 & 0x08) != 0);
      fbody += fmt::format("\n    // Volumetric fog\n    prev = vf_apply_hdr(prev, {}, {});", fogValue, w);
      hdrWritten = true;
    }
    // Alpha compare.
    const auto& ac = c.alphaCompare;
    if (ac.comp0 != 7 || ac.comp1 != 7) {
      const BoolExpr d = alpha_discard();
      if (d.state == 1) fbody += "\n    // Alpha compare\n    discard;";
      else if (d.state == -1)
        fbody += fmt::format("\n    // Alpha compare\n    let alphaCompare = u32(round(clamp(prev.a, 0.0, 1.0) * 255.0));\n    if ({}) {{ discard; }}",
                             d.text);
    }
    if (hdr && !pbrEmitted && !hdrWritten && ((c.flags2 >> gx::kFlags2ShellShift) & 3) == 0)
      fbody += hdr_scene_block(toneRows, (u.blocks2 & 0x08) != 0);
    if (c.depthOnlyKind == 2) fbody += "\n    prev = vec4f(0.0, 0.0, 0.0, -1.0);";
    else if (c.depthOnlyKind != 0) fbody += "\n    prev = vec4f(0.0);";
    if ((c.flags2 & gx::kFlags2ClipPlane) && lm == 0)
      fprelude = "\n    // Clip plane\n    if (in.clip_d < 0.0) {\n        discard;\n    }" + fprelude;
  }
};

constexpr std::string_view kDrawIdReturn =
    "    return vec4f(f32(imm.serial & 255u), f32((imm.serial >> 8u) & 255u), f32((imm.serial >> 16u) & 255u), 255.0) / 255.0;\n}";

constexpr std::string_view kDecalReturn =
    "    var dc_n = normalize(cross(dpdx(in.dc_pos), dpdy(in.dc_pos)));\n"
    "    if (dot(dc_n, in.dc_pos) > 0.0) {\n        dc_n = -dc_n;\n    }\n"
    "    let dc_p = vec4f(in.dc_pos, 1.0);\n"
    "    let dc_up = ubuf.shadow_caster[2][3];\n    let dc_par = ubuf.shadow_caster[2][2];\n"
    "    for (var k = 4u; k < 10u; k++) {\n        if (dot(dc_p, ubuf.shadow_caster[k / 4u][k % 4u]) < 0.0) {\n            discard;\n        }\n    }\n"
    "    if (dot(dc_n, dc_up.xyz) < dc_up.w) {\n        discard;\n    }\n"
    "    let dc_uv = vec2f(dot(dc_p, ubuf.shadow_caster[0][0]) * 0.5 + 0.5, 0.5 - dot(dc_p, ubuf.shadow_caster[0][1]) * 0.5);\n"
    "    let dc_depth = saturate(dot(dc_p, ubuf.shadow_caster[0][2]));\n"
    "    let dc_vis_raw = textureSampleCompareLevel(shadow_map, shadow_samp, dc_uv, i32(dc_par.w), dc_depth);\n"
    "    let dc_vis = select(dc_vis_raw, 1.0, any(dc_uv < vec2f(0.0)) || any(dc_uv > vec2f(1.0)));\n"
    "    let dc_w = saturate((dot(dc_p, ubuf.shadow_caster[0][3]) - dc_par.y) * dc_par.z);\n"
    "    let dc_f = 1.0 - dc_w;\n"
    "    return vec4f(vec3f(1.0 - (1.0 - dc_vis) * dc_par.x * dc_f * dc_f), 1.0);\n}";

// The refracting shell's fragment: the scene behind, bent by the shell's distortion map, with its
// glow; in the HDR scene the scene copy is already exposed linear light.
std::string shell_return(bool hdr) {
  const std::string scene = hdr ? "textureSampleLevel(shell_scene, shell_scene_samp, sh_s + sh_d, 1.0).rgb"
                                : "hdr_exposed(textureSampleLevel(shell_scene, shell_scene_samp, sh_s + sh_d, 1.0).rgb, "
                                  "ubuf.shell_tone[0], ubuf.shell_tone[1], ubuf.shell_tone[2])";
  const std::string result =
      hdr ? "sh_rgb" : "hdr_post_tone(sh_rgb, ubuf.shell_tone[0], ubuf.shell_tone[1], ubuf.shell_tone[2])";
  return fmt::format(
      "    let sh_s = in.pos.xy * ubuf.shell[6].xy;\n    let sh_time = ubuf.shell[5].x;\n"
      "    let sh_ind = textureSample(tex1, tex1_samp, sh_s * ubuf.shell[3].x + ubuf.shell[1].xy + sh_time * ubuf.shell[2].x).xy;\n"
      "    let sh_d = (sh_ind - 0.5) * 2.0 * ubuf.shell[1].z;\n    let sh_scene = {};\n"
      "    var sh_g = textureSample(tex0, tex0_samp, sh_s + 2.0 * sh_d - sh_time * ubuf.shell[2].y).rgb;\n"
      "    if (ubuf.shell[5].z > 0.5) {{\n        sh_g = srgb_dec(sh_g);\n    }}\n    sh_g = sh_g * ubuf.shell[0].w;\n"
      "    let sh_rgb = sh_scene * sh_g * ubuf.shell[3].y + (sh_scene + sh_g) * ubuf.shell[1].w;\n"
      "    return vec4f({}, ubuf.shell[0].z);\n}}",
      scene, result);
}

bool replace_last_return(std::string& text, std::string_view replacement) {
  const size_t at = find_anchor(text, kFinalReturn, true);
  if (at == std::string::npos) return false;
  text.replace(at, kFinalReturn.size(), replacement);
  return true;
}

std::once_flag g_clamp_once;
bool g_clamp = false;

}  // namespace

bool tev_stage_uses_texture(const gx::ShaderTevStage& st) {
  if (st.texMap == 255) return false;
  for (uint32_t in : st.colorIn)
    if (in == 8 || in == 9) return true;
  for (uint32_t in : st.alphaIn)
    if (in == 4) return true;
  return false;
}

size_t find_anchor(std::string_view source, std::string_view anchor, bool last) {
  if (anchor.empty()) return last ? source.size() : 0;
  if (source.size() < anchor.size()) return std::string::npos;
  return last ? source.rfind(anchor) : source.find(anchor);
}

bool storage_clamp_decision(std::string_view env, bool vulkan, std::string_view device_name) {
  if (!env.empty()) return env[0] == '1';
  if (!vulkan) return false;
  const size_t at = device_name.find("Adreno");
  if (at == std::string_view::npos) return false;
  size_t d = at;
  while (d < device_name.size() && !(device_name[d] >= '0' && device_name[d] <= '9')) ++d;
  if (d >= device_name.size()) return false;
  auto digit = [&](size_t i) { return i < device_name.size() && device_name[i] >= '0' && device_name[i] <= '9'; };
  return device_name[d] == '7' && digit(d + 1) && digit(d + 2);
}

bool detect_storage_clamp() {
  std::call_once(g_clamp_once, [] {
    const char* env = std::getenv("ZK2_STORAGE_CLAMP");
    const WGPUAdapterInfo& info = webgpu::gpu_adapter_info;
    std::string name;
    if (info.device.data != nullptr) name = webgpu::to_string(info.device);
    g_clamp = storage_clamp_decision(env ? env : "", webgpu::gpu_backend_type == WGPUBackendType_Vulkan, name);
  });
  return g_clamp;
}

WgslOptions current_wgsl_options() {
  WgslOptions o;
  o.fetchTextures = vertex_fetch_from_textures;
  o.storageClamp = !o.fetchTextures && detect_storage_clamp();
  o.immediates = has_immediate_data;
  return o;
}

bool rewrite_for_fetch_textures(std::string& s) {
  auto replace_all = [&](std::string_view from, std::string_view to) {
    for (size_t at = s.find(from); at != std::string::npos; at = s.find(from, at + to.size())) s.replace(at, from.size(), to);
  };
  const size_t body = find_anchor(s, kLoadWordBody, false);
  if (body == std::string::npos) return false;
  replace_all("var<storage, read> vbuf: array<u32>;", "var vbuf: texture_2d<u32>;");
  replace_all("var<storage, read> abuf: array<u32>;", "var abuf: texture_2d<u32>;");
  replace_all("ptr<storage, array<u32>>", "texture_2d<u32>");
  replace_all("&vbuf", "vbuf");
  replace_all("&abuf", "abuf");
  const size_t at = s.find(kLoadWordBody);
  s.replace(at, kLoadWordBody.size(),
            "  let dims = textureDimensions(p);\n  if (word_idx < dims.x * dims.y) {\n"
            "    return textureLoad(p, vec2u(word_idx & 4095u, word_idx >> 12u), 0).x;\n  }\n  return 0u;\n");
  for (std::string_view name : {"vbuf", "abuf"}) {
    const std::string open = std::string(name) + "[";
    for (size_t p = s.find(open); p != std::string::npos; p = s.find(open, p)) {
      const size_t close = s.find(']', p + open.size());
      if (close == std::string::npos) break;
      const std::string expr = s.substr(p + open.size(), close - p - open.size());
      const std::string call = fmt::format("load_word({}, {})", name, expr);
      s.replace(p, close + 1 - p, call);
      p += call.size();
    }
  }
  return true;
}

bool rewrite_dst_alpha_output(std::string& s, uint8_t mode) {
  if (mode == 0) return true;
  const size_t r = s.size() > 17 ? s.rfind(kFinalReturn) : std::string::npos;
  if (mode == 1) {
    if (r == std::string::npos) return false;
    s.replace(r, kFinalReturn.size(), "    return vec4f(prev.rgb, 1.0);\n}");
    return true;
  }
  constexpr std::string_view kHead = "fn fs_main(in: VertexOutput";
  constexpr std::string_view kSig = ") -> @location(0) vec4f {";
  const size_t f = s.size() > 26 ? s.find(kHead) : std::string::npos;
  const size_t sig = f != std::string::npos ? s.find(kSig, f) : std::string::npos;
  if (f == std::string::npos || sig == std::string::npos || r == std::string::npos || r < sig ||
      s.find('{', f) < sig) {
    kLog.error("dual-source dst alpha: no fs_main to rewrite, using plain blending");
    return false;
  }
  s.replace(r, kFinalReturn.size(), "    return GxDstAlphaOut(vec4f(prev.rgb, 1.0), prev);\n}");
  s.replace(sig, kSig.size(), ") -> GxDstAlphaOut {");
  s.insert(0, "enable dual_source_blending;\n");
  s += "\nstruct GxDstAlphaOut {\n    @location(0) @blend_src(0) color: vec4f,\n    @location(0) @blend_src(1) blend: vec4f,\n};\n";
  return true;
}

bool has_shadow_fragment(const gx::ShaderConfig& config) {
  const WgslResult r = generate_gx_wgsl(config);
  return r.ok() && r.text.size() >= 13 && r.text.find("fn fs_shadow(") != std::string::npos;
}

WgslResult generate_gx_wgsl(const gx::ShaderConfig& config) { return generate_gx_wgsl(config, current_wgsl_options()); }

WgslResult generate_gx_wgsl(const gx::ShaderConfig& c, const WgslOptions& opt) {
  WgslResult result;
  const gx::ShaderUsageResult usage = gx::build_shader_usage(c);
  result.error = usage.error;
  if (result.ok()) {
    Generator g(c, usage.usage, opt);
    g.vertex_stage();
    bool colorClamped = false, alphaClamped = false;
    g.tev_program(colorClamped, alphaClamped);
    g.channels();
    g.tex_coords();
    g.indirect_and_samples();
    g.finishing(colorClamped, alphaClamped);
    result.error = g.error;
    if (result.ok()) {
      const std::string body = fmt::format(
          fmt::runtime(kTemplate), g.uniforms, g.bindings, g.vout, g.vparams, g.vbodyB, g.fbody, g.fprelude, g.vbodyA, g.decls,
          g.fparams, g.shadow, opt.immediates ? kImmediateDecl : kImmediateUniformDecl);
      std::string text = fetch_prelude();
      text += "\n";
      text += body;
      if (opt.storageClamp && !opt.fetchTextures) {
        const size_t at = find_anchor(text, kLoadWordBody, false);
        if (at == std::string::npos) result.error = fmt::format("shader source: anchor not found: '{}'", kLoadWordBody);
        else text.replace(at, kLoadWordBody.size(), kClampedLoadWordBody);
      }
      append_shadow_cut_variant(text, c.flags, c.pbr);
      const bool drawId = c.flags & gx::kFlagsDrawId;
      const bool decal = c.flatModulation && (c.flags & gx::kFlagsPrimitiveMask) == 0;
      if (drawId && decal) result.error = "a draw-id configuration cannot also be a shadow decal";
      else if (decal && !(usage.usage.blocks2 & 2)) result.error = "a shadow decal needs the shadow block of a receiving draw";
      if (result.ok() && drawId && !replace_last_return(text, kDrawIdReturn))
        result.error = fmt::format("shader source: anchor not found: '{}'", kFinalReturn);
      if (result.ok() && decal && !replace_last_return(text, kDecalReturn))
        result.error = fmt::format("shader source: anchor not found: '{}'", kFinalReturn);
      const bool hdr = c.flags & gx::kFlagsHdr;
      const bool scene_shell = ((c.flags2 >> gx::kFlags2ShellShift) & 3) == 2 && (c.flags & gx::kFlagsPrimitiveMask) == 0;
      if (result.ok() && scene_shell) {
        const size_t at = text.rfind(kFinalReturn);
        if (at != std::string::npos) text.replace(at, kFinalReturn.size(), shell_return(hdr));
        if (!hdr) text += hdr_tone_functions() + hdr_post_tone_functions();
      }
      if (result.ok() && hdr) {
        text += hdr_tone_functions();
        if (usage.usage.blocks2 & 0x08) text += hdr_blend_functions();
      }
      if (result.ok() && opt.fetchTextures && !rewrite_for_fetch_textures(text))
        result.error = fmt::format("shader source: anchor not found: '{}'", kLoadWordBody);
      const uint32_t view_mode = c.viewFlags & gx::kViewModeMask;
      if (result.ok() && view_mode != 0) {
        text = rewrite_for_multiview(std::move(text), usage.usage.uniformSize, view_mode, c.viewFlags & gx::kViewMapLines);
      }
      // This device layer admits the immediate address space only behind its extension.
      if (result.ok() && opt.immediates) text.insert(0, "enable chromium_experimental_immediate;\n");
      if (result.ok()) result.text = std::move(text);
    }
  }
  if (!result.ok()) kLog.error("{}", result.error);
  return result;
}

}  // namespace ruvive::gfx
