#pragma once

// Disc kinds: which release of the game's data is mounted, from the disc header's first eight
// bytes; and the first-byte signatures of the container image formats.

#include <cstddef>
#include <cstdint>

// 0 none or unsupported, 1 USA 1.00, 2 PAL, 3 compilation USA, 4 compilation PAL.
int32_t DiscKindOf(const uint8_t* header);
int32_t DiscKindOfHeader(const char game_code[4], const char maker_code[2], uint8_t disc_number, uint8_t revision);
bool IsSupportedDisc(const uint8_t* header);
const char* DiscKindName(int32_t kind);
const char* DiscKindGameCode(int32_t kind);
bool IsTessaryDiscKind(int32_t kind);
bool IsPalDiscKind(int32_t kind);
bool IsSupportedDiscHeader(const uint8_t* bytes, size_t length);
bool IsContainerImageMagic(const uint8_t* bytes, size_t length);
