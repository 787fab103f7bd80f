#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/bindings_editor/port_evaluation_interim.hpp"
#include "platform/input/controls_file.hpp"
#include "platform/input/input_actions.hpp"

namespace {

TEST(InputActions, TokensAndIdentifiers) {
  struct Case {
    const char* token;
    std::uint16_t id;
  };
  const Case cases[] = {
      {"pad_a", 1},          {"Pad_A", 0},          {" pad_a", 0},         {"pad_a ", 0},
      {"none", 0},           {"", 0},               {"target_prev", 86},   {"custom:1", 4097},
      {"custom:61439", 65535}, {"custom:0", 0},     {"custom:61440", 0},   {"custom:", 0},
      {"custom:000001", 0},  {"custom:007", 4103},  {"custom:1a", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(ActionIdFromToken(c.token), c.id) << c.token;
  EXPECT_EQ(ActionIdToString(4103), "custom:7");
  EXPECT_EQ(ActionIdToString(4097), "custom:1");
  EXPECT_EQ(ActionIdToString(100), "none");
  EXPECT_EQ(ActionInfoById(5000).id, "");
  EXPECT_EQ(ActionInfoById(5000).kind, ActionKind::Button);
  EXPECT_EQ(ActionInfoById(87).id, "none");
  EXPECT_EQ(ActionInfoById(27).kind, ActionKind::RelativeAxis);
  for (std::uint32_t id = 1; id <= 65535; ++id) {
    if (id >= 87 && id <= 4096) continue;
    ASSERT_EQ(ActionIdFromToken(ActionIdToString(static_cast<std::uint16_t>(id))), id);
  }
}

TEST(InputTokens, ParseAndFormat) {
  InstallKeyNameTranslators();
  struct Case {
    const char* token;
    bool ok;
    InputKind kind = InputKind::None;
    std::int8_t sign = 0;
    std::uint8_t threshold = 0;
    std::uint16_t code = 0;
    const char* written = nullptr;  // null: the token itself
  };
  const Case cases[] = {
      {"key:A@30", true, InputKind::Key, 0, 30, 4, nullptr},
      {"key:A", true, InputKind::Key, 0, 50, 4, nullptr},
      {"key:A@101", false},
      {"key:A@x", false},
      {"key:1", true, InputKind::Key, 0, 50, 30, nullptr},  // the key named "1"
      {"key:scancode:1", true, InputKind::Key, 0, 50, 1, nullptr},
      {"key:scancode:512", false},
      {"mouse:aim:right", true, InputKind::Mouse, 0, 50, 2, nullptr},
      {"mouse:right", true, InputKind::Mouse, 0, 50, 10, nullptr},
      {"mouse:held:x2", true, InputKind::Mouse, 0, 50, 28, nullptr},
      {"mouse:3", true, InputKind::Mouse, 0, 50, 3, "mouse:aim:x1"},
      {"mouse:5", true, InputKind::Mouse, 0, 50, 5, nullptr},
      {"mouse:aim:foo", false},
      {"wheel:up", true, InputKind::Wheel, 1, 50, 0, nullptr},
      {"wheel:0+", true, InputKind::Wheel, 1, 50, 0, "wheel:up"},
      {"wheel:0", true, InputKind::Wheel, 0, 50, 0, nullptr},
      {"wheel:left", true, InputKind::Wheel, -1, 50, 1, nullptr},
      {"axis:lefty-", true, InputKind::PadAxis, -1, 50, 1, nullptr},
      {"axis:8", false},
      {"axis:7+@20", true, InputKind::PadAxis, 1, 20, 7, nullptr},
      {"pad:26", true, InputKind::PadButton, 0, 50, 26, nullptr},
      {"pad:A", false},
      {"touch:k63", true, InputKind::Touch, 0, 50, 127, nullptr},
      {"touch:29", true, InputKind::Touch, 0, 50, 29, nullptr},
      {"touchaxis:3-", true, InputKind::TouchAxis, -1, 50, 3, nullptr},
      {"touchaxis:x", false},
      {"gyro:yaw+", true, InputKind::Gyro, 1, 50, 1, nullptr},
      {"gyro:3", false},
      {"motion:y-", true, InputKind::Motion, -1, 50, 1, nullptr},
      {"  pad:a\t", true, InputKind::PadButton, 0, 50, 0, "pad:a"},
      {"pad:a@0", true, InputKind::PadButton, 0, 0, 0, nullptr},
      {"pada", false},
      {"joy:a", false},
      {"pad:", false},
      {"@50", false},
      {"", false},
  };
  for (const Case& c : cases) {
    BindInput in;
    const bool ok = ParseInputToken(c.token, in);
    ASSERT_EQ(ok, c.ok) << c.token;
    if (!ok) continue;
    EXPECT_EQ(in.kind, c.kind) << c.token;
    EXPECT_EQ(in.sign, c.sign) << c.token;
    EXPECT_EQ(in.threshold, c.threshold) << c.token;
    EXPECT_EQ(in.code, c.code) << c.token;
    EXPECT_EQ(FormatInputToken(in), c.written ? c.written : c.token) << c.token;
  }
}

TEST(InputTokens, EveryValidInputRoundTripsWithAndWithoutKeyNames) {
  for (bool names : {false, true}) {
    if (names) {
      InstallKeyNameTranslators();
    } else {
      SetKeyNameTranslators(nullptr, nullptr);
    }
    for (int k = 1; k < kInputKindCount; ++k) {
      for (std::uint16_t code = 0; code < kInputCodeLimits[k]; ++code) {
        for (std::int8_t sign : {-1, 0, 1}) {
          for (std::uint8_t threshold : {0, 50, 100}) {
            const BindInput in{static_cast<InputKind>(k), sign, threshold, code};
            const bool signed_kind = k == 3 || k == 4 || k == 6 || k == 8 || k == 9;
            if (!signed_kind && sign != 0) continue;
            BindInput back;
            ASSERT_TRUE(ParseInputToken(FormatInputToken(in), back)) << FormatInputToken(in);
            ASSERT_EQ(back, in) << FormatInputToken(in);
          }
        }
      }
    }
  }
  InstallKeyNameTranslators();
}

TEST(InputTokens, Contexts) {
  ContextMask a = 0, b = 0;
  ASSERT_TRUE(ParseContextItem("map", a));
  ASSERT_TRUE(ParseContextItem(" lockon ", b));
  EXPECT_EQ(a | b, 0x0044);
  ASSERT_TRUE(ParseContextItem("bit7", a));
  EXPECT_EQ(a, 0x0080);
  ASSERT_TRUE(ParseContextItem("all", a));
  EXPECT_EQ(a, 0xFFFF);
  EXPECT_FALSE(ParseContextItem("bit16", a));
  EXPECT_FALSE(ParseContextItem("bitx", a));
  EXPECT_FALSE(ParseContextItem("Gameplay", a));
  EXPECT_EQ(ContextMaskToString(0x0005), "gameplay,map");
  EXPECT_EQ(ContextMaskToString(0x0120), "bit5,layer1");
  EXPECT_EQ(ContextMaskToString(0), "");
  EXPECT_EQ(ContextMaskToString(0xFFFF), "all");
}

TEST(ControlsValue, Syntax) {
  struct Case {
    const char* text;
    bool ok;
    ControlsValue::Kind kind = ControlsValue::String;
  };
  const Case cases[] = {
      {"  42  # note", true, ControlsValue::Integer},
      {"+7", true, ControlsValue::Integer},
      {"-3", true, ControlsValue::Integer},
      {"1_000", false},
      {"0x10", false},
      {"12abc", false},
      {"1 2", false},
      {"2.5", true, ControlsValue::Float},
      {"1e3", true, ControlsValue::Float},
      {"-0.0", true, ControlsValue::Float},
      {"0x1.8p1", true, ControlsValue::Float},
      {"1.5e400", false},
      {"inf", false},
      {"nan", false},
      {"Inf", false},
      {"infinity", false},
      {"9223372036854775807", true, ControlsValue::Integer},
      {"9223372036854775808", false},
      {"True", false},
      {"true", true, ControlsValue::Boolean},
      {"false # off", true, ControlsValue::Boolean},
      {"# only a comment", false},
      {"", false},
      {R"(["a", "b",])", true, ControlsValue::Array},
      {"[  ]", true, ControlsValue::Array},
      {R"(["a" "b"])", false},
      {"[a]", false},
      {"[1, 2]", false},
      {R"(["a")", false},
      {R"(["a"] x)", false},
      {R"(["a"] # fine)", true, ControlsValue::Array},
      {R"("a\\b")", true, ControlsValue::String},
      {R"("a\tb")", false},
      {"\"a\tb\"", true, ControlsValue::String},
      {R"("open)", false},
      {R"("x" y)", false},
  };
  for (const Case& c : cases) {
    ControlsValue v;
    const bool ok = ParseControlsValue(c.text, v);
    ASSERT_EQ(ok, c.ok) << c.text;
    if (ok) {
      EXPECT_EQ(v.kind, c.kind) << c.text;
    }
  }
  ControlsValue v;
  ASSERT_TRUE(ParseControlsValue(R"(["a", "b",])", v));
  EXPECT_EQ(v.items, (std::vector<std::string>{"a", "b"}));
  ASSERT_TRUE(ParseControlsValue(R"("a\\b\"c")", v));
  EXPECT_EQ(v.text, "a\\b\"c");
  ASSERT_TRUE(ParseControlsValue("+7", v));
  EXPECT_EQ(v.integer, 7);

  UnbindEntry e;
  ASSERT_TRUE(ParseUnbindEntry("pad_a@pad", e));
  EXPECT_EQ(e.action, 1);
  EXPECT_EQ(e.device, InputDevice::Pad);
  for (const char* bad : {"pad_a@Pad", "pad_a @pad", "pad_a", "@pad", "pad_q@pad", "pad_a@pad@pad", ""}) {
    EXPECT_FALSE(ParseUnbindEntry(bad, e)) << bad;
  }
}

constexpr const char* kP = "[[profile]]\n";
constexpr const char* kB = "[[profile]]\n[[profile.bind]]\n";

TEST(ControlsReader, Errors) {
  struct Case {
    std::string text;
    const char* error;
  };
  const Case cases[] = {
      {"a = 1\n", "line 1: a outside a table"},
      {"[ [profile]]\n", "line 1: unknown table [ [profile]]"},
      {"[[profile.bind]]\n", "line 1: [[profile.bind]] before any [[profile]]"},
      {"[[profile]]\nname\n", "line 2: expected key = value"},
      {"[[profile]]\nname = \"x\" y\n", "line 2: bad value for name"},
      {"[[custom_action]]\nid = 1\nname =  # none\n", "line 3: bad value for name"},
      {std::string(kP) + "name = 3\n", "line 2: name has the wrong type"},
      {std::string(kP) + "chord_window_ms = 1001\n", "line 2: chord_window_ms out of range"},
      {std::string(kP) + "chord_window_ms = 1.0\n", "line 2: chord_window_ms has the wrong type"},
      {std::string(kP) + "unbind = [\"pad_a@Pad\"]\n", "line 2: bad unbind pad_a@Pad"},
      {std::string(kP) + "colour = \"x\"\n", "line 2: unknown profile field colour"},
      {std::string(kB) + "inputs = [\"pad:a\"]\n", "line 2: bind without an action"},
      {std::string(kB) + "inputs = [\"pad:a\"]\n[[profile]]\n", "line 2: bind without an action"},
      {std::string(kB) + "action = \"pad_a\"\n# note\n", "line 2: bind without inputs"},
      {std::string(kB) + "action = \"pad_q\"\n", "line 3: unknown action pad_q"},
      {std::string(kB) + "inputs = []\n", "line 3: inputs is empty"},
      {std::string(kB) + "inputs = [\"pad:a\",\"pad:b\",\"pad:x\",\"pad:y\",\"pad:back\"]\n",
       "line 3: more than 4 inputs"},
      {std::string(kB) + "inputs = [\"pad:A\"]\n", "line 3: bad input pad:A"},
      {std::string(kB) + "trigger = \"Tap\"\n", "line 3: unknown trigger Tap"},
      {std::string(kB) + "tap_ms = -1\n", "line 3: tap_ms out of range"},
      {std::string(kB) + "turbo_hz = 1001\n", "line 3: turbo_hz out of range"},
      {std::string(kB) + "scale = 100.5\n", "line 3: scale must be within -100..100"},
      {std::string(kB) + "scale = true\n", "line 3: scale has the wrong type"},
      {std::string(kB) + "contexts = []\n", "line 3: contexts is empty"},
      {std::string(kB) + "contexts = [\"space\"]\n", "line 3: unknown context space"},
      {std::string(kB) + "stick = 1\n", "line 3: unknown bind field stick"},
      {"[[custom_action]]\nname = \"x\"\n", "line 1: custom_action without an id"},
      {"[[custom_action]]\nid = 0\n", "line 2: id out of range"},
      {"[[custom_action]]\nid = 61440\n", "line 2: id out of range"},
      {"[[custom_action]]\nid = 4\n[[custom_action]]\nid = 4\n", "line 4: duplicate custom action id 4"},
      {"[[custom_action]]\nid = 4\nid = 4\n", "line 3: duplicate custom action id 4"},
      {"[[custom_action]]\nid = 4\nflavour = \"x\"\n", "line 3: unknown custom_action field flavour"},
      {"\r\n\r\n[[custom_action]]\r\nid = \"4\"\r\n", "line 4: id has the wrong type"},
      {"x\xEF\xBB\xBF[[profile]]\n", "line 1: expected key = value"},
  };
  for (const Case& c : cases) {
    PortInput::UserBindings out;
    out.profiles.resize(3);
    std::string error = "untouched";
    int skipped = -5;
    EXPECT_FALSE(ParseControlsFile(c.text, out, error, &skipped)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_EQ(out.profiles.size(), 3u);
    EXPECT_EQ(skipped, -5);
  }
}

TEST(ControlsReader, Accepts) {
  InstallKeyNameTranslators();
  PortInput::UserBindings out;
  std::string error = "kept";
  int skipped = 0;
  ASSERT_TRUE(ParseControlsFile("", out, error, &skipped));
  EXPECT_TRUE(out.profiles.empty() && out.customActions.empty());
  ASSERT_TRUE(ParseControlsFile("# just a note\n\n  # another\n", out, error));
  EXPECT_TRUE(out.profiles.empty());

  const std::string text =
      "\xEF\xBB\xBF[[profile]] # default\n"
      "name = \"first\"\n"
      "name = \"later\"\n"
      "unbind = [\"pad_a@pad\", \"beam_shift@pad\"]\n"
      "[[profile.bind]]\n"
      "action = \"pad_b\"\n"
      "inputs = [\"key:A\", \"key:B\"]\n"
      "inputs = [\"pad:a\"]\n"
      "scale = 2\n"
      "contexts = [\"all\"]\n"
      "[[profile.bind]]\n"
      "action = \"beam_shift\"\n"
      "[[profile.bind]]\n"
      "action = \"custom:3\"\n"
      "inputs = [\"key:1@30\",]\n"
      "tap_ms = 0\n"
      "trigger = \"double_tap\"\n";
  ASSERT_TRUE(ParseControlsFile(text, out, error, &skipped)) << error;
  EXPECT_EQ(error, "kept");
  EXPECT_EQ(skipped, 2);
  ASSERT_EQ(out.profiles.size(), 1u);
  const BindingProfile& p = out.profiles[0];
  EXPECT_EQ(p.name, "later");
  ASSERT_EQ(p.unbind.size(), 1u);
  ASSERT_EQ(p.binds.size(), 2u);
  EXPECT_EQ(p.binds[0].inputCount, 1);
  EXPECT_EQ(p.binds[0].inputs[0].kind, InputKind::PadButton);
  EXPECT_EQ(p.binds[0].inputs[1], BindInput{});
  EXPECT_FLOAT_EQ(p.binds[0].scale, 2.0f);
  EXPECT_EQ(p.binds[0].contexts, 0xFFFF);
  EXPECT_EQ(p.binds[1].action, 4099);
  EXPECT_EQ(p.binds[1].inputs[0].code, 30);
  EXPECT_EQ(p.binds[1].inputs[0].threshold, 30);
  EXPECT_EQ(p.binds[1].tapMs, 0);
  EXPECT_EQ(p.binds[1].trigger, TriggerMode::DoubleTap);
}

PortInput::UserBindings ExampleBindings() {
  PortInput::UserBindings b;
  CustomAction save;
  save.id = 2;
  save.name = "Quick save";
  save.preset = "save_state";
  b.customActions.push_back(save);
  BindingProfile p;
  p.name = "default";
  p.unbind.push_back({6, InputDevice::Pad});
  BindRow row;
  row.action = 1;
  ParseInputToken("key:scancode:224", row.inputs[0]);
  ParseInputToken("key:scancode:4", row.inputs[1]);
  row.inputCount = 2;
  row.trigger = TriggerMode::Tap;
  row.scale = 1.5f;
  row.contexts = 0x0003;
  p.binds.push_back(row);
  b.profiles.push_back(p);
  return b;
}

TEST(ControlsWriter, ExampleByteForByte) {
  SetKeyNameTranslators(nullptr, nullptr);
  const std::string expected =
      "# Zorvani Kavel 2 port controls (F1 > Controls > Remap, or `bind`/`binds` on the console).\n"
      "\n[[custom_action]]\nid = 2\nname = \"Quick save\"\npreset = \"save_state\"\n"
      "\n[[profile]]\nname = \"default\"\nmatch = \"\"\nunbind = [\"pad_start@pad\"]\n"
      "\n[[profile.bind]]\naction = \"pad_a\"\n"
      "inputs = [\"key:scancode:224\", \"key:scancode:4\"]\n"
      "trigger = \"tap\"\nscale = 1.5\ncontexts = [\"gameplay\", \"morphball\"]\n";
  EXPECT_EQ(SerializeUserBindings(ExampleBindings()), expected);
  InstallKeyNameTranslators();
  const std::string named = SerializeUserBindings(ExampleBindings());
  EXPECT_NE(named.find("inputs = [\"key:Left Ctrl\", \"key:A\"]\n"), std::string::npos) << named;

  EXPECT_EQ(SerializeUserBindings({}).size(), 91u);
  EXPECT_EQ(FormatControlsNumber(2.0f), "2.0");
  EXPECT_EQ(FormatControlsNumber(0.1f), "0.100000001");
  EXPECT_EQ(FormatControlsNumber(1.0000001f), "1.00000012");
  EXPECT_EQ(FormatControlsNumber(0.00001f), "9.99999975e-06");
  EXPECT_EQ(FormatControlsNumber(-100.0f), "-100.0");
  EXPECT_EQ(FormatControlsNumber(std::numeric_limits<float>::infinity()), "1.0");
  EXPECT_EQ(QuoteControlsString("a\"b\\c\nd"), "\"a\\\"b\\\\c\nd\"");
}

// Random bindings of what the reader accepts.
PortInput::UserBindings RandomBindings(std::mt19937& rng) {
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  auto text = [&] {
    std::string s;
    const char alphabet[] = "ab \"\\#=[]@,\t\xC3\xA9";
    for (int i = pick(8); i > 0; --i) s += alphabet[pick(sizeof alphabet - 1)];
    return s;
  };
  PortInput::UserBindings b;
  for (int i = pick(4); i > 0; --i) {
    CustomAction a;
    a.id = static_cast<std::uint16_t>(1 + b.customActions.size() * 7 + pick(7));
    a.name = text();
    a.renamed = pick(2);
    a.preset = text();
    a.arg = text();
    a.command = text();
    b.customActions.push_back(a);
  }
  for (int i = pick(4); i > 0; --i) {
    BindingProfile p;
    p.name = text();
    p.match = pick(2) ? "" : "type:" + text();
    p.replace = pick(2);
    p.chordWindowMs = static_cast<std::uint16_t>(pick(1001));
    for (int u = pick(3); u > 0; --u) p.unbind.push_back({static_cast<std::uint16_t>(1 + pick(86)),
                                                          static_cast<InputDevice>(pick(3))});
    for (int r = pick(5); r > 0; --r) {
      BindRow row;
      row.action = pick(5) ? static_cast<std::uint16_t>(1 + pick(86)) : static_cast<std::uint16_t>(4097 + pick(61439));
      row.inputCount = static_cast<std::uint8_t>(1 + pick(4));
      for (int k = 0; k < row.inputCount; ++k) {
        BindInput& in = row.inputs[k];
        in.kind = static_cast<InputKind>(1 + pick(9));
        in.code = static_cast<std::uint16_t>(pick(kInputCodeLimits[static_cast<int>(in.kind)]));
        const int kind = static_cast<int>(in.kind);
        const bool signed_kind = kind == 3 || kind == 4 || kind == 6 || kind == 8 || kind == 9;
        in.sign = signed_kind ? static_cast<std::int8_t>(pick(3) - 1) : 0;
        in.threshold = static_cast<std::uint8_t>(pick(2) ? 50 : pick(101));
      }
      row.anyOrder = pick(2);
      row.trigger = static_cast<TriggerMode>(pick(5));
      row.tapMs = static_cast<std::uint16_t>(pick(2) ? 200 : pick(65536));
      row.holdMs = static_cast<std::uint16_t>(pick(65536));
      row.doubleMs = static_cast<std::uint16_t>(pick(65536));
      row.turboHz = static_cast<std::uint16_t>(pick(1001));
      row.scale = pick(2) ? 1.0f : static_cast<float>(pick(200001) - 100000) / 1000.0f * 0.999f;
      row.invert = pick(2);
      row.contexts = static_cast<ContextMask>(1 + pick(0xFFFF));
      p.binds.push_back(row);
    }
    b.profiles.push_back(p);
  }
  return b;
}

TEST(ControlsWriter, GeneratedBindingsSurviveWriteThenRead) {
  InstallKeyNameTranslators();
  std::mt19937 rng(38);
  for (int i = 0; i < 500; ++i) {
    const PortInput::UserBindings b = RandomBindings(rng);
    const std::string text = SerializeUserBindings(b);
    PortInput::UserBindings back;
    std::string error;
    ASSERT_TRUE(ParseControlsFile(text, back, error)) << error << "\n" << text;
    ASSERT_TRUE(SameUserBindings(back, b)) << text;
    ASSERT_EQ(SerializeUserBindings(back), text);
  }
}

TEST(ControlsWriter, TextsTheReaderRefusesAreFoundByTheReadBack) {
  struct Case {
    const char* what;
    void (*spoil)(PortInput::UserBindings&);
  };
  const Case cases[] = {
      {"line feed in a name", [](PortInput::UserBindings& b) { b.profiles[0].name = "a\nb"; }},
      {"line feed in a command", [](PortInput::UserBindings& b) { b.customActions[0].command = "x\ny = 1"; }},
      {"contexts 0", [](PortInput::UserBindings& b) { b.profiles[0].binds[0].contexts = 0; }},
      {"row without inputs", [](PortInput::UserBindings& b) { b.profiles[0].binds[0].inputCount = 0; }},
      {"turbo over 1000", [](PortInput::UserBindings& b) { b.profiles[0].binds[0].turboHz = 1001; }},
      {"chord window over 1000", [](PortInput::UserBindings& b) { b.profiles[0].chordWindowMs = 1001; }},
      {"duplicate ids", [](PortInput::UserBindings& b) { b.customActions.push_back(b.customActions[0]); }},
      {"NaN scale", [](PortInput::UserBindings& b) { b.profiles[0].binds[0].scale = std::nanf(""); }},
  };
  for (const Case& c : cases) {
    PortInput::UserBindings b = ExampleBindings();
    c.spoil(b);
    PortInput::UserBindings back;
    std::string error;
    const bool read = ParseControlsFile(SerializeUserBindings(b), back, error);
    EXPECT_FALSE(read && SameUserBindings(back, b)) << c.what;
  }
}

}  // namespace
