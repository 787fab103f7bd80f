#include "engine/graphics/text_draw_list.hpp"

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>

#include "engine/graphics/raster_font.hpp"
#include "engine/graphics/text_draw_commands.hpp"
#include "engine/graphics/text_layout.hpp"
#include "engine/graphics/texture.hpp"

namespace {

using namespace text_commands;
constexpr std::uint32_t kRgb5a3 = 2;

// Palette entries are kept in the console's byte order.
std::uint16_t BigEndian(std::uint16_t v) { return std::uint16_t(v >> 8 | v << 8); }

CTexture* FirstFrame(CTextImageDef& image) {
  if (image.frames.empty() || !image.frames[0].IsLoaded()) return nullptr;
  return image.frames[0].GetObjAs<CTexture>();
}

}  // namespace

std::int32_t TextImageWidth(CTextImageDef& image) {
  CTexture* texture = FirstFrame(image);
  return texture ? std::int32_t(float(texture->Width()) * image.scale.x) : 0;
}

std::int32_t TextImageHeight(CTextImageDef& image) {
  CTexture* texture = FirstFrame(image);
  return texture ? std::int32_t(float(texture->Height()) * image.scale.y) : 0;
}

std::int32_t TextImageBaseline(CTextImageDef& image) { return std::int32_t(TextImageHeight(image) * 2.5 / 3); }

bool TextImageIsLoaded(const CTextImageDef& image) {
  return std::all_of(image.frames.begin(), image.frames.end(), [](const CToken& t) { return t.IsLoaded(); });
}

std::int32_t TextImageFrameIndex(const CTextImageDef& image, float time) {
  if (image.frames.empty()) return -1;
  const float frame = image.framesPerSecond * time;
  // Whole frames as a 32-bit value; a product out of that range shows the first frame.
  if (!(std::fabs(frame) < 2.0e9f)) return 0;
  const std::int64_t count = std::int64_t(image.frames.size());
  std::int64_t index = std::int64_t(std::int32_t(frame)) % count;
  if (index < 0) index += count;
  return std::int32_t(index);
}

CTextDrawList::CTextDrawList(EMode mode) : mode_(mode) {}
CTextDrawList::~CTextDrawList() = default;
CTextDrawList::CTextDrawList(CTextDrawList&&) noexcept = default;
CTextDrawList& CTextDrawList::operator=(CTextDrawList&&) noexcept = default;

void CTextDrawList::Reset(EMode mode) {
  mode_ = mode;
  fonts_.clear();
  images_.clear();
  countedImages_ = 0;
  primitives_.clear();
  commands_.clear();
  countedSize_ = writtenSize_ = 0;
  currentFont_ = currentPalette_ = pendingFont_ = pendingPalette_ = -1;
  palettes_.clear();
  nextPalette_ = 0;
  boundsMin_ = boundsMax_ = CVector2i{};
  boundsDirty_ = false;
}

void CTextDrawList::SetMode(EMode mode) {
  if (mode == Writing && mode_ == Counting) {
    // The writing pass names fonts and images from scratch, as the counting pass did.
    fonts_.clear();
    images_.clear();
    countedImages_ = 0;
    primitives_.clear();
    commands_.clear();
    writtenSize_ = 0;
  }
  mode_ = mode;
}

bool CTextDrawList::Reserve(std::int32_t bytes) {
  if (mode_ == Counting) {
    countedSize_ = std::int32_t(std::min<std::int64_t>(std::int64_t(countedSize_) + bytes, INT_MAX));
    return false;
  }
  if (commands_.empty() && countedSize_ > 0) commands_.resize(std::size_t(countedSize_));
  // Both passes run the same instructions; a write past the counted space is dropped.
  return std::int64_t(writtenSize_) + bytes <= std::int64_t(commands_.size());
}

void CTextDrawList::RecordFont(const CToken& font) {
  std::size_t index = 0;
  while (index < fonts_.size() && fonts_[index].GetReference() != font.GetReference()) ++index;
  if (index == fonts_.size()) {
    if (fonts_.size() >= kMaxIndexed) return;
    fonts_.push_back(font);
  }
  if (!Reserve(kSizes[kFont])) return;
  std::uint8_t* p = Cursor();
  p[0] = kFont;
  p[1] = std::uint8_t(index);
  writtenSize_ += kSizes[kFont];
}

std::int32_t CTextDrawList::FindPalette(std::int32_t mode, const std::array<std::uint16_t, 4>& key) const {
  for (std::size_t i = 0; i < palettes_.size(); ++i)
    if (palettes_[i]->mode == mode && palettes_[i]->key == key) return std::int32_t(i);
  return -1;
}

