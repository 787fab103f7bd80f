#pragma once
// The engine graphics' string-table language and graphics-state re-send, in their least form.
#include <cstdint>

// Maps 0..6 to the string tables' language codes ENGL, GERM, FREN, SPAN, ITAL, DUTC and JAPN.
void SetStringTableLanguage(std::int32_t language);
// The language code in use ("ENGL" until set); for tests and diagnostics.
const char* StringTableLanguageCode();
// Re-sends the current model transform, projection and cull mode to the GX emulation.
void ReapplyGraphicsState();
