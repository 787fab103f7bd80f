#include "platform/input/binding_evaluator.hpp"

#include <algorithm>
#include <cmath>

namespace {

constexpr std::uint64_t kSecondWordMask = (std::uint64_t{1} << 23) - 1;

bool IsDirectAnalogRow(const BindRow& row) {
  if (row.inputCount == 0) return false;
  const ActionInfo& info = ActionInfoById(row.action);
  if (row.action > kCustomActionIdBase) return false;
  if (info.kind == ActionKind::RelativeAxis) return true;
  return info.kind == ActionKind::HalfAxis && row.trigger == TriggerMode::Press && row.turboHz == 0 &&
         IsAnalogInput(row.inputs[std::min<int>(row.inputCount, 4) - 1].kind);
}

int InputCount(const BindRow& row) { return std::min<int>(row.inputCount, 4); }

bool RowApplies(const BindRow& row, ContextMask contexts) {
  return (row.contexts & contexts) != 0 && (row.excludedContexts & contexts) == 0;
}

void SetBit(std::uint64_t (&set)[2], std::uint16_t action) { set[action >> 6] |= std::uint64_t{1} << (action & 63); }

class Runner {
 public:
  Runner(BindingEvaluator& e, const InputSnapshot& s, double now) : e_(e), s_(s), now_(now) {}

  void EvaluateList(const std::vector<std::int32_t>& list, ContextMask contexts) {
    for (std::int32_t r : list) {
      const BindRow& row = e_.set->rows[r];
      RowState& st = e_.rowStates[r];
      if (!e_.directAnalog[r]) {
        const bool gate = UpdateRowGate(r, contexts);
        if (gate || st.pending) MarkInputsUsed(r);
        Accumulate(row.action, ApplyTriggerMode(r, gate));
        continue;
      }
      if (!RowApplies(row, contexts)) continue;
      const int n = InputCount(row);
      bool modifiersDown = true;
      for (int i = 0; i + 1 < n; ++i) modifiersDown = modifiersDown && e_.slots[st.slotIndex[i]].down;
      const std::int32_t owner = e_.slots[st.slotIndex[n - 1]].owner;
      if (!modifiersDown || (owner != -1 && owner != r) || !CanClaimInputs(r)) continue;
      const float v = InputValue(s_, row.inputs[n - 1]);
      const float x = (ActionInfoById(row.action).kind == ActionKind::HalfAxis ? std::fabs(v) : v) * row.scale;
      if (x != 0) MarkInputsUsed(r);
      Accumulate(row.action, row.invert ? -x : x);
    }
  }

 private:
  bool CanClaimInputs(std::int32_t r) const {
    const BindRow& row = e_.set->rows[r];
    const RowState& st = e_.rowStates[r];
    const int n = InputCount(row);
    for (int i = 0; i < n; ++i) {
      const InputSlot& slot = e_.slots[st.slotIndex[i]];
      if (slot.usedPriority > st.priority) return false;
      if (slot.owner == -1 || slot.owner == r) continue;
      if (n == 1 || slot.owner == -2) return false;
      if (row.anyOrder || i == n - 1) return false;
    }
    return true;
  }

  void ClaimInputs(std::int32_t r) {
    const RowState& st = e_.rowStates[r];
    for (int i = 0; i < InputCount(e_.set->rows[r]); ++i) {
      InputSlot& slot = e_.slots[st.slotIndex[i]];
      if (slot.owner == -1) slot.owner = r;
    }
  }

  void MarkInputsUsed(std::int32_t r) {
    const RowState& st = e_.rowStates[r];
    for (int i = 0; i < InputCount(e_.set->rows[r]); ++i) {
      InputSlot& slot = e_.slots[st.slotIndex[i]];
      slot.usedPriority = std::max(slot.usedPriority, st.priority);
    }
  }

  bool ChordRowInContext(std::int32_t r, ContextMask contexts) const {
    if (e_.set->chordWindowMs == 0) return false;
    for (std::int32_t k : e_.chordRows[r]) {
      if (RowApplies(e_.set->rows[k], contexts)) return true;
    }
    return false;
  }

