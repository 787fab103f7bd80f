#include "engine/graphics/text_markup.hpp"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os_stubs.hpp"
#include "platform/disc_kind.hpp"

namespace {

// Set while one text is read on the compilation disc, saved and restored around each read so a
// nested read leaves the outer one's values; main thread only.
bool g_noVisibleChars = false;
bool g_shortImageLabel = false;

constexpr std::uint32_t kTxtr = FourCC("TXTR");
constexpr std::uint32_t kFont = FourCC("FONT");
constexpr std::uint32_t kSubtitleImage = 0x13AD51E9;

std::int32_t TextLength(const char16_t* text, std::int32_t count) {
  std::int32_t n = 0;
  while ((count < 0 || n < count) && text[n] != 0) ++n;
  return n;
}

bool Contains(const char16_t* text, std::int32_t length, const char* word) {
  const std::int32_t n = std::int32_t(std::strlen(word));
  for (std::int32_t i = 0; i + n <= length; ++i)
    if (TagBeginsWith(text + i, length - i, word)) return true;
  return false;
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool EqualsNoCase(const std::string& a, const char* b) {
  if (a.size() != std::strlen(b)) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (LowerAscii(a[i]) != LowerAscii(b[i])) return false;
  return true;
}

std::vector<std::string> SplitFields(const std::string& value) {
  std::vector<std::string> fields(1);
  for (char c : value) {
    if (c == ',') fields.emplace_back();
    else fields.back() += c;
  }
  return fields;
}

float ReadFloat(const std::string& field) { return float(std::strtod(field.c_str(), nullptr)); }

struct SJustifyWord {
  const char* word;
  std::int32_t value;
};
constexpr SJustifyWord kJustify[] = {{"left", 0},  {"center", 1},  {"right", 2}, {"full", 3},
                                     {"nleft", 4}, {"ncenter", 5}, {"nright", 6}};
constexpr SJustifyWord kVJustify[] = {{"top", 0},  {"center", 1},  {"bottom", 2}, {"full", 3},
                                      {"ntop", 4}, {"ncenter", 5}, {"nbottom", 6}};

std::int32_t FindWord(const char16_t* value, std::int32_t length, const SJustifyWord* words, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i)
    if (TagBeginsWith(value, length, words[i].word)) return words[i].value;
  return -1;
}

}  // namespace

bool TagBeginsWith(const char16_t* tag, std::int32_t length, const char* keyword) {
  const std::int32_t n = std::int32_t(std::strlen(keyword));
  if (length < n) return false;
  for (std::int32_t i = 0; i < n; ++i)
    if (tag[i] != char16_t(std::uint8_t(keyword[i]))) return false;
  return true;
}

std::uint32_t HexDigit(char16_t unit) {
  if (unit >= u'0' && unit <= u'9') return unit - u'0';
  if (unit >= u'A' && unit <= u'F') return unit - u'A' + 10;
  if (unit >= u'a' && unit <= u'f') return unit - u'a' + 10;
  return 0;
}

CColor ReadColor(const char16_t* value, std::int32_t length) {
  // Units past the value count as 0.
  auto byte = [&](std::int32_t at) {
    const char16_t high = at < length ? value[at] : u'0', low = at + 1 < length ? value[at + 1] : u'0';
    return int(HexDigit(high) << 4 | HexDigit(low));
  };
  return CColor(byte(1), byte(3), byte(5), length == 9 ? byte(7) : 255);
}

std::int32_t ReadDecimal(const char16_t* value, std::int32_t length) {
  std::int32_t i = 0;
  const bool negative = length > 0 && value[0] == u'-';
  if (negative) ++i;
  std::uint32_t accumulator = 0;  // wraps like the console's 32-bit arithmetic
  for (; i < length; ++i) accumulator = accumulator * 10 + std::uint32_t(std::int32_t(value[i]) - '0');
  return std::int32_t(negative ? 0u - accumulator : accumulator);
}

