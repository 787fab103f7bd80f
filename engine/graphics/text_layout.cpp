#include "engine/graphics/text_layout.hpp"

#include <algorithm>
#include <cmath>
#include <string>


namespace {

constexpr char16_t kSpace = 0x20, kLineFeed = 0x0A;
const CColor kOpaqueBlack(0, 0, 0, 255);

std::int32_t Wrap32(std::int64_t v) { return std::int32_t(std::uint32_t(std::uint64_t(v))); }
// Integer division that a zero or overflowing divisor cannot fault.
std::int32_t Divide(std::int32_t a, std::int32_t b) {
  if (b == 0 || (b == -1 && a == INT32_MIN)) return 0;
  return a / b;
}

std::int32_t SpaceWidth(const CTextStyleState& style) {
  CRasterFont* font = style.LoadedFont();
  if (!font) return 0;
  static const char16_t space[] = {kSpace};
  return MeasureRun(*font, style.RunStyle(), space, 1).width;
}

class CWordInstruction final : public CInstruction {
 public:
  void Execute(CTextLayoutState& s, CTextDrawList*) override {
    if (s.firstWord) {
      s.firstWord = 0;
      return;
    }
    if (!s.block || s.block->flow != ETextFlow::Horizontal || !s.line) return;
    std::int32_t advance = SpaceWidth(s);
    const CLineInstruction& line = *s.line;
    const std::int32_t gaps = line.wordCount - 1;
    switch (line.justification) {
      case ETextJustify::NLeft:
      case ETextJustify::NCenter:
      case ETextJustify::NRight: advance = Wrap32(std::int64_t(advance) + Divide(s.block->widestLine - line.width, gaps)); break;
      case ETextJustify::Full: advance = Wrap32(std::int64_t(advance) + Divide(s.block->width - line.width, gaps)); break;
      default: break;
    }
    s.x = Wrap32(std::int64_t(s.x) + advance);
  }
  void ExecuteSkipped(CTextLayoutState& s, CTextDrawList*) override { s.firstWord = 0; }
};

class CTextInstruction final : public CInstruction {
 public:
  CTextInstruction(const char16_t* units, std::int32_t count) : units_(units, units + count) {}
  void Execute(CTextLayoutState& s, CTextDrawList* list) override {
    CRasterFont* font = s.LoadedFont();
    // A font that is not there moves no pen.
    if (!font || units_.empty()) return;
    const std::int32_t baseline = s.line ? s.line->Baseline() : 0;
    if (s.flow == ETextFlow::Vertical) {
      const std::int32_t lineWidth = s.line ? s.line->width : 0;
      const std::int32_t x = Wrap32(std::int64_t(lineWidth - font->NominalWidth()) / 2 + s.x);
      s.y = EmitRun(*font, s, x, Wrap32(std::int64_t(s.y) + baseline), list, units_.data(), std::int32_t(units_.size())).y;
      return;
    }
    s.x = EmitRun(*font, s, s.x, Wrap32(std::int64_t(s.y) + baseline), list, units_.data(), std::int32_t(units_.size())).x;
  }
  const std::u16string& Units() const { return units_; }

 private:
  std::u16string units_;
};

class CFontInstruction final : public CInstruction {
 public:
  explicit CFontInstruction(const CToken& font) : font_(font) {}
  void Execute(CTextLayoutState& s, CTextDrawList* list) override {
    if (list) list->RecordFont(font_);
    s.font = font_;
    s.hasFont = true;
    s.RefreshColors();
  }
  void ExecuteSkipped(CTextLayoutState& s, CTextDrawList* list) override { Execute(s, list); }
  void CollectAssets(std::vector<CToken>& out) override {
    out.push_back(font_);
    if (!font_.IsLoaded()) return;
    if (CRasterFont* font = font_.GetObjAs<CRasterFont>(); font && !font->TextureToken().IsNull())
      out.push_back(font->TextureToken());
  }
  std::int32_t AssetCount() override { return 2; }

