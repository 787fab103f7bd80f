#include "engine/graphics/text_markup.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

// Keeps every tag asked for; hands out no objects.
class RecordingStore final : public IObjectStore {
 public:
  CToken GetObj(const char*, const CVParamTransfer&) override { return {}; }
  CToken GetObj(const char*) override { return {}; }
  CToken GetObj(const SObjectTag& tag) override {
    tags.push_back(tag);
    return {};
  }
  CToken GetObj(const SObjectTag& tag, const CVParamTransfer&) override { return GetObj(tag); }
  bool HasObject(const SObjectTag&) override { return false; }
  bool ObjectIsLoaded(const SObjectTag&) override { return false; }
  IFactory& GetFactory() override { std::abort(); }
  void Flush() override {}
  void ObjectUnreferenced(const SObjectTag&) override {}
  std::vector<SObjectTag> tags;
};

std::string Hex(std::uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", v);
  return text;
}

std::string Color(const CColor& c) {
  char text[16];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X", c.r, c.g, c.b, c.a);
  return text;
}

// Writes every call as one line of text.
class RecordingSink final : public ITextMarkupSink {
 public:
  explicit RecordingSink(RecordingStore& store) : store_(store) {}
  void AppendPlainText(const char16_t* units, std::int32_t count) override {
    std::string text;
    for (std::int32_t i = 0; i < count; ++i) text += char(units[i]);
    calls.push_back("text:" + text);
  }
  void AddFont(const CToken&) override { calls.push_back("font:" + Hex(store_.tags.back().id)); }
  void AppendImage(const CTextImageDef& image) override {
    std::string line = "image:" + std::to_string(image.frames.size());
    for (std::size_t i = 0; i < image.frames.size(); ++i) line += "," + Hex(store_.tags[store_.tags.size() - image.frames.size() + i].id);
    char scale[64];
    std::snprintf(scale, sizeof scale, "@%g,%g/%g", image.scale.x, image.scale.y, image.framesPerSecond);
    calls.push_back(line + scale);
  }
  void AddColor(std::uint32_t kind, const CColor& c) override {
    calls.push_back("color" + std::to_string(kind) + ":" + Color(c));
  }
  void AppendColorOverride(std::int32_t slot, const CColor& c) override {
    calls.push_back("override" + std::to_string(slot) + ":" + Color(c));
  }
  void AppendOverrideRemoval(std::int32_t slot) override { calls.push_back("remove" + std::to_string(slot)); }
  void AppendLineSpacing(float spacing) override {
    char text[32];
    std::snprintf(text, sizeof text, "spacing:%g", spacing);
    calls.push_back(text);
  }
  void AppendLineExtraSpace(std::int32_t pixels) override { calls.push_back("linespace:" + std::to_string(pixels)); }
  void AppendCharacterExtraSpace(std::int32_t pixels) override {
    calls.push_back("charspace:" + std::to_string(pixels));
  }
  void SetJustification(ETextJustify j) override { calls.push_back("just:" + std::to_string(int(j))); }
  void SetVerticalJustification(ETextVJustify j) override { calls.push_back("vjust:" + std::to_string(int(j))); }
  void AppendPushState() override { calls.push_back("push"); }
  void AppendPopState() override { calls.push_back("pop"); }
  std::vector<std::string> calls;

 private:
  RecordingStore& store_;
};

std::vector<std::string> Read(const std::u16string& text, std::int32_t count = -1, std::int32_t kind = 1,
                              const TextAssetRemap* remap = nullptr) {
  RecordingStore store;
  RecordingSink sink(store);
  CTextMarkupReader(store, kind).ReadText(sink, text.c_str(), count, remap);
  return sink.calls;
}

using Calls = std::vector<std::string>;