std::uint32_t ReadAssetId(const char* text, std::size_t length, const TextAssetRemap* remap) {
  std::uint32_t id = 0;
  for (std::size_t i = 0; i < 8; ++i) id = id << 4 | HexDigit(i < length ? char16_t(std::uint8_t(text[i])) : u'0');
  if (remap != nullptr) {
    const auto found = std::lower_bound(remap->begin(), remap->end(), id,
                                        [](const std::pair<std::uint32_t, std::uint32_t>& p, std::uint32_t v) {
                                          return p.first < v;
                                        });
    if (found != remap->end() && found->first == id) id = found->second;
  }
  return id;
}

bool TextHasNoVisibleChars(const char16_t* text, std::int32_t length) {
  bool inTag = false;
  for (std::int32_t i = 0; i < length; ++i) {
    if (inTag) {
      if (text[i] == u';') inTag = false;
    } else if (text[i] == u'&') {
      inTag = true;
    } else if (text[i] > 0x20) {
      return false;
    }
  }
  return true;
}

bool TextIsShortImageLabel(const char16_t* text, std::int32_t length) {
  std::int32_t i = 0;
  while (i < length) {
    if (text[i] != u'&') return false;
    std::int32_t end = i + 1;
    while (end < length && text[end] != u';') ++end;
    const bool image = i + 2 < length && text[i + 1] == u'i' && text[i + 2] == u'm';
    if (!image) {
      if (end >= length) return false;
      i = end + 1;
      continue;
    }
    if (end >= length || i + 6 >= end || text[i + 6] != u'=' || !Contains(text + i, end - i, "13AD51E9")) return false;
    std::int32_t visible = 0;
    for (std::int32_t j = end + 1; j < length; ++j) {
      if (text[j] == u'\n' && visible > 0) return false;
      if (text[j] > 0x20) ++visible;
    }
    return visible >= 1 && visible <= 11;
  }
  return false;
}

CTextMarkupReader::CTextMarkupReader(IObjectStore& store, std::int32_t gameKind)
    : store_(store), compilation_(IsTessaryDiscKind(gameKind)) {}

CTextMarkupReader::CTextMarkupReader(IObjectStore& store) : CTextMarkupReader(store, GetRunningGameKind()) {}

void CTextMarkupReader::ReadText(ITextMarkupSink& buffer, const char16_t* text, std::int32_t count,
                                 const TextAssetRemap* remap) const {
  const std::int32_t length = TextLength(text, count);
  const bool savedNoVisible = g_noVisibleChars, savedShortLabel = g_shortImageLabel;
  g_noVisibleChars = compilation_ && TextHasNoVisibleChars(text, length);
  g_shortImageLabel = compilation_ && TextIsShortImageLabel(text, length);

  std::int32_t start = 0;
  std::int32_t i = 0;
  while (i < length) {
    if (text[i] != u'&') {
      ++i;
      continue;
    }
    const bool lastOfCounted = count >= 0 && i == count - 1;
    if ((i + 1 < length && text[i + 1] == u'&') || lastOfCounted) {
      buffer.AppendPlainText(text + start, i + 1 - start);
      start = i + 2;
      i += 2;
      continue;
    }
    if (i > start) buffer.AppendPlainText(text + start, i - start);
    std::int32_t end = i + 1;
    while (end < length && text[end] != u';') ++end;
    ReadTag(buffer, text + i + 1, end - (i + 1), remap);
    start = end + 1;
    i = end + 1;
  }
  if (start < length) buffer.AppendPlainText(text + start, length - start);

  g_noVisibleChars = savedNoVisible;
  g_shortImageLabel = savedShortLabel;
}