 private:
  CToken font_;
};

class CImageInstruction final : public CInstruction {
 public:
  explicit CImageInstruction(const CTextImageDef& image) : image_(image) {}
  void Execute(CTextLayoutState& s, CTextDrawList* list) override {
    if (image_.frames.empty() || !TextImageIsLoaded(image_)) return;
    const std::int32_t w = TextImageWidth(image_), h = TextImageHeight(image_);
    if (s.flow == ETextFlow::Vertical) {
      const std::int32_t lineWidth = s.line ? s.line->width : 0;
      if (list) list->RecordImage(Wrap32(std::int64_t(lineWidth - w) / 2 + s.x), s.y, image_);
      s.y = Wrap32(std::int64_t(s.y) + TextImageBaseline(image_));
      return;
    }
    const std::int32_t q = Divide(2 * h, 3);
    const std::int32_t baseline = s.line ? s.line->Baseline() : 0;
    if (list) list->RecordImage(s.x, Wrap32(std::int64_t(s.y) + baseline + (q - 2 * std::int64_t(h)) / 2), image_);
    s.x = Wrap32(std::int64_t(s.x) + w);
  }
  void CollectAssets(std::vector<CToken>& out) override {
    out.insert(out.end(), image_.frames.begin(), image_.frames.end());
  }
  std::int32_t AssetCount() override { return std::int32_t(image_.frames.size()); }

 private:
  CTextImageDef image_;
};

// Style instructions run the same whether their line is drawn or skipped.
class CStyleInstruction : public CInstruction {
 public:
  void ExecuteSkipped(CTextLayoutState& s, CTextDrawList* list) override { Execute(s, list); }
};

class CColorInstruction final : public CStyleInstruction {
 public:
  CColorInstruction(std::uint32_t kind, const CColor& color) : kind_(kind), color_(color) {}
  void Execute(CTextLayoutState& s, CTextDrawList*) override {
    if (kind_ > 4) return;
    const std::uint32_t base = kind_ < 3 ? kind_ : kind_ - 3;
    s.baseColors[base] = color_;
    s.RefreshColor(kind_);
  }

 private:
  std::uint32_t kind_;
  CColor color_;
};

class CColorOverrideInstruction final : public CStyleInstruction {
 public:
  CColorOverrideInstruction(std::int32_t slot, const CColor& color) : slot_(slot), color_(color) {}
  void Execute(CTextLayoutState& s, CTextDrawList*) override {
    if (slot_ < 0 || slot_ >= 16) return;
    s.overrides[std::size_t(slot_)] = 1;
    s.colors[std::size_t(slot_)] = color_;
  }

 private:
  std::int32_t slot_;
  CColor color_;
};

class CRemoveColorOverrideInstruction final : public CStyleInstruction {
 public:
  explicit CRemoveColorOverrideInstruction(std::int32_t slot) : slot_(slot) {}
  void Execute(CTextLayoutState& s, CTextDrawList*) override {
    if (slot_ < 0 || slot_ >= 16) return;
    s.overrides[std::size_t(slot_)] = 0;
    s.RefreshColors();
  }

 private:
  std::int32_t slot_;
};

class CLineSpacingInstruction final : public CStyleInstruction {
 public:
  explicit CLineSpacingInstruction(float spacing) : spacing_(spacing) {}
  void Execute(CTextLayoutState& s, CTextDrawList*) override { s.lineSpacing = spacing_; }

 private:
  float spacing_;
};

class CLineExtraSpaceInstruction final : public CStyleInstruction {
 public:
  explicit CLineExtraSpaceInstruction(std::int32_t pixels) : pixels_(pixels) {}
  void Execute(CTextLayoutState& s, CTextDrawList*) override { s.lineExtraSpace = pixels_; }

 private:
  std::int32_t pixels_;
};

class CCharacterExtraSpaceInstruction final : public CStyleInstruction {
 public:
  explicit CCharacterExtraSpaceInstruction(std::int32_t pixels) : pixels_(pixels) {}
  void Execute(CTextLayoutState& s, CTextDrawList*) override { s.characterExtraSpace = pixels_; }

 private:
  std::int32_t pixels_;
};

class CPushStateInstruction final : public CStyleInstruction {
 public:
  void Execute(CTextLayoutState& s, CTextDrawList*) override { s.saved.push_back(s); }
};

class CPopStateInstruction final : public CStyleInstruction {
 public:
  void Execute(CTextLayoutState& s, CTextDrawList* list) override {
    // More pops than pushes keep the state.
    if (s.saved.empty()) return;
    const CObjectReference* before = s.hasFont ? s.font.GetReference() : nullptr;
    static_cast<CTextStyleState&>(s) = s.saved.back();
    s.saved.pop_back();
    s.RefreshColors();
    const CObjectReference* after = s.hasFont ? s.font.GetReference() : nullptr;
    if (after != before && after && list) list->RecordFont(s.font);
  }
};

// Runs every instruction of [begin, end), skipping those before `from`.
template <typename It>
void RunRange(It begin, It from, It end, CTextLayoutState& state, CTextDrawList* list) {
  It i = begin;
  for (; i != from; ++i) (*i)->ExecuteSkipped(state, list);
  for (; i != end; ++i) (*i)->Execute(state, list);
}

}  // namespace

