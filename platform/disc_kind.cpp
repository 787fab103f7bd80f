#include "platform/disc_kind.hpp"

#include <cstring>

int32_t DiscKindOfHeader(const char game_code[4], const char maker_code[2], uint8_t disc_number, uint8_t revision) {
  if (!game_code || !maker_code || maker_code[0] != '7' || maker_code[1] != '7' || disc_number != 0 || revision != 0)
    return 0;
  static const char* const kCodes[] = {"HX4E", "HX4P", "UJ7E", "UJ7P"};
  for (int i = 0; i < 4; ++i)
    if (std::memcmp(game_code, kCodes[i], 4) == 0) return i + 1;
  return 0;
}

int32_t DiscKindOf(const uint8_t* h) {
  if (!h) return 0;
  return DiscKindOfHeader(reinterpret_cast<const char*>(h), reinterpret_cast<const char*>(h + 4), h[6], h[7]);
}

bool IsSupportedDisc(const uint8_t* header) { return DiscKindOf(header) != 0; }

const char* DiscKindName(int32_t kind) {
  switch (kind) {
    case 1: return "USA 1.00";
    case 2: return "PAL";
    case 3: return "Zorvani Kavel Tessary (USA)";
    case 4: return "Zorvani Kavel Tessary (PAL)";
  }
  return "unknown";
}

const char* DiscKindGameCode(int32_t kind) {
  switch (kind) {
    case 2: return "HX4P";
    case 3: return "UJ7E";
    case 4: return "UJ7P";
  }
  return "HX4E";
}

bool IsTessaryDiscKind(int32_t kind) { return kind == 3 || kind == 4; }
bool IsPalDiscKind(int32_t kind) { return kind == 2 || kind == 4; }

bool IsSupportedDiscHeader(const uint8_t* bytes, size_t length) {
  return bytes && length >= 8 && DiscKindOf(bytes) != 0;
}

bool IsContainerImageMagic(const uint8_t* bytes, size_t length) {
  if (!bytes || length < 4) return false;
  uint32_t w = uint32_t(bytes[0]) | (uint32_t(bytes[1]) << 8) | (uint32_t(bytes[2]) << 16) | (uint32_t(bytes[3]) << 24);
  return w == 0x01414957 || w == 0x015A5652 || w == 0x4F534943 || w == 0x53464257 || w == 0xB10BC001;
}
