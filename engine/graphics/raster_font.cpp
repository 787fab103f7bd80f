#include "engine/graphics/raster_font.hpp"

#include <algorithm>
#include <cstring>

#include "engine/foundation/streams.hpp"
#include "engine/graphics/infinity_glyph.hpp"
#include "engine/graphics/texture.hpp"

namespace {

constexpr std::uint32_t kFontMagic = 0x464F4E54;  // "FONT"

// Bytes of one glyph record by version.
std::uint32_t GlyphRecordBytes(std::uint32_t version) { return version <= 2 ? 46 : version == 3 ? 47 : 27; }

SRasterGlyph ReadGlyph(CInputStream& in, std::uint32_t version) {
  SRasterGlyph glyph;
  glyph.code = in.ReadU16();
  glyph.u0 = in.ReadFloat();
  glyph.v0 = in.ReadFloat();
  glyph.u1 = in.ReadFloat();
  glyph.v1 = in.ReadFloat();
  if (version >= 3) glyph.layer = in.ReadU8();
  if (version <= 3) {
    glyph.leftBearing = std::int8_t(in.ReadU32());
    glyph.width = std::int8_t(in.ReadU32());
    glyph.rightBearing = std::int8_t(in.ReadU32());
    glyph.cellWidth = std::uint8_t(in.ReadU32());
    glyph.cellHeight = std::uint8_t(in.ReadU32());
    glyph.baselineOffset = std::uint8_t(in.ReadU32());
    glyph.firstKerning = std::int16_t(in.ReadU32());
  } else {
    glyph.leftBearing = std::int8_t(in.ReadU8());
    glyph.width = std::int8_t(in.ReadU8());
    glyph.rightBearing = std::int8_t(in.ReadU8());
    glyph.cellWidth = in.ReadU8();
    glyph.cellHeight = in.ReadU8();
    glyph.baselineOffset = in.ReadU8();
    glyph.firstKerning = in.ReadS16();
  }
  return glyph;
}

void SortGlyphs(std::vector<SRasterGlyph>& glyphs) {
  std::stable_sort(glyphs.begin(), glyphs.end(),
                   [](const SRasterGlyph& a, const SRasterGlyph& b) { return a.code < b.code; });
}

}  // namespace

CRasterFont::CRasterFont(CInputStream& in, IObjectStore* store) {
  if (!Read(in)) {
    // A bad or cut resource: nothing of it is kept.
    nominalWidth_ = nominalHeight_ = 16;
    glyphs_.clear();
    kerning_.clear();
    paletteMode_ = baseline_ = lineGap_ = 0;
    return;
  }
  if (store != nullptr) {
    texture_ = store->GetObj(SObjectTag{FourCC("TXTR"), textureId_});
    textureSet_ = true;
    texture_.Lock();
  }
  loaded_ = true;
}

bool CRasterFont::Read(CInputStream& in) {
  if (in.ReadU32() != kFontMagic) return false;
  const std::uint32_t version = in.ReadU32();
  if (version > 4 || in.Failed()) return false;
  nominalWidth_ = in.ReadS32();
  nominalHeight_ = in.ReadS32();
  baseline_ = version >= 1 ? in.ReadS32() : nominalHeight_;
  lineGap_ = version >= 2 ? in.ReadS32() : 0;
  flagA_ = in.ReadBool();
  flagB_ = in.ReadBool();
  valueC_ = in.ReadS32();
  valueD_ = in.ReadS32();
  // The name runs to its 0 (or the end of the data); a longer name is cut to the field.
  std::uint32_t nameLength = 0;
  const std::uint8_t* name = in.Cursor();
  while (nameLength < in.Remaining() && name[nameLength] != 0) ++nameLength;
  std::memcpy(name_, name, std::min<std::uint32_t>(nameLength, sizeof name_ - 1));
  name_[std::min<std::uint32_t>(nameLength, sizeof name_ - 1)] = 0;
  in.Read(nullptr, std::min(nameLength + 1, in.Remaining()));
  textureId_ = in.ReadU32();
  metadataSet_ = true;
  const std::uint32_t mode = in.ReadU32();
  paletteMode_ = mode <= 4 ? std::int32_t(mode) : 0;

  const std::uint32_t glyphCount = in.ReadU32();
  if (in.Failed() || std::uint64_t(glyphCount) * GlyphRecordBytes(version) > in.Remaining()) return false;
  glyphs_.reserve(glyphCount + 1);
  for (std::uint32_t i = 0; i < glyphCount; ++i) glyphs_.push_back(ReadGlyph(in, version));
  SortGlyphs(glyphs_);
  const bool hasInfinity = std::any_of(glyphs_.begin(), glyphs_.end(),
                                       [](const SRasterGlyph& g) { return g.code == kInfinity; });
  if (!hasInfinity) {
    SRasterGlyph empty;
    empty.code = kInfinity;
    glyphs_.push_back(empty);
    SortGlyphs(glyphs_);
  }

  const std::int32_t kerningCount = in.ReadS32();
  if (in.Failed()) return false;
  if (kerningCount > 0) {
    if (std::uint64_t(kerningCount) * 8 > in.Remaining()) return false;
    kerning_.resize(std::size_t(kerningCount));
    for (SKerningPair& pair : kerning_) {
      pair.first = in.ReadU16();
      pair.second = in.ReadU16();
      pair.adjustment = in.ReadS32();
    }
  }
  return !in.Failed();
}

