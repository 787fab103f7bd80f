// The default font: its FONT and TXTR pieces lie compressed inside the disc's executable and are
// found there by a 16-byte prefix and a SHA-256 digest of each piece.
#include <openssl/sha.h>

#include <cstdio>
#include <cstring>

#include "dvd/dvd.hpp"
#include "engine/foundation/streams.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/texture.hpp"

namespace {

// The executables whose default font is known. Empty: the pieces' descriptors of a supported
// executable are not known to this build, so the search reports that nothing matched.
const std::vector<SDefaultFontDescriptors> kKnownExecutables = {};

// The default font token and the pieces it was built from; main thread only. The pieces live
// until the process ends.
CToken g_defaultFont;
std::vector<std::uint8_t> g_fontPiece;
std::vector<std::uint8_t> g_texturePiece;

}  // namespace

bool FindDefaultFontPiece(const std::uint8_t* image, std::size_t length, const SDefaultFontPiece& piece,
                          std::vector<std::uint8_t>& out) {
  if (image != nullptr && piece.size >= sizeof piece.prefix && piece.size <= length) {
    for (std::size_t offset = 0; offset <= length - piece.size; ++offset) {
      if (std::memcmp(image + offset, piece.prefix, sizeof piece.prefix) != 0) continue;
      std::uint8_t digest[SHA256_DIGEST_LENGTH];
      SHA256(image + offset, piece.size, digest);
      if (std::memcmp(digest, piece.digest, sizeof digest) != 0) continue;
      out.assign(image + offset, image + offset + piece.size);
      std::printf("port: default font: %s found in the disc's DOL at file offset 0x%zx\n", piece.name, offset);
      return true;
    }
  }
  std::printf("port: default font: ERROR %s not found in the disc's DOL (no prefix+SHA-256 match); text that needs "
              "the default font is skipped\n",
              piece.name);
  return false;
}

std::unique_ptr<CRasterFont> BuildDefaultFont(const std::vector<std::uint8_t>& font, std::uint32_t fontSize,
                                              const std::vector<std::uint8_t>& texture, std::uint32_t textureSize) {
  auto* fontSource = new CInputStream(font.data(), std::uint32_t(font.size()));
  CLZOInputStream fontStream(SInputStreamHandle{true, fontSource}, std::uint32_t(font.size()), fontSize);
  auto built = std::make_unique<CRasterFont>(fontStream, nullptr);
  auto* textureSource = new CInputStream(texture.data(), std::uint32_t(texture.size()));
  CLZOInputStream textureStream(SInputStreamHandle{true, textureSource}, std::uint32_t(texture.size()), textureSize);
  built->SetTexture(CToken(TObjOwnerDerivedFromIObj<CTexture>::Make(std::make_unique<CTexture>(textureStream))));
  return built;
}

CToken LoadDefaultFontFromImage(const std::uint8_t* image, std::int32_t length,
                                const std::vector<SDefaultFontDescriptors>& known) {
  if (image == nullptr || length < 1) {
    std::printf("port: default font: ERROR the mounted disc's DOL is unreadable; text that needs the default font "
                "is skipped\n");
    std::fflush(stdout);
    return {};
  }
  if (known.empty()) {
    std::printf("port: default font: ERROR sDefaultFontData not found in the disc's DOL (no prefix+SHA-256 match); "
                "text that needs the default font is skipped\n");
    std::fflush(stdout);
    return {};
  }
  for (const SDefaultFontDescriptors& descriptors : known) {
    std::vector<std::uint8_t> font, texture;
    if (!FindDefaultFontPiece(image, std::size_t(length), descriptors.font, font)) continue;
    if (!FindDefaultFontPiece(image, std::size_t(length), descriptors.texture, texture)) continue;
    std::printf("port: default font: loaded from the disc's DOL\n");
    std::fflush(stdout);
    g_fontPiece = std::move(font);
    g_texturePiece = std::move(texture);
    std::unique_ptr<CRasterFont> built = BuildDefaultFont(g_fontPiece, descriptors.font.decompressedSize,
                                                          g_texturePiece, descriptors.texture.decompressedSize);
    g_defaultFont = CToken(TObjOwnerDerivedFromIObj<CRasterFont>::Make(std::move(built)));
    return g_defaultFont;
  }
  std::fflush(stdout);
  return {};
}

CToken LoadDefaultFont() {
  std::int32_t length = 0;
  const std::uint8_t* image = ruvive_dvd_executable_image(&length);
  return LoadDefaultFontFromImage(image, length, kKnownExecutables);
}

void ReleaseDefaultFont(CToken& token) {
  g_defaultFont = CToken();
  token = CToken();
}

CToken* DefaultFontToken() { return g_defaultFont.IsNull() ? nullptr : &g_defaultFont; }
