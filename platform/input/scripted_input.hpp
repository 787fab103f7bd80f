#pragma once
// Scripted input: timed tokens from ZK2_INPUT (and the console's holds) press the emulated pads'
// buttons, push their sticks and post debug warps at given game updates, with no device at all.
// The token grammar is shared with the virtual-pad script. Main thread only.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

inline constexpr std::size_t kMaxScriptedTokens = 512;

struct ScriptedToken {
  std::uint8_t port = 0;  // 0 to 3
  std::string text;       // the item's text, port prefix removed
  std::uint32_t startFrame = 0;
  std::uint32_t duration = 8;
  bool fired = false;
};

// Parses a token list ("[<letter><port>:]TEXT@FRAME[+DURATION],..."): the letter is accepted in
// either case, followed by a digit 0 to 3 and ":" or "."; at most 512 items, the rest dropped with
// one message naming the variable. Numbers beyond 32 bits read as the largest 32-bit value.
void ParseScriptedTokenText(std::string_view value, std::string_view variable, char letter,
                            std::vector<ScriptedToken>& out);
// The same over an environment variable (unset or empty: no tokens).
void ParseScriptedTokens(const char* variable, char letter, std::vector<ScriptedToken>& out);

// A token's window for a frame: start (frame 0 counts as 1), reached, active and first time.
struct TokenStep {
  bool reached = false;
  bool active = false;
  bool firstTime = false;
};
TokenStep StepScriptedToken(ScriptedToken& token, std::uint32_t frame);

// The script's frame numbers follow the game-update count; while the game makes no update they
// still advance once per input frame.
struct ScriptedFrameClock {
  std::uint32_t scriptFrame = 1;
  std::uint32_t lastUpdateSeen = 0;
  std::uint32_t Next(std::uint32_t updateCount);
};

std::uint32_t NextScriptedInputFrame();
void RunScriptedInput(std::uint32_t frame);
// Holds the first port's buttons and sticks for a number of game updates (0: until the next
// hold), starting after a delay; replaces any earlier hold.
void HoldConsoleInput(std::uint16_t buttons, std::int8_t stickX, std::int8_t stickY, std::int8_t cstickX,
                      std::int8_t cstickY, std::uint32_t updates, std::uint32_t delay);
bool ConsoleHoldActive();
double ScriptedInputSeconds();

// Tests: forget the parsed list, the hold and the clocks; the next run reads ZK2_INPUT again.
void ResetScriptedInputForTest();
