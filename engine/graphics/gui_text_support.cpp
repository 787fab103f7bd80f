#include "engine/graphics/gui_text_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/raster_font.hpp"

namespace {
constexpr std::uint32_t kFont = 0x464F4E54;  // 'FONT'
constexpr float kAnimationWrap = 900.0f;
}  // namespace

CGuiTextSupport::CGuiTextSupport(std::int32_t fontId, std::int32_t width, std::int32_t height,
                                 const CTextLayoutProps& props, const CColor& mainColor, const CColor& outlineColor,
                                 const CColor& drawTint, IObjectStore* store)
    : store_(store), props_(props), mainColor_(mainColor), outlineColor_(outlineColor), drawTint_(drawTint),
      width_(width), height_(height), fontId_(fontId) {
  if (fontId != -1 && store_) {
    defaultFont_ = store_->GetObj(SObjectTag{kFont, std::uint32_t(fontId)});
    defaultFont_->Lock();
  }
}

CGuiTextSupport::~CGuiTextSupport() = default;

void CGuiTextSupport::DropLayout() {
  singleValid_ = false;
  pages_.clear();
}

void CGuiTextSupport::ReplaceText(const std::u16string& text, bool multiPage) {
  if (text == text_) return;
  chunks_.clear();
  revealElapsed_ = 0.0f;
  text_ = text;
  DropLayout();
  multiPage_ = multiPage;
  page_ = 0;
}

void CGuiTextSupport::ReplaceTextFromString(const std::string& text, bool multiPage) {
  std::u16string wide;
  wide.reserve(text.size());
  for (const char c : text) wide.push_back(char16_t(static_cast<unsigned char>(c)));
  ReplaceText(wide, multiPage);
}

void CGuiTextSupport::AppendText(const std::u16string& text) {
  if (singleValid_) chunks_.push_back({std::max(revealElapsed_, RevealEndTime()), single_.PrimitiveCount()});
  text_ += text;
  DropLayout();
}

void CGuiTextSupport::SetMainColor(const CColor& color) {
  if (color == mainColor_) return;
  mainColor_ = color;
  DropLayout();
}

void CGuiTextSupport::SetOutlineColor(const CColor& color) {
  if (color == outlineColor_) return;
  outlineColor_ = color;
  DropLayout();
}

void CGuiTextSupport::SetWrap(bool wrap) {
  if (std::uint8_t(wrap) == props_.wrap) return;
  props_.wrap = wrap;
  DropLayout();
}

void CGuiTextSupport::SetImageMetricLines(bool lines) {
  if (std::uint8_t(lines) == imageMetricLines_) return;
  imageMetricLines_ = lines;
  DropLayout();
}

void CGuiTextSupport::SetImageRemap(const TextAssetRemap* remap) {
  if (remap == props_.remap) return;
  props_.remap = remap;
  DropLayout();
}

void CGuiTextSupport::SetRevealEffect(bool on, float fadeTime, float rate) {
  revealMode_ = on;
  fadeTime_ = std::max(fadeTime, 0.0001f);
  revealRate_ = std::max(rate, 1.0f);
}

void CGuiTextSupport::BuildInstructions() {
  buffer_.Clear();
  buffer_.BuildStyle().wrap = props_.wrap;
  buffer_.AddBlock(0, 0, width_, height_, imageMetricLines_ != 0, ETextFlow::Horizontal, props_.justification,
                   props_.verticalJustification);
  buffer_.AddColor(0, mainColor_);
  buffer_.AddColor(1, outlineColor_);
  buffer_.AppendCharacterExtraSpace(characterExtraSpace_);
  buffer_.AppendLineExtraSpace(lineExtraSpace_);
  std::u16string source;
  if (fontId_ != -1) {
    char tag[32];
    std::snprintf(tag, sizeof tag, "&font=%8.8X;", std::uint32_t(fontId_));
    for (const char* p = tag; *p; ++p) source.push_back(char16_t(*p));
  }
  source += text_;
  if (store_) {
    CTextMarkupReader(*store_).ReadText(buffer_, source.data(), std::int32_t(source.size()), props_.remap);
  }
  buffer_.EndBlock();
}