// Style ---------------------------------------------------------------------------------------

CTextStyleState::CTextStyleState() : baseColors{kOpaqueBlack, kOpaqueBlack, kOpaqueBlack} {}

CRasterFont* CTextStyleState::LoadedFont() const {
  if (!hasFont || !font.IsLoaded()) return nullptr;
  CRasterFont* object = font.GetObjAs<CRasterFont>();
  return object && object->IsTextureLoaded() ? object : nullptr;
}

CTextLayoutState::CTextLayoutState() {
  baseColors = {CColor(255, 255, 255, 255), CColor(128, 128, 128, 255), CColor(255, 255, 255, 255)};
  RefreshColors();
}

void CTextLayoutState::RefreshColor(std::uint32_t kind) {
  switch (kind) {
    case 0:
      if (HasLoadedFont() && !overrides[0]) colors[0] = baseColors[0];
      break;
    case 1:
      if (CRasterFont* f = LoadedFont(); f && (f->GetPaletteMode() == 1 || f->GetPaletteMode() == 3) && !overrides[1])
        colors[1] = baseColors[1];
      break;
    case 2:
      if (!overrides[2]) colors[2] = baseColors[2];
      break;
    case 3:
      RefreshColor(0);
      RefreshColor(2);
      break;
    case 4: RefreshColor(1); break;
    default: break;
  }
}

void CTextLayoutState::RefreshColors() {
  RefreshColor(3);
  RefreshColor(4);
}

void STextMetrics::Update(std::int32_t width, std::int32_t height, std::int32_t base) {
  if (baseline == 0) baseline = base;
  widest = std::max(widest, width);
  if (height > tallest) {
    tallest = height;
    baseline = base;
  }
}

// Execution -----------------------------------------------------------------------------------

void CBlockInstruction::Execute(CTextLayoutState& s, CTextDrawList*) {
  s.flow = flow;
  s.block = this;
  if (flow != ETextFlow::Horizontal) return;
  const std::int64_t uniform = std::int64_t(font.tallest) * lineCount;
  std::int64_t y = 0;
  switch (verticalJustification) {
    case ETextVJustify::Center:
    case ETextVJustify::NCenter: y = (std::int64_t(height) - totalHeight) / 2; break;
    case ETextVJustify::Bottom:
    case ETextVJustify::NBottom: y = std::int64_t(height) - totalHeight; break;
    case ETextVJustify::UniformCenter: y = (height - uniform) / 2; break;
    case ETextVJustify::UniformBottom: y = height - uniform; break;
    default: break;
  }
  s.y = Wrap32(offsetY + y);
}

std::int32_t CLineInstruction::Baseline() const {
  return imageHeightLine || font.tallest == 0 ? image.baseline : font.baseline;
}

void CLineInstruction::Execute(CTextLayoutState& s, CTextDrawList*) {
  if (s.block && s.block->flow == ETextFlow::Horizontal) {
    const CBlockInstruction& b = *s.block;
    std::int64_t x = b.offsetX;
    switch (justification) {
      case ETextJustify::Center:
      case ETextJustify::UniformCenter: x = std::int64_t(b.width) / 2 + b.offsetX - width / 2; break;
      case ETextJustify::Right:
      case ETextJustify::UniformRight: x = std::int64_t(b.width) + b.offsetX - width; break;
      case ETextJustify::NCenter:
        x = std::int64_t(b.width) / 2 + b.offsetX - (wordCount == 1 ? width : b.widestLine) / 2;
        break;
      case ETextJustify::NRight: x = std::int64_t(b.width) + b.offsetX - b.widestLine; break;
      default: break;
    }
    s.x = Wrap32(x);
    if (s.line) {
      const std::int32_t previous = s.line->height;
      const std::int64_t tallest = b.font.tallest;
      std::int64_t advance = previous;
      switch (b.verticalJustification) {
        case ETextVJustify::Full:
          advance = previous + (b.lineCount < 2 ? 0 : Divide(b.height - b.totalHeight, b.lineCount - 1));
          break;
        case ETextVJustify::UniformTop: advance = tallest; break;
        case ETextVJustify::UniformCenter: advance = tallest + (previous - tallest) / 2; break;
        case ETextVJustify::UniformBottom: advance = 2 * tallest - previous; break;
        default: break;
      }
      if (b.verticalJustification != ETextVJustify::Full) {
        const double scaled = double(advance) * double(s.lineSpacing);
        const std::int64_t whole = std::isfinite(scaled) ? std::int64_t(std::clamp(scaled, -2.0e9, 2.0e9)) : 0;
        advance = whole + s.lineExtraSpace;
      }
      s.y = Wrap32(std::int64_t(s.y) + advance);
    }
  }
  s.firstWord = 1;
  s.line = this;
}

