#pragma once
// Limits that every reader of a resource pak's head applies, so that a damaged or hostile pak
// cannot make a reader allocate far beyond what a real pak needs.
#include <cstdint>

inline constexpr std::uint32_t kPakVersion = 0x00030005;
inline constexpr std::uint32_t kPakMaxNamedResources = 1000000;
inline constexpr std::uint32_t kPakMaxNameLength = 1024;
inline constexpr std::uint32_t kPakMaxResources = 1000000;
// The whole head (named records and resource table): a full table of the most resources fits,
// with room for their names, but no head grows near the size the counts alone would allow.
inline constexpr std::uint64_t kPakMaxHeadBytes = 32ull << 20;
