#pragma once
// The names of the disc kinds the mount loop logs, until the disc kinds and signatures land
// (platform/disc_kind.hpp replaces this file; the functions keep their names).
#include <cstdint>

// 0 none or unsupported, 1 USA 1.00, 2 PAL, 3 compilation USA, 4 compilation PAL.
bool IsTessaryDiscKind(std::int32_t kind);
const char* DiscKindName(std::int32_t kind);
const char* DiscKindGameCode(std::int32_t kind);