// Building ------------------------------------------------------------------------------------

CTextInstructionBuffer::CTextInstructionBuffer() = default;
CTextInstructionBuffer::~CTextInstructionBuffer() = default;

void CTextInstructionBuffer::Append(std::shared_ptr<CInstruction> instruction) {
  instructions_.push_back(std::move(instruction));
}

void CTextInstructionBuffer::Clear() {
  instructions_.clear();
  style_ = CTextStyleState();
  block_ = nullptr;
  line_ = nullptr;
  wordTallest_ = wordWidth_ = lineWidthAtWord_ = lineHeightAtWord_ = lastSpace_ = placedOnLine_ = 0;
  imageHeightLines_ = false;
  saved_.clear();
}

void CTextInstructionBuffer::UpdateFontMetrics() {
  CRasterFont* font = style_.LoadedFont();
  if (!font) return;
  if (block_) block_->font.Update(font->NominalWidth(), font->GetLineHeight(), font->Baseline());
  if (line_) line_->font.Update(font->NominalWidth(), font->GetLineHeight(), font->Baseline());
}

void CTextInstructionBuffer::AddBlock(std::int32_t offsetX, std::int32_t offsetY, std::int32_t width,
                                      std::int32_t height, bool imageHeightLines, ETextFlow flow,
                                      ETextJustify justification, ETextVJustify verticalJustification) {
  imageHeightLines_ = imageHeightLines;
  auto block = std::make_shared<CBlockInstruction>(offsetX, offsetY, width, height, flow, justification,
                                                   verticalJustification);
  block_ = block.get();
  line_ = nullptr;
  if (CRasterFont* font = style_.LoadedFont()) block_->font.Update(font->NominalWidth(), font->GetLineHeight(), font->Baseline());
  Append(std::move(block));
  style_.flow = flow;
  style_.justification = justification;
  style_.verticalJustification = verticalJustification;
}

void CTextInstructionBuffer::EndBlock() {
  if (line_ && block_ && block_->flow == ETextFlow::Horizontal) CloseLine(true);
  block_ = nullptr;
  line_ = nullptr;
}

void CTextInstructionBuffer::AddFont(const CToken& font) {
  Append(std::make_shared<CFontInstruction>(font));
  style_.font = font;
  style_.hasFont = true;
  UpdateFontMetrics();
}

void CTextInstructionBuffer::BeginLine() {
  if (!block_) return;
  if (line_ && block_->flow == ETextFlow::Horizontal) CloseLine(false);
  auto line = std::make_shared<CLineInstruction>(style_.justification, style_.verticalJustification, imageHeightLines_);
  line_ = line.get();
  Append(std::move(line));
  lastSpace_ = 0;
  placedOnLine_ = 0;
  BeginWord();
  ++block_->lineCount;
}

void CTextInstructionBuffer::BeginWord() {
  Append(std::make_shared<CWordInstruction>());
  wordTallest_ = 0;
  wordWidth_ = 0;
  if (!line_) return;
  lineWidthAtWord_ = line_->width;
  lineHeightAtWord_ = line_->height;
  ++line_->wordCount;
}