std::int32_t CTextDrawList::NextPaletteSlot() {
  if (nextPalette_ >= kMaxPalettes) nextPalette_ = 0;
  const std::int32_t slot = nextPalette_++;
  if (slot >= std::int32_t(palettes_.size())) palettes_.push_back(std::make_unique<SPaletteEntry>());
  return slot;
}

void BuildPaletteLayer(std::int32_t mode, std::int32_t layer, std::uint16_t* entries, const TextColorSet& colors) {
  for (std::uint32_t i = 0; i < 16; ++i) {
    CColor c = colors[0];
    const std::uint32_t f = (i >> (2 * layer)) & 3;
    switch (mode) {
      case 0:
      case 1: c = colors[i & 3]; break;
      case 2: c = (i >> layer) & 1 ? colors[1] : colors[0]; break;
      case 3:
        if (layer < 2) c = f == 0 ? colors[0] : f == 2 ? colors[2] : colors[1];
        break;
      case 4:
        if (layer < 2) {
          c = f == 0 ? colors[0] : colors[1];
          if (f == 2) c.a = std::uint8_t(std::clamp(int(float(c.a) * 0.66f), 0, 255));
          if (f == 1) c.a = std::uint8_t(std::clamp(int(float(c.a) * 0.33f), 0, 255));
        }
        break;
      default: break;
    }
    entries[i] = BigEndian(c.ToRGB5A3());
  }
}

void CTextDrawList::RecordPalette(const TextColorSet& colors, std::int32_t paletteMode) {
  if (mode_ == Writing) {
    const std::array<std::uint16_t, 4> key = {colors[0].ToRGB5A3(), colors[1].ToRGB5A3(), colors[2].ToRGB5A3(),
                                              colors[3].ToRGB5A3()};
    std::int32_t index = FindPalette(paletteMode, key);
    if (index < 0) {
      index = NextPaletteSlot();
      SPaletteEntry& entry = *palettes_[std::size_t(index)];
      entry.mode = paletteMode;
      entry.key = key;
      for (std::int32_t layer = 0; layer < 4; ++layer) {
        auto& palette = entry.layers[std::size_t(layer)];
        if (!palette) palette = std::make_unique<CTexturePalette>(kRgb5a3, 16);
        if (palette->EntryCount() < 16) continue;
        BuildPaletteLayer(paletteMode, layer, palette->Entries(), colors);
        palette->Unlock();
      }
    }
    if (!Reserve(kSizes[kPalette])) return;
    std::uint8_t* p = Cursor();
    p[0] = kPalette;
    p[1] = std::uint8_t(index);
    writtenSize_ += kSizes[kPalette];
    return;
  }
  Reserve(kSizes[kPalette]);
}

void CTextDrawList::RecordGlyph(std::int32_t x, std::int32_t y, std::uint16_t code, const CColor& color) {
  boundsDirty_ = true;
  if (!Reserve(kSizes[kGlyph])) return;
  std::uint8_t* p = Cursor();
  p[0] = kGlyph;
  PutS16(p + 1, x);
  PutS16(p + 3, y);
  p[5] = std::uint8_t(code >> 8), p[6] = std::uint8_t(code);
  PutColor(p + 7, color);
  primitives_.push_back(writtenSize_);
  writtenSize_ += kSizes[kGlyph];
}

void CTextDrawList::RecordImage(std::int32_t x, std::int32_t y, const CTextImageDef& image) {
  // An image is named by one byte: past 256 images nothing more is recorded.
  if (mode_ == Counting) {
    if (countedImages_ >= kMaxIndexed) return;
    ++countedImages_;
    boundsDirty_ = true;
    Reserve(kSizes[kImage]);
    return;
  }
  if (images_.size() >= kMaxIndexed || !Reserve(kSizes[kImage])) return;
  boundsDirty_ = true;
  images_.push_back(image);
  std::uint8_t* p = Cursor();
  p[0] = kImage;
  PutS16(p + 1, x);
  PutS16(p + 3, y);
  p[5] = std::uint8_t(images_.size() - 1);
  PutColor(p + 6, CColor(255, 255, 255, 255));
  primitives_.push_back(writtenSize_);
  writtenSize_ += kSizes[kImage];
}

STextPrimitive CTextDrawList::GetPrimitive(std::int32_t n) const {
  STextPrimitive primitive;
  if (n < 0 || std::size_t(n) >= primitives_.size()) return primitive;
  const std::uint8_t* p = commands_.data() + primitives_[std::size_t(n)];
  if (p[0] == kGlyph) {
    primitive.kind = 0;
    primitive.code = std::uint16_t(p[5] << 8 | p[6]);
    primitive.color = GetColor(p + 7);
  } else if (p[0] == kImage) {
    primitive.kind = 1;
    primitive.image = p[5];
    primitive.color = GetColor(p + 6);
  } else {
    return primitive;
  }
  primitive.x = GetS16(p + 1);
  primitive.y = GetS16(p + 3);
  return primitive;
}

