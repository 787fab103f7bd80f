#include "engine/graphics/string_table.hpp"

#include <algorithm>
#include <cstring>
#include <numeric>

#include "engine/foundation/streams.hpp"
#include "os/os_stubs.hpp"
#include "platform/disc_kind.hpp"

namespace {

constexpr std::uint32_t kLanguageCodes[7] = {FourCC("ENGL"), FourCC("GERM"), FourCC("FREN"), FourCC("SPAN"),
                                             FourCC("ITAL"), FourCC("DUTC"), FourCC("JAPN")};
constexpr char16_t kInvalid[] = u"Invalid";

// The program's language; written by the options on the main thread, read by lookups there.
std::uint32_t g_language = FourCC("ENGL");

std::uint32_t BigEndian32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

// Converts one language block (the offset table, then big-endian UTF-16 strings) to native strings.
void ConvertBlock(const std::uint8_t* block, std::uint32_t size, std::uint32_t count, SStringTableLanguage& language) {
  std::vector<std::uint32_t> starts(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint32_t offset = BigEndian32(block + 4u * i);
    starts[i] = std::uint32_t(language.text.size());
    for (std::uint32_t at = offset; at < size && size - at >= 2; at += 2) {
      const char16_t unit = char16_t(block[at] << 8 | block[at + 1]);
      if (unit == 0) break;
      language.text.push_back(unit);
    }
    language.text.push_back(0);
  }
  language.strings.resize(count);
  for (std::uint32_t i = 0; i < count; ++i) language.strings[i] = language.text.data() + starts[i];
}

// FNV-1a over a name's bytes up to its 0.
std::uint32_t HashName(const char* name) {
  std::uint32_t hash = 2166136261u;
  for (const char* p = name; *p != 0; ++p) hash = (hash ^ std::uint8_t(*p)) * 16777619u;
  return hash;
}

}  // namespace

CStringTable::CStringTable(CInputStream& in) {
  in.ReadU32();  // magic, not checked
  const std::uint32_t version = in.ReadU32();
  const std::uint32_t languageCount = in.ReadU32();
  const std::int32_t stringCount = in.ReadS32();
  const std::uint64_t entryBytes = version != 0 ? 12 : 8;
  if (languageCount < 1 || languageCount > 7 || in.Remaining() < languageCount * entryBytes) return;
  stringCount_ = std::max(stringCount, 0);

  std::vector<std::uint32_t> codes(languageCount), offsets(languageCount), sizes(languageCount);
  for (std::uint32_t i = 0; i < languageCount; ++i) {
    codes[i] = in.ReadU32();
    offsets[i] = in.ReadU32();
    if (version != 0) sizes[i] = in.ReadU32();
  }
  if (version != 0) ReadNames(in);
  ReadLanguages(in, version, codes, offsets, sizes);
}

void CStringTable::ReadNames(CInputStream& in) {
  const std::int32_t count = in.ReadS32();
  const std::uint32_t blockSize = std::min(in.ReadU32(), in.Remaining());
  nameBlock_.resize(std::size_t(blockSize) + 1, 0);
  in.Read(nameBlock_.data(), blockSize);
  if (count <= 0 || std::uint64_t(count) * 8 > blockSize) return;
  nameCount_ = count;
  names_.resize(std::size_t(count));
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(nameBlock_.data());
  for (std::int32_t i = 0; i < count; ++i) {
    const std::uint32_t offset = BigEndian32(bytes + 8u * std::uint32_t(i));
    // An offset outside the block names nothing: it points at the closing 0.
    names_[std::size_t(i)].name = nameBlock_.data() + (offset < blockSize ? offset : blockSize);
    names_[std::size_t(i)].index = std::int32_t(BigEndian32(bytes + 8u * std::uint32_t(i) + 4));
  }
  BuildNameIndex();
}

void CStringTable::BuildNameIndex() {
  for (std::size_t i = 1; i < names_.size(); ++i)
    if (std::strcmp(names_[i - 1].name, names_[i].name) > 0) return;  // out of order: search instead
  std::size_t buckets = 16;
  while (buckets < names_.size() * 2) buckets *= 2;
  nameIndex_.assign(buckets, 0);
  for (std::size_t i = 0; i < names_.size(); ++i) {
    // The first of equal names is the one the search finds; later ones are left out.
    for (std::size_t at = HashName(names_[i].name) & (buckets - 1);; at = (at + 1) & (buckets - 1)) {
      if (nameIndex_[at] == 0) {
        nameIndex_[at] = std::int32_t(i + 1);
        break;
      }
      if (std::strcmp(names_[std::size_t(nameIndex_[at] - 1)].name, names_[i].name) == 0) break;
    }
  }
}