  bool UpdateRowGate(std::int32_t r, ContextMask contexts) {
    const BindRow& row = e_.set->rows[r];
    RowState& st = e_.rowStates[r];
    const int n = InputCount(row);
    if (n == 0 || !RowApplies(row, contexts)) {
      st.active = st.pending = false;
      return false;
    }
    bool allDown = true;
    for (int i = 0; i < n; ++i) allDown = allDown && e_.slots[st.slotIndex[i]].down;
    const bool claimable = CanClaimInputs(r);
    if (st.active) {
      if (allDown && claimable) {
        if (n >= 2) ClaimInputs(r);
        return true;
      }
      st.active = false;
      st.endedByClaimLoss = !claimable;
      return false;
    }
    if (st.pending) {
      if (!claimable) {
        st.pending = false;
        st.endedByClaimLoss = true;
        return false;
      }
      if (!allDown) {
        st.pending = false;
        return true;
      }
      if (now_ - st.pendingSince >= e_.set->chordWindowMs) {
        st.active = true;
        st.pending = false;
        return true;
      }
      return false;
    }
    if (!allDown || !claimable) return false;
    if (n == 1) {
      if (e_.slots[st.slotIndex[0]].pressedNow && ChordRowInContext(r, contexts)) {
        st.pending = true;
        st.pendingSince = now_;
        return false;
      }
      st.active = true;
      return true;
    }
    if (row.anyOrder) {
      bool anyPressed = false;
      double earliest = 0, latest = 0;
      for (int i = 0; i < n; ++i) {
        const InputSlot& slot = e_.slots[st.slotIndex[i]];
        anyPressed = anyPressed || slot.pressedNow;
        earliest = i == 0 ? slot.pressTime : std::min(earliest, slot.pressTime);
        latest = i == 0 ? slot.pressTime : std::max(latest, slot.pressTime);
      }
      if (!anyPressed || latest - earliest > e_.set->chordWindowMs) return false;
    } else if (!e_.slots[st.slotIndex[n - 1]].pressedNow) {
      return false;
    }
    ClaimInputs(r);
    st.active = true;
    return true;
  }

  float ApplyTriggerMode(std::int32_t r, bool gate) {
    const BindRow& row = e_.set->rows[r];
    RowState& st = e_.rowStates[r];
    bool tap = false;
    if (gate && !st.wasActive) {
      st.pressStart = now_;
      st.doubleArmed = now_ - st.releaseTime <= row.doubleMs && st.lastPressDuration < row.tapMs;
      st.toggledThisPress = false;
      if (row.trigger == TriggerMode::Toggle) {
        st.toggleOn = !st.toggleOn;
        st.toggledThisPress = true;
      }
    } else if (!gate && st.wasActive) {
      const double duration = now_ - st.pressStart;
      tap = duration < row.tapMs && !st.endedByClaimLoss;
      st.lastPressDuration = st.endedByClaimLoss ? 1'000'000'000.0 : duration;
      st.releaseTime = now_;
      st.doubleArmed = false;
    }
    if (st.endedByClaimLoss && st.toggledThisPress) {
      st.toggleOn = !st.toggleOn;
      st.toggledThisPress = false;
    }
    if (!gate) st.endedByClaimLoss = false;
    st.wasActive = gate;

    bool on = false;
    switch (row.trigger) {
      case TriggerMode::Press: on = gate; break;
      case TriggerMode::Tap: on = tap; break;
      case TriggerMode::Hold: on = gate && now_ - st.pressStart >= row.holdMs; break;
      case TriggerMode::DoubleTap: on = gate && st.doubleArmed; break;
      case TriggerMode::Toggle: on = st.toggleOn; break;
      default: on = false; break;
    }
    if (!on) {
      st.wasOn = false;
      return 0;
    }
    if (!st.wasOn) st.onSince = now_;
    st.wasOn = true;
    if (row.turboHz != 0) {
      const double p = std::floor(row.turboHz * (now_ - st.onSince) * 2 / 1000 + 0.000001);
      if (std::fmod(p, 2.0) != 0) return 0;
    }
    float value = 1;
    const BindInput& last = row.inputs[InputCount(row) - 1];
    if (row.trigger == TriggerMode::Press && IsAnalogInput(last.kind)) value = std::fabs(InputValue(s_, last));
    value *= row.scale;
    return row.invert ? -value : value;
  }

  void Accumulate(std::uint16_t action, float value) {
    if (action > kCustomActionIdBase) {
      if (value != 0 || std::isnan(value)) {
        const std::size_t id = action - kCustomActionIdBase;
        if (e_.frame.customHeld.size() <= id) e_.frame.customHeld.resize(id + 1, 0);
        e_.frame.customHeld[id] = 1;
      }
      return;
    }
    if (action >= kBuiltinActionCount) return;
    float& slot = e_.frame.values[action];
    if (ActionInfoById(action).kind == ActionKind::RelativeAxis) {
      slot += value;
    } else if (std::fabs(value) > std::fabs(slot)) {
      slot = value;
    }
    if (value != 0) SetBit(e_.frame.held, action);
  }

