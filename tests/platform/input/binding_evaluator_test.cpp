#include <gtest/gtest.h>

#include <initializer_list>
#include <string>
#include <vector>

#include "platform/input/binding_evaluator.hpp"

namespace {

// Rows are written in a short form: action, the inputs as key scancodes (negative: pad button
// -n-1), and the modifiers the case needs.
BindRow Row(std::uint16_t action, std::initializer_list<int> keys, TriggerMode trigger = TriggerMode::Press) {
  BindRow row;
  row.action = action;
  for (int k : keys) {
    BindInput& in = row.inputs[row.inputCount++];
    in.kind = k >= 0 ? InputKind::Key : InputKind::PadButton;
    in.code = static_cast<std::uint16_t>(k >= 0 ? k : -k - 1);
  }
  row.trigger = trigger;
  return row;
}

constexpr int kCtrl = 224, kC = 6, kX = 27, kL1 = 100;
constexpr std::uint16_t kA = 1, kB = 2, kY = 4, kLayer1 = 42;

struct Step {
  double ms;
  std::vector<int> down;  // keys held in this frame
  std::vector<std::uint16_t> held;  // actions expected held
  ContextMask contexts = 0x0001;
};

struct Case {
  const char* name;
  std::vector<BindRow> rows;
  std::uint16_t chordWindow;
  std::vector<Step> steps;
};

InputSnapshot Snapshot(const std::vector<int>& down) {
  InputSnapshot s;
  for (int k : down) s.keys[k >> 6] |= std::uint64_t{1} << (k & 63);
  return s;
}

std::string HeldText(const ActionFrame& f) {
  std::string text;
  for (std::uint16_t a = 1; a < kBuiltinActionCount; ++a) {
    if (ActionBit(f.held, a)) text += std::to_string(a) + " ";
  }
  return text;
}

std::string Expected(std::vector<std::uint16_t> held) {
  std::string text;
  std::sort(held.begin(), held.end());
  for (std::uint16_t a : held) text += std::to_string(a) + " ";
  return text;
}

BindRow With(BindRow row, void (*edit)(BindRow&)) {
  edit(row);
  return row;
}

TEST(BindingEvaluator, TimedSnapshots) {
  const std::vector<BindRow> chordRows = {Row(kA, {kCtrl}), Row(kB, {kCtrl, kC})};
  const Case cases[] = {
      {"chord 20 ms apart gives the chord only",
       chordRows, 40,
       {{0, {kCtrl}, {}}, {20, {kCtrl, kC}, {kB}}, {60, {kCtrl, kC}, {kB}}, {100, {}, {}}}},
      {"modifier alone acts after the chord window",
       chordRows, 40,
       {{0, {kCtrl}, {}}, {30, {kCtrl}, {}}, {40, {kCtrl}, {kA}}, {80, {kCtrl}, {kA}}}},
      {"modifier released within the window acts for one frame",
       chordRows, 40,
       {{0, {kCtrl}, {}}, {20, {}, {kA}}, {40, {}, {}}}},
      {"no chord window: the single row acts at once, the chord takes over",
       chordRows, 0,
       {{0, {kCtrl}, {kA}}, {20, {kCtrl, kC}, {kB}}, {40, {kCtrl, kC}, {kB}}}},
      {"any order within the window",
       {With(Row(kB, {kCtrl, kC}), [](BindRow& r) { r.anyOrder = true; })}, 40,
       {{0, {kC}, {}}, {30, {kC, kCtrl}, {kB}}}},
      {"any order outside the window",
       {With(Row(kB, {kCtrl, kC}), [](BindRow& r) { r.anyOrder = true; })}, 40,
       {{0, {kC}, {}}, {50, {kC, kCtrl}, {}}}},
      {"layer row outranks the general row",
       {Row(kLayer1, {kL1}), Row(kA, {kX}), With(Row(kY, {kX}), [](BindRow& r) { r.contexts = 0x0100; })}, 40,
       {{0, {kX}, {kA}}, {20, {}, {}}, {40, {kL1}, {kLayer1}}, {60, {kL1, kX}, {kLayer1, kY}}}},
      {"tap of 150 ms fires on release",
       {Row(kA, {kX}, TriggerMode::Tap)}, 40,
       {{0, {kX}, {}}, {150, {kX}, {}}, {160, {}, {kA}}, {176, {}, {}}}},
      {"press of 250 ms is no tap",
       {Row(kA, {kX}, TriggerMode::Tap)}, 40,
       {{0, {kX}, {}}, {250, {}, {}}}},
      {"double tap with a 200 ms gap",
       {Row(kA, {kX}, TriggerMode::DoubleTap)}, 40,
       {{0, {kX}, {}}, {100, {}, {}}, {300, {kX}, {kA}}, {350, {kX}, {kA}}, {400, {}, {}}}},
      {"double tap with a 300 ms gap",
       {Row(kA, {kX}, TriggerMode::DoubleTap)}, 40,
       {{0, {kX}, {}}, {100, {}, {}}, {400, {kX}, {}}}},
      {"hold after 300 ms",
       {Row(kA, {kX}, TriggerMode::Hold)}, 40,
       {{0, {kX}, {}}, {299, {kX}, {}}, {300, {kX}, {kA}}, {310, {}, {}}}},
      {"toggle flips per press",
       {Row(kA, {kX}, TriggerMode::Toggle)}, 40,
       {{0, {kX}, {kA}}, {20, {}, {kA}}, {40, {kX}, {}}, {60, {}, {}}}},
      {"toggle taken by a chord flips back",
       {Row(kA, {kCtrl}, TriggerMode::Toggle), Row(kB, {kCtrl, kC})}, 0,
       {{0, {kCtrl}, {kA}}, {20, {kCtrl, kC}, {kB}}, {40, {}, {}}}},
      {"turbo 10: 50 ms on, 50 ms off",
       {With(Row(kA, {kX}), [](BindRow& r) { r.turboHz = 10; })}, 40,
       {{0, {kX}, {kA}}, {49, {kX}, {kA}}, {50, {kX}, {}}, {99, {kX}, {}}, {100, {kX}, {kA}}}},
      {"key held through a context change is blocked until released",
       {With(Row(kA, {kX}), [](BindRow& r) { r.contexts = 0x0001; }),
        With(Row(kB, {kX}), [](BindRow& r) { r.contexts = 0x0008; })}, 40,
       {{0, {kX}, {kA}, 0x0001}, {20, {kX}, {}, 0x0008}, {40, {kX}, {}, 0x0008}, {60, {}, {}, 0x0008},
        {80, {kX}, {kB}, 0x0008}}},
      {"key whose action is the same in both contexts keeps acting",
       {Row(kA, {kX})}, 40,
       {{0, {kX}, {kA}, 0x0001}, {20, {kX}, {kA}, 0x0008}}},
  };
  for (const Case& c : cases) {
    BindRowSet set;
    set.rows = c.rows;
    set.chordWindowMs = c.chordWindow;
    BindingEvaluator e;
    SetEvaluatorRows(e, &set);
    for (const Step& step : c.steps) {
      const ActionFrame& f = UpdateEvaluator(e, Snapshot(step.down), step.contexts, step.ms, 0);
      EXPECT_EQ(HeldText(f), Expected(step.held)) << c.name << " at " << step.ms << " ms";
    }
  }
}

TEST(BindingEvaluator, AxesAddOrTakeTheLargest) {
  BindRowSet set;
  auto axis = [](std::uint16_t action, std::uint16_t code, float scale) {
    BindRow row;
    row.action = action;
    row.inputs[0] = {InputKind::PadAxis, 0, 50, code};
    row.inputCount = 1;
    row.scale = scale;
    return row;
  };
  set.rows = {axis(27, 0, 1.0f), axis(27, 1, 2.0f), axis(13, 2, 1.0f), axis(13, 3, -1.0f)};
  BindingEvaluator e;
  SetEvaluatorRows(e, &set);
  InputSnapshot s;
  s.padAxes[0] = 0.25f;
  s.padAxes[1] = 0.5f;
  s.padAxes[2] = 0.6f;
  s.padAxes[3] = 0.6f;
  const ActionFrame& f = UpdateEvaluator(e, s, 1, 0, 0);
  EXPECT_FLOAT_EQ(f.values[27], 1.25f);  // relative axes add up
  EXPECT_FLOAT_EQ(f.values[13], 0.6f);   // equal magnitudes: the first row's value stays
  EXPECT_TRUE(ActionBit(f.held, 13));
}

TEST(BindingEvaluator, RebuildWhileHeldIsNoNewPress) {
  BindRowSet set;
  set.rows = {Row(kA, {kX}), Row(4096 + 5, {kC})};
  BindingEvaluator e;
  SetEvaluatorRows(e, &set);
  const ActionFrame& f = UpdateEvaluator(e, Snapshot({kX, kC}), 1, 0, 0);
  EXPECT_TRUE(ActionBit(f.pressed, kA));
  EXPECT_EQ(f.customPressed.at(5), 1);
  BindRowSet copy = set;
  SetEvaluatorRows(e, &copy);
  UpdateEvaluator(e, Snapshot({kX, kC}), 1, 16, 0);
  EXPECT_TRUE(ActionBit(f.held, kA));
  EXPECT_FALSE(ActionBit(f.pressed, kA));
  EXPECT_EQ(f.customPressed.at(5), 0);
  UpdateEvaluator(e, Snapshot({}), 1, 32, 0);
  EXPECT_TRUE(ActionBit(f.released, kA));
  EXPECT_EQ(f.customReleased.at(5), 1);

  SetEvaluatorRows(e, nullptr);
  UpdateEvaluator(e, Snapshot({kX}), 1, 48, 0);
  EXPECT_EQ(f.held[0], 0u);
}

TEST(BindingEvaluator, ThresholdsAndSigns) {
  InputSnapshot s;
  s.padAxes[1] = -0.6f;
  EXPECT_TRUE(IsInputDown(s, {InputKind::PadAxis, -1, 50, 1}));
  EXPECT_FALSE(IsInputDown(s, {InputKind::PadAxis, 1, 50, 1}));
  EXPECT_FALSE(IsInputDown(s, {InputKind::PadAxis, -1, 70, 1}));
  EXPECT_FALSE(IsInputDown(s, {InputKind::PadAxis, -1, 0, 1}));  // 0 counts as 100 %
  EXPECT_FLOAT_EQ(InputValue(s, {InputKind::PadAxis, 0, 50, 7}), 0.0f);
  EXPECT_FLOAT_EQ(InputValue(s, {static_cast<InputKind>(12), 0, 50, 1}), 0.0f);
  EXPECT_FALSE(IsAnalogInput(static_cast<InputKind>(12)));
}

}  // namespace
