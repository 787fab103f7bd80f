#include "gfx/texture_replacement_interim.hpp"

namespace ruvive::gfx {
namespace {
ReplacementAnswers& answers() {
  static auto* a = new ReplacementAnswers();
  return *a;
}
}  // namespace

void shutdown_texture_replacement() {}

ReplacementLookup find_replacement_by_address(const gx::TextureMapState& object) {
  return answers().byAddress ? answers().byAddress(object) : ReplacementLookup{};
}
ReplacementLookup find_replacement_by_content(const gx::TextureMapState& object, const ReplacementDescriptor& key) {
  return answers().byContent ? answers().byContent(object, key) : ReplacementLookup{};
}
bool content_lookups_active() { return answers().contentLookups; }
ReplacementFrameValues replacement_frame_step() { return {}; }
void replacement_maintenance() {}
void set_replacement_answers(ReplacementAnswers a) { answers() = std::move(a); }
}  // namespace ruvive::gfx
