#include "platform/json.hpp"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <string>

namespace {

struct Failure {
  std::size_t offset = 0;
  std::string message;
};

// Parses text that must fail; returns the offset and message.
Failure ParseFailure(std::string_view text) {
  JsonValue v;
  std::size_t offset = 12345;
  const char* message = nullptr;
  EXPECT_FALSE(ParseJson(text, v, offset, &message)) << text;
  return {offset, message ? message : "(none)"};
}

JsonValue Parse(std::string_view text) {
  JsonValue v;
  std::size_t offset = 12345;
  const char* message = "untouched";
  EXPECT_TRUE(ParseJson(text, v, offset, &message)) << text << " -> " << message << " at " << offset;
  EXPECT_EQ(offset, 12345u);
  EXPECT_STREQ(message, "untouched");
  return v;
}

std::string Nested(int depth) { return std::string(depth, '[') + std::string(depth, ']'); }

TEST(Json, MalformedDocumentsReportTheFirstErrorAndItsOffset) {
  struct Case {
    std::string text;
    std::size_t offset;
    const char* message;
  } cases[] = {
      {"", 0, "expected a JSON value"},
      {" \t\r\n", 4, "expected a JSON value"},
      {"{} x", 3, "trailing data"},
      {"[1] [2]", 4, "trailing data"},
      {"01", 1, "leading zero in number"},
      {"-", 1, "invalid number"},
      {"-x", 1, "invalid number"},
      {"1.", 2, "fraction requires a digit"},
      {"1.e5", 2, "fraction requires a digit"},
      {"1e", 2, "exponent requires a digit"},
      {"1e+", 3, "exponent requires a digit"},
      {"2E-x", 3, "exponent requires a digit"},
      {"+1", 0, "expected a JSON value"},
      {".5", 0, "expected a JSON value"},
      {"tru", 3, "invalid literal"},
      {"trUe", 2, "invalid literal"},
      {"nul", 3, "invalid literal"},
      {"falsy", 4, "invalid literal"},
      {"[", 1, "unexpected end of input"},
      {"[1", 2, "unterminated array"},
      {"[1,]", 3, "expected a JSON value"},
      {"[1 2]", 3, "expected ',' or ']'"},
      {"{", 1, "expected object key"},
      {"{1:2}", 1, "expected object key"},
      {"{\"a\"}", 4, "expected ':'"},
      {"{\"a\" 1}", 5, "expected ':'"},
      {"{\"a\":", 5, "unexpected end of input"},
      {"{\"a\":1", 6, "unterminated object"},
      {"{\"a\":1,}", 7, "expected object key"},
      {"{\"a\":1 \"b\":2}", 7, "expected ',' or '}'"},
      {"\"abc", 4, "unterminated string"},
      {"\"a\tb\"", 2, "unescaped control character"},
      {std::string("\"a\0b\"", 5), 2, "unescaped control character"},
      {"\"ab\\", 3, "incomplete escape"},
      {"\"a\\x\"", 3, "invalid escape"},
      {"\"\\u12", 5, "incomplete unicode escape"},
      {"\"\\u12G4\"", 5, "invalid unicode escape"},
      {"\"\\uD83D\"", 7, "lone high surrogate"},
      {"\"\\uD83Dx\"", 7, "lone high surrogate"},
      {"\"\\uD83D\\n\"", 7, "lone high surrogate"},
      {"\"\\uD83D\\u0041\"", 9, "invalid surrogate pair"},
      {"\"\\uD83D\\uDE0", 12, "incomplete unicode escape"},
      {"\"\\uDE00\"", 3, "lone low surrogate"},
      {"@", 0, "expected a JSON value"},
      {"[1, {\"a\": [tru]}]", 14, "invalid literal"},  // first error wins
      {Nested(129), 128, "nesting too deep"},
      {std::string(129, '{'), 1, "expected object key"},
  };
  for (const Case& c : cases) {
    Failure f = ParseFailure(c.text);
    EXPECT_EQ(f.offset, c.offset) << c.text;
    EXPECT_EQ(f.message, c.message) << c.text;
  }
  // The message output may be omitted.
  JsonValue v;
  std::size_t offset = 0;
  EXPECT_FALSE(ParseJson("[1,]", v, offset));
  EXPECT_EQ(offset, 3u);
}

TEST(Json, ParsesTheValueTree) {
  JsonValue v = Parse(
      " {\"draft\": false, \"tag_name\": \"v1.2\", \"n\": -12.5e1, \"list\": [1, true, null, \"x\", [], {}],"
      " \"dup\": 1, \"\": \"empty key\", \"dup\": 2 } ");
  ASSERT_EQ(v.type, JsonType::Object);
  EXPECT_EQ(v.Size(), 7u);
  EXPECT_FALSE(v.Find("draft")->AsBool(true));
  EXPECT_EQ(v.GetString("tag_name", nullptr), "v1.2");
  EXPECT_EQ(v.GetString("missing", nullptr), "");
  EXPECT_EQ(v.GetString("missing", "fallback"), "fallback");
  EXPECT_EQ(v.GetString("n", "not a string"), "not a string");
  EXPECT_EQ(v.Find("n")->AsNumber(0), -125.0);
  EXPECT_EQ(v.Find("dup")->AsNumber(0), 1.0);  // duplicates kept, first found
  EXPECT_EQ(v.AsObject()[6].value.AsNumber(0), 2.0);
  EXPECT_EQ(v.GetString("", nullptr), "empty key");
  EXPECT_EQ(v.Find(nullptr), nullptr);
  const JsonValue& list = *v.Find("list");
  ASSERT_EQ(list.Size(), 6u);
  EXPECT_EQ(list.AsArray()[0].AsInt64(-1), 1);
  EXPECT_TRUE(list.AsArray()[1].AsBool(false));
  EXPECT_EQ(list.AsArray()[2].type, JsonType::Null);
  EXPECT_EQ(list.AsArray()[3].AsString(), "x");
  EXPECT_EQ(list.AsArray()[4].type, JsonType::Array);
  EXPECT_EQ(list.AsArray()[5].type, JsonType::Object);
  // Accessors of the wrong type give the defaults and shared empties.
  EXPECT_EQ(list.Find("x"), nullptr);
  EXPECT_TRUE(list.AsString().empty());
  EXPECT_TRUE(list.AsObject().empty());
  EXPECT_TRUE(v.AsArray().empty());
  EXPECT_EQ(JsonValue().Size(), 0u);
  EXPECT_EQ(JsonValue(true).AsNumber(7), 7.0);

  EXPECT_EQ(Parse(Nested(128)).type, JsonType::Array);
  EXPECT_EQ(Parse("{}").Size(), 0u);
  EXPECT_EQ(Parse("[]").Size(), 0u);
  EXPECT_EQ(Parse("0").AsNumber(1), 0.0);
  EXPECT_EQ(Parse("-0").AsNumber(1), 0.0);
  EXPECT_EQ(Parse("1E+2").AsNumber(0), 100.0);
  EXPECT_EQ(Parse("1e999").AsNumber(0), std::numeric_limits<double>::infinity());
  EXPECT_EQ(Parse("-1e999").AsNumber(0), -std::numeric_limits<double>::infinity());
  EXPECT_EQ(Parse("1e-999").AsNumber(1), 0.0);
  EXPECT_EQ(Parse("0.1").AsNumber(0), 0.1);
}

TEST(Json, StringEscapes) {
  EXPECT_EQ(Parse("\"\\\"\\/\\\\\\b\\f\\n\\r\\t\"").AsString(), "\"/\\\b\f\n\r\t");
  EXPECT_EQ(Parse("\"\\uD83D\\uDE00\"").AsString(), "\xF0\x9F\x98\x80");
  EXPECT_EQ(Parse("\"\\u00e9\\u20AC\\u0041\"").AsString(), "\xC3\xA9\xE2\x82\xAC" "A");
  EXPECT_EQ(Parse("\"a\\u0000b\"").AsString(), std::string("a\0b", 3));
  EXPECT_EQ(Parse("\"\xff\xfe raw\"").AsString(), "\xff\xfe raw");  // no UTF-8 check
}

TEST(Json, AsInt64Range) {
  struct Case {
    double number;
    std::int64_t expect;
  } cases[] = {
      {3.9, 3},
      {-3.9, -3},
      {-9223372036854775808.0, std::numeric_limits<std::int64_t>::min()},
      {9223372036854775808.0, -1},  // 2^63 is out of range
      {1e300, -1},
      {std::nan(""), -1},
      {-std::numeric_limits<double>::infinity(), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(JsonValue(c.number).AsInt64(-1), c.expect) << c.number;
  EXPECT_EQ(JsonValue(std::string("5")).AsInt64(-1), -1);
}

TEST(Json, WriterNumberForms) {
  struct Case {
    double number;
    const char* text;
  } cases[] = {
      {3, "3"},
      {0.1, "0.10000000000000001"},
      {1e16, "10000000000000000"},
      {8999999999999999, "8999999999999999"},
      {-0.0, "-0"},  // the sign is kept
      {-2.5, "-2.5"},
      {1e300, "1.0000000000000001e+300"},
      {std::nan(""), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
  };
  for (const Case& c : cases) {
    JsonWriter w;
    w.Number(c.number);
    EXPECT_EQ(w.Take(), c.text) << c.number;
  }
  JsonWriter w;
  w.BeginArray();
  w.Float(0.1f);
  w.Float(std::numeric_limits<float>::quiet_NaN());
  w.Int64(std::numeric_limits<std::int64_t>::min());
  w.UInt64(std::numeric_limits<std::uint64_t>::max());
  w.EndArray();
  EXPECT_EQ(w.Take(), "[0.100000001,null,-9223372036854775808,18446744073709551615]");
}

TEST(Json, WriterNumbersIgnoreTheProcessLocale) {
  // A locale with a decimal comma, when the machine has one.
  const char* old = std::setlocale(LC_NUMERIC, nullptr);
  std::string saved = old ? old : "C";
  if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8") == nullptr) GTEST_SKIP() << "no de_DE locale here";
  JsonWriter w;
  w.Number(0.5);
  JsonValue v = Parse("2.25");
  std::setlocale(LC_NUMERIC, saved.c_str());
  EXPECT_EQ(w.Take(), "0.5");
  EXPECT_EQ(v.AsNumber(0), 2.25);
}

TEST(Json, WriterStructureAndQuoting) {
  JsonWriter w;
  w.BeginObject();
  w.Key("cmd");
  w.String("SET_ACTIVITY");
  w.Key("args");
  w.BeginObject();
  w.Key("pid");
  w.Int64(42);
  w.Key("list");
  w.BeginArray();
  w.Bool(true);
  w.Null();
  w.Raw("{\"r\":1}");
  w.BeginArray();
  w.EndArray();
  w.EndArray();
  w.EndObject();
  w.Key("q");
  w.String(std::string("\"\\/\b\f\n\r\t\x01\x1f\x7f\xc3\xa9\0", 14));
  w.EndObject();
  EXPECT_EQ(w.Take(),
            "{\"cmd\":\"SET_ACTIVITY\",\"args\":{\"pid\":42,\"list\":[true,null,{\"r\":1},[]]},"
            "\"q\":\"\\\"\\\\/\\u0008\\u000c\\n\\r\\t\\u0001\\u001f\x7f\xc3\xa9\\u0000\"}");
  // Take resets the writer.
  w.Bool(false);
  EXPECT_EQ(w.Take(), "false");
  w.WriteQuoted("a\"b");
  EXPECT_EQ(w.text(), "\"a\\\"b\"");
}

// The reader passes bytes that are no UTF-8 through; the writer turns each into U+FFFD, so what
// it writes is valid UTF-8 and reads back as itself.
TEST(Json, WriterReplacesBytesThatAreNoUtf8) {
  const std::string r = "\xef\xbf\xbd";  // U+FFFD
  struct Case {
    const char* name;
    std::string text;
    std::string written;  // between the quotes
  };
  const Case cases[] = {
      {"valid sequences", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf", "\xc3\xa9\xe2\x82\xac\xf0\x9f\x98\x80\xf4\x8f\xbf\xbf"},
      {"stray bytes", "a\xff\xfe" "b", "a" + r + r + "b"},
      {"lone continuation", "\x80", r},
      {"overlong", "\xc0\xaf\xe0\x80\xaf", r + r + r + r + r},
      {"surrogate", "\xed\xa0\x80", r + r + r},
      {"above U+10FFFF", "\xf4\x90\x80\x80", r + r + r + r},
      {"cut short at the end", "x\xe2\x82", "x" + r + r},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const JsonValue read = Parse("\"" + c.text + "\"");
    EXPECT_EQ(read.AsString(), c.text);  // read: passed through
    JsonWriter w;
    w.Value(read);
    const std::string text = w.Take();
    EXPECT_EQ(text, "\"" + c.written + "\"");
    JsonWriter again;
    again.Value(Parse(text));
    EXPECT_EQ(again.Take(), text);  // written: stable from here on
  }
}

TEST(Json, RoundTrips) {
  const char* docs[] = {
      "null",
      "true",
      "[1,-2,3.5,-0.25,\"s\",[[],{}],{\"k\":[false,null]}]",
      "{\"a\":{\"b\":{\"c\":[0.10000000000000001,\"\\u0001\\n\"]}},\"a\":\"dup\"}",
      "\"\\u0000\xf0\x9f\x98\x80\"",
      "[-0,0,-0.5]",
  };
  for (const char* doc : docs) {
    JsonValue v = Parse(doc);
    JsonWriter w;
    w.Value(v);
    std::string text = w.Take();
    EXPECT_EQ(text, doc);
    // And once more through the parser: the same tree.
    JsonValue again = Parse(text);
    JsonWriter w2;
    w2.Value(again);
    EXPECT_EQ(w2.Take(), text);
  }
  // Values built by hand.
  std::vector<JsonMember> members;
  members.push_back({"name", JsonValue(std::string("Quarrow"))});
  members.push_back({"ok", JsonValue(true)});
  std::vector<JsonValue> items;
  items.emplace_back(1.5);
  items.emplace_back();
  members.push_back({"items", JsonValue(std::move(items))});
  JsonWriter w;
  w.Value(JsonValue(std::move(members)));
  EXPECT_EQ(w.Take(), "{\"name\":\"Quarrow\",\"ok\":true,\"items\":[1.5,null]}");
}

TEST(Json, TypeNames) {
  const char* names[] = {"null", "bool", "number", "string", "array", "object", "null"};
  for (std::uint32_t t = 0; t < 7; ++t) EXPECT_STREQ(JsonTypeName(t), names[t]);
  EXPECT_STREQ(JsonTypeName(0xFFFFFFFFu), "null");
}

}  // namespace
