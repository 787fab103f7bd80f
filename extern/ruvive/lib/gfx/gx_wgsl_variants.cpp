// Final edits of generated GX shaders: the stereo forms (both eyes from one shader, selected by
// the view index or by the draw serial's top bit) and the alpha-cut shadow-caster entry points.
#include <fmt/format.h>

#include <string>
#include <string_view>

#include "gfx/gx_wgsl.hpp"
#include "log.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx::gx"};

bool ident_char(char ch) {
  return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// Replaces every occurrence of `from` in [begin, end) of `s`; returns the change in length.
ptrdiff_t replace_all(std::string& s, size_t begin, size_t end, std::string_view from, std::string_view to) {
  ptrdiff_t delta = 0;
  size_t at = begin;
  while ((at = s.find(from, at)) != std::string::npos && at + from.size() <= size_t(ptrdiff_t(end) + delta)) {
    s.replace(at, from.size(), to);
    at += to.size();
    delta += ptrdiff_t(to.size()) - ptrdiff_t(from.size());
  }
  return delta;
}

bool replace_first(std::string& s, std::string_view from, std::string_view to) {
  const size_t at = s.find(from);
  if (at == std::string::npos) return false;
  s.replace(at, from.size(), to);
  return true;
}

constexpr std::string_view kMultiviewPrelude =
    "\nvar<private> mv_view: u32;\n"
    "fn mv_layer(t: texture_2d_array<f32>) -> u32 {\n    return min(mv_view, textureNumLayers(t) - 1u);\n}\n"
    "fn mvSample(t: texture_2d_array<f32>, s: sampler, uv: vec2f) -> vec4f {\n"
    "    return textureSample(t, s, uv, mv_layer(t));\n}\n"
    "fn mvSampleBias(t: texture_2d_array<f32>, s: sampler, uv: vec2f, bias: f32) -> vec4f {\n"
    "    return textureSampleBias(t, s, uv, mv_layer(t), bias);\n}\n"
    "fn mvSampleGrad(t: texture_2d_array<f32>, s: sampler, uv: vec2f, ddx: vec2f, ddy: vec2f) -> vec4f {\n"
    "    return textureSampleGrad(t, s, uv, mv_layer(t), ddx, ddy);\n}\n"
    "fn mvSampleLevel(t: texture_2d_array<f32>, s: sampler, uv: vec2f, level: f32) -> vec4f {\n"
    "    return textureSampleLevel(t, s, uv, mv_layer(t), level);\n}\n"
    "fn mvLoad(t: texture_2d_array<f32>, coords: vec2i, level: i32) -> vec4f {\n"
    "    return textureLoad(t, coords, mv_layer(t), level);\n}\n";

void rewrite_texture_calls(std::string& s) {
  for (std::string_view name : {std::string_view("textureSample"), std::string_view("textureLoad")}) {
    size_t at = 0;
    while ((at = s.find(name, at)) != std::string::npos) {
      size_t after = at + name.size();
      for (std::string_view suffix : {"Bias", "Grad", "Level"}) {
        if (s.compare(after, suffix.size(), suffix) == 0) {
          after += suffix.size();
          break;
        }
      }
      const bool on_map = s.compare(after, 4, "(tex") == 0 && after + 4 < s.size() && s[after + 4] >= '0' &&
                          s[after + 4] <= '7' && (after + 5 >= s.size() || !ident_char(s[after + 5]));
      if (on_map) {
        s.replace(at, 7, "mv");  // "texture" -> "mv"
        at = after - 5;
      } else {
        at = after;
      }
    }
  }
}

}  // namespace

