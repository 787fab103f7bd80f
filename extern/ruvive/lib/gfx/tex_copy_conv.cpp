#include "gfx/tex_copy_conv.hpp"

#include <absl/container/flat_hash_map.h>
#include <absl/container/flat_hash_set.h>
#include <fmt/format.h>

#include <atomic>
#include <mutex>
#include <tuple>
#include <vector>
#include <utility>

#include "gfx/gpu_profiler.hpp"
#include "gfx/pass_pipeline.hpp"
#include "gfx/resources.hpp"
#include "gfx/textures.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::tex_copy_conv {
namespace {

using webgpu::Ref;

constexpr LogModule kLog{"ruvive::gfx::tex_copy_conv"};

constexpr uint32_t kRGBA8 = 6;
constexpr WGPUTextureFormat kSnapshotFormat = WGPUTextureFormat_R32Float;

struct FormatName {
  uint32_t value;
  const char* name;
};
constexpr FormatName kFormatNames[] = {
    {0, "GX_TF_I4"},         {1, "GX_TF_I8"},         {2, "GX_TF_IA4"},        {3, "GX_TF_IA8"},
    {4, "GX_TF_RGB565"},     {5, "GX_TF_RGB5A3"},     {6, "GX_TF_RGBA8"},      {14, "GX_TF_CMPR"},
    {17, "GX_TF_Z8"},        {19, "GX_TF_Z16"},       {22, "GX_TF_Z24X8"},     {32, "GX_CTF_R4"},
    {34, "GX_CTF_RA4"},      {35, "GX_CTF_RA8"},      {38, "GX_CTF_YUVA8"},    {39, "GX_CTF_A8"},
    {40, "GX_CTF_R8"},       {41, "GX_CTF_G8"},       {42, "GX_CTF_B8"},       {43, "GX_CTF_RG8"},
    {44, "GX_CTF_GB8"},      {48, "GX_CTF_Z4"},       {57, "GX_CTF_Z8M"},      {58, "GX_CTF_Z8L"},
    {60, "GX_CTF_Z16L"},     {65, "GX_TF_R8_PC"},     {67, "GX_TF_RG8_PC"},    {70, "GX_TF_RGBA8_PC"},
    {78, "GX_TF_BC1_PC"},
};

// ---- Shader text ------------------------------------------------------------------------------

constexpr const char* kVertex = R"(
struct VertexOutput {
  @builtin(position) position: vec4f,
  @location(0) uv: vec2f,
};

@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> VertexOutput {
  var corners = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  var uvs = array<vec2f, 3>(vec2f(0.0, 0.0), vec2f(0.0, 2.0), vec2f(2.0, 0.0));
  var out: VertexOutput;
  out.position = vec4f(corners[index], 0.0, 1.0);
  out.uv = uvs[index] * uv_xf.scale + uv_xf.offset;
  return out;
}
)";

constexpr const char* kColourDeclarations = R"(
struct UVTransform {
  offset: vec2f,
  scale: vec2f,
  opaque_alpha: u32,
};

@group(0) @binding(0) var src_samp: sampler;
@group(0) @binding(1) var src: texture_2d<f32>;
@group(0) @binding(2) var<uniform> uv_xf: UVTransform;

fn sample_efb(uv: vec2f) -> vec4f {
  var c = textureSample(src, src_samp, uv);
  if (uv_xf.opaque_alpha != 0u) {
    c.a = 1.0;
  }
  return c;
}

// Video-range luma of the console's copy unit.
fn intensity(rgb: vec3f) -> f32 {
  return dot(rgb, vec3f(0.257, 0.504, 0.098)) + 16.0 / 255.0;
}

// 1.0 gives 16/15, which the unsigned-normalised target stores as 1.0.
fn quantize4(v: f32) -> f32 {
  return floor(v * 16.0) / 15.0;
}
)";

// The EFB holds reversed depth (1 near, 0 far): GX depth is 1 - depth in 24 bits, rounded.
constexpr const char* kDepthDeclarations = R"(
struct UVTransform {
  offset: vec2f,
  scale: vec2f,
};

@group(0) @binding(0) var src: texture_depth_2d;
@group(0) @binding(1) var<uniform> uv_xf: UVTransform;

