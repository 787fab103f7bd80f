#pragma once
// Text markup: UTF-16 game text with inline "&tag;" commands. The reader walks a text once and
// turns plain runs and tags into calls on a text instruction sink (the layout's instruction
// buffer), resolving the fonts and images the tags name through the resource store.
#include <cstdint>
#include <utility>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/color.hpp"

enum class ETextFlow : std::int32_t { Horizontal = 0, Vertical = 1 };
enum class ETextJustify : std::int32_t {
  Left, Center, Right, Full, NLeft, NCenter, NRight, UniformLeft, UniformCenter, UniformRight
};
enum class ETextVJustify : std::int32_t {
  Top, Center, Bottom, Full, NTop, NCenter, NBottom, UniformTop, UniformCenter, UniformBottom
};

// An image in text: its frames (TXTR tokens), their rate and a scale.
struct CTextImageDef {
  float framesPerSecond = 0.0f;
  std::vector<CToken> frames;
  CVector2f scale{1.0f, 1.0f};
};

// Image ids to use instead of others: {from, to}, sorted by from.
using TextAssetRemap = std::vector<std::pair<std::uint32_t, std::uint32_t>>;

// What the markup reader hands its results to, in text order.
class ITextMarkupSink {
 public:
  virtual ~ITextMarkupSink() = default;
  virtual void AppendPlainText(const char16_t* units, std::int32_t count) = 0;
  virtual void AddFont(const CToken& font) = 0;
  virtual void AppendImage(const CTextImageDef& image) = 0;
  // Kinds: 0 main, 1 outline, 2 geometry, 3 main and the geometry slot refreshed.
  virtual void AddColor(std::uint32_t kind, const CColor& color) = 0;
  virtual void AppendColorOverride(std::int32_t slot, const CColor& color) = 0;
  virtual void AppendOverrideRemoval(std::int32_t slot) = 0;
  virtual void AppendLineSpacing(float spacing) = 0;
  virtual void AppendLineExtraSpace(std::int32_t pixels) = 0;
  virtual void AppendCharacterExtraSpace(std::int32_t pixels) = 0;
  virtual void SetJustification(ETextJustify justification) = 0;
  virtual void SetVerticalJustification(ETextVJustify justification) = 0;
  virtual void AppendPushState() = 0;
  virtual void AppendPopState() = 0;
};

class CTextMarkupReader {
 public:
  // `gameKind`: the running game's kind; the compilation disc's image substitutions follow it.
  CTextMarkupReader(IObjectStore& store, std::int32_t gameKind);
  explicit CTextMarkupReader(IObjectStore& store);

  // Reads the whole text (count -1: up to its first 0; a 0 ends a counted text too).
  void ReadText(ITextMarkupSink& buffer, const char16_t* text, std::int32_t count, const TextAssetRemap* remap) const;
  // One tag: the units after "&", without the closing ";".
  void ReadTag(ITextMarkupSink& buffer, const char16_t* tag, std::int32_t length, const TextAssetRemap* remap) const;

 private:
  CTextImageDef ReadImageTag(const char16_t* value, std::int32_t length, const TextAssetRemap* remap) const;
  std::uint32_t SubstituteCompilationImage(std::uint32_t id, CVector2f* scale, bool singleForm) const;

  IObjectStore& store_;
  bool compilation_;
};

// Helpers of the reader; pure functions of their arguments.
bool TagBeginsWith(const char16_t* tag, std::int32_t length, const char* keyword);
std::uint32_t HexDigit(char16_t unit);
CColor ReadColor(const char16_t* value, std::int32_t length);
std::int32_t ReadDecimal(const char16_t* value, std::int32_t length);
std::uint32_t ReadAssetId(const char* text, std::size_t length, const TextAssetRemap* remap);
bool TextHasNoVisibleChars(const char16_t* text, std::int32_t length);
bool TextIsShortImageLabel(const char16_t* text, std::int32_t length);