void CTextInstructionBuffer::CloseLine(bool lastLine) {
  if (!line_ || !block_) return;
  CLineInstruction& line = *line_;
  if (line.height == 0) {
    if (CRasterFont* font = style_.LoadedFont()) {
      const std::int32_t metric = line.font.tallest == 0 || line.imageHeightLine ? line.image.tallest : line.font.tallest;
      line.height = std::max(metric, font->GetLineHeight());
    }
  }
  std::int64_t grow = line.height;
  if (!lastLine && block_->verticalJustification != ETextVJustify::Full) {
    const double scaled = double(line.height) * double(style_.lineSpacing);
    grow = (std::isfinite(scaled) ? std::int64_t(std::clamp(scaled, -2.0e9, 2.0e9)) : 0) + style_.lineExtraSpace;
  }
  block_->totalHeight = Wrap32(std::int64_t(block_->totalHeight) + grow);
}

void CTextInstructionBuffer::MoveWordToNewLine() {
  CLineInstruction& old = *line_;
  old.width = Wrap32(std::int64_t(old.width) - lastSpace_ - wordWidth_);
  if (lineHeightAtWord_ < old.height) old.height = lineHeightAtWord_;
  lastSpace_ = 0;
  --old.wordCount;
  CloseLine(false);
  auto line = std::make_shared<CLineInstruction>(style_.justification, style_.verticalJustification, imageHeightLines_);
  line->wordCount = 1;
  line->width = wordWidth_;
  line->height = wordTallest_;
  line_ = line.get();
  Append(std::move(line));
  Append(std::make_shared<CWordInstruction>());
  lineWidthAtWord_ = 0;
  lineHeightAtWord_ = 0;
  placedOnLine_ = 0;
  ++block_->lineCount;
}

std::int32_t LineBreakClassNext(char16_t u) {
  switch (u) {
    case 0x0021: case 0x0029: case 0x002C: case 0x002D: case 0x002E: case 0x003A: case 0x003B: case 0x003F:
    case 0x005D: case 0x007D: case 0x0092: case 0x0094: case 0x00BB: case 0x3001: case 0x3002: case 0x3005:
    case 0x300D: case 0x300F: case 0x3011: case 0x3015: case 0x3017: case 0x3019: case 0x301B: case 0x301E:
    case 0xFF01: case 0xFF09: case 0xFF0D: case 0xFF1F: case 0xFF3D: case 0xFF5D: case 0xFF61: case 0xFF63:
    case 0xFF64:
      return 1;
    case 0x3041: case 0x3043: case 0x3045: case 0x3047: case 0x3049: case 0x3063: case 0x3083: case 0x3085:
    case 0x3087: case 0x308E: case 0x30A1: case 0x30A3: case 0x30A5: case 0x30A7: case 0x30A9: case 0x30C3:
    case 0x30E3: case 0x30E5: case 0x30E7: case 0x30EE: case 0x30F5: case 0x30F6: case 0x30FC:
      return 2;
    case 0x301C: case 0x302B: case 0x309D: case 0x309E: case 0x30FD: case 0x30FE: case 0xFF05:
      return 3;
    default: return 5;
  }
}

std::int32_t LineBreakClassLast(char16_t u) {
  switch (u) {
    case 0x0028: case 0x005B: case 0x007B: case 0x0091: case 0x0093: case 0x00AB: case 0x300C: case 0x300E:
    case 0x3010: case 0x3014: case 0x3016: case 0x3018: case 0x301A: case 0xFF3C: case 0xFF5C:
      return 1;
    case 0x0023: case 0x0024: case 0x0040: case 0x00A2: case 0x00A3: case 0x00A5: case 0x00A7: case 0x00A9:
    case 0x3012: case 0xFF03: case 0xFF04: case 0xFF20: case 0xFFE0: case 0xFFE1: case 0xFFEF:
      return 2;
    case 0x00D1: case 0x00F1: return 4;
    default: break;
  }
  if (u >= 0x20A0 && u <= 0x20AC) return 2;
  const char16_t lower = (u >= u'A' && u <= u'Z') ? char16_t(u + 32) : u;
  if (lower >= u'b' && lower <= u'z' && lower != u'e' && lower != u'i' && lower != u'o' && lower != u'u') return 4;
  return 5;
}

