#include "engine/mainflow/game_options_interim.hpp"

#include <algorithm>

#include "engine/foundation/streams.hpp"

CGameSession* gGameSession = nullptr;

namespace {
int gApplied = 0;
constexpr std::uint32_t kTag = 0x4F50544E;  // "OPTN"
}  // namespace

void GameOptions::PutTo(CBitStreamOut& out) const {
  out.WriteBits(kTag, 32);
  out.WriteBits(static_cast<std::uint32_t>(soundMode), 2);
  out.WriteBits(static_cast<std::uint32_t>(screenBrightness), 4);
  out.WriteBits(static_cast<std::uint32_t>(screenOffsetX + 30), 6);
  out.WriteBits(static_cast<std::uint32_t>(screenOffsetY + 30), 6);
  out.WriteBits(static_cast<std::uint32_t>(screenStretch + 10), 5);
  out.WriteBits(static_cast<std::uint32_t>(sfxVolume), 7);
  out.WriteBits(static_cast<std::uint32_t>(musicVolume), 7);
  out.WriteBits(static_cast<std::uint32_t>(hudAlpha), 8);
  out.WriteBits(static_cast<std::uint32_t>(helmetAlpha), 8);
  for (bool flag : {hudLag, hintSystem, invertY, rumble, flag3, flag5}) out.WriteBits(flag ? 1 : 0, 1);
  for (const auto& player : playerFlags) {
    out.WriteBits(player[0] ? 1 : 0, 1);
    out.WriteBits(player[1] ? 1 : 0, 1);
  }
}

GameOptions GameOptions::ReadFrom(CBitStreamIn& in) {
  GameOptions o;
  in.ReadBits(32);
  o.soundMode = static_cast<std::int32_t>(in.ReadBits(2));
  o.screenBrightness = static_cast<std::int32_t>(in.ReadBits(4));
  o.screenOffsetX = static_cast<std::int32_t>(in.ReadBits(6)) - 30;
  o.screenOffsetY = std::clamp(static_cast<std::int32_t>(in.ReadBits(6)) - 30, -19, 19);
  o.screenStretch = static_cast<std::int32_t>(in.ReadBits(5)) - 10;
  o.sfxVolume = static_cast<std::int32_t>(in.ReadBits(7));
  o.musicVolume = static_cast<std::int32_t>(in.ReadBits(7));
  o.hudAlpha = static_cast<std::int32_t>(in.ReadBits(8));
  o.helmetAlpha = static_cast<std::int32_t>(in.ReadBits(8));
  bool* flags[] = {&o.hudLag, &o.hintSystem, &o.invertY, &o.rumble, &o.flag3, &o.flag5};
  for (bool* flag : flags) *flag = in.ReadBits(1) != 0;
  for (auto& player : o.playerFlags) {
    player[0] = in.ReadBits(1) != 0;
    player[1] = in.ReadBits(1) != 0;
  }
  return o;
}

void GameOptions::Apply() {
  soundMode = std::clamp(soundMode, 0, 2);
  screenBrightness = std::clamp(screenBrightness, 0, 8);
  screenOffsetX = std::clamp(screenOffsetX, -30, 30);
  screenOffsetY = std::clamp(screenOffsetY, -19, 19);
  screenStretch = std::clamp(screenStretch, -10, 10);
  sfxVolume = std::clamp(sfxVolume, 0, 105);
  musicVolume = std::clamp(musicVolume, 0, 105);
  hudAlpha = std::clamp(hudAlpha, 0, 255);
  helmetAlpha = std::clamp(helmetAlpha, 0, 255);
  ++gApplied;
}

int GameOptionsAppliedForTest() { return gApplied; }
