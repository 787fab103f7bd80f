// GX texture objects as GPU textures: each texture map's object is resolved before a draw through
// the map's binding record, the object map (id and change count resolved before), texture
// replacement, the content cache and, last, conversion and upload. Colour-indexed objects go
// through their palette (a CPU expansion for data in memory, a GPU conversion for EFB copies);
// objects whose data address holds an EFB copy sample the copy. Objects, palettes and conversions
// unused for a while are forgotten at the frame's end, and a watcher reports games that upload
// new objects with new content frame after frame.
//
// Threads: everything runs on the thread interpreting the GX command stream, or on the main thread
// at the frame's end while the interpreter is idle. The generation's request counters and the
// request to drop stale copy textures may be raised from any thread.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "gfx/textures.hpp"
#include "gx/processor_state.hpp"
#include "gx/shader_config.hpp"

namespace ruvive::gx {

// The resolved texture of one texture map, and the object fields it was resolved from.
struct TextureMapBinding {
  gfx::TextureHandle texture;
  uint32_t mode0 = 0, mode1 = 0;
  uint32_t image0 = 0, image3 = 0;
  uint64_t userData = 0, imageData = 0;
  uint32_t width = 0, height = 0;
  uint32_t format = 6;  // effective_texture_format of the texture
  uint32_t paletteName = 0;
  uint32_t objectId = 0, changeCount = 0;
  uint8_t flags = 0;
  uint64_t generation = 0;  // 0: never resolved
};

struct TextureFrameStats {
  uint64_t createdBytes = 0;
  uint64_t hashedBytes = 0;
  uint64_t objectHits = 0;
  uint64_t cacheHits = 0;
  uint64_t replacementHits = 0;
  uint64_t created = 0;
  uint64_t cacheEvictions = 0;
  uint64_t cacheBytes = 0;
  uint64_t cacheEntries = 0;
  uint64_t replacement[3] = {};
};

// Effective values of an object record.
uint32_t effective_width(const TextureMapState& object);
uint32_t effective_height(const TextureMapState& object);
uint32_t effective_format(const TextureMapState& object);
// 1 without mipmaps, else maxLOD / 16 + 1, never more than the chain down to 1 x 1 has.
uint32_t effective_mip_count(const TextureMapState& object);

// Resolves every map the usage samples (maps 0 and 1 from the saved shell maps for a shell
// shader) and hands each map's view to the bind groups.
void resolve_texture_maps(const ShaderUsage& usage);
uint64_t current_texture_generation();
gfx::TextureHandle get_static_texture(const TextureMapState& object);
void remember_binding(const TextureMapState& object, const gfx::TextureHandle& texture, uint32_t tlutId,
                      uint32_t tlutChangeCount, uint64_t replacementKey);
void unlink_binding(uint32_t objectId, uint32_t tlutId, uint64_t replacementKey);
void texture_end_frame();
void invalidate_texture_object(uint32_t id);
void bump_texture_generation();
void bump_replacement_generation();
void forget_replacement_bindings(uint64_t replacementKey);
void reset_texture_state();
const TextureFrameStats& texture_frame_stats();
// 6 for an empty reference; else the texture's GX format, raw RGBA8 (none) read as 0x46.
uint32_t effective_texture_format(const gfx::TextureHandle& texture);

// Palettes.
gfx::TextureHandle get_static_palette_texture(const TextureMapState& object, const TlutState& tlut);
gfx::TextureHandle get_dynamic_palette_texture(const TextureMapState& object, const gfx::TextureHandle& copy,
                                               uint32_t copySerial, const TlutState& tlut);
gfx::TextureHandle load_palette_texture(const TlutState& tlut);
void invalidate_palette_object(uint32_t id);
void drop_palette_conversions_of(const gfx::TextureRef* source);
void drop_all_palette_conversions();

// EFB copies as sources (the registry is the copy path's, in copy_textures).
void invalidate_texture_data(uint64_t address);
void trim_copy_history(uint64_t address, uint32_t keep);
void drop_stale_copy_textures();
void clear_copy_textures();
// Any thread (the window's resize): the interpreter drops stale copy textures before its next
// resolution, or the frame's end does.
void request_drop_stale_copy_textures();

// Leak detector.
void record_new_upload(const TextureMapState& object, const gfx::TextureHandle& texture);
void forget_pending_uploads(uint32_t objectId);
void leak_detector_frame();
void report_texture_leak();
uint64_t leak_report_count();
void reset_leak_detector();
size_t pending_upload_count();

// The object map's entries and the GPU bytes of its distinct textures.
struct ObjectMapSummary {
  size_t entries = 0;
  uint64_t distinctBytes = 0;
};
ObjectMapSummary object_map_summary();

// Texture creation, replaceable by tests without a device.
struct TextureFactory {
  std::function<gfx::TextureHandle(uint32_t width, uint32_t height, uint32_t mipCount, uint32_t gxFormat,
                                   const void* data, uint32_t dataSize, bool isTlut, const char* label)>
      newStatic;
  std::function<gfx::TextureHandle(uint32_t width, uint32_t height, uint32_t gxFormat, const char* label)> newDynamic;
};
// Null functions restore the real ones.
void set_texture_factory(TextureFactory factory);

// For tests.
struct TextureObjectCounts {
  size_t objects = 0;         // object-map entries
  size_t palettes = 0;        // palette records
  size_t conversions = 0;     // palette conversions over all records
  size_t replacementKeys = 0;  // keys with bound objects
  size_t pendingUploads = 0;
};
TextureObjectCounts texture_object_counts();
uint64_t texture_frame_counter();
void set_texture_generation_for_testing(uint64_t generation);
const TextureMapBinding& texture_map_binding(uint32_t slot);
// The record's bound ids of a TLUT id (empty when there is no record).
std::vector<uint32_t> palette_bound_ids(uint32_t tlutId);
bool has_object_binding(uint32_t objectId);

}  // namespace ruvive::gx