std::int32_t CTextInstructionBuffer::PlaceWordPiece(const char16_t* units, std::int32_t n) {
  CRasterFont* font = style_.LoadedFont();
  if (!font || !block_ || !line_) return n;
  const SRunStyle run = style_.RunStyle();
  std::int32_t w = MeasureRun(*font, run, units, n).width;
  const bool wrap = style_.wrap != 0;
  auto overflows = [&](std::int32_t width) { return std::int64_t(block_->width) < std::int64_t(line_->width) + width; };
  if (wrap && overflows(w) && line_->wordCount > 1 && std::int64_t(w) + wordWidth_ < block_->width) MoveWordToNewLine();
  std::int32_t place = n;
  if (wrap && n > 1 && overflows(w)) {
    const std::int32_t nominal = font->NominalWidth();
    const std::int64_t room = std::int64_t(block_->width) - line_->width;
    std::int64_t k = nominal > 0 ? std::min<std::int64_t>(n, 2 * (room / nominal)) : n;
    if (k < 1) k = 1;
    std::int32_t threshold = 5;
    for (;;) {
      const std::int32_t last = k <= 2 ? 4 : LineBreakClassLast(units[k - 2]);
      const std::int32_t next = LineBreakClassNext(units[k - 1]);
      if (std::min(last, next) >= threshold) w = MeasureRun(*font, run, units, std::int32_t(k - 1)).width;
      else threshold = last;
      place = std::int32_t(k - 1);
      const bool lastCandidate = k <= 2;
      --k;
      if (lastCandidate || !overflows(w)) break;
    }
    // A line that holds nothing yet takes at least one unit, so that a block narrower than a
    // glyph still moves on.
    if (place == 0 && placedOnLine_ == 0) {
      place = 1;
      w = MeasureRun(*font, run, units, 1).width;
    }
  }
  if (place > 0) {
    wordTallest_ = std::max(wordTallest_, font->GetLineHeight());
    line_->font.Update(font->NominalWidth(), font->GetLineHeight(), font->Baseline());
    line_->width = Wrap32(std::int64_t(line_->width) + w);
    wordWidth_ = Wrap32(std::int64_t(wordWidth_) + w);
    block_->widestLine = std::max(block_->widestLine, line_->width);
    Append(std::make_shared<CTextInstruction>(units, place));
    placedOnLine_ += place;
  }
  if (place < n) BeginLine();
  return place;
}

void CTextInstructionBuffer::AppendWordChars(const char16_t* units, std::int32_t count) {
  if (!block_ || block_->flow != ETextFlow::Horizontal) return;
  while (count > 0) {
    const std::int32_t placed = PlaceWordPiece(units, count);
    units += placed;
    count -= placed;
  }
}

void CTextInstructionBuffer::AppendPlainText(const char16_t* units, std::int32_t count) {
  if (!block_) return;
  if (!line_) BeginLine();
  std::int32_t start = 0, i = 0;
  for (; count < 0 ? units[i] != 0 : i < count; ++i) {
    if (units[i] != kSpace && units[i] != kLineFeed) continue;
    AppendWordChars(units + start, i - start);
    start = i + 1;
    if (units[i] == kLineFeed) {
      BeginLine();
      continue;
    }
    BeginWord();
    if (CRasterFont* font = style_.LoadedFont(); font && line_) {
      static const char16_t space[] = {kSpace};
      const SRunSize size = MeasureRun(*font, style_.RunStyle(), space, 1);
      if (block_->flow == ETextFlow::Horizontal) line_->width = Wrap32(std::int64_t(line_->width) + size.width);
      else line_->height = Wrap32(std::int64_t(line_->height) + size.height);
      lastSpace_ = size.width;
    }
  }
  AppendWordChars(units + start, i - start);
}

void CTextInstructionBuffer::AppendImage(const CTextImageDef& image) {
  if (!line_) BeginLine();
  CTextImageDef copy = image;
  if (block_ && line_ && TextImageIsLoaded(copy)) {
    const std::int32_t w = TextImageWidth(copy);
    if (style_.wrap && std::int64_t(block_->width) < std::int64_t(line_->width) + w && line_->wordCount >= 1) BeginLine();
    line_->image.Update(w, TextImageHeight(copy), TextImageBaseline(copy));
    if (block_->flow == ETextFlow::Horizontal) {
      line_->width = Wrap32(std::int64_t(line_->width) + w);
      block_->widestLine = std::max(block_->widestLine, line_->width);
    }
  }
  Append(std::make_shared<CImageInstruction>(copy));
}

