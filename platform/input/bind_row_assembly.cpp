#include "platform/input/bind_row_assembly.hpp"

#include <algorithm>
#include <map>
#include <set>

#include "platform/input/bindings_model.hpp"
#include "platform/input/input_actions.hpp"

namespace {

constexpr std::uint16_t kPadA = 1, kPadB = 2, kPadX = 3, kPadY = 4, kPadZ = 5, kPadStart = 6, kPadL = 7, kPadR = 8,
                        kLAnalog = 21, kRAnalog = 22;
constexpr std::uint16_t kFirstBallAction = 66, kLastBallAction = 70;
constexpr std::uint16_t kFirstMapAction = 77, kLastMapAction = 84;
constexpr std::uint16_t kTargetNext = 85, kTargetPrev = 86;
constexpr std::uint16_t kFirstLayerAction = 42, kLastLayerAction = 45;
constexpr std::uint16_t kFirstMenuAction = 54, kLastMenuAction = 65;
constexpr std::uint16_t kTouchKeyBase = 64;
constexpr ContextMask kLayerBits = 0x0F00;
constexpr ContextMask kBallOnlyExclusions = 0xF0FD;

BindRow TouchRow(std::uint16_t action, std::uint16_t code) {
  BindRow row;
  row.action = action;
  row.inputs[0] = {InputKind::Touch, 0, 50, code};
  row.inputCount = 1;
  return row;
}

bool IsBallAction(std::uint16_t action) { return action >= kFirstBallAction && action <= kLastBallAction; }
bool IsMapAction(std::uint16_t action) { return action >= kFirstMapAction && action <= kLastMapAction; }

std::string_view Trim(std::string_view text) { return TrimControlsText(text); }

// "k" and one digit, or two digits not starting with "0", below 64; -1 otherwise.
int TouchKeyIndex(std::string_view key) {
  if (key.size() < 2 || key.size() > 3 || key[0] != 'k') return -1;
  int value = 0;
  for (char c : key.substr(1)) {
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  if (key.size() == 3 && key[1] == '0') return -1;
  return value < 64 ? value : -1;
}

// Gives the contexts of every row of the selected actions, then silences the rows that share
// their inputs in that context.
void PinContext(BindRowSet& set, bool (*isAction)(std::uint16_t), ContextMask context) {
  for (BindRow& r : set.rows) {
    if (!isAction(r.action)) continue;
    r.contexts = context;
    r.excludedContexts = 0;
  }
  ExcludeShadowedRows(
      set, [isAction](const BindRow& r) { return isAction(r.action) && BindRowDevice(r) != InputDevice::Touch; },
      context, false);
}

}  // namespace

const BuiltinTouchBinding kBuiltinTouchBindings[22] = {
    {3, kPadA},   {4, kPadB},     {5, kPadX},  {6, kPadY},  {7, kPadL},   {7, kLAnalog},  {8, kPadR},      {8, kRAnalog},
    {9, kPadZ},   {12, kPadStart}, {17, kPadB}, {18, kPadA}, {19, kPadX}, {21, kPadL},    {21, kLAnalog},  {22, kPadB},
    {23, kPadA},  {24, kPadY},    {25, kPadZ}, {26, kPadR}, {26, kRAnalog}, {33, kPadA},
};

const BallActionFallbackRow kBallActionFallbacks[5] = {
    {66, kPadA, "A when unset", "Bomb"},  {67, kPadY, "Y when unset", "P.Bomb"}, {68, kPadB, "B when unset", "Boost"},
    {69, kPadR, "R when unset", "Spider"}, {70, kPadX, "X when unset", "Unmorph"},
};

void ApplyProfile(BindRowSet& set, const BindingProfile& profile) {
  if (profile.replace) set.rows.clear();
  if (profile.chordWindowMs != 0) set.chordWindowMs = profile.chordWindowMs;
  std::set<std::pair<std::uint16_t, InputDevice>> keys;
  for (const BindRow& r : profile.binds) {
    if (r.inputCount > 0) keys.insert({r.action, BindRowDevice(r)});
  }
  for (const UnbindEntry& e : profile.unbind) keys.insert({e.action, e.device});
  std::erase_if(set.rows, [&](const BindRow& r) { return r.inputCount > 0 && keys.contains({r.action, BindRowDevice(r)}); });
  set.rows.insert(set.rows.end(), profile.binds.begin(), profile.binds.end());
}

bool IsBuiltinTouchInput(const BindInput& input) {
  if (input.kind != InputKind::Touch) return false;
  return std::ranges::any_of(kBuiltinTouchBindings, [&](const BuiltinTouchBinding& b) { return b.touchCode == input.code; });
}

BindingProfile CopyProfileWithoutBuiltinTouch(const BindingProfile& profile) {
  BindingProfile copy = CopyBindingProfile(profile);
  std::erase_if(copy.binds, [](const BindRow& r) {
    for (int i = 0; i < std::min<int>(r.inputCount, 4); ++i) {
      if (IsBuiltinTouchInput(r.inputs[i])) return true;
    }
    return false;
  });
  return copy;
}

void AppendBuiltinTouchRows(BindRowSet& set) {
  for (const BuiltinTouchBinding& b : kBuiltinTouchBindings) set.rows.push_back(TouchRow(b.action, b.touchCode));
}

bool IsTouchKeyAction(std::uint16_t action) {
  if (action == 0) return false;
  if (action >= kFirstLayerAction && action <= kLastLayerAction) return false;
  if (action >= kFirstMenuAction && action <= kLastMenuAction) return false;
  return ActionInfoById(action).kind == ActionKind::Button;
}

std::vector<std::pair<int, std::uint16_t>> ParseTouchKeyActions(std::string_view text) {
  std::map<int, std::uint16_t> keys;
  std::size_t pos = 0;
  while (pos <= text.size()) {
    const std::size_t end = std::min(text.find(';', pos), text.size());
    const std::string_view segment = Trim(text.substr(pos, end - pos));
    pos = end + 1;
    if (segment.empty()) continue;
    const std::size_t colon = segment.find(':');
    if (colon == std::string_view::npos || colon + 1 == segment.size()) continue;
    const int key = TouchKeyIndex(Trim(segment.substr(0, colon)));
    if (key < 0) continue;
    std::vector<std::string_view> fields;
    std::string_view rest = segment.substr(colon + 1);
    for (;;) {
      const std::size_t comma = rest.find(',');
      fields.push_back(rest.substr(0, comma));
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
    if (fields.size() < 6 || fields.size() > 7) continue;
    const std::uint16_t action = ActionIdFromToken(Trim(fields[5]));
    if (IsTouchKeyAction(action)) keys[key] = action;
  }
  return {keys.begin(), keys.end()};
}

void AppendTouchKeyRows(BindRowSet& set, std::string_view text) {
  for (const auto& [key, action] : ParseTouchKeyActions(text)) {
    set.rows.push_back(TouchRow(action, static_cast<std::uint16_t>(kTouchKeyBase + key)));
  }
}

void ExcludeShadowedRows(BindRowSet& set, const RowPredicate& selects, ContextMask mask, bool allContextsOnly) {
  std::vector<const BindRow*> selected;
  for (const BindRow& r : set.rows) {
    if (r.inputCount > 0 && selects(r)) selected.push_back(&r);
  }
  std::vector<std::size_t> shadowed;
  for (std::size_t i = 0; i < set.rows.size(); ++i) {
    const BindRow& r = set.rows[i];
    if (r.inputCount == 0 || selects(r) || (allContextsOnly && r.contexts != kAllContexts)) continue;
    const int count = std::min<int>(r.inputCount, 4);
    for (const BindRow* s : selected) {
      if (s->inputCount != r.inputCount) continue;
      bool all = true;
      for (int a = 0; a < count && all; ++a) {
        bool found = false;
        for (int b = 0; b < count && !found; ++b) found = InputEquals(r.inputs[a], s->inputs[b]);
        all = found;
      }
      if (all) {
        shadowed.push_back(i);
        break;
      }
    }
  }
  for (std::size_t i : shadowed) set.rows[i].excludedContexts |= mask;
}

void ApplyMorphBallContext(BindRowSet& set) {
  for (BindRow& r : set.rows) {
    if (!IsBallAction(r.action)) continue;
    if (r.contexts == kAllContexts || (r.contexts & kLayerBits) == 0) {
      r.contexts = kContextMorphBall;
      r.excludedContexts = 0;
    } else {
      r.contexts &= kLayerBits;
      r.excludedContexts = kBallOnlyExclusions;
    }
  }
  ExcludeShadowedRows(
      set,
      [](const BindRow& r) {
        return IsBallAction(r.action) && r.contexts == kContextMorphBall && BindRowDevice(r) != InputDevice::Touch;
      },
      kContextMorphBall, false);
  // Which ball actions have a row of their own on the keyboard and on the pad.
  bool own[5][2]{};
  for (const BindRow& r : set.rows) {
    if (!IsBallAction(r.action) || r.inputCount == 0 || r.contexts != kContextMorphBall) continue;
    const InputDevice device = BindRowDevice(r);
    if (device == InputDevice::Touch) continue;
    own[r.action - kFirstBallAction][static_cast<int>(device)] = true;
  }
  for (BindRow& r : set.rows) {
    if (r.inputCount == 0) continue;
    const InputDevice device = BindRowDevice(r);
    if (device == InputDevice::Touch) continue;
    const BallActionFallbackRow* fallback = BallFallbackForPadAction(r.action);
    if (fallback && own[fallback->ballAction - kFirstBallAction][static_cast<int>(device)]) {
      r.excludedContexts |= kContextMorphBall;
    }
  }
}

void ApplyMapContext(BindRowSet& set) { PinContext(set, IsMapAction, kContextMap); }

void ApplyLockOnContext(BindRowSet& set) { PinContext(set, IsTargetCycleAction, kContextLockOn); }

const BallActionFallbackRow* BallActionFallback(std::uint16_t action) {
  if (!IsBallAction(action)) return nullptr;
  return &kBallActionFallbacks[action - kFirstBallAction];
}

const BallActionFallbackRow* BallFallbackForPadAction(std::uint16_t action) {
  for (const BallActionFallbackRow& row : kBallActionFallbacks) {
    if (row.padAction == action) return &row;
  }
  return nullptr;
}

std::uint16_t MapActionStick(std::uint16_t action) {
  if (!IsMapAction(action)) return 0;
  // map_rotate_* mirror stick_* (13 to 16), map_pan_* mirror cstick_* (17 to 20).
  return static_cast<std::uint16_t>(action - kFirstMapAction + 13);
}

bool IsTargetCycleAction(std::uint16_t action) { return action == kTargetNext || action == kTargetPrev; }
