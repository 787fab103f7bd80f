#pragma once
// Putting a port's bind rows together: profiles laid over the default rows per (action, device),
// the rows of the on-screen touch controls and touch keys, and the compile passes that settle in
// which contexts the morph-ball, map and target-cycling actions act.
#include <cstdint>
#include <functional>
#include <string_view>
#include <utility>
#include <vector>

#include "platform/input/controls_file.hpp"

inline constexpr ContextMask kContextMorphBall = 0x0002;
inline constexpr ContextMask kContextMap = 0x0004;
inline constexpr ContextMask kContextLockOn = 0x0040;

struct BuiltinTouchBinding {
  std::uint16_t touchCode;
  std::uint16_t action;
};
extern const BuiltinTouchBinding kBuiltinTouchBindings[22];

struct BallActionFallbackRow {
  std::uint16_t ballAction;
  std::uint16_t padAction;
  std::string_view hint;
  std::string_view label;
};
extern const BallActionFallbackRow kBallActionFallbacks[5];

void ApplyProfile(BindRowSet& set, const BindingProfile& profile);
BindingProfile CopyProfileWithoutBuiltinTouch(const BindingProfile& profile);
bool IsBuiltinTouchInput(const BindInput& input);
void AppendBuiltinTouchRows(BindRowSet& set);
bool IsTouchKeyAction(std::uint16_t action);
// (key index 0 to 63, action), in ascending key order.
std::vector<std::pair<int, std::uint16_t>> ParseTouchKeyActions(std::string_view text);
void AppendTouchKeyRows(BindRowSet& set, std::string_view text);

using RowPredicate = std::function<bool(const BindRow&)>;
void ExcludeShadowedRows(BindRowSet& set, const RowPredicate& selects, ContextMask mask, bool allContextsOnly);
void ApplyMorphBallContext(BindRowSet& set);
void ApplyMapContext(BindRowSet& set);
void ApplyLockOnContext(BindRowSet& set);

const BallActionFallbackRow* BallActionFallback(std::uint16_t action);
const BallActionFallbackRow* BallFallbackForPadAction(std::uint16_t action);
// The stick action a map action mirrors; 0 outside the map actions.
std::uint16_t MapActionStick(std::uint16_t action);
bool IsTargetCycleAction(std::uint16_t action);