fn gx_z24(uv: vec2f) -> u32 {
  let size = vec2i(textureDimensions(src));
  let coord = clamp(vec2i(floor(uv * vec2f(size))), vec2i(0), size - vec2i(1));
  let depth = textureLoad(src, coord, 0);
  return min(u32(clamp(1.0 - depth, 0.0, 1.0) * 16777215.0 + 0.5), 0x00FFFFFFu);
}
)";

constexpr const char* kDepthLoadSource = R"(
// A depth texture of a device without core features is read only through a comparison sampler:
// a binary search over the float bit patterns in [0, 1] finds the largest value not above the
// stored depth, which is the stored depth itself. A driver that flushes tiny references to zero
// answers a stored 0.0 with the smallest normal float: anything not above it reads 0.0.
fn mp_depth_load(t: texture_depth_2d, s: sampler_comparison, texel: vec2i) -> f32 {
  let uv = (vec2f(texel) + vec2f(0.5)) / vec2f(textureDimensions(t));
  var lo = 0u;
  var hi = 0x3F800001u;
  loop {
    if (hi - lo <= 1u) {
      break;
    }
    let mid = lo + (hi - lo) / 2u;
    if (textureSampleCompareLevel(t, s, uv, bitcast<f32>(mid)) > 0.5) {
      lo = mid;
    } else {
      hi = mid;
    }
  }
  if (lo <= 0x00800000u) {
    return 0.0;
  }
  return bitcast<f32>(lo);
}
)";

constexpr const char* kHdrDeclarations = R"(
@group(0) @binding(3) var<uniform> hdr_copy_tone: array<vec4f, 3>;

fn hdr_tone(x: f32) -> f32 {
  let t0 = hdr_copy_tone[0];
  let t1 = hdr_copy_tone[1];
  let t2 = hdr_copy_tone[2];
  if (x < t1.z) {
    return ((t0.x * x + t0.y) * x + t0.z) * x;
  }
  if (x < t1.w) {
    return t1.x * x + t1.y;
  }
  let st = max(t2.y * x + t2.z, 0.0);
  return t2.x * st / (1.0 + st) + t2.w;
}

fn hdr_display_linear(x: vec3f) -> vec3f {
  let v = clamp(x, vec3f(-65504.0), vec3f(65504.0));
  if (hdr_copy_tone[1].x <= 0.0) {
    return clamp(v, vec3f(0.0), vec3f(1.0));
  }
  return clamp(vec3f(hdr_tone(v.r), hdr_tone(v.g), hdr_tone(v.b)), vec3f(0.0), vec3f(1.0));
}

fn hdr_srgb_encode(l: vec3f) -> vec3f {
  let c = clamp(l, vec3f(0.0), vec3f(1.0));
  return select(1.055 * pow(c, vec3f(1.0 / 2.4)) - vec3f(0.055), 12.92 * c, c <= vec3f(0.0031308));
}

fn hdr_post_tone(x: vec3f) -> vec3f {
  return hdr_srgb_encode(hdr_display_linear(x));
}

fn hdr_copy_display(c: vec4f) -> vec4f {
  return vec4f(hdr_post_tone(c.rgb), c.a);
}
)";

// The depth snapshot: the stored (reversed) depth of each pixel as it is.
constexpr const char* kSnapshotVertex = R"(
@vertex
fn vs_main(@builtin(vertex_index) index: u32) -> @builtin(position) vec4f {
  var corners = array<vec2f, 3>(vec2f(-1.0, 1.0), vec2f(-1.0, -3.0), vec2f(3.0, 1.0));
  return vec4f(corners[index], 0.0, 1.0);
}
)";

constexpr const char* kSnapshotFull = R"(
@group(0) @binding(0) var src: texture_depth_2d;

@fragment
fn fs_main(@builtin(position) position: vec4f) -> @location(0) vec4f {
  return vec4f(textureLoad(src, vec2i(floor(position.xy)), 0), 0.0, 0.0, 1.0);
}
)";

constexpr const char* kSnapshotCompatibility = R"(
@group(0) @binding(0) var src: texture_depth_2d;
@group(0) @binding(1) var depth_samp: sampler_comparison;

@fragment
fn fs_main(@builtin(position) position: vec4f) -> @location(0) vec4f {
  return vec4f(mp_depth_load(src, depth_samp, vec2i(floor(position.xy))), 0.0, 0.0, 1.0);
}
)";

struct Row {
  uint32_t format;
  const char* fragment;
  WGPUTextureFormat target;
  const char* label;
};

#define ZK2_COPY_FRAGMENT(body) \
  "\n@fragment\nfn fs_main(in: VertexOutput) -> @location(0) vec4f {\n" body "}\n"

