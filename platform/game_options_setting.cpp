#include "platform/game_options_setting.hpp"

#include <cstring>
#include <mutex>

#include "engine/foundation/streams.hpp"
#include "engine/mainflow/game_options_interim.hpp"
#include "platform/settings.hpp"

namespace {

std::string gText;
bool gSyncEnabled = false;

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

std::string EncodeGameOptionsText(const GameOptions& options) {
  std::uint8_t buffer[64] = {};
  {
    CMemoryStreamOut stream(buffer, sizeof buffer);
    CBitStreamOut bits(stream);
    options.PutTo(bits);
    bits.FlushAll();
  }
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string out;
  out.reserve(64);
  for (int i = 0; i < 32; ++i) {
    out += kDigits[buffer[i] >> 4];
    out += kDigits[buffer[i] & 15];
  }
  return out;
}

bool DecodeGameOptionsText(std::uint8_t out[32]) {
  std::lock_guard lock(SettingsMutex());
  if (gText.size() != 64) return false;
  std::uint8_t bytes[32];
  for (int i = 0; i < 32; ++i) {
    const int hi = HexValue(gText[2 * i]);
    const int lo = HexValue(gText[2 * i + 1]);
    if (hi < 0 || lo < 0) return false;
    bytes[i] = static_cast<std::uint8_t>(hi * 16 + lo);
  }
  if (std::memcmp(bytes, "OPTN", 4) != 0) return false;
  std::memcpy(out, bytes, 32);
  return true;
}

bool LoadStoredGameOptions(GameOptions& options) {
  LoadSettingsFile();
  std::lock_guard lock(SettingsMutex());
  std::uint8_t bytes[32];
  if (!DecodeGameOptionsText(bytes)) return false;
  CMemoryInStream stream(bytes, sizeof bytes);
  CBitStreamIn bits(stream);
  options = GameOptions::ReadFrom(bits);
  return true;
}

void RestoreGameOptionsFromSettings() {
  gSyncEnabled = true;
  if (gGameSession && LoadStoredGameOptions(gGameSession->options)) gGameSession->options.Apply();
}

void StoreGameOptionsIfChanged() {
  if (!gGameSession || !gSyncEnabled) return;
  const std::string text = EncodeGameOptionsText(gGameSession->options);
  std::lock_guard lock(SettingsMutex());
  if (text == gText) return;
  gText = text;
  MarkSettingsDirty();
}

std::string GameOptionsText() {
  std::lock_guard lock(SettingsMutex());
  return gText;
}

void StoreGameOptionsTextFromFile(std::string_view text) {
  std::lock_guard lock(SettingsMutex());
  gText = std::string(text);
}

void ResetGameOptionsSettingForTest() {
  std::lock_guard lock(SettingsMutex());
  gText.clear();
  gSyncEnabled = false;
}
