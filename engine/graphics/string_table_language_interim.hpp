#pragma once
// The engine graphics' string-table language, in its least form.
#include <cstdint>

// Maps 0..6 to the string tables' language codes ENGL, GERM, FREN, SPAN, ITAL, DUTC and JAPN.
void SetStringTableLanguage(std::int32_t language);
// The language code in use ("ENGL" until set); for tests and diagnostics.
const char* StringTableLanguageCode();

// The least string table: the built-in empty table, without strings; every lookup answers
// "Invalid".
class CStringTable {
 public:
  CStringTable() = default;
  CStringTable(const CStringTable&) = delete;
  CStringTable& operator=(const CStringTable&) = delete;
  const char16_t* StringAt(std::int32_t index) const;
  std::int32_t StringCount() const { return 0; }
};
