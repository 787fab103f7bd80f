#pragma once
// Bitmap fonts (FONT): glyph cells in a font texture, their spacing and kerning pairs; the runs
// that text layout measures with them; and the default font, which the disc's executable holds
// rather than a pak.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "engine/foundation/object_pool.hpp"

class CInputStream;
class CTexture;
class CTextStyleState;

struct SRasterGlyph {
  std::uint16_t code = 0;
  std::int16_t leftBearing = 0;
  std::int16_t width = 0;
  std::int16_t rightBearing = 0;
  float u0 = 0, v0 = 0, u1 = 0, v1 = 0;
  std::uint8_t layer = 0;
  std::uint8_t cellWidth = 0;
  std::uint8_t cellHeight = 0;
  std::uint8_t baselineOffset = 0;
  std::int16_t firstKerning = 0;
};

struct SKerningPair {
  std::uint16_t first = 0;
  std::uint16_t second = 0;
  std::int32_t adjustment = 0;
};

// What measuring a run needs of the text style: the flow (0 horizontal, 1 vertical) and the
// space added after every glyph.
struct SRunStyle {
  std::int32_t flow = 0;
  std::int32_t characterExtraSpace = 0;
};

class CRasterFont {
 public:
  static constexpr std::uint16_t kInfinity = 0x221E;

  // Reads a FONT; a bad or cut resource leaves the font unloaded and empty. With a store the
  // font texture's token is taken from it and locked.
  CRasterFont(CInputStream& in, IObjectStore* store);
  ~CRasterFont();
  CRasterFont(const CRasterFont&) = delete;
  CRasterFont& operator=(const CRasterFont&) = delete;

  // The glyph of a code unit, or null. The first lookup of an empty U+221E glyph draws it. Codes
  // below 256 are answered from a direct table, the others by binary search.
  const SRasterGlyph* GetGlyph(std::uint16_t code) {
    if (code < kDirectGlyphs && glyphs_.size() < kNoGlyph) {
      if (directDirty_) BuildDirectGlyphs();
      const std::uint16_t index = directGlyphs_[code];
      return index == kNoGlyph ? nullptr : &glyphs_[index];
    }
    return SearchGlyph(code);
  }
  // The binary search alone (tests compare the two).
  const SRasterGlyph* SearchGlyph(std::uint16_t code);
  std::int32_t GetKerning(std::int32_t start, std::uint16_t code) const;
  std::int32_t GetLineHeight() const { return nominalHeight_ + lineGap_; }
  std::int32_t GetPaletteMode() const { return paletteMode_; }
  std::int32_t NominalWidth() const { return nominalWidth_; }
  std::int32_t NominalHeight() const { return nominalHeight_; }
  std::int32_t Baseline() const { return baseline_; }
  std::int32_t LineGap() const { return lineGap_; }
  bool IsLoaded() const { return loaded_; }
  const char* Name() const { return name_; }
  bool FlagA() const { return flagA_; }
  bool FlagB() const { return flagB_; }
  std::int32_t ValueC() const { return valueC_; }
  std::int32_t ValueD() const { return valueD_; }
  std::uint32_t TextureId() const { return textureId_; }

  void SetTexture(const CToken& texture);
  bool IsTextureLoaded() const;
  // The font texture, or null while it is not set or not loaded.
  CTexture* Texture();
  // The font texture's token (null before one is set).
  const CToken& TextureToken() const { return texture_; }
  void SetupRenderState();
  // The GX state of a textured quad tinted by TEV constant colour 0, without binding a texture.
  static void SetupTintedQuadState();

  // The glyphs in code order. Taking them for change drops the direct table until the next lookup.
  std::vector<SRasterGlyph>& Glyphs() {
    directDirty_ = true;
    return glyphs_;
  }
  const std::vector<SRasterGlyph>& Glyphs() const { return glyphs_; }
  const std::vector<SKerningPair>& KerningPairs() const { return kerning_; }

 private:
  static constexpr std::uint16_t kDirectGlyphs = 256;
  static constexpr std::uint16_t kNoGlyph = 0xFFFF;
  bool Read(CInputStream& in);
  void BuildDirectGlyphs();

  bool loaded_ = false;
  std::int32_t nominalWidth_ = 16;
  std::int32_t nominalHeight_ = 16;
  std::vector<SRasterGlyph> glyphs_;
  std::vector<SKerningPair> kerning_;
  // Index into glyphs_ of each code below 256 (kNoGlyph without one); rebuilt when dirty.
  std::uint16_t directGlyphs_[kDirectGlyphs];
  bool directDirty_ = true;
  std::int32_t paletteMode_ = 0;
  bool flagA_ = false;
  bool flagB_ = false;
  std::int32_t valueC_ = 0;
  std::int32_t valueD_ = 0;
  char name_[64] = {};
  bool metadataSet_ = false;
  std::uint32_t textureId_ = 0xFFFFFFFF;
  CToken texture_;
  bool textureSet_ = false;
  std::int32_t baseline_ = 0;
  std::int32_t lineGap_ = 0;
};

struct SRunSize {
  std::int32_t width = 0;
  std::int32_t height = 0;
};
// Width and height of the first `count` units (to the first NUL when count is -1).
SRunSize MeasureRun(CRasterFont& font, const SRunStyle& style, const char16_t* units, std::int32_t count);

// The FONT entry of the factory table; the store comes with the factory's parameters.
std::unique_ptr<IObj> BuildRasterFont(const SObjectTag& tag, CInputStream& in, const CVParamTransfer& parameter);

// The default font.
struct SDefaultFontPiece {
  const char* name;
  std::uint8_t prefix[16];
  std::uint32_t size;              // bytes of the piece in the executable (compressed)
  std::uint32_t decompressedSize;  // bytes once decompressed
  std::uint8_t digest[32];         // SHA-256 of the piece's bytes
};
// The two pieces the supported executables hold: the font and its texture.
struct SDefaultFontDescriptors {
  SDefaultFontPiece font;
  SDefaultFontPiece texture;
};

// Looks for the piece at every offset; on a match copies its bytes into `out`.
bool FindDefaultFontPiece(const std::uint8_t* image, std::size_t length, const SDefaultFontPiece& piece,
                          std::vector<std::uint8_t>& out);
// Builds the font from the two compressed pieces (the font without a store, then its texture).
std::unique_ptr<CRasterFont> BuildDefaultFont(const std::vector<std::uint8_t>& font, std::uint32_t fontSize,
                                              const std::vector<std::uint8_t>& texture, std::uint32_t textureSize);
// Run once after the disc is mounted: the executable is searched with each known pair of
// descriptors; the token is kept as the default font until `ReleaseDefaultFont`.
CToken LoadDefaultFont();
CToken LoadDefaultFontFromImage(const std::uint8_t* image, std::int32_t length,
                                const std::vector<SDefaultFontDescriptors>& known);
void ReleaseDefaultFont(CToken& token);
// The default font token (null when there is none).
CToken* DefaultFontToken();