std::string rewrite_for_multiview(std::string source, uint32_t uniform_size, uint32_t mode, bool map_lines) {
  std::string& s = source;
  bool ok = true;
  const std::string front = map_lines ? ", @builtin(front_facing) map_front: bool" : "";
  const std::string plain_head = "fn fs_main(in: VertexOutput" + front + ") -> @location(0) vec4f {";
  const std::string view_head = "fn fs_main(in: VertexOutput" + front +
                                ", @builtin(view_index) mv_view_in: u32) -> @location(0) vec4f {\n    mv_view = mv_view_in;";
  const std::string prefix = mode == 2 ? "ubuf_eyes[0].u." : "ubuf_mv.u.";
  const bool views = mode == 1 || mode == 2;

  if (views) {
    rewrite_texture_calls(s);
    for (uint32_t n = 0; n < 8; ++n) {
      replace_first(s, fmt::format("var tex{}: texture_2d<f32>", n), fmt::format("var tex{}: texture_2d_array<f32>", n));
    }
    ok &= replace_first(s, "fn vs_main(\n    @builtin(vertex_index) vidx: u32",
                        "fn vs_main(\n    @builtin(view_index) mv_view_in: u32,\n    @builtin(vertex_index) vidx: u32");
  }
  if (mode == 1 || mode == 3) {
    ok &= replace_first(s, "var<uniform> ubuf: Uniform;", "var<uniform> ubuf_mv: UniformMV;");
    const size_t begin = s.find("    var out: VertexOutput;");
    const size_t end = begin == std::string::npos ? std::string::npos : s.find("\n    return out;\n}", begin);
    if (begin == std::string::npos || end == std::string::npos) {
      ok = false;
    } else {
      const size_t body_start = begin + std::string_view("    var out: VertexOutput;").size();
      std::string body = s.substr(body_start, end - body_start);
      for (std::string_view p : {"mv_pos", "mv_pos_a", "mv_pos_b"}) {
        replace_all(body, 0, body.size(), fmt::format("vec4f({}, 1.0) * ubuf.proj", p),
                    fmt::format("select(vec4f({0}, 1.0) * ubuf_mv.eye_clip0, vec4f({0}, 1.0) * ubuf_mv.eye_clip1, mv_eye1)", p));
      }
      replace_all(body, 0, body.size(), "ubuf.render_viewport_size", "ubuf_mv.eye_render.xy");
      if (body.find("ubuf.proj") != std::string::npos) ok = false;
      body = (mode == 3 ? "\n    let ubuf = &ubuf_mv.u;\n    let mv_eye1 = (imm.serial >> 31u) != 0u;"
                        : "\n    mv_view = mv_view_in;\n    let ubuf = &ubuf_mv.u;\n    let mv_eye1 = mv_view_in != 0u;") +
             body;
      s.replace(body_start, end - body_start, body);
    }
    ok &= replace_first(s, plain_head, (mode == 3 ? plain_head : view_head) + "\n    let ubuf = &ubuf_mv.u;");
  }
  if (mode == 2) {
    ok &= replace_first(s, "var<uniform> ubuf: Uniform;", "var<uniform> ubuf_eyes: array<UniformEye, 2>;");
    ok &= replace_first(s, "    var out: VertexOutput;",
                        "    var out: VertexOutput;\n    mv_view = mv_view_in;\n    let ubuf = &ubuf_eyes[mv_view_in & "
                        "(imm.serial >> 31u)].u;");
    const size_t fs = s.find("fn fs_main(");
    const bool fragment_lights = fs != std::string::npos && s.find("ubuf.lights", fs) != std::string::npos;
    const std::string line = fragment_lights ? "\n    let ubuf = &ubuf_eyes[mv_view_in & (imm.serial >> 31u)].u;"
                                             : "\n    let ubuf = &ubuf_eyes[0].u;";
    ok &= replace_first(s, plain_head, view_head + line);
  }
  // Functions ahead of the entry points have no local `ubuf`.
  const size_t vs = s.find("\n@vertex\nfn vs_main(");
  if (vs == std::string::npos) {
    ok = false;
  } else {
    size_t at = 0, limit = vs;
    while ((at = s.find("ubuf.", at)) != std::string::npos && at < limit) {
      if (at > 0 && ident_char(s[at - 1])) {
        at += 5;
        continue;
      }
      s.replace(at, 5, prefix);
      at += prefix.size();
      limit += prefix.size() - 5;
    }
  }
  for (std::string_view name : {"fn vs_shadow", "fn fs_shadow"}) {
    size_t at = 0;
    while ((at = s.find(name, at)) != std::string::npos) {
      const size_t open = s.find('{', at);
      if (open == std::string::npos) {
        ok = false;
        break;
      }
      int depth = 0;
      size_t close = open;
      for (; close < s.size(); ++close) {
        if (s[close] == '{') ++depth;
        if (s[close] == '}' && --depth == 0) break;
      }
      const ptrdiff_t delta = replace_all(s, open, close, "ubuf.", prefix);
      at = size_t(ptrdiff_t(close) + delta) + 1;
    }
  }
  if (!ok) kLog.error("Multiview shader rewrite missed an anchor; the generated shader changed shape");
  return fmt::format(
      "{0}{1}\nstruct UniformEye {{\n    @size({2}) u: Uniform,\n}};\n\nstruct UniformMV {{\n    @size({2}) u: Uniform,\n"
      "    eye_clip0: mat4x4f,\n    eye_clip1: mat4x4f,\n    eye_render: vec4f,\n}};\n{3}",
      views ? "enable chromium_experimental_multiview;\n" : "", s, uniform_size, views ? kMultiviewPrelude : "");
}

void append_shadow_cut_variant(std::string& s, uint8_t flags, uint8_t pbr) {
  if (!(flags & 0x10) || (flags & 0x03) != 0 || pbr == 0) return;
  constexpr std::string_view kHead = "@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {";
  const size_t cut = s.find("//@CUT_END");
  const size_t head = s.find(kHead);
  const size_t vertex = s.find("@vertex\nfn vs_main(");
  if (cut == std::string::npos || head == std::string::npos || vertex == std::string::npos || cut < head) return;
  const size_t ret = s.find("\n    return out;\n}", vertex);
  if (ret == std::string::npos) return;
  const std::string body = s.substr(head + kHead.size(), cut - head - kHead.size());
  int open = 1;
  for (char ch : body) {
    if (ch == '{') ++open;
    if (ch == '}') --open;
  }
  if (open < 1) return;
  std::string vs = s.substr(vertex, ret - vertex);
  replace_first(vs, "fn vs_main(", "fn vs_shadow_cut(");
  vs += "\n    var shadow_pos = vec4f(mv_pos, 1.0) * ubuf.shadow_caster[imm.serial];\n    shadow_pos.z = "
        "max(shadow_pos.z, 0.0);\n    shadow_pos.w = 1.0;\n    out.pos = shadow_pos;";
  vs += "\n    return out;\n}";
  std::string fs = "@fragment\nfn fs_shadow(in: VertexOutput) {" + body + "\n    return;";
  for (int i = 0; i < open; ++i) fs += "\n}";
  s += "\n\n" + vs + "\n\n" + fs + "\n";
}

}  // namespace ruvive::gfx
