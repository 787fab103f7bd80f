#pragma once
// The input actions: identifiers, the table of the built-in actions and their controls-file
// tokens. 0 is no action, 1 to 86 the built-in actions, 4096 + N the custom action with file id N.
#include <cstdint>
#include <string>
#include <string_view>

enum class ActionKind : std::uint64_t { Button = 0, HalfAxis = 1, RelativeAxis = 2 };

struct ActionInfo {
  ActionKind kind;
  std::string_view id;
  std::string_view label;
};

inline constexpr std::uint16_t kCustomActionIdBase = 4096;
inline constexpr int kBuiltinActionCount = 87;

extern const ActionInfo kBuiltinActions[kBuiltinActionCount];

// 0 to 86 their row; 87 to 4096 the "none" row; custom actions one shared empty row.
const ActionInfo& ActionInfoById(std::uint16_t action);
// 0 when the text names no action (including "none").
std::uint16_t ActionIdFromToken(std::string_view token);
std::string ActionIdToString(std::uint16_t action);