CRasterFont::~CRasterFont() {
  if (textureSet_) texture_.Unlock();
}

void CRasterFont::BuildDirectGlyphs() {
  std::fill(std::begin(directGlyphs_), std::end(directGlyphs_), kNoGlyph);
  // Codes are sorted; the first of equal codes is the one the search finds.
  for (std::size_t i = glyphs_.size(); i-- > 0;)
    if (glyphs_[i].code < kDirectGlyphs) directGlyphs_[glyphs_[i].code] = std::uint16_t(i);
  directDirty_ = false;
}

const SRasterGlyph* CRasterFont::SearchGlyph(std::uint16_t code) {
  const auto found = std::lower_bound(glyphs_.begin(), glyphs_.end(), code,
                                      [](const SRasterGlyph& g, std::uint16_t c) { return g.code < c; });
  if (found == glyphs_.end() || found->code != code) return nullptr;
  if (code == kInfinity && found->cellWidth == 0) {
    const std::size_t index = std::size_t(found - glyphs_.begin());
    SynthesizeInfinityGlyph(*this);
    return &glyphs_[index];
  }
  return &*found;
}

std::int32_t CRasterFont::GetKerning(std::int32_t start, std::uint16_t code) const {
  if (start < 0 || std::size_t(start) >= kerning_.size()) return 0;
  const std::uint16_t first = kerning_[std::size_t(start)].first;
  for (std::size_t i = std::size_t(start); i < kerning_.size() && kerning_[i].first == first; ++i)
    if (kerning_[i].second == code) return kerning_[i].adjustment;
  return 0;
}

void CRasterFont::SetTexture(const CToken& texture) {
  if (textureSet_) texture_.Unlock();
  texture_ = texture;
  textureSet_ = true;
  texture_.Lock();
}

bool CRasterFont::IsTextureLoaded() const { return textureSet_ && texture_.IsLoaded(); }

CTexture* CRasterFont::Texture() {
  if (!IsTextureLoaded()) return nullptr;
  return texture_.GetObjAs<CTexture>();
}

SRunSize MeasureRun(CRasterFont& font, const SRunStyle& style, const char16_t* units, std::int32_t count) {
  // Sums wrap like the console's 32-bit arithmetic rather than overflow.
  auto add = [](std::int32_t a, std::int32_t b) { return std::int32_t(std::uint32_t(a) + std::uint32_t(b)); };
  SRunSize size;
  const SRasterGlyph* previous = nullptr;
  for (std::int32_t i = 0; count < 0 ? units[i] != 0 : i < count; ++i) {
    const SRasterGlyph* glyph = font.GetGlyph(units[i]);
    if (glyph != nullptr && style.flow == 0) {
      const std::int32_t kerning = previous ? font.GetKerning(previous->firstKerning, units[i]) : 0;
      size.width = add(add(size.width, kerning),
                       add(glyph->leftBearing + glyph->width + glyph->rightBearing, style.characterExtraSpace));
      size.height = std::max(size.height, add(font.NominalHeight(), glyph->cellHeight - glyph->baselineOffset));
    }
    previous = glyph;
  }
  return size;
}

std::unique_ptr<IObj> BuildRasterFont(const SObjectTag&, CInputStream& in, const CVParamTransfer& parameter) {
  IObjectStore* store = nullptr;
  if (auto* param = dynamic_cast<TObjOwnerParam<IObjectStore*>*>(parameter.get())) store = param->GetParam();
  return TObjOwnerDerivedFromIObj<CRasterFont>::Make(std::make_unique<CRasterFont>(in, store));
}