  BindingEvaluator& e_;
  const InputSnapshot& s_;
  double now_;
};

// The sorted, duplicate-free actions of the rows that hold the input and apply in the contexts.
std::vector<std::uint16_t> ActionsOfInput(const BindingEvaluator& e, const BindInput& input, ContextMask contexts) {
  std::vector<std::uint16_t> actions;
  for (const BindRow& row : e.set->rows) {
    if (!RowApplies(row, contexts)) continue;
    for (int i = 0; i < InputCount(row); ++i) {
      if (row.inputs[i] == input) {
        actions.push_back(row.action);
        break;
      }
    }
  }
  std::sort(actions.begin(), actions.end());
  actions.erase(std::unique(actions.begin(), actions.end()), actions.end());
  return actions;
}

void BlockChangedInputs(BindingEvaluator& e, ContextMask before, ContextMask after) {
  for (InputSlot& slot : e.slots) {
    if (!slot.down || slot.pressedNow || slot.owner != -1) continue;
    if (ActionsOfInput(e, slot.input, before) != ActionsOfInput(e, slot.input, after)) slot.owner = -2;
  }
}

void ResetFrame(ActionFrame& f) {
  std::fill(std::begin(f.values), std::end(f.values), 0.0f);
  f.pressed[0] = f.pressed[1] = f.released[0] = f.released[1] = 0;
  f.customPressed.clear();
  f.customReleased.clear();
}

void RebuildEvaluator(BindingEvaluator& e) {
  e.slots.clear();
  e.rowStates.clear();
  e.chordRows.clear();
  e.layerList.clear();
  e.mainList.clear();
  e.directAnalog.clear();
  ResetFrame(e.frame);
  e.hasPreviousContexts = false;
  if (!e.set) return;
  const std::vector<BindRow>& rows = e.set->rows;

  std::size_t largestCustom = 0;
  for (const BindRow& row : rows) {
    if (row.action > kCustomActionIdBase) largestCustom = std::max<std::size_t>(largestCustom, row.action - kCustomActionIdBase);
  }
  if (largestCustom > 0) {
    if (e.frame.customHeld.size() < largestCustom + 1) e.frame.customHeld.resize(largestCustom + 1, 0);
    e.frame.customPressed.assign(largestCustom + 1, 0);
    e.frame.customReleased.assign(largestCustom + 1, 0);
  }

  e.rowStates.resize(rows.size());
  e.directAnalog.resize(rows.size());
  e.chordRows.resize(rows.size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    const BindRow& row = rows[r];
    e.directAnalog[r] = IsDirectAnalogRow(row);
    for (int i = 0; i < InputCount(row); ++i) {
      std::size_t s = 0;
      while (s < e.slots.size() && !(e.slots[s].input == row.inputs[i])) ++s;
      if (s == e.slots.size()) e.slots.push_back(InputSlot{row.inputs[i]});
      e.rowStates[r].slotIndex[i] = static_cast<std::int32_t>(s);
    }
    const ContextMask layers = 0x0F00;
    e.rowStates[r].priority = row.contexts == kAllContexts ? 0 : (row.contexts & layers) && !(row.contexts & ~layers) ? 2 : 1;
    (row.action >= 42 && row.action <= 45 ? e.layerList : e.mainList).push_back(static_cast<std::int32_t>(r));
  }
  for (std::size_t r = 0; r < rows.size(); ++r) {
    if (InputCount(rows[r]) != 1 || e.directAnalog[r]) continue;
    const BindInput& input = rows[r].inputs[0];
    for (std::size_t k = 0; k < rows.size(); ++k) {
      const BindRow& chord = rows[k];
      if (k == r || e.directAnalog[k] || InputCount(chord) <= 1) continue;
      const int modifiers = chord.anyOrder ? InputCount(chord) : InputCount(chord) - 1;
      for (int i = 0; i < modifiers; ++i) {
        if (chord.inputs[i] == input) {
          e.chordRows[r].push_back(static_cast<std::int32_t>(k));
          break;
        }
      }
    }
  }
  auto byPriority = [&](std::int32_t a, std::int32_t b) {
    const RowState& x = e.rowStates[a];
    const RowState& y = e.rowStates[b];
    if (x.priority != y.priority) return x.priority > y.priority;
    return InputCount(rows[a]) > InputCount(rows[b]);
  };
  std::stable_sort(e.layerList.begin(), e.layerList.end(), byPriority);
  std::stable_sort(e.mainList.begin(), e.mainList.end(), byPriority);
}

}  // namespace

bool IsAnalogInput(InputKind kind) {
  return kind == InputKind::Wheel || kind == InputKind::Motion || kind == InputKind::PadAxis ||
         kind == InputKind::TouchAxis || kind == InputKind::Gyro;
}

float ApplySign(float value, std::int8_t sign) {
  if (sign > 0) return std::max(value, 0.0f);
  if (sign < 0) return std::max(-value, 0.0f);
  return value;
}