TEST(TextMarkup, ScanningAmpersandsAndTags) {
  struct Case {
    std::u16string text;
    std::int32_t count;
    Calls calls;
  };
  const Case cases[] = {
      {u"Hello", -1, {"text:Hello"}},
      {u"A&&B", -1, {"text:A&", "text:B"}},
      {u"AB&", 3, {"text:AB&"}},     // the last unit of a counted text
      {u"AB&", -1, {"text:AB"}},     // opens an empty tag at the end
      {u"AB&push", -1, {"text:AB", "push"}},  // a tag cut by the text's end
      {u"AB&pop;CD&push", 9, {"text:AB", "pop", "text:CD"}},
      {u"X&unknown;Y", -1, {"text:X", "text:Y"}},
      {u"&push;&pop;", -1, {"push", "pop"}},
      {std::u16string(u"AB\0&push;", 9), 9, {"text:AB"}},  // a 0 ends a counted text
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text, c.count), c.calls) << std::string(c.text.begin(), c.text.end());
}

TEST(TextMarkup, StyleTags) {
  struct Case {
    std::u16string text;
    Calls calls;
  };
  const Case cases[] = {
      {u"&just=ncenter;", {"just:5"}},
      {u"&just=leftover;", {"just:0"}},
      {u"&just=middle;", {}},
      {u"&just=nright;&just=full;", {"just:6", "just:3"}},
      {u"&vjust=center;", {"vjust:1"}},
      {u"&vjust=nbottom;", {"vjust:6"}},
      {u"&line-spacing=150;", {"spacing:1.5"}},
      {u"&line-extra-space=-4;", {"linespace:-4"}},
      {u"&line-extra-space=-;", {"linespace:0"}},
      {u"&character-extra-space=12;", {"charspace:12"}},
      {u"&main-color=#FF8000;", {"color0:FF8000FF"}},
      {u"&main-color=#ff800040;", {"color0:FF800040"}},
      {u"&outline-color=#123456;", {"color1:123456FF"}},
      {u"&geometry-color=#0000FF80;", {"color2:0000FF80"}},
      {u"&fg-color=#zz8000;", {"color3:008000FF"}},  // non-hex counts as 0
      {u"&main-color=#F;", {"color0:F00000FF"}},     // missing digits count as 0
      {u"&font=0012ABCD;", {"font:0012ABCD"}},
      {u"&font=12;", {"font:12000000"}},
      {u"&color #5 = override #FF0000;", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.calls) << std::string(c.text.begin(), c.text.end());
}

TEST(TextMarkup, ColourOverrides) {
  struct Case {
    std::u16string text;
    Calls calls;
  };
  // "color" then one unit not looked at, the slot's digits, ten units not looked at, the value.
  const Case cases[] = {
      {u"&color=3----------#11223344;", {"override3:11223344"}},
      {u"&color=3----------no;", {"remove3"}},
      {u"&color=12----------#AABBCC;", {"override12:AABBCCFF"}},
      {u"&color=15----------no;", {"remove15"}},
      {u"&color=16----------#AABBCC;", {}},  // past the 16 slots: nothing
      {u"&color=99----------no;", {}},
      {u"&color=x----------#AABBCC;", {}},
      {u"&color=3;", {"override3:000000FF"}},
      {u"&color;", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Read(c.text), c.calls) << std::string(c.text.begin(), c.text.end());
}

TEST(TextMarkup, Images) {
  struct Case {
    std::u16string text;
    std::int32_t kind;
    Calls calls;
  };
  const Case cases[] = {
      {u"&image=0000ABCD;", 1, {"image:1,0000ABCD@1,1/0"}},
      {u"&image=A,2.5,00000001,00000002;", 1, {"image:2,00000001,00000002@1,1/2.5"}},
      {u"&image=a,4;", 1, {"image:0@1,1/4"}},  // no frames
      {u"&image=SA,1,0.5,0.25,00000003;", 1, {"image:1,00000003@0.5,0.25/1"}},
      {u"&image=SI,0.5,0.5,00000004;", 1, {"image:1,00000004@0.5,0.5/0"}},
      {u"&image=SI,0.5,00000004;", 1, {"image:1,00000500@1,1/0"}},  // three fields: a plain id of "SI,0.5,0"
      {u"&image=4475EAD6;", 1, {"image:1,4475EAD6@1,1/0"}},
      // The compilation disc's substitutions.
      {u"&image=4475EAD6;", 3, {"image:1,3AA65ECD@1,1/0"}},
      {u"&image=SI,1,1,4475EAD6;", 3, {"image:1,4475EAD6@1,1/0"}},  // single-id form only
      {u"&image=SI,0.6875,1,F1FA8D68;", 4, {"image:1,83A73184@1,1/0"}},
      {u"&image=SI,0.5,1,F1FA8D68;", 4, {"image:1,F1FA8D68@0.5,1/0"}},
      {u"&image=A,1,574CDE37;", 3, {"image:1,D523DE3B@1,1/1"}},  // no scale given: kept
      {u"&image=SI,1,1,B5F3DA09;x", 3, {"image:1,ADCBEDAE@0.6,0.85/0", "text:x"}},
      {u"&image=60ACB986;", 3, {"image:1,D89B9F7C@1,1/0"}},
      {u"&image=13AD51EA;", 3, {"image:1,13AD51E9@0.6,0.85/0"}},
      {u"&image=83A73184;", 3, {"image:1,F1FA8D68@0.7,1/0"}},  // no visible characters
      {u"&image=83A73184;Go", 3, {"image:1,83A73184@1,1/0", "text:Go"}},
      {u"&image=SA,1,1,1,13AD51E9;Press", 3, {"image:1,F1FA8D68@0.7,1/1", "text:Press"}},  // short label
      {u"&image=SA,1,1,1,13AD51E9;Press the button", 3, {"image:1,3AA65ECD@1,0.68/1", "text:Press the button"}},
      {u"x&image=SA,1,1,1,13AD51E9;Go", 3, {"text:x", "image:1,3AA65ECD@1,0.68/1", "text:Go"}},
      {u"&image=SA,1,1,1,13AD51E9;Go", 1, {"image:1,13AD51E9@1,1/1", "text:Go"}},
  };
  for (const Case& c : cases)
    EXPECT_EQ(Read(c.text, -1, c.kind), c.calls) << std::string(c.text.begin(), c.text.end()) << " kind " << c.kind;
}

TEST(TextMarkup, RemapRunsBeforeTheSubstitution) {
  const TextAssetRemap remap = {{0x00000001, 0x60ACB986}, {0x00000002, 0x00000022}};
  EXPECT_EQ(Read(u"&image=00000001;", -1, 3, &remap), Calls{"image:1,D89B9F7C@1,1/0"});
  EXPECT_EQ(Read(u"&image=00000002;", -1, 1, &remap), Calls{"image:1,00000022@1,1/0"});
  EXPECT_EQ(Read(u"&image=00000003;", -1, 1, &remap), Calls{"image:1,00000003@1,1/0"});
}

TEST(TextMarkup, Helpers) {
  EXPECT_TRUE(TextHasNoVisibleChars(u"", 0));
  EXPECT_TRUE(TextHasNoVisibleChars(u" &image=X; \n", 12));
  EXPECT_FALSE(TextHasNoVisibleChars(u"&push;a", 7));
  EXPECT_TRUE(TextIsShortImageLabel(u"&push;&image=13AD51E9;Go", 24));
  EXPECT_FALSE(TextIsShortImageLabel(u"&image=13AD51E9;", 16));                // nothing after it
  EXPECT_FALSE(TextIsShortImageLabel(u"&image=13AD51E9;Go\nOn", 21));         // a line feed after "Go"
  EXPECT_TRUE(TextIsShortImageLabel(u"&image=13AD51E9;\nGo", 19));
  EXPECT_FALSE(TextIsShortImageLabel(u"&image=13AD51E9;twelve_chars", 28));
  EXPECT_FALSE(TextIsShortImageLabel(u"&imag=13AD51E9;Go", 17));
  EXPECT_EQ(ReadDecimal(u"-12", 3), -12);
  EXPECT_EQ(ReadDecimal(u"1a", 2), 10 + ('a' - '0'));
  EXPECT_EQ(ReadAssetId("12", 2, nullptr), 0x12000000u);
}

}  // namespace
