#pragma once
// The text object of every text-bearing widget: the source text and its layout properties, laid
// out lazily once its fonts and images have loaded, kept as one draw list or as pages, drawn with
// the model transform in force, and a reveal effect fading glyphs in one after another.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/vector_math.hpp"
#include "engine/graphics/color.hpp"
#include "engine/graphics/text_draw_list.hpp"
#include "engine/graphics/text_layout.hpp"
#include "engine/graphics/text_markup.hpp"

struct CTextLayoutProps {
  std::uint8_t wrap = 0;
  ETextJustify justification = ETextJustify::Left;
  ETextVJustify verticalJustification = ETextVJustify::Top;
  const TextAssetRemap* remap = nullptr;
};

class CGuiTextSupport {
 public:
  CGuiTextSupport(std::int32_t fontId, std::int32_t width, std::int32_t height, const CTextLayoutProps& props,
                  const CColor& mainColor, const CColor& outlineColor, const CColor& drawTint, IObjectStore* store);
  ~CGuiTextSupport();
  CGuiTextSupport(const CGuiTextSupport&) = delete;
  CGuiTextSupport& operator=(const CGuiTextSupport&) = delete;

  void ReplaceText(const std::u16string& text, bool multiPage = false);
  void ReplaceTextFromString(const std::string& text, bool multiPage = false);
  void AppendText(const std::u16string& text);

  void SetMainColor(const CColor& color);
  void SetOutlineColor(const CColor& color);
  void SetWrap(bool wrap);
  void SetImageMetricLines(bool lines);
  void SetImageRemap(const TextAssetRemap* remap);
  void SetDrawTint(const CColor& tint) { drawTint_ = tint; }
  void SetRevealEffect(bool on, float fadeTime, float rate);

  void Advance(float dt);
  void DrawText();

  bool IsReady();
  std::int32_t PageCount();
  void SetPage(std::int32_t page);
  std::pair<CVector2i, CVector2i> GetBounds();
  float RevealDuration();
  float RevealedCount();
  float RevealEndTime();

  // The list drawn now (null when there is none).
  CTextDrawList* CurrentDrawList();
  const std::u16string& Text() const { return text_; }
  float AnimationTime() const { return animationTime_; }
  float RevealElapsed() const { return revealElapsed_; }
  // How many times the text has been laid out (each layout runs the markup twice).
  std::uint32_t LayoutCount() const { return layouts_; }
  bool EnsureLaidOut();

 private:
  struct SRevealChunk {
    float start = 0.0f;
    std::int32_t firstPrimitive = 0;
  };
  void BuildInstructions();
  bool AssetsReady();
  void DropLayout();

  IObjectStore* store_;
  CTextInstructionBuffer buffer_;
  std::u16string text_;
  float animationTime_ = 0.0f;
  CTextLayoutProps props_;
  CColor mainColor_, outlineColor_, drawTint_;
  std::uint8_t imageMetricLines_ = 0;
  std::int32_t characterExtraSpace_ = 0, lineExtraSpace_ = 0;
  std::int32_t width_, height_;
  float revealElapsed_ = 0.0f;
  std::vector<SRevealChunk> chunks_;
  std::uint8_t revealMode_ = 0;
  float fadeTime_ = 0.1f;
  float revealRate_ = 10.0f;
  std::int32_t fontId_;
  CTextDrawList single_;
  bool singleValid_ = false;
  std::vector<CToken> assets_;
  std::optional<CToken> defaultFont_;
  CVector2i boundsMin_{}, boundsMax_{};
  std::vector<CTextDrawList> pages_;
  std::int32_t page_ = 0;
  bool multiPage_ = false;
  std::uint32_t layouts_ = 0;
};