const Row kColourRows[] = {
    {0, ZK2_COPY_FRAGMENT("  let i = quantize4(intensity(sample_efb(in.uv).rgb));\n  return vec4f(i, i, i, i);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv I4"},
    {1, ZK2_COPY_FRAGMENT("  let i = intensity(sample_efb(in.uv).rgb);\n  return vec4f(i, i, i, i);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv I8"},
    {2, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  let i = quantize4(intensity(c.rgb));\n"
                          "  return vec4f(i, i, i, quantize4(c.a));\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv IA4"},
    {3, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  let i = intensity(c.rgb);\n  return vec4f(i, i, i, c.a);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv IA8"},
    {4, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  return vec4f(c.r, c.g, c.b, 1.0);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv RGB565"},
    {32, ZK2_COPY_FRAGMENT("  let r = quantize4(sample_efb(in.uv).r);\n  return vec4f(r, r, r, r);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv R4"},
    {34, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  let r = quantize4(c.r);\n"
                           "  return vec4f(r, r, r, quantize4(c.a));\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv RA4"},
    {35, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  return vec4f(c.r, c.r, c.r, c.a);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv RA8"},
    {39, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  return vec4f(c.a, c.a, c.a, c.a);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv A8"},
    {40, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  return vec4f(c.r, c.r, c.r, c.r);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv R8"},
    {41, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  return vec4f(c.g, c.g, c.g, c.g);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv G8"},
    {42, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  return vec4f(c.b, c.b, c.b, c.b);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv B8"},
    {43, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  return vec4f(c.r, c.r, c.r, c.g);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv RG8"},
    {44, ZK2_COPY_FRAGMENT("  let c = sample_efb(in.uv);\n  return vec4f(c.g, c.g, c.g, c.b);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv GB8"},
};

const Row kDepthRows[] = {
    {17, ZK2_COPY_FRAGMENT("  let z8 = f32((gx_z24(in.uv) >> 16u) & 0xFFu) / 255.0;\n  return vec4f(z8, z8, z8, z8);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv Z8"},
    {19, ZK2_COPY_FRAGMENT("  let z16 = gx_z24(in.uv) >> 8u;\n  let i = f32((z16 >> 8u) & 0xFFu) / 255.0;\n"
                           "  let a = f32(z16 & 0xFFu) / 255.0;\n  return vec4f(i, i, i, a);\n"),
     WGPUTextureFormat_RGBA8Unorm, "TexCopyConv Z16"},
};

constexpr const char* kBlitFragment = ZK2_COPY_FRAGMENT("  return sample_efb(in.uv);\n");

#undef ZK2_COPY_FRAGMENT

const Row* find_row(const Row* rows, size_t count, uint32_t format) {
  for (size_t i = 0; i < count; ++i) {
    if (rows[i].format == format) return &rows[i];
  }
  return nullptr;
}
const Row* colour_row(uint32_t format) { return find_row(kColourRows, std::size(kColourRows), format); }
const Row* depth_row(uint32_t format) { return find_row(kDepthRows, std::size(kDepthRows), format); }

// Replaces the first occurrence of `from`; a missing text is a programming error.
std::string replace_first(std::string text, std::string_view from, std::string_view to) {
  const size_t at = text.find(from);
  if (at == std::string::npos) kLog.fatal("index MS preamble: '{}' not found", from);
  text.replace(at, from.size(), to);
  return text;
}

bool core_mode() { return has_core_features_and_limits; }

std::string colour_preamble() { return std::string(kColourDeclarations) + kVertex; }

std::string multisampled_colour_preamble() {
  std::string text = replace_first(colour_preamble(), "texture_2d<f32>", "texture_multisampled_2d<f32>");
  return replace_first(std::move(text), "textureSample(src, src_samp, uv)",
                       "textureLoad(src, clamp(vec2i(uv * vec2f(textureDimensions(src))), vec2i(0), "
                       "vec2i(textureDimensions(src)) - vec2i(1)), 0)");
}

std::string depth_preamble(bool core) {
  std::string text = std::string(kDepthDeclarations) + kVertex;
  if (core) return text;
  constexpr std::string_view kLoad = "textureLoad(src, coord, 0)";
  for (size_t at = text.find(kLoad); at != std::string::npos; at = text.find(kLoad, at)) {
    constexpr std::string_view kExact = "mp_depth_load(src, depth_samp, coord)";
    text.replace(at, kLoad.size(), kExact);
    at += kExact.size();
  }
  return text + "\n@group(0) @binding(2) var depth_samp: sampler_comparison;\n" + kDepthLoadSource;
}

std::string multisampled_depth_preamble() {
  return replace_first(depth_preamble(true), "texture_depth_2d", "texture_depth_multisampled_2d");
}

// Wraps every sample of the EFB in the display transform of an HDR scene.
std::string hdr_fragment(uint32_t format, std::string_view fragment) {
  constexpr std::string_view kSample = "sample_efb(in.uv)";
  std::string text(fragment);
  bool found = false;
  for (size_t at = text.find(kSample); at != std::string::npos; at = text.find(kSample, at)) {
    text.insert(at + kSample.size(), ")");
    text.insert(at, "hdr_copy_display(");
    at += kSample.size() + sizeof("hdr_copy_display()") - 1;
    found = true;
  }
  if (!found) kLog.fatal("HDR copy pipeline for format {}: no sample to post-tone", format);
  return text;
}

// ---- Module state -----------------------------------------------------------------------------

using VariantKey = std::tuple<uint32_t, uint8_t, uint32_t>;  // target format, mode, GX format

// The fixed maps and layouts are written by initialize and shutdown (no frame is replayed then)
// and read by the render worker without a lock.
struct State {
  absl::flat_hash_map<uint32_t, Ref<WGPURenderPipeline>> single;
  absl::flat_hash_map<uint32_t, Ref<WGPURenderPipeline>> multisampled_colour;
  absl::flat_hash_map<uint32_t, Ref<WGPURenderPipeline>> multisampled_depth;
  Ref<WGPURenderPipeline> blit;
  Ref<WGPURenderPipeline> snapshot, snapshot_ms;
  Ref<WGPUBindGroupLayout> snapshot_layout, snapshot_ms_layout;
  WGPUTextureFormat blit_format = WGPUTextureFormat_Undefined;
  Ref<WGPUBindGroupLayout> colour_layout, depth_layout, depth_ms_layout, colour_ms_layout;
  Ref<WGPUSampler> nearest, linear, depth_compare;
  bool core = true;
  bool ready = false;
  // Guarded by g_variant_mutex.
  absl::flat_hash_map<VariantKey, Ref<WGPURenderPipeline>> variants;
  Ref<WGPUBindGroupLayout> hdr_layout;
};
State g_state;
// Tests without a device: answer as if the snapshot pipelines existed.
std::atomic<bool> g_snapshot_answer{false};
std::mutex g_variant_mutex;
std::mutex g_warned_mutex;
absl::flat_hash_set<std::pair<std::string, uint32_t>> g_warned;

void warn_skipped(std::string_view kind, uint32_t format) {
  {
    std::lock_guard lock(g_warned_mutex);
    if (!g_warned.emplace(std::string(kind), format).second) return;
  }
  kLog.warn("No {} pipeline for format {}; copy not supported; skipped", kind, format);
}

WGPUBindGroupLayoutEntry sampler_entry(uint32_t binding, WGPUSamplerBindingType type) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Fragment;
  entry.sampler.type = type;
  return entry;
}
WGPUBindGroupLayoutEntry texture_entry(uint32_t binding, WGPUTextureSampleType type, bool multisampled) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = WGPUShaderStage_Fragment;
  entry.texture.sampleType = type;
  entry.texture.viewDimension = WGPUTextureViewDimension_2D;
  entry.texture.multisampled = multisampled;
  return entry;
}
WGPUBindGroupLayoutEntry uniform_entry(uint32_t binding, WGPUShaderStage visibility) {
  WGPUBindGroupLayoutEntry entry{};
  entry.binding = binding;
  entry.visibility = visibility;
  entry.buffer.type = WGPUBufferBindingType_Uniform;
  return entry;
}

Ref<WGPUBindGroupLayout> make_layout(const char* label, const WGPUBindGroupLayoutEntry* entries, size_t count) {
  WGPUBindGroupLayoutDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.entryCount = count;
  descriptor.entries = entries;
  return Ref<WGPUBindGroupLayout>::adopt(wgpuDeviceCreateBindGroupLayout(webgpu::gpu_device, &descriptor));
}

Ref<WGPUBindGroupLayout> colour_layout(bool multisampled) {
  const WGPUBindGroupLayoutEntry entries[3] = {
      sampler_entry(0, WGPUSamplerBindingType_Filtering),
      texture_entry(1, multisampled ? WGPUTextureSampleType_UnfilterableFloat : WGPUTextureSampleType_Float,
                    multisampled),
      uniform_entry(2, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment)};
  return make_layout(multisampled ? "TexCopyConv Index MS Bind Group Layout" : "TexCopyConv Bind Group Layout",
                     entries, 3);
}

Ref<WGPUBindGroupLayout> depth_layout(bool multisampled, bool core) {
  const WGPUBindGroupLayoutEntry entries[3] = {texture_entry(0, WGPUTextureSampleType_Depth, multisampled),
                                               uniform_entry(1, WGPUShaderStage_Vertex),
                                               sampler_entry(2, WGPUSamplerBindingType_Comparison)};
  return make_layout(multisampled ? "TexCopyConv Depth MS Bind Group Layout" : "TexCopyConv Depth Bind Group Layout",
                     entries, core ? 2 : 3);
}

Ref<WGPUBindGroupLayout> hdr_layout() {
  const WGPUBindGroupLayoutEntry entries[4] = {sampler_entry(0, WGPUSamplerBindingType_Filtering),
                                               texture_entry(1, WGPUTextureSampleType_Float, false),
                                               uniform_entry(2, WGPUShaderStage_Vertex | WGPUShaderStage_Fragment),
                                               uniform_entry(3, WGPUShaderStage_Fragment)};
  return make_layout("TexCopyConv HDR Bind Group Layout", entries, 4);
}

Ref<WGPURenderPipeline> build_pipeline(const char* label, const std::string& code, WGPUBindGroupLayout layout,
                                       WGPUTextureFormat target_format) {
  return make_pass_pipeline(label, code, layout, &target_format, 1);
}

// The target a table row must have: R16Sint for the colour-index formats, else RGBA8.
void check_target(const Row& row) {
  const bool index = row.format == 8 || row.format == 9 || row.format == 10;
  const WGPUTextureFormat expected = index ? WGPUTextureFormat_R16Sint : WGPUTextureFormat_RGBA8Unorm;
  if (row.target != expected) kLog.fatal("Output format mismatch for {}", format_name(row.format));
}

Ref<WGPUSampler> make_sampler(const char* label, WGPUFilterMode filter, WGPUCompareFunction compare) {
  WGPUSamplerDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.addressModeU = descriptor.addressModeV = descriptor.addressModeW = WGPUAddressMode_ClampToEdge;
  descriptor.magFilter = filter;
  descriptor.minFilter = filter;
  descriptor.mipmapFilter = WGPUMipmapFilterMode_Nearest;
  descriptor.lodMinClamp = 0.0f;
  descriptor.lodMaxClamp = 32.0f;
  descriptor.compare = compare;
  descriptor.maxAnisotropy = 1;
  return Ref<WGPUSampler>::adopt(wgpuDeviceCreateSampler(webgpu::gpu_device, &descriptor));
}

// The variant pipeline for a key, with an added reference; null when the format has none.
Ref<WGPURenderPipeline> variant_pipeline(uint32_t format, uint8_t mode, WGPUTextureFormat target) {
  std::lock_guard lock(g_variant_mutex);
  const VariantKey key{uint32_t(target), mode, format};
  if (const auto it = g_state.variants.find(key); it != g_state.variants.end()) return it->second;
  std::string fragment;
  if (format == kRGBA8) {
    fragment = kBlitFragment;
  } else {
    const Row* row = colour_row(format);
    if (row == nullptr || (mode == kModeLinear && format != 4)) {
      warn_skipped(mode == kModeLinear ? "linear copy" : "HDR copy", format);
      return {};
    }
    fragment = row->fragment;
  }
  Ref<WGPURenderPipeline> pipeline;
  if (mode == kModeHdr) {
    if (!g_state.hdr_layout) g_state.hdr_layout = hdr_layout();
    const std::string code = colour_preamble() + kHdrDeclarations + hdr_fragment(format, fragment);
    pipeline = build_pipeline("TexCopyConv HDR", code, g_state.hdr_layout, target);
  } else {
    pipeline = build_pipeline("TexCopyConv Linear", colour_preamble() + fragment, g_state.colour_layout, target);
  }
  return g_state.variants.try_emplace(key, std::move(pipeline)).first->second;
}

WGPUTextureView target_view(const TexCopyConvRequest& request) {
  if (request.target_view) return request.target_view;
  if (!request.destination) return nullptr;
  return request.destination->attachmentView ? request.destination->attachmentView.get()
                                             : request.destination->sampleView.get();
}

void encode(WGPUCommandEncoder encoder, const TexCopyConvRequest& request, WGPURenderPipeline pipeline) {
  const WGPUTextureView target = target_view(request);
  if (encoder == nullptr || pipeline == nullptr || target == nullptr || request.source == nullptr) return;
  const WGPUBuffer uniform = request.uniform_buffer ? request.uniform_buffer : shared_buffer(StagingKind::Uniform).get();
  if (uniform == nullptr) return;
  const bool multisampled = request.sample_count > 1;
  WGPUBindGroupEntry entries[4]{};
  uint32_t count = 0;
  WGPUBindGroupLayout layout = nullptr;
  if (is_depth_format(request.format)) {
    entries[0].binding = 0;
    entries[0].textureView = request.source;
    entries[1].binding = 1;
    entries[1].buffer = uniform;
    entries[1].offset = request.uv_offset;
    entries[1].size = request.uv_size;
    count = 2;
    if (!g_state.core) {
      entries[2].binding = 2;
      entries[2].sampler = g_state.depth_compare;
      count = 3;
    }
    layout = multisampled ? g_state.depth_ms_layout.get() : g_state.depth_layout.get();
  } else {
    entries[0].binding = 0;
    entries[0].sampler = request.linear_filter == 1 ? g_state.linear.get() : g_state.nearest.get();
    entries[1].binding = 1;
    entries[1].textureView = request.source;
    entries[2].binding = 2;
    entries[2].buffer = uniform;
    entries[2].offset = request.uv_offset;
    entries[2].size = request.uv_size;
    count = 3;
    if (request.mode == kModeHdr) {
      entries[3].binding = 3;
      entries[3].buffer = uniform;
      entries[3].offset = request.tone_offset;
      entries[3].size = request.tone_size;
      count = 4;
      std::lock_guard lock(g_variant_mutex);
      layout = g_state.hdr_layout;
    } else {
      layout = multisampled ? g_state.colour_ms_layout.get() : g_state.colour_layout.get();
    }
  }
  if (layout == nullptr) return;
  encode_pass_draw(encoder, pipeline, layout, entries, count, target, "TexCopyConv Pass", "EFB copy convert");
}

WGPUTextureFormat destination_format(const TexCopyConvRequest& request) {
  return request.destination ? request.destination->format : WGPUTextureFormat_RGBA8Unorm;
}

}  // namespace

std::string format_name(uint32_t format) {
  for (const FormatName& entry : kFormatNames) {
    if (entry.value == format) return entry.name;
  }
  return fmt::format("GXTexFmt({})", format);
}

bool is_depth_format(uint32_t format) {
  constexpr uint64_t kDepthMask = (uint64_t{1} << 0x11) | (uint64_t{1} << 0x13) | (uint64_t{1} << 0x16) |
                                  (uint64_t{1} << 0x30) | (uint64_t{1} << 0x39) | (uint64_t{1} << 0x3A) |
                                  (uint64_t{1} << 0x3C);
  return format <= 60 && ((kDepthMask >> format) & 1) != 0;
}

bool is_channel_copy_format(uint32_t format) { return format >= 39 && format <= 42; }

void initialize() {
  shutdown();
  if (!webgpu::gpu_device) return;
  State& s = g_state;
  s.core = core_mode();
  s.colour_layout = colour_layout(false);
  s.depth_layout = depth_layout(false, s.core);
  if (s.core) s.depth_ms_layout = depth_layout(true, true);
  s.blit_format = webgpu::render_config.format != WGPUTextureFormat_Undefined ? webgpu::render_config.format
                                                                             : WGPUTextureFormat_BGRA8Unorm;
  s.blit = build_pipeline("TexCopyConv Blit", colour_preamble() + kBlitFragment, s.colour_layout, s.blit_format);
  const std::string colour = colour_preamble();
  for (const Row& row : kColourRows) {
    s.single[row.format] = build_pipeline(row.label, colour + row.fragment, s.colour_layout, row.target);
    check_target(row);
  }
  if (s.core) {
    s.colour_ms_layout = colour_layout(true);
    const std::string multisampled = multisampled_colour_preamble();
    for (const Row& row : kColourRows) {
      if (!is_channel_copy_format(row.format)) continue;
      s.multisampled_colour[row.format] =
          build_pipeline(row.label, multisampled + row.fragment, s.colour_ms_layout, row.target);
    }
  }
  const std::string depth = depth_preamble(s.core);
  for (const Row& row : kDepthRows) {
    s.single[row.format] = build_pipeline(row.label, depth + row.fragment, s.depth_layout, row.target);
    check_target(row);
  }
  if (s.core) {
    const std::string multisampled = multisampled_depth_preamble();
    for (const Row& row : kDepthRows) {
      s.multisampled_depth[row.format] =
          build_pipeline(row.label, multisampled + row.fragment, s.depth_ms_layout, row.target);
    }
  }
  // The depth snapshot layouts and pipelines.
  {
    const WGPUBindGroupLayoutEntry entries[2] = {texture_entry(0, WGPUTextureSampleType_Depth, false),
                                                 sampler_entry(1, WGPUSamplerBindingType_Comparison)};
    s.snapshot_layout = make_layout("Depth Snapshot Bind Group Layout", entries, s.core ? 1 : 2);
    const std::string code = s.core ? std::string(kSnapshotVertex) + kSnapshotFull
                                    : std::string(kSnapshotVertex) + kSnapshotCompatibility + kDepthLoadSource;
    s.snapshot = make_pass_pipeline("Depth Snapshot", code, s.snapshot_layout, &kSnapshotFormat, 1);
    if (s.core) {
      const WGPUBindGroupLayoutEntry ms[1] = {texture_entry(0, WGPUTextureSampleType_Depth, true)};
      s.snapshot_ms_layout = make_layout("Depth Snapshot MS Bind Group Layout", ms, 1);
      const std::string ms_code = std::string(kSnapshotVertex) +
                                  replace_first(kSnapshotFull, "texture_depth_2d", "texture_depth_multisampled_2d");
      s.snapshot_ms = make_pass_pipeline("Depth Snapshot MS", ms_code, s.snapshot_ms_layout, &kSnapshotFormat, 1);
    }
  }
  s.nearest = make_sampler("TexCopyConv Nearest Sampler", WGPUFilterMode_Nearest, WGPUCompareFunction_Undefined);
  if (!s.core) {
    s.depth_compare =
        make_sampler("TexCopyConv Depth Compare Sampler", WGPUFilterMode_Nearest, WGPUCompareFunction_LessEqual);
  }
  s.linear = make_sampler("TexCopyConv Linear Sampler", WGPUFilterMode_Linear, WGPUCompareFunction_Undefined);
  s.ready = true;
}

void shutdown() {
  std::lock_guard lock(g_variant_mutex);
  State& s = g_state;
  s.ready = false;
  s.single.clear();
  s.multisampled_colour.clear();
  s.multisampled_depth.clear();
  s.variants.clear();
  s.blit = {};
  s.snapshot = {};
  s.snapshot_ms = {};
  s.snapshot_layout = {};
  s.snapshot_ms_layout = {};
  s.blit_format = WGPUTextureFormat_Undefined;
  s.colour_layout = {};
  s.depth_layout = {};
  s.depth_ms_layout = {};
  s.colour_ms_layout = {};
  s.hdr_layout = {};
  s.nearest = {};
  s.linear = {};
  s.depth_compare = {};
}

bool ready() { return g_state.ready; }

bool has_conversion_pipeline(uint32_t format) { return g_state.single.contains(format); }
bool has_multisampled_conversion_pipeline(uint32_t format) { return g_state.multisampled_colour.contains(format); }
bool has_depth_conversion_pipeline(uint32_t format, uint32_t sample_count) {
  return sample_count < 2 ? g_state.single.contains(format) : g_state.multisampled_depth.contains(format);
}

void convert(WGPUCommandEncoder encoder, const TexCopyConvRequest& request) {
  if (request.mode != kModePlain) {
    const Ref<WGPURenderPipeline> pipeline = variant_pipeline(request.format, request.mode, destination_format(request));
    if (pipeline) encode(encoder, request, pipeline);
    return;
  }
  const bool multisampled = request.sample_count > 1;
  const auto& map = !multisampled                       ? g_state.single
                    : is_depth_format(request.format) ? g_state.multisampled_depth
                                                        : g_state.multisampled_colour;
  const auto it = map.find(request.format);
  if (it == map.end()) {
    warn_skipped(multisampled ? "multisampled conversion" : "conversion", request.format);
    return;
  }
  encode(encoder, request, it->second);
}

void blit(WGPUCommandEncoder encoder, const TexCopyConvRequest& request) {
  // A destination of another format than the blit pipeline's takes the variant built for it.
  uint8_t mode = request.mode;
  if (mode == kModePlain) {
    if (destination_format(request) == g_state.blit_format) {
      encode(encoder, request, g_state.blit);
      return;
    }
    mode = kModeLinear;
  }
  const Ref<WGPURenderPipeline> pipeline = variant_pipeline(kRGBA8, mode, destination_format(request));
  if (pipeline) encode(encoder, request, pipeline);
}

uint32_t generate_mips(WGPUCommandEncoder encoder, const TextureHandle& destination, uint32_t uv_offset,
                       uint32_t uv_size, WGPUBuffer uniform_buffer) {
  if (encoder == nullptr || !destination || !destination->texture || destination->mipCount < 2) return 0;
  std::vector<Ref<WGPUTextureView>> views;
  for (uint32_t level = 0; level < destination->mipCount; ++level) {
    WGPUTextureViewDescriptor descriptor{};
    descriptor.label = {"EFB copy mip view", WGPU_STRLEN};
    descriptor.format = destination->format;
    descriptor.dimension = WGPUTextureViewDimension_2D;
    descriptor.baseMipLevel = level;
    descriptor.mipLevelCount = 1;
    descriptor.baseArrayLayer = 0;
    descriptor.arrayLayerCount = 1;
    descriptor.aspect = WGPUTextureAspect_All;
    views.push_back(Ref<WGPUTextureView>::adopt(wgpuTextureCreateView(destination->texture, &descriptor)));
  }
  uint32_t blits = 0;
  for (uint32_t level = 1; level < destination->mipCount; ++level) {
    TexCopyConvRequest request;
    request.format = kRGBA8;
    request.source = views[level - 1];
    request.target_view = views[level];
    request.destination = destination;  // the format the blit's variant is chosen by
    request.uv_offset = uv_offset;
    request.uv_size = uv_size;
    request.uniform_buffer = uniform_buffer;
    request.linear_filter = 1;
    request.mode = kModePlain;
    blit(encoder, request);
    ++blits;
  }
  return blits;
}

std::string_view depth_load_source() { return kDepthLoadSource; }

bool has_depth_snapshot_pipeline(uint32_t sample_count) {
  if (g_snapshot_answer.load(std::memory_order_relaxed)) return true;
  return sample_count > 1 ? bool(g_state.snapshot_ms) : bool(g_state.snapshot);
}

void set_depth_snapshot_pipelines(bool available) { g_snapshot_answer.store(available); }

void depth_snapshot(WGPUCommandEncoder encoder, WGPUTextureView depth, uint32_t sample_count, WGPUTextureView target) {
  const bool multisampled = sample_count > 1;
  const WGPURenderPipeline pipeline = multisampled ? g_state.snapshot_ms.get() : g_state.snapshot.get();
  const WGPUBindGroupLayout layout = multisampled ? g_state.snapshot_ms_layout.get() : g_state.snapshot_layout.get();
  if (encoder == nullptr || pipeline == nullptr || layout == nullptr || depth == nullptr || target == nullptr) return;
  WGPUBindGroupEntry entries[2]{};
  entries[0].binding = 0;
  entries[0].textureView = depth;
  uint32_t count = 1;
  if (!g_state.core) {
    entries[1].binding = 1;
    entries[1].sampler = g_state.depth_compare;
    count = 2;
  }
  encode_pass_draw(encoder, pipeline, layout, entries, count, target, "Depth Snapshot Pass", "Depth snapshot");
}

std::string shader_source(uint32_t format, bool multisampled) {
  if (const Row* row = colour_row(format)) {
    return (multisampled ? multisampled_colour_preamble() : colour_preamble()) + row->fragment;
  }
  if (const Row* row = depth_row(format)) {
    return (multisampled ? multisampled_depth_preamble() : depth_preamble(core_mode())) + row->fragment;
  }
  if (format == kRGBA8) return colour_preamble() + kBlitFragment;
  return {};
}

bool has_variant_pipeline(uint32_t format, uint8_t mode, WGPUTextureFormat target) {
  std::lock_guard lock(g_variant_mutex);
  return g_state.variants.contains(VariantKey{uint32_t(target), mode, format});
}

}  // namespace ruvive::gfx::tex_copy_conv
