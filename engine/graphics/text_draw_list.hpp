#pragma once
// Laid-out text as a compact command stream: glyphs, images, font and palette changes, with the
// fonts, images and glyph palettes they name. Recorded in two passes (count, then write into one
// allocation), drawn every frame; the reveal effect edits the primitives' colours in place.
#include <array>
#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/color.hpp"
#include "engine/graphics/text_markup.hpp"

class CRasterFont;
class CTextStyleState;
class CTexturePalette;

// Sizes of an image in text, from its first frame's texture (0 without frames or while the
// first frame is not loaded).
std::int32_t TextImageWidth(CTextImageDef& image);
std::int32_t TextImageHeight(CTextImageDef& image);
std::int32_t TextImageBaseline(CTextImageDef& image);
// Every frame holds its object (true for no frames).
bool TextImageIsLoaded(const CTextImageDef& image);
// The frame shown at `time` seconds: frames per second x time, whole, modulo the frame count
// (-1 without frames).
std::int32_t TextImageFrameIndex(const CTextImageDef& image, float time);

// One glyph or image command read back from a list.
struct STextPrimitive {
  CColor color;             // R, G, B, A
  std::int32_t kind = -1;   // 0 glyph, 1 image, -1 neither
  std::int32_t x = 0, y = 0;
  std::uint16_t code = 0;   // glyph
  std::uint8_t image = 0;   // image
};

// The four colours a run's palette is built from: clear, main, outline, clear.
using TextColorSet = std::array<CColor, 4>;

class CTextDrawList {
 public:
  enum EMode : std::int32_t { Counting = 0, Writing = 1 };
  static constexpr std::int32_t kMaxPalettes = 64;
  static constexpr std::size_t kMaxIndexed = 256;  // fonts and images are named by one byte

  explicit CTextDrawList(EMode mode = Counting);
  ~CTextDrawList();
  CTextDrawList(CTextDrawList&&) noexcept;
  CTextDrawList& operator=(CTextDrawList&&) noexcept;
  CTextDrawList(const CTextDrawList&) = delete;
  CTextDrawList& operator=(const CTextDrawList&) = delete;

  // Empties the list (commands, fonts, images, palettes, sizes) in `mode`.
  void Reset(EMode mode);
  // Counting to writing keeps the counted size and starts the written stream.
  void SetMode(EMode mode);
  EMode Mode() const { return mode_; }

  void RecordFont(const CToken& font);
  void RecordPalette(const TextColorSet& colors, std::int32_t paletteMode);
  void RecordGlyph(std::int32_t x, std::int32_t y, std::uint16_t code, const CColor& color);
  void RecordImage(std::int32_t x, std::int32_t y, const CTextImageDef& image);

  void Draw(const CColor& tint, float time);

  std::int32_t PrimitiveCount() const { return std::int32_t(primitives_.size()); }
  STextPrimitive GetPrimitive(std::int32_t n) const;
  void SetPrimitive(std::int32_t n, const STextPrimitive& primitive);
  std::pair<CVector2i, CVector2i> GetBounds();

  std::int32_t CountedSize() const { return countedSize_; }
  std::int32_t WrittenSize() const { return writtenSize_; }
  const std::vector<std::uint8_t>& Commands() const { return commands_; }
  std::size_t FontCount() const { return fonts_.size(); }
  std::size_t ImageCount() const { return images_.size(); }
  std::int32_t PaletteEntryCount() const { return std::int32_t(palettes_.size()); }
  // The palette of one entry for one glyph layer (16 big-endian RGB5A3 entries).
  CTexturePalette* PaletteFor(std::int32_t entry, std::int32_t layer) const;

 private:
  struct SPaletteEntry {
    std::int32_t mode = 0;
    std::array<std::uint16_t, 4> key{};
    std::array<std::unique_ptr<CTexturePalette>, 4> layers;
  };
  bool Reserve(std::int32_t bytes);
  std::uint8_t* Cursor() { return commands_.data() + writtenSize_; }
  std::int32_t FindPalette(std::int32_t mode, const std::array<std::uint16_t, 4>& key) const;
  std::int32_t NextPaletteSlot();
  void DrawGlyph(std::uint32_t offset, const CColor& tint);
  void DrawImage(std::uint32_t offset, const CColor& tint, float time);

  EMode mode_;
  std::vector<CToken> fonts_;
  std::vector<CTextImageDef> images_;
  std::size_t countedImages_ = 0;
  std::vector<std::int32_t> primitives_;
  std::vector<std::uint8_t> commands_;
  std::int32_t countedSize_ = 0;
  std::int32_t writtenSize_ = 0;
  std::int8_t currentFont_ = -1, currentPalette_ = -1, pendingFont_ = -1, pendingPalette_ = -1;
  std::vector<std::unique_ptr<SPaletteEntry>> palettes_;
  std::int32_t nextPalette_ = 0;
  CVector2i boundsMin_{}, boundsMax_{};
  bool boundsDirty_ = false;
};

// Emits a run of units with the style's font at (x, y): glyph commands into `list` when given,
// else only the arithmetic. Returns the end position (y never moves). A font that failed to load
// emits nothing and ends where it started.
CVector2i EmitRun(CRasterFont& font, const CTextStyleState& style, std::int32_t x, std::int32_t y,
                  CTextDrawList* list, const char16_t* units, std::int32_t count);
// The palette of one glyph layer for a colour set in a font palette mode (0 to 4).
void BuildPaletteLayer(std::int32_t mode, std::int32_t layer, std::uint16_t* entries, const TextColorSet& colors);
