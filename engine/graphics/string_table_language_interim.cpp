#include "engine/graphics/string_table_language_interim.hpp"

namespace {
const char* gLanguage = "ENGL";
}  // namespace

void SetStringTableLanguage(std::int32_t language) {
  static const char* const kCodes[] = {"ENGL", "GERM", "FREN", "SPAN", "ITAL", "DUTC", "JAPN"};
  gLanguage = language >= 0 && language < 7 ? kCodes[language] : "ENGL";
}

const char* StringTableLanguageCode() { return gLanguage; }

const char16_t* CStringTable::StringAt(std::int32_t) const { return u"Invalid"; }