void CStringTable::ReadLanguages(CInputStream& in, std::uint32_t version, const std::vector<std::uint32_t>& codes,
                                 const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& sizes) {
  const std::uint8_t* data = in.Cursor();
  const std::uint32_t length = in.Remaining();
  std::vector<std::size_t> order(codes.size());
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return offsets[a] < offsets[b]; });

  // Which table entry each loaded language came from, to pick the default in table order.
  std::vector<std::size_t> loadedFrom;
  const std::uint64_t offsetBytes = std::uint64_t(stringCount_) * 4;
  std::uint32_t position = 0;
  for (const std::size_t entry : order) {
    const std::uint32_t offset = offsets[entry];
    if (offset < position || offset > length) continue;
    position = offset;
    std::uint32_t size = sizes[entry];
    if (version == 0) {
      if (length - position < 4) break;
      size = BigEndian32(data + position);
      position += 4;
    }
    const std::uint32_t read = std::min(size, length - position);
    const std::uint8_t* block = data + position;
    position += read;
    if (read < offsetBytes) continue;
    SStringTableLanguage& language = languages_.emplace_back();
    language.fourCC = codes[entry];
    ConvertBlock(block, read, std::uint32_t(stringCount_), language);
    loadedFrom.push_back(entry);
  }

  if (languages_.empty()) {
    stringCount_ = 0;
    return;
  }
  std::size_t best = 0;
  for (std::size_t i = 0; i < languages_.size(); ++i) {
    const bool english = languages_[i].fourCC == FourCC("ENGL");
    const bool bestEnglish = languages_[best].fourCC == FourCC("ENGL");
    if (english && !bestEnglish) best = i;
    else if (english == bestEnglish && loadedFrom[i] < loadedFrom[best]) best = i;
  }
  defaultStrings_ = languages_[best].strings.data();
}

const char16_t* const* CStringTable::CurrentStrings() const {
  for (const SStringTableLanguage& language : languages_)
    if (language.fourCC == g_language) return language.strings.data();
  return defaultStrings_;
}

const char16_t* CStringTable::StringAt(std::int32_t index) const {
  if (index < 0 || index >= stringCount_) return kInvalid;
  return CurrentStrings()[index];
}

std::int32_t CStringTable::FindNameIndex(const char* name) const {
  if (nameCount_ == 0 || name == nullptr || name[0] == 0) return -1;
  if (!nameIndex_.empty()) {
    const std::size_t mask = nameIndex_.size() - 1;
    for (std::size_t at = HashName(name) & mask; nameIndex_[at] != 0; at = (at + 1) & mask) {
      const SName& entry = names_[std::size_t(nameIndex_[at] - 1)];
      if (std::strcmp(entry.name, name) == 0) return entry.index;
    }
    return -1;
  }
  const auto found = std::lower_bound(names_.begin(), names_.end(), name,
                                      [](const SName& entry, const char* key) { return std::strcmp(entry.name, key) < 0; });
  if (found == names_.end() || std::strcmp(found->name, name) != 0) return -1;
  return found->index;
}

void CStringTable::ReplaceInString(std::int32_t index, const char16_t* search, const char16_t* replacement) {
  if (index < 0 || index >= stringCount_) return;
  for (SStringTableLanguage& language : languages_) {
    // Strings are stored in place one after another; this one ends at its 0.
    char16_t* text = const_cast<char16_t*>(language.strings[std::size_t(index)]);
    std::size_t length = 0;
    while (text[length] != 0) ++length;
    for (std::size_t at = 0; at + 8 <= length; ++at)
      if (std::equal(search, search + 8, text + at)) std::copy(replacement, replacement + 8, text + at);
  }
}

void SetStringTableLanguage(std::int32_t language) {
  g_language = language >= 0 && language < 7 ? kLanguageCodes[language] : FourCC("ENGL");
}

std::uint32_t StringTableLanguage() { return g_language; }

void ApplyCompilationStringPatches(CStringTable& table, std::uint32_t resourceId, std::int32_t gameKind) {
  if (!IsTessaryDiscKind(gameKind)) return;
  struct SPatch {
    std::uint32_t id;
    std::int32_t index;
    const char16_t* search;
    const char16_t* replacement;
  };
  static constexpr SPatch kPatches[] = {
      {0xB2E2886A, 1, u"60ACB985", u"60ACB986"}, {0xB2E2886A, 2, u"60ACB985", u"60ACB986"},
      {0x7F8C2835, 0, u"60ACB985", u"60ACB986"}, {0xD35DA3ED, 0, u"60ACB985", u"60ACB986"},
      {0x415010E7, 2, u"60ACB985", u"60ACB986"}, {0xE7B9F4CA, 1, u"60ACB985", u"60ACB986"},
      {0xD32A8F18, 2, u"13AD51E9", u"13AD51EA"}, {0xF13DE2DE, 1, u"13AD51E9", u"13AD51EA"},
  };
  for (const SPatch& patch : kPatches)
    if (patch.id == resourceId) table.ReplaceInString(patch.index, patch.search, patch.replacement);
}

std::unique_ptr<IObj> BuildStringTable(const SObjectTag& tag, CInputStream& in, const CVParamTransfer&) {
  auto table = std::make_unique<CStringTable>(in);
  ApplyCompilationStringPatches(*table, tag.id, GetRunningGameKind());
  return TObjOwnerDerivedFromIObj<CStringTable>::Make(std::move(table));
}
