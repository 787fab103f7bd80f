// Vertex component sizes and counts, the colour channel of a channel id, and the names log
// messages print for GXAttrType, GXCompCnt and GXChannelID values. Values the console does not
// define are fatal, so a corrupt vertex format stops at once instead of misreading the stream.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <fmt/format.h>

#include "gx/gx_types.hpp"

namespace ruvive::gfx {

// Bytes of one component of an attribute in a component type (a colour format for colours).
uint8_t comp_type_size(uint32_t attribute, uint32_t componentType);
// Components of an attribute for a GXCompCnt value.
uint8_t comp_cnt_count(uint32_t attribute, uint32_t count);

}  // namespace ruvive::gfx

namespace ruvive::gx {

// 0 for the channels of colour 0, 1 for those of colour 1.
uint32_t channel_index(uint32_t channel);

std::string enum_name(GXAttrType value);
std::string enum_name(GXCompCnt value);
std::string enum_name(GXChannelID value);

}  // namespace ruvive::gx

template <typename T>
struct ruvive_gx_enum_formatter : fmt::formatter<std::string_view> {
  template <typename FormatContext>
  auto format(T value, FormatContext& ctx) const {
    const std::string name = ruvive::gx::enum_name(value);
    return fmt::formatter<std::string_view>::format(name, ctx);
  }
};

template <>
struct fmt::formatter<GXAttrType> : ruvive_gx_enum_formatter<GXAttrType> {};
template <>
struct fmt::formatter<GXCompCnt> : ruvive_gx_enum_formatter<GXCompCnt> {};
template <>
struct fmt::formatter<GXChannelID> : ruvive_gx_enum_formatter<GXChannelID> {};
