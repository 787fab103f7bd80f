#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/input/bind_row_assembly.hpp"
#include "platform/input/bindings_model.hpp"

namespace {

constexpr std::uint16_t kPadA = 1, kPadB = 2, kPadY = 4, kLAnalog = 21, kBallBomb = 66, kMapRotateUp = 77,
                        kMapPanUp = 81, kTargetNext = 85;

BindInput Key(std::uint16_t code) { return {InputKind::Key, 0, 50, code}; }
BindInput PadButton(std::uint16_t code) { return {InputKind::PadButton, 0, 50, code}; }
BindInput Touch(std::uint16_t code) { return {InputKind::Touch, 0, 50, code}; }

BindRow Row(std::uint16_t action, std::vector<BindInput> inputs, ContextMask contexts = kAllContexts) {
  BindRow row;
  row.action = action;
  for (const BindInput& in : inputs) row.inputs[row.inputCount++] = in;
  row.contexts = contexts;
  return row;
}

CustomAction Custom(std::uint16_t id) {
  CustomAction c;
  c.id = id;
  c.name = "custom " + std::to_string(id);
  return c;
}

TEST(BindingsModel, NextCustomActionId) {
  struct Case {
    std::vector<std::uint16_t> ids;
    std::uint16_t next;
  };
  const Case cases[] = {{{}, 1}, {{3, 7}, 8}, {{7, 3}, 8}, {{61438}, 61439}, {{61439}, 61439}};
  for (const Case& c : cases) {
    PortInput::UserBindings b;
    for (std::uint16_t id : c.ids) b.customActions.push_back(Custom(id));
    EXPECT_EQ(NextCustomActionId(b), c.next) << c.ids.size();
  }
}

TEST(BindingsModel, RemoveCustomActionTakesItsRowsAndUnbindsEverywhere) {
  PortInput::UserBindings b;
  b.customActions = {Custom(2), Custom(5), Custom(2)};
  BindingProfile p;
  p.binds = {Row(4096 + 2, {Key(4)}), Row(kPadA, {Key(5)}), Row(4096 + 2, {})};
  p.unbind = {{4096 + 2, InputDevice::Pad}, {kPadA, InputDevice::Pad}};
  b.profiles = {p, p};
  RemoveCustomAction(b, 2);
  ASSERT_EQ(b.customActions.size(), 1u);
  EXPECT_EQ(b.customActions[0].id, 5);
  for (const BindingProfile& q : b.profiles) {
    ASSERT_EQ(q.binds.size(), 1u);
    EXPECT_EQ(q.binds[0].action, kPadA);
    ASSERT_EQ(q.unbind.size(), 1u);
    EXPECT_EQ(q.unbind[0].action, kPadA);
  }
}

TEST(BindingsModel, MatchProfiles) {
  struct Case {
    const char* name;
    std::vector<std::string> matches;
    const char* guid;
    const char* type;
    int defaultIndex;  // -1 none
    int deviceIndex;
  };
  const Case cases[] = {
      {"type listed before guid: guid wins", {"", "type:xbox360", "guid:00AB"}, "00ab", "XBOX360", 0, 2},
      {"type when no guid matches", {"type:xbox360", "guid:ffff"}, "00ab", "xbox360", -1, 0},
      {"prefix is exact", {"GUID:00ab", "Type:xbox360"}, "00ab", "xbox360", -1, -1},
      {"second empty match never chosen", {"", ""}, "", "", 0, -1},
      {"empty guid and type match nothing", {"guid:", "type:"}, "", "", -1, -1},
      {"short match texts never match", {"guid", "abcd"}, "guid", "abcd", -1, -1},
      {"other texts of five or more", {"other:x"}, "x", "x", -1, -1},
  };
  for (const Case& c : cases) {
    PortInput::UserBindings b;
    for (const std::string& m : c.matches) {
      BindingProfile p;
      p.match = m;
      b.profiles.push_back(p);
    }
    const auto [def, dev] = MatchProfiles(b, c.guid, c.type);
    EXPECT_EQ(def ? def - b.profiles.data() : -1, c.defaultIndex) << c.name;
    EXPECT_EQ(dev ? dev - b.profiles.data() : -1, c.deviceIndex) << c.name;
  }
  EXPECT_TRUE(EqualsIgnoreCase("AbC", "aBc"));
  EXPECT_FALSE(EqualsIgnoreCase("abc", "abcd"));
}

TEST(BindingsModel, RowEdits) {
  // Remove the only keyboard row: an unbind entry; a second pad row of the same action: none.
  BindingProfile p;
  p.binds = {Row(kPadA, {Key(4)}), Row(kPadA, {PadButton(0)}), Row(kPadA, {PadButton(1)})};
  RemoveBindRowAt(p, 0);
  ASSERT_EQ(p.unbind.size(), 1u);
  EXPECT_EQ(p.unbind[0], (UnbindEntry{kPadA, InputDevice::Keyboard}));
  RemoveBindRowAt(p, 0);
  EXPECT_EQ(p.unbind.size(), 1u);
  RemoveBindRowAt(p, 5);  // past the end
  EXPECT_EQ(p.binds.size(), 1u);

  // Adding an equal row keeps the rows but drops the matching unbind entry.
  BindingProfile q;
  q.binds = {Row(kPadA, {Key(4)})};
  q.unbind = {{kPadA, InputDevice::Keyboard}, {kPadA, InputDevice::Pad}};
  AddBindRow(q, Row(kPadA, {Key(4)}));
  EXPECT_EQ(q.binds.size(), 1u);
  ASSERT_EQ(q.unbind.size(), 1u);
  EXPECT_EQ(q.unbind[0].device, InputDevice::Pad);
  // A row without inputs keeps the unbind entries and is appended once.
  AddBindRow(q, Row(kPadB, {}));
  AddBindRow(q, Row(kPadB, {}));
  EXPECT_EQ(q.binds.size(), 2u);
  EXPECT_EQ(q.unbind.size(), 1u);

  // Seeding copies the default rows of (action, device) only while the profile does not override.
  BindingProfile seeded;
  const std::vector<BindRow> defaults = {Row(kPadA, {Key(8)}), Row(kPadA, {PadButton(0)}), Row(kPadB, {Key(44)})};
  SeedProfileRows(seeded, kPadA, InputDevice::Keyboard, defaults);
  ASSERT_EQ(seeded.binds.size(), 1u);
  EXPECT_EQ(seeded.binds[0].inputs[0].code, 8);
  SeedProfileRows(seeded, kPadA, InputDevice::Keyboard, defaults);
  EXPECT_EQ(seeded.binds.size(), 1u);
  EXPECT_TRUE(ProfileOverrides(seeded, kPadA, InputDevice::Keyboard));
  EXPECT_FALSE(ProfileOverrides(seeded, kPadA, InputDevice::Pad));

  // Reset and clear act on their device only; rows without inputs stay.
  BindingProfile r;
  r.binds = {Row(kPadA, {Key(4)}), Row(kPadA, {Touch(3)}), Row(kPadA, {PadButton(0)}), Row(kPadB, {})};
  r.unbind = {{kPadA, InputDevice::Touch}, {kPadB, InputDevice::Keyboard}};
  ClearProfileDevice(r, InputDevice::Touch);
  EXPECT_EQ(r.binds.size(), 3u);
  EXPECT_EQ(r.unbind.size(), 1u);
  ResetActionDevice(r, kPadA, InputDevice::Keyboard);
  ASSERT_EQ(r.binds.size(), 2u);
  EXPECT_EQ(r.binds[0].inputs[0].kind, InputKind::PadButton);
}

TEST(BindingsModel, InputAndRowEquality) {
  const BindInput mouseLeft{InputKind::Mouse, 0, 50, 8};
  const BindInput aimLeft{InputKind::Mouse, 0, 50, 0};
  EXPECT_TRUE(InputEquals(mouseLeft, aimLeft));
  EXPECT_TRUE(InputEquals({InputKind::PadAxis, 1, 20, 4}, {InputKind::PadAxis, 1, 80, 4}));
  EXPECT_FALSE(InputEquals({InputKind::PadAxis, 1, 50, 4}, {InputKind::PadAxis, -1, 50, 4}));
  EXPECT_FALSE(InputEquals(Key(4), PadButton(4)));

  BindRow a = Row(kLAnalog, {{InputKind::PadAxis, 1, 20, 4}});
  BindRow b = a;
  EXPECT_TRUE(BindRowsEqual(a, b));
  b.inputs[0].threshold = 80;
  EXPECT_FALSE(BindRowsEqual(a, b));
  b = a;
  b.inputs[3].code = 9;  // an unused slot still counts
  EXPECT_FALSE(BindRowsEqual(a, b));
  a.scale = b.scale = std::numeric_limits<float>::quiet_NaN();
  b = a;
  EXPECT_FALSE(BindRowsEqual(a, b));
  const std::vector<BindRow> rows = {Row(kPadA, {Key(4)}), Row(kPadA, {Key(5)})};
  EXPECT_EQ(FindEqualBindRow(rows, Row(kPadA, {Key(5)})) - rows.begin(), 1);
  EXPECT_EQ(FindEqualBindRow(rows, Row(kPadB, {Key(5)})), rows.end());
}

TEST(BindRowAssembly, ApplyProfile) {
  struct Case {
    const char* name;
    BindingProfile profile;
    std::vector<std::pair<std::uint16_t, InputKind>> expected;  // (action, first input's kind)
    std::uint16_t chord;
  };
  auto profile = [](bool replace, std::uint16_t chord, std::vector<BindRow> binds, std::vector<UnbindEntry> unbind) {
    BindingProfile p;
    p.replace = replace;
    p.chordWindowMs = chord;
    p.binds = std::move(binds);
    p.unbind = std::move(unbind);
    return p;
  };
  const std::vector<BindRow> base = {Row(kPadA, {Key(4)}), Row(kPadA, {PadButton(0)}), Row(kPadB, {Key(5)}),
                                     Row(kPadY, {})};
  const Case cases[] = {
      {"replace without rows empties the set; its chord window applies", profile(true, 70, {}, {}), {}, 70},
      {"a keyboard row replaces the keyboard rows of its action only",
       profile(false, 0, {Row(kPadA, {Key(9)})}, {}),
       {{kPadA, InputKind::PadButton}, {kPadB, InputKind::Key}, {kPadY, InputKind::None}, {kPadA, InputKind::Key}},
       40},
      {"an unbind entry alone removes the rows",
       profile(false, 0, {}, {{kPadA, InputDevice::Pad}}),
       {{kPadA, InputKind::Key}, {kPadB, InputKind::Key}, {kPadY, InputKind::None}},
       40},
      {"rows without inputs survive and are appended",
       profile(false, 0, {Row(kPadY, {})}, {{kPadY, InputDevice::Keyboard}}),
       {{kPadA, InputKind::Key}, {kPadA, InputKind::PadButton}, {kPadB, InputKind::Key}, {kPadY, InputKind::None},
        {kPadY, InputKind::None}},
       40},
  };
  for (const Case& c : cases) {
    BindRowSet set{base, 40};
    ApplyProfile(set, c.profile);
    EXPECT_EQ(set.chordWindowMs, c.chord) << c.name;
    ASSERT_EQ(set.rows.size(), c.expected.size()) << c.name;
    for (std::size_t i = 0; i < set.rows.size(); ++i) {
      EXPECT_EQ(set.rows[i].action, c.expected[i].first) << c.name << " row " << i;
      EXPECT_EQ(set.rows[i].inputs[0].kind, c.expected[i].second) << c.name << " row " << i;
    }
  }
}

TEST(BindRowAssembly, TouchRows) {
  BindingProfile p;
  p.binds = {Row(kPadB, {Touch(18)}), Row(kPadB, {Touch(70)})};  // fire is built in, k6 is not
  const BindingProfile copy = CopyProfileWithoutBuiltinTouch(p);
  ASSERT_EQ(copy.binds.size(), 1u);
  EXPECT_EQ(copy.binds[0].inputs[0].code, 70);

  BindRowSet set;
  AppendBuiltinTouchRows(set);
  ASSERT_EQ(set.rows.size(), 22u);
  EXPECT_EQ(set.rows[11].action, kPadA);  // fire
  EXPECT_EQ(set.rows[11].inputs[0].code, 18);
  EXPECT_EQ(set.rows[11].inputs[0].threshold, 50);

  struct Case {
    const char* text;
    std::vector<std::pair<int, std::uint16_t>> keys;
  };
  const Case cases[] = {
      {"k5:1,2,3,4,5,pad_y", {{5, kPadY}}},
      {" k5 : 1,2,3,4,5, pad_y ,extra ", {{5, kPadY}}},
      {"k5:1,2,3,4,5,pad_y,a,b", {}},
      {"k05:1,2,3,4,5,pad_y;k64:1,2,3,4,5,pad_y", {}},
      {"k5:1,2,3,4,5,layer_1;k6:1,2,3,4,5,menu_a;k7:1,2,3,4,5,stick_up", {}},
      {"k12:1,2,3,4,5,pad_b;k3:1,2,3,4,5,pad_a;k12:1,2,3,4,5,pad_y;;k3:", {{3, kPadA}, {12, kPadY}}},
      {"k1:1,2,3,4,pad_a", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(ParseTouchKeyActions(c.text), c.keys) << c.text;
  BindRowSet keys;
  AppendTouchKeyRows(keys, "k5:1,2,3,4,5,pad_y");
  ASSERT_EQ(keys.rows.size(), 1u);
  EXPECT_EQ(keys.rows[0].inputs[0].code, 69);
}

TEST(BindRowAssembly, ContextPasses) {
  // Ball rows: all contexts become morph ball; a layer-only row keeps its layers.
  BindRowSet set;
  set.rows = {Row(kBallBomb, {Key(5)}), Row(kBallBomb, {Key(6)}, 0x0200), Row(kPadA, {Key(7)}),
              Row(kPadA, {PadButton(0)}), Row(kPadB, {Key(5)})};
  ApplyMorphBallContext(set);
  EXPECT_EQ(set.rows[0].contexts, kContextMorphBall);
  EXPECT_EQ(set.rows[0].excludedContexts, 0);
  EXPECT_EQ(set.rows[1].contexts, 0x0200);
  EXPECT_EQ(set.rows[1].excludedContexts, 0xF0FD);
  EXPECT_EQ(set.rows[2].excludedContexts, kContextMorphBall);  // keyboard pad_a stands in for bomb no more
  EXPECT_EQ(set.rows[3].excludedContexts, 0);                  // the pad row is unchanged
  EXPECT_EQ(set.rows[4].excludedContexts, kContextMorphBall);  // same key as the bomb row

  // Map rows shadow rows with exactly their inputs, in either order; touch rows shadow nothing.
  BindRowSet map;
  map.rows = {Row(kMapPanUp, {Key(4), Key(5)}), Row(kPadB, {Key(5), Key(4)}), Row(kPadB, {Key(4)}),
              Row(kMapRotateUp, {Touch(2)}), Row(kPadA, {Touch(2)})};
  ApplyMapContext(map);
  EXPECT_EQ(map.rows[0].contexts, kContextMap);
  EXPECT_EQ(map.rows[1].excludedContexts, kContextMap);
  EXPECT_EQ(map.rows[2].excludedContexts, 0);
  EXPECT_EQ(map.rows[4].excludedContexts, 0);

  BindRowSet lock;
  lock.rows = {Row(kTargetNext, {PadButton(9)}), Row(kPadY, {PadButton(9)})};
  ApplyLockOnContext(lock);
  EXPECT_EQ(lock.rows[0].contexts, kContextLockOn);
  EXPECT_EQ(lock.rows[1].excludedContexts, kContextLockOn);

  // The all-contexts-only flag leaves rows with contexts of their own alone.
  BindRowSet own;
  own.rows = {Row(kPadA, {Key(4)}), Row(kPadB, {Key(4)}, 0x0001), Row(kPadY, {Key(4)})};
  ExcludeShadowedRows(own, [](const BindRow& r) { return r.action == kPadA; }, 0x000C, true);
  EXPECT_EQ(own.rows[1].excludedContexts, 0);
  EXPECT_EQ(own.rows[2].excludedContexts, 0x000C);

  EXPECT_EQ(MapActionStick(kMapRotateUp), 13);
  EXPECT_EQ(MapActionStick(kMapPanUp), 17);
  EXPECT_EQ(MapActionStick(kPadA), 0);
  ASSERT_NE(BallFallbackForPadAction(kPadB), nullptr);
  EXPECT_EQ(BallFallbackForPadAction(kPadB)->ballAction, 68);
  EXPECT_EQ(BallActionFallback(70)->label, "Unmorph");
  EXPECT_EQ(BallActionFallback(kPadA), nullptr);
}

}  // namespace