float InputValue(const InputSnapshot& s, const BindInput& input) {
  const std::uint16_t c = input.code;
  auto bit64 = [c](const std::uint64_t* words, unsigned count) {
    return c < count * 64 && (words[c >> 6] >> (c & 63)) & 1 ? 1.0f : 0.0f;
  };
  auto analog = [&](const float* values, unsigned count) { return c < count ? ApplySign(values[c], input.sign) : 0.0f; };
  switch (input.kind) {
    case InputKind::Key: return bit64(s.keys, 8);
    case InputKind::Mouse: return c < 32 && (s.mouseButtons >> c) & 1 ? 1.0f : 0.0f;
    case InputKind::PadButton: return c < 32 && (s.padButtons >> c) & 1 ? 1.0f : 0.0f;
    case InputKind::Touch: return bit64(s.touchControls, 2);
    case InputKind::Wheel: return analog(s.wheel, 2);
    case InputKind::Motion: return analog(s.motion, 2);
    case InputKind::PadAxis: return analog(s.padAxes, 8);
    case InputKind::TouchAxis: return analog(s.touchAxes, 8);
    case InputKind::Gyro: return analog(s.gyro, 3);
    default: return 0.0f;
  }
}

bool IsInputDown(const InputSnapshot& s, const BindInput& input) {
  const float v = InputValue(s, input);
  if (IsAnalogInput(input.kind)) return std::fabs(v) >= (input.threshold == 0 ? 1.0f : input.threshold / 100.0f);
  return v > 0.5f;
}

void SetEvaluatorRows(BindingEvaluator& e, const BindRowSet* set) {
  e.set = set;
  RebuildEvaluator(e);
}

const ActionFrame& UpdateEvaluator(BindingEvaluator& e, const InputSnapshot& s, ContextMask contexts, double nowMs,
                                   ContextMask ignoreMask) {
  ActionFrame& f = e.frame;
  const std::uint64_t previousHeld[2] = {f.held[0], f.held[1]};
  const std::vector<std::uint8_t> previousCustom = f.customHeld;
  std::fill(std::begin(f.values), std::end(f.values), 0.0f);
  f.held[0] = f.held[1] = 0;
  std::fill(f.customHeld.begin(), f.customHeld.end(), 0);

  if (!e.set) {
    f.pressed[0] = f.pressed[1] = 0;
    f.released[0] = previousHeld[0];
    f.released[1] = previousHeld[1];
    f.customPressed.assign(previousCustom.size(), 0);
    f.customReleased = previousCustom;
    return f;
  }
  for (InputSlot& slot : e.slots) {
    const bool down = IsInputDown(s, slot.input);
    slot.pressedNow = down && !slot.down;
    slot.down = down;
    if (slot.pressedNow) slot.pressTime = nowMs;
    if (!down) slot.owner = -1;
    slot.usedPriority = -1;
  }
  Runner runner(e, s, nowMs);
  runner.EvaluateList(e.layerList, contexts);
  for (int k = 0; k < 4; ++k) {
    if (ActionBit(f.held, static_cast<std::uint16_t>(42 + k))) contexts |= static_cast<ContextMask>(1u << (8 + k));
  }
  const ContextMask keep = static_cast<ContextMask>(~ignoreMask);
  if (e.hasPreviousContexts && (contexts & keep) != (e.previousContexts & keep)) {
    BlockChangedInputs(e, e.previousContexts & keep, contexts & keep);
  }
  e.previousContexts = contexts;
  e.hasPreviousContexts = true;
  runner.EvaluateList(e.mainList, contexts);

  for (int w = 0; w < 2; ++w) {
    f.pressed[w] = f.held[w] & ~previousHeld[w];
    f.released[w] = previousHeld[w] & ~f.held[w];
  }
  f.pressed[1] &= kSecondWordMask;
  f.released[1] &= kSecondWordMask;

  const std::size_t n = std::max(previousCustom.size(), f.customHeld.size());
  f.customHeld.resize(n, 0);
  f.customPressed.assign(n, 0);
  f.customReleased.assign(n, 0);
  for (std::size_t i = 0; i < n; ++i) {
    const bool before = i < previousCustom.size() && previousCustom[i];
    f.customPressed[i] = f.customHeld[i] && !before;
    f.customReleased[i] = before && !f.customHeld[i];
  }
  return f;
}

bool IsActionToggledOn(const BindingEvaluator& e, std::uint16_t action) {
  if (!e.set) return false;
  for (std::size_t r = 0; r < e.rowStates.size(); ++r) {
    if (e.set->rows[r].action == action && e.rowStates[r].toggleOn) return true;
  }
  return false;
}

void ClearActionToggle(BindingEvaluator& e, std::uint16_t action) {
  if (!e.set) return;
  for (std::size_t r = 0; r < e.rowStates.size(); ++r) {
    if (e.set->rows[r].action == action) e.rowStates[r].toggleOn = false;
  }
}