void CTextDrawList::SetPrimitive(std::int32_t n, const STextPrimitive& primitive) {
  if (n < 0 || std::size_t(n) >= primitives_.size()) return;
  std::uint8_t* p = commands_.data() + primitives_[std::size_t(n)];
  if (p[0] != kGlyph && p[0] != kImage) return;
  PutS16(p + 1, primitive.x);
  PutS16(p + 3, primitive.y);
  if (p[0] == kGlyph) {
    p[5] = std::uint8_t(primitive.code >> 8), p[6] = std::uint8_t(primitive.code);
    PutColor(p + 7, primitive.color);
  } else {
    // The image index names an image of this list; another index would name none.
    if (primitive.image < images_.size()) p[5] = primitive.image;
    PutColor(p + 6, primitive.color);
  }
  boundsDirty_ = true;
}

CTexturePalette* CTextDrawList::PaletteFor(std::int32_t entry, std::int32_t layer) const {
  if (entry < 0 || std::size_t(entry) >= palettes_.size() || layer < 0 || layer > 3) return nullptr;
  return palettes_[std::size_t(entry)]->layers[std::size_t(layer)].get();
}

std::pair<CVector2i, CVector2i> CTextDrawList::GetBounds() {
  if (boundsDirty_) {
    CVector2i lo{INT_MAX, INT_MAX}, hi{INT_MIN, INT_MIN};
    CRasterFont* font = nullptr;
    for (std::int32_t offset = 0; offset < writtenSize_;) {
      const std::uint8_t* p = commands_.data() + offset;
      const std::uint8_t op = p[0];
      if (op > kPalette) break;
      if (op == kFont) {
        font = p[1] < fonts_.size() ? fonts_[p[1]].GetObjAs<CRasterFont>() : nullptr;
      } else if (op == kGlyph || op == kImage) {
        const std::int32_t x = GetS16(p + 1), y = GetS16(p + 3);
        std::int32_t w = -1, h = 0;
        if (op == kGlyph && font) {
          if (const SRasterGlyph* glyph = font->GetGlyph(std::uint16_t(p[5] << 8 | p[6]))) {
            w = glyph->cellWidth;
            h = glyph->cellHeight;
          }
        } else if (op == kImage && p[5] < images_.size()) {
          w = TextImageWidth(images_[p[5]]);
          h = TextImageHeight(images_[p[5]]);
        }
        if (w >= 0) {
          hi = {std::max(hi.x, x + w), std::max(hi.y, y + h)};
          lo = {std::min(lo.x, x), std::min(lo.y, y)};
        }
      }
      offset += kSizes[op];
    }
    boundsMin_ = lo;
    boundsMax_ = hi;
    boundsDirty_ = false;
  }
  return {boundsMin_, boundsMax_};
}

namespace {

// Kerning between the previous glyph and a unit (none without a previous glyph).
std::int32_t Kerning(CRasterFont& font, const SRasterGlyph* previous, std::uint16_t unit) {
  return previous ? font.GetKerning(previous->firstKerning, unit) : 0;
}

}  // namespace

CVector2i EmitRun(CRasterFont& font, const CTextStyleState& style, std::int32_t x, std::int32_t y,
                  CTextDrawList* list, const char16_t* units, std::int32_t count) {
  if (!font.IsLoaded()) return {x, y};
  // Sums wrap like the console's 32-bit arithmetic, as measuring does.
  auto add = [](std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); };
  const bool horizontal = style.flow == ETextFlow::Horizontal;
  if (list) {
    list->RecordPalette({CColor(0, 0, 0, 0), style.colors[0], style.colors[1], CColor(0, 0, 0, 0)},
                        font.GetPaletteMode());
  }
  const SRasterGlyph* previous = nullptr;
  for (std::int32_t i = 0; count < 0 ? units[i] != 0 : i < count; ++i) {
    const SRasterGlyph* glyph = font.GetGlyph(units[i]);
    if (glyph) {
      if (horizontal) x = add(x, add(glyph->leftBearing, Kerning(font, previous, units[i])));
      if (list) list->RecordGlyph(x, add(y, -glyph->baselineOffset), units[i], style.colors[2]);
      if (horizontal) x = add(x, add(glyph->width + glyph->rightBearing, style.characterExtraSpace));
    }
    previous = glyph;
  }
  return {x, y};
}