void CTextMarkupReader::ReadTag(ITextMarkupSink& buffer, const char16_t* tag, std::int32_t length,
                                const TextAssetRemap* remap) const {
  auto after = [&](const char* keyword) {
    const std::int32_t n = std::int32_t(std::strlen(keyword));
    return std::pair<const char16_t*, std::int32_t>(tag + n, length - n);
  };
  if (TagBeginsWith(tag, length, "font=")) {
    const auto [value, n] = after("font=");
    std::uint32_t id = 0;
    for (std::int32_t i = 0; i < 8; ++i) id = id << 4 | HexDigit(i < n ? value[i] : u'0');
    buffer.AddFont(store_.GetObj(SObjectTag{kFont, id}));
  } else if (TagBeginsWith(tag, length, "image=")) {
    const auto [value, n] = after("image=");
    buffer.AppendImage(ReadImageTag(value, n, remap));
  } else if (TagBeginsWith(tag, length, "fg-color=")) {
    const auto [value, n] = after("fg-color=");
    buffer.AddColor(3, ReadColor(value, n));
  } else if (TagBeginsWith(tag, length, "main-color=")) {
    const auto [value, n] = after("main-color=");
    buffer.AddColor(0, ReadColor(value, n));
  } else if (TagBeginsWith(tag, length, "geometry-color=")) {
    const auto [value, n] = after("geometry-color=");
    buffer.AddColor(2, ReadColor(value, n));
  } else if (TagBeginsWith(tag, length, "outline-color=")) {
    const auto [value, n] = after("outline-color=");
    buffer.AddColor(1, ReadColor(value, n));
  } else if (TagBeginsWith(tag, length, "color")) {
    if (length < 7 || tag[6] < u'0' || tag[6] > u'9') return;
    const bool twoDigits = length >= 8 && tag[7] >= u'0' && tag[7] <= u'9';
    const std::int32_t slot = twoDigits ? (tag[6] - u'0') * 10 + (tag[7] - u'0') : tag[6] - u'0';
    // The override table has 16 slots; a tag naming one past it changes nothing.
    if (slot >= 16) return;
    const std::int32_t start = twoDigits ? 18 : 17;
    const std::int32_t n = std::max(length - start, 0);
    const char16_t* value = tag + std::min(start, length);
    if (TagBeginsWith(value, n, "no")) buffer.AppendOverrideRemoval(slot);
    else buffer.AppendColorOverride(slot, ReadColor(value, n));
  } else if (TagBeginsWith(tag, length, "line-spacing=")) {
    const auto [value, n] = after("line-spacing=");
    buffer.AppendLineSpacing(float(ReadDecimal(value, n) / 100.0));
  } else if (TagBeginsWith(tag, length, "line-extra-space=")) {
    const auto [value, n] = after("line-extra-space=");
    buffer.AppendLineExtraSpace(ReadDecimal(value, n));
  } else if (TagBeginsWith(tag, length, "character-extra-space=")) {
    const auto [value, n] = after("character-extra-space=");
    buffer.AppendCharacterExtraSpace(ReadDecimal(value, n));
  } else if (TagBeginsWith(tag, length, "just=")) {
    const auto [value, n] = after("just=");
    const std::int32_t word = FindWord(value, n, kJustify, std::size(kJustify));
    if (word >= 0) buffer.SetJustification(ETextJustify(word));
  } else if (TagBeginsWith(tag, length, "vjust=")) {
    const auto [value, n] = after("vjust=");
    const std::int32_t word = FindWord(value, n, kVJustify, std::size(kVJustify));
    if (word >= 0) buffer.SetVerticalJustification(ETextVJustify(word));
  } else if (TagBeginsWith(tag, length, "push")) {
    buffer.AppendPushState();
  } else if (TagBeginsWith(tag, length, "pop")) {
    buffer.AppendPopState();
  }
}

