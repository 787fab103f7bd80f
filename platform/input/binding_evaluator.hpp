#pragma once
// The binding evaluator: once per frame and port, turns the port's raw inputs into one value per
// action and the held, pressed and released sets, deciding which rows fire (chords take their
// inputs from shorter rows, context rows outrank general ones, trigger modes and turbo).
#include <cstdint>
#include <vector>

#include "platform/input/bind_rows.hpp"
#include "platform/input/input_actions.hpp"

// One frame's raw input of a port; zero-filled by the caller, then set.
struct InputSnapshot {
  std::uint64_t keys[8]{};  // bit n of word w: SDL scancode 64w + n
  std::uint32_t mouseButtons = 0;
  float wheel[2]{};
  float motion[2]{};
  std::uint32_t padButtons = 0;
  float padAxes[8]{};
  std::uint64_t touchControls[2]{};
  float touchAxes[8]{};
  float gyro[3]{};
};

struct ActionFrame {
  float values[kBuiltinActionCount]{};
  std::uint64_t held[2]{};
  std::uint64_t pressed[2]{};
  std::uint64_t released[2]{};
  std::vector<std::uint8_t> customHeld;  // index = custom id (action - 4096)
  std::vector<std::uint8_t> customPressed;
  std::vector<std::uint8_t> customReleased;
};

inline bool ActionBit(const std::uint64_t (&set)[2], std::uint16_t action) {
  return action < kBuiltinActionCount && (set[action >> 6] >> (action & 63)) & 1;
}

struct InputSlot {
  BindInput input;
  bool down = false;
  bool pressedNow = false;
  double pressTime = 0;
  std::int32_t owner = -1;  // -1 free, -2 blocked until released, else the claiming row
  std::int8_t usedPriority = -1;
};

struct RowState {
  std::int32_t slotIndex[4]{-1, -1, -1, -1};
  std::int8_t priority = 0;
  bool active = false;
  bool pending = false;
  double pendingSince = 0;
  bool endedByClaimLoss = false;
  bool wasActive = false;
  double pressStart = 0;
  double releaseTime = -1'000'000'000.0;
  double lastPressDuration = 1'000'000'000.0;
  bool doubleArmed = false;
  bool toggleOn = false;
  bool toggledThisPress = false;
  bool wasOn = false;
  double onSince = 0;
};

struct BindingEvaluator {
  const BindRowSet* set = nullptr;
  std::vector<InputSlot> slots;
  std::vector<RowState> rowStates;
  std::vector<std::vector<std::int32_t>> chordRows;
  std::vector<std::int32_t> layerList;
  std::vector<std::int32_t> mainList;
  std::vector<bool> directAnalog;  // per row, worked out at the rebuild
  ActionFrame frame;
  ContextMask previousContexts = 0;
  bool hasPreviousContexts = false;
};

void SetEvaluatorRows(BindingEvaluator& evaluator, const BindRowSet* set);
// Times in milliseconds from the caller's monotonic clock.
const ActionFrame& UpdateEvaluator(BindingEvaluator& evaluator, const InputSnapshot& snapshot, ContextMask contexts,
                                   double nowMs, ContextMask ignoreMask);
bool IsActionToggledOn(const BindingEvaluator& evaluator, std::uint16_t action);
void ClearActionToggle(BindingEvaluator& evaluator, std::uint16_t action);

bool IsAnalogInput(InputKind kind);
float ApplySign(float value, std::int8_t sign);
float InputValue(const InputSnapshot& snapshot, const BindInput& input);
bool IsInputDown(const InputSnapshot& snapshot, const BindInput& input);
