// Texture replacement in its least form: nothing is replaced, so its shutdown has nothing to free
// and its look-ups find nothing. Tests may install answers.
#pragma once

#include <cstdint>
#include <functional>

#include "gfx/texture_cache.hpp"
#include "gfx/textures.hpp"

namespace ruvive::gx {
struct TextureMapState;
}

namespace ruvive::gfx {
void shutdown_texture_replacement();

struct ReplacementLookup {
  TextureHandle texture;
  uint64_t key = 0;
  bool found = false;
};
struct ReplacementFrameValues {
  uint64_t values[3] = {};
};

// By the object's user data pointer, then its image data pointer.
ReplacementLookup find_replacement_by_address(const gx::TextureMapState& object);
ReplacementLookup find_replacement_by_content(const gx::TextureMapState& object, const ReplacementDescriptor& key);
bool content_lookups_active();
ReplacementFrameValues replacement_frame_step();
void replacement_maintenance();

// Tests: answers in place of "none" (null functions restore it).
struct ReplacementAnswers {
  std::function<ReplacementLookup(const gx::TextureMapState&)> byAddress;
  std::function<ReplacementLookup(const gx::TextureMapState&, const ReplacementDescriptor&)> byContent;
  bool contentLookups = false;
};
void set_replacement_answers(ReplacementAnswers answers);
}  // namespace ruvive::gfx
