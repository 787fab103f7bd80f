#pragma once
// What the memory-card banner and icons read of a texture, in its least form until the texture
// resource lands: the engine's texel format code, the texel bytes and a C8 texture's palette.
#include <cstdint>
#include <vector>

class CToken;

inline constexpr std::uint32_t kTexelFormatC8 = 5;
inline constexpr std::uint32_t kTexelFormatRGB5A3 = 8;

struct STextureTexels {
  std::uint32_t format = 0;
  std::vector<std::uint8_t> texels;
  std::vector<std::uint8_t> palette;  // 16-bit entries, big-endian
};

// The texels of the texture the token holds once it is loaded; null before, or for any other
// object.
const STextureTexels* TextureTexelsOf(CToken& token);