CTextImageDef CTextMarkupReader::ReadImageTag(const char16_t* value, std::int32_t length,
                                              const TextAssetRemap* remap) const {
  std::string narrow;
  for (std::int32_t i = 0; i < length; ++i) narrow += char(value[i]);
  const std::vector<std::string> fields = SplitFields(narrow);
  CTextImageDef image;
  auto frame = [&](std::uint32_t id) { image.frames.push_back(store_.GetObj(SObjectTag{kTxtr, id})); };

  if (fields.size() > 1 && EqualsNoCase(fields[0], "A")) {
    image.framesPerSecond = ReadFloat(fields[1]);
    for (std::size_t i = 2; i < fields.size(); ++i)
      frame(SubstituteCompilationImage(ReadAssetId(fields[i].data(), fields[i].size(), remap), nullptr, false));
    return image;
  }
  if (fields.size() >= 5 && EqualsNoCase(fields[0], "SA")) {
    image.framesPerSecond = ReadFloat(fields[1]);
    image.scale = CVector2f(ReadFloat(fields[2]), ReadFloat(fields[3]));
    std::vector<std::uint32_t> ids;
    for (std::size_t i = 4; i < fields.size(); ++i) ids.push_back(ReadAssetId(fields[i].data(), fields[i].size(), remap));
    if (compilation_ && std::find(ids.begin(), ids.end(), kSubtitleImage) != ids.end()) {
      const std::uint32_t to = g_shortImageLabel ? 0xF1FA8D68 : 0x3AA65ECD;
      image.scale = g_shortImageLabel ? CVector2f(0.7f, 1.0f) : CVector2f(1.0f, 0.68f);
      for (std::uint32_t& id : ids) id = to;
    } else {
      for (std::uint32_t& id : ids) id = SubstituteCompilationImage(id, &image.scale, false);
    }
    for (std::uint32_t id : ids) frame(id);
    return image;
  }
  if (fields.size() == 4 && EqualsNoCase(fields[0], "SI")) {
    image.scale = CVector2f(ReadFloat(fields[1]), ReadFloat(fields[2]));
    frame(SubstituteCompilationImage(ReadAssetId(fields[3].data(), fields[3].size(), remap), &image.scale, false));
    return image;
  }
  frame(SubstituteCompilationImage(ReadAssetId(narrow.data(), narrow.size(), remap), &image.scale, true));
  return image;
}

std::uint32_t CTextMarkupReader::SubstituteCompilationImage(std::uint32_t id, CVector2f* scale, bool singleForm) const {
  if (!compilation_) return id;
  enum ECondition { kAlways, kScaleOf0_6875, kSingleForm, kNoVisibleChars };
  struct SRow {
    std::uint32_t from, to;
    float x, y;
    ECondition condition;
  };
  static constexpr SRow kRows[] = {
      {0xF1FA8D68, 0x83A73184, 1.0f, 1.0f, kScaleOf0_6875}, {0x3AA65ECD, 0xBC322C63, 1.0f, 0.68f, kScaleOf0_6875},
      {0x4475EAD6, 0x3AA65ECD, 1.0f, 1.0f, kSingleForm},    {0x83A73184, 0xF1FA8D68, 0.7f, 1.0f, kNoVisibleChars},
      {0x574CDE37, 0xD523DE3B, 0.7f, 0.68f, kAlways},       {0x71AA55E3, 0x53B7AC95, 0.7f, 0.68f, kAlways},
      {0x60ACB985, 0x967A3516, 1.0f, 1.0f, kAlways},        {0xB5F3DA09, 0xADCBEDAE, 0.6f, 0.85f, kAlways},
      {0xE2F4B915, 0xB4EDE4B6, 0.6f, 0.85f, kAlways},       {0x13AD51EA, 0x13AD51E9, 0.6f, 0.85f, kAlways},
      {0x60ACB986, 0xD89B9F7C, 1.0f, 1.0f, kAlways},
  };
  for (const SRow& row : kRows) {
    if (row.from != id) continue;
    const bool holds = row.condition == kAlways || (row.condition == kScaleOf0_6875 && scale && scale->x == 0.6875f) ||
                       (row.condition == kSingleForm && singleForm) ||
                       (row.condition == kNoVisibleChars && g_noVisibleChars);
    if (!holds) continue;
    if (scale != nullptr) *scale = CVector2f(row.x, row.y);
    return row.to;
  }
  return id;
}
