#pragma once
// Stand-in for the bindings editor's per-frame side: the key-name translators over SDL's
// scancode names.
#include <cstdint>
#include <string>
#include <string_view>

// SDL's name of a scancode, or the empty text when SDL gives none.
std::string KeyCodeToName(std::uint32_t code);
// SDL's scancode for a name; -1 for a name it does not know.
int KeyNameToCode(std::string_view name);
// Installs the two above as the key-name translators of the input tokens.
void InstallKeyNameTranslators();

// The per-frame evaluation of the ports' bindings in its least form: each port's current
// bindings are taken from the controls store (which re-reads a changed file); no pad status is
// built from them yet.
void RefreshPortBindings();
