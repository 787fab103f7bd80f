#include "gx/gx_component.hpp"

#include <fmt/format.h>

#include "gx/command_processor.hpp"
#include "gx/gx_state.hpp"

namespace ruvive::gfx {

uint8_t comp_type_size(uint32_t attribute, uint32_t componentType) {
  if (attribute <= GX_VA_TEX7MTXIDX) return 1;
  if (attribute == GX_VA_CLR0 || attribute == GX_VA_CLR1) {
    constexpr uint8_t kColorSizes[6] = {2, 3, 4, 2, 3, 4};
    if (componentType < 6) return kColorSizes[componentType];
  } else {
    constexpr uint8_t kSizes[5] = {1, 1, 2, 2, 4};
    if (componentType < 5) return kSizes[componentType];
  }
  gx::command_processor::malformed_stream(gx::kGxLog,
                                          fmt::format("comp_type_size: Unsupported component type {}", componentType));
}

uint8_t comp_cnt_count(uint32_t attribute, uint32_t count) {
  if (attribute == GX_VA_POS) {
    if (count <= GX_POS_XYZ) return uint8_t(2 + count);
  } else if (attribute == GX_VA_NRM) {
    constexpr uint8_t kNormalCounts[4] = {3, 9, 9, 15};
    if (count < 4) return kNormalCounts[count];
  } else if (attribute >= GX_VA_TEX0 && attribute <= GX_VA_TEX7) {
    if (count <= GX_TEX_ST) return uint8_t(1 + count);
  } else if (attribute <= GX_VA_CLR1) {
    return 1;  // matrix indices, and a colour: one packed component
  }
  gx::command_processor::malformed_stream(
      gx::kGxLog, fmt::format("comp_cnt_count: Unsupported attr/cnt {} {}", attribute, GXCompCnt(count)));
}

}  // namespace ruvive::gfx

namespace ruvive::gx {

uint32_t channel_index(uint32_t channel) {
  switch (channel) {
    case GX_COLOR0: case GX_ALPHA0: case GX_COLOR0A0: return 0;
    case GX_COLOR1: case GX_ALPHA1: case GX_COLOR1A1: return 1;
    default: kGxLog.fatal("unimplemented color channel {}", GXChannelID(channel));
  }
}

std::string enum_name(GXAttrType value) {
  constexpr const char* kNames[4] = {"GX_NONE", "GX_DIRECT", "GX_INDEX8", "GX_INDEX16"};
  if (value < 4) return kNames[value];
  return fmt::format("GXAttrType({})", uint32_t(value));
}

std::string enum_name(GXCompCnt value) {
  constexpr const char* kNames[4] = {"GX_POS_XY|GX_NRM_XYZ|GX_CLR_RGB|GX_TEX_S",
                                     "GX_POS_XYZ|GX_NRM_NBT|GX_CLR_RGBA|GX_TEX_ST", "GX_NRM_NBT3", "GX_NRM_NBT5"};
  if (value < 4) return kNames[value];
  return fmt::format("GXCompCnt({})", uint32_t(value));
}

std::string enum_name(GXChannelID value) {
  constexpr const char* kNames[9] = {"GX_COLOR0",   "GX_COLOR1",     "GX_ALPHA0",     "GX_ALPHA1",     "GX_COLOR0A0",
                                     "GX_COLOR1A1", "GX_COLOR_ZERO", "GX_ALPHA_BUMP", "GX_ALPHA_BUMPN"};
  if (value < 9) return kNames[value];
  if (value == GX_COLOR_NULL) return "GX_COLOR_NULL";
  return fmt::format("GXChannelID({})", uint32_t(value));
}

}  // namespace ruvive::gx
