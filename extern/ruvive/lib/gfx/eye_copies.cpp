#include "gfx/eye_copies.hpp"

#include <absl/container/flat_hash_map.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "gfx/resources.hpp"
#include "gfx/stereo_targets.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

struct EyeCopySet {
  std::weak_ptr<TextureRef> source;
  TextureHandle copies[2];
  bool active = false;
  bool multiview = false;
  uint32_t last_used = 0;
};

// Recording thread, and the main thread outside recording (frame begin, shutdown).
absl::flat_hash_map<const TextureRef*, EyeCopySet> g_sets;
bool g_enabled = false;
bool g_multiview = false;
uint32_t g_frame = 0;
uint64_t g_generation = 1;

std::array<TextureHandle, 2> make_device_copies(const TextureRef& source, const EyeCopySize (&sizes)[2],
                                                bool multiview);
EyeCopyMaker g_maker = make_device_copies;

uint32_t texture_limit() {
  const SharedResources* shared = shared_resources();
  return shared != nullptr ? shared->limits.maxTextureDimension2D : 0;
}

uint32_t scaled(uint32_t source, uint32_t mono, uint32_t eye, uint32_t limit) {
  if (mono == 0 || eye == 0) return source;
  double f = std::floor(double(source) * eye / mono + 0.5);
  f = std::max(f, 1.0);
  if (limit != 0) f = std::min(f, double(limit));
  return uint32_t(f);
}

void set_active(EyeCopySet& set, bool active) {
  if (set.active != active) ++g_generation;
  set.active = active;
}

// A live set for the source, or null (a set whose source died is erased).
EyeCopySet* find_set(const TextureRef* source) {
  if (source == nullptr) return nullptr;
  const auto it = g_sets.find(source);
  if (it == g_sets.end()) return nullptr;
  const TextureHandle live = it->second.source.lock();
  if (live.get() != source) {
    g_sets.erase(it);
    return nullptr;
  }
  it->second.last_used = g_frame;
  return &it->second;
}

EyeCopySet* find_or_make_set(const TextureHandle& source, const EyeCopySize (&sizes)[2]) {
  EyeCopySet& set = g_sets[source.get()];
  set.last_used = g_frame;
  const bool multiview = g_multiview && sizes[0] == sizes[1];
  const auto fits = [&](int i) {
    const TextureHandle& c = set.copies[i];
    return c && c->size.width == sizes[i].width && c->size.height == sizes[i].height && c->format == source->format;
  };
  if (set.source.lock() == source && set.multiview == multiview && fits(0) && fits(1)) return &set;
  std::array<TextureHandle, 2> copies = g_maker(*source, sizes, multiview);
  set.source = source;
  set.copies[0] = std::move(copies[0]);
  set.copies[1] = std::move(copies[1]);
  set.multiview = multiview;
  set.active = false;
  if (!set.copies[0] || !set.copies[1]) {
    g_sets.erase(source.get());
    return nullptr;
  }
  return &set;
}

std::array<TextureHandle, 2> make_device_copies(const TextureRef& source, const EyeCopySize (&sizes)[2],
                                                bool multiview) {
  std::array<TextureHandle, 2> out;
  if (!webgpu::gpu_device) return out;
  if (multiview) {
    const stereo::EyeArray array = stereo::create_eye_array(
        sizes[0].width, sizes[0].height, source.format,
        WGPUTextureUsage_CopyDst | WGPUTextureUsage_TextureBinding | WGPUTextureUsage_RenderAttachment,
        "Stereo eye copies (multiview)");
    if (!array.texture) return out;
    for (uint32_t layer = 0; layer < 2; ++layer) {
      auto copy = std::make_shared<TextureRef>();
      copy->texture = array.texture;
      copy->sampleView = array.layer_views[layer];
      copy->attachmentView = array.layer_views[layer];
      copy->arrayView = array.array_view;
      copy->size = {sizes[0].width, sizes[0].height, 1};
      copy->format = source.format;
      copy->gxFormat = source.gxFormat;
      copy->label = "Stereo eye copy layer view";
      out[layer] = std::move(copy);
    }
    return out;
  }
  const bool render = source.attachmentView && source.format == webgpu::render_config.format;
  for (int i = 0; i < 2; ++i) {
    out[i] = render ? new_render_texture(sizes[i].width, sizes[i].height, source.gxFormat, "Stereo eye copy", 1,
                                         uint32_t(source.format))
                    : new_gx_render_texture(sizes[i].width, sizes[i].height, source.gxFormat,
                                            "Stereo eye converted copy");
  }
  return out;
}

}  // namespace

