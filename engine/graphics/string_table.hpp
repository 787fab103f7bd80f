#pragma once
// String tables (STRG): the same numbered strings in up to seven languages, with an optional
// table of names, converted once to native UTF-16 and looked up in the program's language.
#include <cstdint>
#include <memory>
#include <vector>

#include "engine/foundation/object_pool.hpp"

class CInputStream;

struct SStringTableLanguage {
  std::uint32_t fourCC = 0;
  std::vector<const char16_t*> strings;  // string count pointers into `text`
  std::vector<char16_t> text;            // every string, each ended by 0
};

class CStringTable {
 public:
  // An empty table: no languages, no strings; every lookup answers "Invalid".
  CStringTable() = default;
  explicit CStringTable(CInputStream& in);
  ~CStringTable() = default;
  CStringTable(const CStringTable&) = delete;
  CStringTable& operator=(const CStringTable&) = delete;

  // "Invalid" for an index outside 0..string count - 1.
  const char16_t* StringAt(std::int32_t index) const;
  // The strings of the program's language, or of the default language when the table lacks it.
  const char16_t* const* CurrentStrings() const;
  std::int32_t FindNameIndex(const char* name) const;
  const char16_t* StringByName(const char* name) const { return StringAt(FindNameIndex(name)); }

  std::int32_t StringCount() const { return stringCount_; }
  std::int32_t NameCount() const { return nameCount_; }
  const std::vector<SStringTableLanguage>& Languages() const { return languages_; }
  // Data the table reads from that someone else made (the built-in tables); freed with it.
  void SetBackingData(std::unique_ptr<IObj> holder) { backingData_ = std::move(holder); }

  // Overwrites every 8-unit match of `search` by `replacement` in string `index` of every language.
  void ReplaceInString(std::int32_t index, const char16_t* search, const char16_t* replacement);

 private:
  struct SName {
    const char* name;
    std::int32_t index;
  };
  void ReadNames(CInputStream& in);
  void BuildNameIndex();
  void ReadLanguages(CInputStream& in, std::uint32_t version, const std::vector<std::uint32_t>& codes,
                     const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& sizes);

  std::int32_t stringCount_ = 0;
  std::int32_t nameCount_ = 0;
  std::vector<SName> names_;
  std::vector<char> nameBlock_;  // the file's name block and a closing 0
  // Open-addressed hash of the names (entry + 1, 0 empty) when they are sorted as they should be;
  // it finds what the binary search would. Empty: lookups search.
  std::vector<std::int32_t> nameIndex_;
  const char16_t* const* defaultStrings_ = nullptr;
  std::unique_ptr<IObj> backingData_;
  std::vector<SStringTableLanguage> languages_;
};

// The program's language: 0..6 choose ENGL, GERM, FREN, SPAN, ITAL, DUTC, JAPN; any other ENGL.
void SetStringTableLanguage(std::int32_t language);
std::uint32_t StringTableLanguage();

// The compilation disc's corrections of resource ids written in a few strings; `gameKind` is the
// running game's kind and nothing changes unless it is a compilation disc.
void ApplyCompilationStringPatches(CStringTable& table, std::uint32_t resourceId, std::int32_t gameKind);

// The STRG entry of the factory table.
std::unique_ptr<IObj> BuildStringTable(const SObjectTag& tag, CInputStream& in, const CVParamTransfer& parameter);
