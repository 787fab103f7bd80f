#pragma once
// The game's own options record kept in the settings file under "game_options": 64 lowercase
// hex digits, the first 32 bytes of the record's "OPTN" bit image.
#include <cstdint>
#include <string>
#include <string_view>

struct GameOptions;

std::string EncodeGameOptionsText(const GameOptions& options);
// False unless the stored text is 64 hex digits whose bytes begin with "OPTN".
bool DecodeGameOptionsText(std::uint8_t out[32]);
// Loads the settings once, then replaces the record with the stored options when they decode.
bool LoadStoredGameOptions(GameOptions& options);
// Turns syncing on and applies valid stored options to the game session.
void RestoreGameOptionsFromSettings();
// Once syncing is on, stores the session's options when their text changed (marks a change).
void StoreGameOptionsIfChanged();

// The stored text, under the settings mutex.
std::string GameOptionsText();
// The game_options row: stores the text unchanged, without marking a change.
void StoreGameOptionsTextFromFile(std::string_view text);
// Tests only: syncing off, text empty.
void ResetGameOptionsSettingForTest();