EyeCopySize eye_copy_size(EyeCopySize source, EyeCopySize mono, EyeCopySize eye, uint32_t limit) {
  return {scaled(source.width, mono.width, eye.width, limit), scaled(source.height, mono.height, eye.height, limit)};
}

void begin_eye_copy_frame(bool stereo, bool multiview) {
  g_enabled = stereo;
  g_multiview = stereo && multiview;
  ++g_generation;
  ++g_frame;
  absl::erase_if(g_sets, [](const auto& entry) {
    return entry.second.source.expired() || g_frame - entry.second.last_used > 4;
  });
}

bool eye_copies_enabled() { return g_enabled; }
uint64_t eye_copy_bind_generation() { return g_generation; }

std::array<TextureHandle, 2> acquire_eye_copies(const TextureHandle& source, EyeCopySize mono,
                                                const EyeCopySize (&eyes)[2]) {
  if (!source || source->size.width == 0 || source->size.height == 0) return {};
  const EyeCopySize size{source->size.width, source->size.height};
  const uint32_t limit = texture_limit();
  const EyeCopySize sizes[2] = {eye_copy_size(size, mono, eyes[0], limit), eye_copy_size(size, mono, eyes[1], limit)};
  EyeCopySet* set = find_or_make_set(source, sizes);
  if (set == nullptr) return {};
  set_active(*set, true);
  return {set->copies[0], set->copies[1]};
}

void drop_eye_copies(const TextureRef* source) {
  if (EyeCopySet* set = find_set(source)) set_active(*set, false);
}

bool split_palette_conversion_per_eye(const PaletteConversion& request, PaletteConversion (&out)[2]) {
  const TextureHandle& index = request.textures[0];
  const TextureHandle& destination = request.textures[1];
  EyeCopySet* source_set = g_enabled ? find_set(index.get()) : nullptr;
  if (source_set == nullptr || !source_set->active || !destination) {
    drop_eye_copies(destination.get());
    return false;
  }
  const TextureHandle copies[2] = {source_set->copies[0], source_set->copies[1]};
  const EyeCopySize mono{index->size.width, index->size.height};
  const EyeCopySize size{destination->size.width, destination->size.height};
  const uint32_t limit = texture_limit();
  const EyeCopySize sizes[2] = {
      eye_copy_size(size, mono, {copies[0]->size.width, copies[0]->size.height}, limit),
      eye_copy_size(size, mono, {copies[1]->size.width, copies[1]->size.height}, limit)};
  EyeCopySet* set = find_or_make_set(destination, sizes);
  if (set == nullptr) return false;
  for (int i = 0; i < 2; ++i) {
    out[i].kind = request.kind;
    out[i].textures[0] = copies[i];
    out[i].textures[1] = set->copies[i];
    out[i].textures[2] = request.textures[2];
  }
  set_active(*set, true);
  return true;
}

TextureHandle eye_copy(const TextureRef* source, uint32_t eye) {
  EyeCopySet* set = find_set(source);
  return set != nullptr && set->active ? set->copies[eye & 1] : TextureHandle{};
}

WGPUTextureView multiview_eye_copy_view(const TextureRef* source) {
  EyeCopySet* set = find_set(source);
  return set != nullptr && set->active && set->multiview && set->copies[0] ? set->copies[0]->arrayView.get()
                                                                          : nullptr;
}

void clear_eye_copies() {
  g_sets.clear();
  g_enabled = false;
  ++g_generation;
}

size_t eye_copy_set_count() { return g_sets.size(); }

void set_eye_copy_maker(EyeCopyMaker maker) { g_maker = maker != nullptr ? maker : make_device_copies; }

}  // namespace ruvive::gfx
