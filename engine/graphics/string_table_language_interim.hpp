#pragma once
// The engine graphics' string-table language, in its least form.
#include <cstdint>

// Maps 0..6 to the string tables' language codes ENGL, GERM, FREN, SPAN, ITAL, DUTC and JAPN.
void SetStringTableLanguage(std::int32_t language);
// The language code in use ("ENGL" until set); for tests and diagnostics.
const char* StringTableLanguageCode();
