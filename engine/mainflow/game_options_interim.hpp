#pragma once
// Stand-in for the game session's options record and its "OPTN" bit image.
#include <cstdint>

class CBitStreamOut;
class CBitStreamIn;

struct GameOptions {
  std::int32_t soundMode = 1;          // 0 to 2
  std::int32_t screenBrightness = 4;   // 0 to 8
  std::int32_t screenOffsetX = 0;      // -30 to 30
  std::int32_t screenOffsetY = 0;      // -19 to 19
  std::int32_t screenStretch = 0;      // -10 to 10
  std::int32_t sfxVolume = 105;        // 0 to 105
  std::int32_t musicVolume = 79;       // 0 to 105
  std::int32_t hudAlpha = 255;         // 0 to 255
  std::int32_t helmetAlpha = 255;      // 0 to 255
  bool hudLag = true;                  // flag 0
  bool hintSystem = true;              // flag 4
  bool invertY = false;                // flag 1
  bool rumble = true;                  // flag 2
  bool flag3 = false;
  bool flag5 = false;
  bool playerFlags[4][2] = {{true, false}, {true, false}, {true, false}, {true, false}};

  // Writes the tag "OPTN" and every field in a fixed order and width.
  void PutTo(CBitStreamOut& out) const;
  // Starts from the defaults, skips the tag and reads the fields back.
  static GameOptions ReadFrom(CBitStreamIn& in);
  // Clamps every field to its range and hands the options to the running game.
  void Apply();

  bool operator==(const GameOptions&) const = default;
};

struct CGameSession {
  GameOptions options;
};

// The game session; null until the game creates it.
extern CGameSession* gGameSession;

// How many times options were applied to the running game; tests only.
int GameOptionsAppliedForTest();
