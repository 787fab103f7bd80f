#pragma once
// The least form of the engine's resource tag until the resource code lands: a FourCC type and a
// 32-bit id, ordered by type, then id (both unsigned).
#include <compare>
#include <cstdint>

struct SObjectTag {
  std::uint32_t type = 0;
  std::uint32_t id = 0;
  friend constexpr auto operator<=>(const SObjectTag&, const SObjectTag&) = default;
};