bool CGuiTextSupport::AssetsReady() {
  bool ready = true;
  for (CToken& token : assets_) {
    if (token.IsNull()) continue;
    if (!token.IsLocked()) token.Lock();
    if (!token.IsLoaded()) ready = false;
  }
  if (!ready) return false;
  if (defaultFont_) {
    if (!defaultFont_->IsLoaded()) return false;
    CRasterFont* font = defaultFont_->GetObjAs<CRasterFont>();
    return font && font->IsTextureLoaded();
  }
  return !assets_.empty();
}

bool CGuiTextSupport::EnsureLaidOut() {
  if (multiPage_ ? !pages_.empty() : singleValid_) return true;
  BuildInstructions();
  assets_ = buffer_.CollectAssets();
  if (!AssetsReady()) return false;
  BuildInstructions();
  ++layouts_;
  if (multiPage_) {
    pages_ = buffer_.BuildPages({width_, height_});
  } else {
    buffer_.BuildDrawList(single_);
    singleValid_ = true;
    const auto bounds = single_.GetBounds();
    boundsMin_ = bounds.first;
    boundsMax_ = bounds.second;
  }
  buffer_.Clear();
  Advance(0.0f);
  return true;
}

bool CGuiTextSupport::IsReady() { return EnsureLaidOut() && AssetsReady(); }

std::int32_t CGuiTextSupport::PageCount() {
  if (!EnsureLaidOut()) return -1;
  return multiPage_ ? std::int32_t(pages_.size()) : 0;
}

void CGuiTextSupport::SetPage(std::int32_t page) {
  page_ = page;
  chunks_.clear();
  revealElapsed_ = 0.0f;
}

std::pair<CVector2i, CVector2i> CGuiTextSupport::GetBounds() {
  EnsureLaidOut();
  return {boundsMin_, boundsMax_};
}

CTextDrawList* CGuiTextSupport::CurrentDrawList() {
  if (!multiPage_) return singleValid_ ? &single_ : nullptr;
  if (page_ < 0 || std::size_t(page_) >= pages_.size()) return nullptr;
  return &pages_[std::size_t(page_)];
}

void CGuiTextSupport::DrawText() {
  EnsureLaidOut();
  const CTransform4f saved = CGfx::GetModelTransform();
  CGfx::SetModelTransform(saved * CTransform4f::Scale(1.0f, 1.0f, -1.0f));
  if (CTextDrawList* list = CurrentDrawList()) list->Draw(drawTint_, animationTime_);
  CGfx::SetModelTransform(saved);
}

void CGuiTextSupport::Advance(float dt) {
  if (revealMode_ == 1) {
    if (CTextDrawList* list = CurrentDrawList()) {
      float t = 0.0f;
      std::size_t chunk = 0;
      const std::int32_t count = list->PrimitiveCount();
      for (std::int32_t i = 0; i < count; ++i) {
        while (chunk < chunks_.size() && chunks_[chunk].firstPrimitive < i) ++chunk;
        if (chunk < chunks_.size() && chunks_[chunk].firstPrimitive == i) t = chunks_[chunk].start;
        const float fraction = std::clamp((revealElapsed_ - t) / fadeTime_, 0.0f, 1.0f);
        STextPrimitive primitive = list->GetPrimitive(i);
        primitive.color.a = std::uint8_t(std::clamp(int(fraction * 255.0f), 0, 255));
        list->SetPrimitive(i, primitive);
        t += 1.0f / revealRate_;
      }
    }
    revealElapsed_ += dt;
  }
  animationTime_ = std::fmod(animationTime_ + dt, kAnimationWrap);
}

float CGuiTextSupport::RevealEndTime() {
  CTextDrawList* list = revealMode_ == 1 ? CurrentDrawList() : nullptr;
  if (!list) return 0.0f;
  const float n = float(list->PrimitiveCount());
  const float end = chunks_.empty() ? n / revealRate_
                                    : (n - float(chunks_.back().firstPrimitive)) / revealRate_ + chunks_.back().start;
  return std::max(end, 0.0f);
}

float CGuiTextSupport::RevealDuration() {
  CTextDrawList* list = revealMode_ == 1 ? CurrentDrawList() : nullptr;
  return list ? float(list->PrimitiveCount()) / revealRate_ : 0.0f;
}

float CGuiTextSupport::RevealedCount() {
  CTextDrawList* list = revealMode_ == 1 ? CurrentDrawList() : nullptr;
  return list ? std::min(revealElapsed_ * revealRate_, float(list->PrimitiveCount())) : 0.0f;
}