void CTextInstructionBuffer::AddColor(std::uint32_t kind, const CColor& color) {
  Append(std::make_shared<CColorInstruction>(kind, color));
}
void CTextInstructionBuffer::AppendColorOverride(std::int32_t slot, const CColor& color) {
  Append(std::make_shared<CColorOverrideInstruction>(slot, color));
}
void CTextInstructionBuffer::AppendOverrideRemoval(std::int32_t slot) {
  Append(std::make_shared<CRemoveColorOverrideInstruction>(slot));
}
void CTextInstructionBuffer::AppendLineSpacing(float spacing) {
  Append(std::make_shared<CLineSpacingInstruction>(spacing));
  style_.lineSpacing = spacing;
}
void CTextInstructionBuffer::AppendLineExtraSpace(std::int32_t pixels) {
  Append(std::make_shared<CLineExtraSpaceInstruction>(pixels));
  style_.lineExtraSpace = pixels;
}
void CTextInstructionBuffer::AppendCharacterExtraSpace(std::int32_t pixels) {
  Append(std::make_shared<CCharacterExtraSpaceInstruction>(pixels));
  style_.characterExtraSpace = pixels;
}

void CTextInstructionBuffer::SetJustification(ETextJustify justification) {
  style_.justification = justification;
  if (line_ && line_->width == 0) line_->justification = justification;
}

void CTextInstructionBuffer::SetVerticalJustification(ETextVJustify justification) {
  style_.verticalJustification = justification;
  if (line_ && line_->width == 0) line_->verticalJustification = justification;
}

void CTextInstructionBuffer::AppendPushState() {
  Append(std::make_shared<CPushStateInstruction>());
  saved_.push_back(style_);
}

void CTextInstructionBuffer::AppendPopState() {
  Append(std::make_shared<CPopStateInstruction>());
  // More pops than pushes keep the build style.
  if (saved_.empty()) return;
  style_ = saved_.back();
  saved_.pop_back();
  if (line_ && line_->width == 0) {
    line_->justification = style_.justification;
    line_->verticalJustification = style_.verticalJustification;
  }
}

// Output --------------------------------------------------------------------------------------

std::vector<CToken> CTextInstructionBuffer::CollectAssets() {
  std::size_t count = 0;
  for (const auto& instruction : instructions_) count += std::size_t(std::max(instruction->AssetCount(), 0));
  std::vector<CToken> assets;
  assets.reserve(count);
  for (const auto& instruction : instructions_) instruction->CollectAssets(assets);
  return assets;
}

void CTextInstructionBuffer::BuildDrawList(CTextDrawList& list) {
  list.Reset(CTextDrawList::Counting);
  {
    CTextLayoutState state;
    RunRange(instructions_.cbegin(), instructions_.cbegin(), instructions_.cend(), state, &list);
  }
  list.SetMode(CTextDrawList::Writing);
  CTextLayoutState state;
  RunRange(instructions_.cbegin(), instructions_.cbegin(), instructions_.cend(), state, &list);
}

void CTextInstructionBuffer::BuildPageDrawList(CTextDrawList& list, Iterator page, Iterator end) const {
  list.Reset(CTextDrawList::Counting);
  {
    CTextLayoutState state;
    RunRange(instructions_.cbegin(), page, end, state, &list);
  }
  list.SetMode(CTextDrawList::Writing);
  CTextLayoutState state;
  RunRange(instructions_.cbegin(), page, end, state, &list);
}

std::vector<CTextDrawList> CTextInstructionBuffer::BuildPages(const CVector2i& pageSize) {
  std::vector<CTextDrawList> pages;
  for (Iterator page = instructions_.cbegin(); page != instructions_.cend();) {
    CTextDrawList scratch(CTextDrawList::Counting);
    {
      CTextLayoutState state;
      RunRange(instructions_.cbegin(), instructions_.cbegin(), instructions_.cend(), state, &scratch);
    }
    scratch.SetMode(CTextDrawList::Writing);
    CTextLayoutState state;
    Iterator i = instructions_.cbegin();
    for (; i != page; ++i) (*i)->ExecuteSkipped(state, &scratch);
    Iterator end = instructions_.cend();
    for (; i != instructions_.cend(); ++i) {
      (*i)->Execute(state, &scratch);
      // A page holds at least its first instruction, so every page moves on.
      if (i != page && (*i)->StartsLine() && state.y > pageSize.y) {
        end = i;
        break;
      }
    }
    CTextDrawList list;
    BuildPageDrawList(list, page, end);
    pages.push_back(std::move(list));
    page = end;
  }
  return pages;
}

