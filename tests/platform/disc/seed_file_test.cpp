#include "platform/disc/seed_file.hpp"

#include <gtest/gtest.h>

using namespace PortRandomizer;

namespace {

std::int32_t Lookup(std::string_view name) {
  auto same = [&](std::string_view want) {
    if (name.size() != want.size()) return false;
    for (std::size_t i = 0; i < name.size(); ++i)
      if (std::tolower(static_cast<unsigned char>(name[i])) != std::tolower(static_cast<unsigned char>(want[i])))
        return false;
    return true;
  };
  if (same("Missile")) return 44;
  if (same("Energy Tank")) return 3;
  return -1;
}

SeedContents Parse(const std::string& text) { return SeedReader(text, Lookup).Parse(); }

std::string Nested(int depth) {
  std::string s = "{\"x\":";
  for (int i = 0; i < depth; ++i) s += "{\"a\":";
  s += "1";
  for (int i = 0; i < depth; ++i) s += "}";
  return s + "}";
}

const char* kKey = "00000001:00000002:00000003";

std::string Prefix() { return std::string("{\"locations\":{\"") + kKey + "\":"; }
std::string One(const std::string& placement) { return Prefix() + placement + "}}"; }
// The offset just behind the given start of a placement.
std::size_t At(const std::string& partial) { return Prefix().size() + partial.size(); }

TEST(SeedReader, FaultsAtExactOffsets) {
  struct Case { std::string text; std::size_t offset; const char* message; };
  const std::string cases_key = One("{}");
  const Case cases[] = {
      {"", 0, "unexpected token"},
      {"   ", 3, "unexpected token"},
      {"\xEF\xBB\xBF{}", 0, "unexpected token"},
      {"{} x", 3, "trailing data"},
      {"{\"seed\":\"a\",}", 12, "unexpected token"},
      {"{\"seed\":\"a\"", 11, "unexpected token"},
      {"{\"seed\" \"a\"}", 8, "unexpected token"},
      {cases_key, cases_key.find("{}") + 2, "placement is missing required item"},
      {One("{\"amount\":1}"), At("{\"amount\":1}"), "placement is missing required item"},
      {One("{\"item\":\"Missiles\"}"), At("{\"item\":\"Missiles\""), "unknown item name"},
      {One("{\"item\":\"Missile\",\"amount\":2147483648}"), At("{\"item\":\"Missile\",\"amount\":2147483648"),
       "integer out of range"},
      {One("{\"item\":\"Missile\",\"amount\":99999999999999999999}"),
       At("{\"item\":\"Missile\",\"amount\":99999999999999999999"), "integer out of range"},
      {One("{\"item\":\"Missile\",\"amount\":007}"), At("{\"item\":\"Missile\",\"amount\":0"),
       "leading zero in integer"},
      {One("{\"item\":\"Missile\",\"amount\":5.0}"), At("{\"item\":\"Missile\",\"amount\":5"),
       "unexpected token"},
      {One("{\"item\":\"Missile\",\"amount\":-}"), At("{\"item\":\"Missile\",\"amount\":-"),
       "expected integer"},
      {"{\"x\":null}", 5, "unsupported value (expected string, integer, boolean, or object)"},
      {"{\"x\":[1]}", 5, "unsupported value (expected string, integer, boolean, or object)"},
      {"{\"x\":", 5, "expected value"},
      {Nested(129), 5 + 5 * 128, "object nesting limit exceeded"},
      {"{\"a\tb\":1}", 4, "unescaped control character in string"},
      {"{\"ab", 4, "unterminated string"},
      {"{\"a\\", 4, "incomplete string escape"},
      {"{\"a\\x\":1}", 5, "invalid string escape"},
      {"{\"\\u12", 4, "incomplete unicode escape"},
      {"{\"\\u12G4\":1}", 7, "invalid unicode escape"},
      {"{\"\\uD800\":1}", 8, "missing low surrogate"},
      {"{\"\\uD800\\u0041\":1}", 14, "invalid low surrogate"},
      {"{\"\\uDC00\":1}", 8, "unexpected low surrogate"},
  };
  for (const auto& c : cases) {
    try {
      Parse(c.text);
      ADD_FAILURE() << "accepted: " << c.text;
    } catch (const ParseError& e) {
      EXPECT_EQ(e.offset, c.offset) << c.text;
      EXPECT_STREQ(e.message, c.message) << c.text;
    }
  }
}

TEST(SeedReader, AcceptsTheWrittenFormAndHarmlessVariations) {
  EXPECT_TRUE(Parse("{}").placements.empty());
  EXPECT_EQ(Parse(" \r\n\t{ } \n").name, "");
  EXPECT_NO_THROW(Parse(Nested(128)));
  const auto s = Parse(
      "{\"seed\":\"first\",\"extra\":{\"b\":true,\"c\":false,\"d\":\"x\",\"e\":-5},"
      "\"locations\":{\"K1\":{\"item\":\"missile\",\"amount\":-2147483648,\"capacity\":5,\"z\":{}}},"
      "\"seed\":\"n\\u00e9\\ud83d\\ude00\\\"\\/\\\\\\b\\f\\n\\r\\t\\u0000.\","
      "\"locations\":{\"K2\":{\"item\":\"Energy Tank\"},\"K1\":{\"item\":\"MISSILE\",\"item\":\"Energy Tank\"}}}");
  EXPECT_EQ(s.name, std::string("n\xC3\xA9\xF0\x9F\x98\x80\"/\\\b\f\n\r\t\0.", 17));
  ASSERT_EQ(s.placements.size(), 2u);
  const auto& k1 = s.placements.at("K1");  // the later placement replaces the earlier whole
  EXPECT_EQ(k1.item, 3);
  EXPECT_FALSE(k1.hasAmount);
  EXPECT_FALSE(k1.hasCapacity);
  EXPECT_EQ(s.placements.at("K2").item, 3);

  const auto t = Parse(One("{\"item\":\"missile\",\"amount\":-2147483648,\"capacity\":2147483647}"));
  const auto& p = t.placements.at(kKey);
  EXPECT_EQ(p.item, 44);
  EXPECT_EQ(p.amount, -2147483648);
  EXPECT_EQ(p.capacity, 2147483647);
  EXPECT_TRUE(p.hasAmount && p.hasCapacity);
}

TEST(SeedReader, EscapedNameReadsBackWithoutControlBytes) {
  const std::string name = "a\tb\"c\\d\xC3\xA9";
  const std::string escaped = EscapeSeedName(name);
  EXPECT_EQ(escaped, "ab\\\"c\\\\d\xC3\xA9");
  EXPECT_EQ(Parse("{\"seed\":\"" + escaped + "\"}").name, "ab\"c\\d\xC3\xA9");
  char key[32];
  FormatLocationKey(0xABCDEF01, 2, 0x30, key, sizeof key);
  EXPECT_STREQ(key, "ABCDEF01:00000002:00000030");
}

}  // namespace
