#pragma once
// Text layout: the markup reader fills a buffer of small instructions (blocks, lines, words, runs,
// images, style changes) while it measures words against the block and breaks lines; executing
// the list against a fresh state moves a pen and records glyphs and images into a draw list.
#include <array>
#include <cstdint>
#include <list>
#include <memory>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/color.hpp"
#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/text_draw_list.hpp"
#include "engine/graphics/text_markup.hpp"

// What "push" saves and "pop" restores.
class CTextStyleState {
 public:
  CTextStyleState();

  // The font object when the font and its texture have loaded, else null.
  CRasterFont* LoadedFont() const;
  bool HasLoadedFont() const { return LoadedFont() != nullptr; }
  SRunStyle RunStyle() const { return {std::int32_t(flow), characterExtraSpace}; }

  ETextFlow flow = ETextFlow::Horizontal;
  std::array<CColor, 16> colors{};  // 0 main, 1 outline, 2 geometry, 3-15 overrides
  std::int32_t characterExtraSpace = 0;
  mutable CToken font;
  bool hasFont = false;
  std::array<CColor, 3> baseColors;
  std::array<std::uint8_t, 16> overrides{};
  float lineSpacing = 1.0f;
  std::int32_t lineExtraSpace = 0;
  std::uint8_t wrap = 0;
  ETextJustify justification = ETextJustify::Left;
  ETextVJustify verticalJustification = ETextVJustify::Top;
};

class CBlockInstruction;
class CLineInstruction;

// The state one execution pass runs with.
class CTextLayoutState : public CTextStyleState {
 public:
  CTextLayoutState();
  void RefreshColor(std::uint32_t kind);
  void RefreshColors();

  CBlockInstruction* block = nullptr;
  std::int32_t x = 0, y = 0;
  CLineInstruction* line = nullptr;
  std::uint8_t firstWord = 1;
  std::vector<CTextStyleState> saved;
};

class CInstruction {
 public:
  virtual ~CInstruction() = default;
  virtual void Execute(CTextLayoutState& state, CTextDrawList* list) = 0;
  virtual void ExecuteSkipped(CTextLayoutState&, CTextDrawList*) {}
  virtual void CollectAssets(std::vector<CToken>&) {}
  virtual std::int32_t AssetCount() { return 0; }
  virtual bool StartsLine() const { return false; }
};

// Font metrics a block or line keeps of the fonts (or images) in it.
struct STextMetrics {
  std::int32_t widest = 0;    // nominal width (image: width)
  std::int32_t tallest = 0;   // line height (image: height)
  std::int32_t baseline = 0;
  void Update(std::int32_t width, std::int32_t height, std::int32_t base);
};

class CBlockInstruction final : public CInstruction {
 public:
  CBlockInstruction(std::int32_t offsetX, std::int32_t offsetY, std::int32_t width, std::int32_t height,
                    ETextFlow flow, ETextJustify justification, ETextVJustify verticalJustification)
      : offsetX(offsetX), offsetY(offsetY), width(width), height(height), flow(flow),
        justification(justification), verticalJustification(verticalJustification) {}
  void Execute(CTextLayoutState& state, CTextDrawList* list) override;
  void ExecuteSkipped(CTextLayoutState& state, CTextDrawList* list) override { Execute(state, list); }

  std::int32_t offsetX, offsetY, width, height;
  ETextFlow flow;
  ETextJustify justification;
  ETextVJustify verticalJustification;
  STextMetrics font;
  std::int32_t widestLine = 0;
  std::int32_t totalHeight = 0;
  std::int32_t lineCount = 0;
};

class CLineInstruction final : public CInstruction {
 public:
  CLineInstruction(ETextJustify justification, ETextVJustify verticalJustification, bool imageHeightLine)
      : justification(justification), verticalJustification(verticalJustification), imageHeightLine(imageHeightLine) {}
  void Execute(CTextLayoutState& state, CTextDrawList* list) override;
  bool StartsLine() const override { return true; }
  // The baseline runs are placed on: the image's for an image-height line or one without text.
  std::int32_t Baseline() const;

  std::int32_t wordCount = 0;
  std::int32_t width = 0;
  std::int32_t height = 0;
  STextMetrics font;
  STextMetrics image;
  ETextJustify justification;
  ETextVJustify verticalJustification;
  bool imageHeightLine;
};

class CTextInstructionBuffer final : public ITextMarkupSink {
 public:
  CTextInstructionBuffer();
  ~CTextInstructionBuffer() override;

  void AddBlock(std::int32_t offsetX, std::int32_t offsetY, std::int32_t width, std::int32_t height,
                bool imageHeightLines, ETextFlow flow, ETextJustify justification, ETextVJustify verticalJustification);
  void EndBlock();

  void AppendPlainText(const char16_t* units, std::int32_t count) override;
  void AddFont(const CToken& font) override;
  void AppendImage(const CTextImageDef& image) override;
  void AddColor(std::uint32_t kind, const CColor& color) override;
  void AppendColorOverride(std::int32_t slot, const CColor& color) override;
  void AppendOverrideRemoval(std::int32_t slot) override;
  void AppendLineSpacing(float spacing) override;
  void AppendLineExtraSpace(std::int32_t pixels) override;
  void AppendCharacterExtraSpace(std::int32_t pixels) override;
  void SetJustification(ETextJustify justification) override;
  void SetVerticalJustification(ETextVJustify justification) override;
  void AppendPushState() override;
  void AppendPopState() override;

  // The build style (its wrap is set by the caller before building).
  CTextStyleState& BuildStyle() { return style_; }

  std::vector<CToken> CollectAssets();
  void BuildDrawList(CTextDrawList& list);
  std::vector<CTextDrawList> BuildPages(const CVector2i& pageSize);
  void DrawToScreen();
  void Clear();

  std::size_t InstructionCount() const { return instructions_.size(); }
  const std::list<std::shared_ptr<CInstruction>>& Instructions() const { return instructions_; }

 private:
  using Iterator = std::list<std::shared_ptr<CInstruction>>::const_iterator;
  void Append(std::shared_ptr<CInstruction> instruction);
  void BeginLine();
  void BeginWord();
  void CloseLine(bool lastLine);
  void MoveWordToNewLine();
  std::int32_t PlaceWordPiece(const char16_t* units, std::int32_t count);
  void AppendWordChars(const char16_t* units, std::int32_t count);
  void UpdateFontMetrics();
  // Runs [P, X) after skipping [begin, P), counting then writing.
  void BuildPageDrawList(CTextDrawList& list, Iterator page, Iterator end) const;

  std::list<std::shared_ptr<CInstruction>> instructions_;
  CTextStyleState style_;
  CBlockInstruction* block_ = nullptr;
  CLineInstruction* line_ = nullptr;
  std::int32_t wordTallest_ = 0;
  std::int32_t wordWidth_ = 0;
  std::int32_t lineWidthAtWord_ = 0;
  std::int32_t lineHeightAtWord_ = 0;
  std::int32_t lastSpace_ = 0;
  std::int32_t placedOnLine_ = 0;
  bool imageHeightLines_ = false;
  std::vector<CTextStyleState> saved_;
};

// Break classes of a unit at the end of a line and at the start of the next (1 resists most,
// 5 for units not listed).
std::int32_t LineBreakClassLast(char16_t unit);
std::int32_t LineBreakClassNext(char16_t unit);

// Draws an 8-bit text at pixel (x, y) of the viewport with a font, wrapping at its right edge.
void DrawScreenText(const char* text, std::int32_t x, std::int32_t y, const CToken& font);
