#pragma once
// A small JSON library: a value tree, a strict parser that reports the first error with its byte
// offset and a fixed message, read accessors, and a compact writer.
//
// The parser is fed text from the network: whatever the input, it returns false with an offset
// and a message rather than crashing, and its recursion is bounded by the nesting limit of 128.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

enum class JsonType : std::uint32_t {
  Null = 0,
  Bool = 1,
  Number = 2,
  String = 3,
  Array = 4,
  Object = 5,
};

struct JsonMember;

// Every field is present whatever the type; `type` says which one is meaningful.
struct JsonValue {
  JsonType type = JsonType::Null;
  std::uint8_t boolean = 0;
  double number = 0.0;
  std::string text;                  // UTF-8, may hold NUL bytes
  std::vector<JsonValue> items;      // array elements, document order
  std::vector<JsonMember> members;   // object members, document order, duplicates kept

  // Defined below, once JsonMember is complete.
  JsonValue();
  explicit JsonValue(bool b);
  explicit JsonValue(double d);
  explicit JsonValue(std::string s);
  explicit JsonValue(std::vector<JsonValue> v);
  explicit JsonValue(std::vector<JsonMember> m);
  JsonValue(const char*) = delete;  // would otherwise become a bool
  JsonValue(JsonValue&&) noexcept;
  JsonValue& operator=(JsonValue&&) noexcept;
  JsonValue(const JsonValue&);
  JsonValue& operator=(const JsonValue&);
  ~JsonValue();

  bool AsBool(bool def) const { return type == JsonType::Bool ? boolean != 0 : def; }
  double AsNumber(double def) const { return type == JsonType::Number ? number : def; }
  // The number truncated toward zero when it is finite and within [-2^63, 2^63); else def.
  std::int64_t AsInt64(std::int64_t def) const;
  const std::string& AsString() const;
  const std::vector<JsonValue>& AsArray() const;
  const std::vector<JsonMember>& AsObject() const;
  // Bytes of a string, items of an array, members of an object; 0 otherwise.
  std::size_t Size() const;
  // The first member whose key equals `key` byte for byte; null for a null key, a missing key or
  // a value that is not an object.
  const JsonValue* Find(const char* key) const;
  // A copy of the member's text when it is a string, else of `def` (empty when def is null).
  std::string GetString(const char* key, const char* def) const;
};

struct JsonMember {
  std::string key;
  JsonValue value;
};

inline JsonValue::JsonValue() = default;
inline JsonValue::JsonValue(bool b) : type(JsonType::Bool), boolean(b ? 1 : 0) {}
inline JsonValue::JsonValue(double d) : type(JsonType::Number), number(d) {}
inline JsonValue::JsonValue(std::string s) : type(JsonType::String), text(std::move(s)) {}
inline JsonValue::JsonValue(std::vector<JsonValue> v) : type(JsonType::Array), items(std::move(v)) {}
inline JsonValue::JsonValue(std::vector<JsonMember> m) : type(JsonType::Object), members(std::move(m)) {}
inline JsonValue::JsonValue(JsonValue&&) noexcept = default;
inline JsonValue& JsonValue::operator=(JsonValue&&) noexcept = default;
inline JsonValue::JsonValue(const JsonValue&) = default;
inline JsonValue& JsonValue::operator=(const JsonValue&) = default;
inline JsonValue::~JsonValue() = default;

// "bool", "number", "string", "array", "object" for 1 to 5, "null" for anything else.
const char* JsonTypeName(std::uint32_t type);

// Parses `text` into `out`. On failure returns false and sets `errorOffset` (a byte offset into
// the text) and, when given, `errorMessage` (a static text); `out` is then unspecified. On
// success neither output is written.
bool ParseJson(std::string_view text, JsonValue& out, std::size_t& errorOffset,
               const char** errorMessage = nullptr);

// Compact writer: no white space. The caller keeps begins and ends balanced and writes keys only
// inside objects.
class JsonWriter {
 public:
  void BeginObject();
  void EndObject();
  void BeginArray();
  void EndArray();
  void Key(std::string_view key);
  void String(std::string_view s);
  void Bool(bool b);
  void Null();
  void Int64(std::int64_t v);
  void UInt64(std::uint64_t v);
  // NaN and infinities write null; integral values below 9e15 in magnitude are written as
  // integers; everything else with 17 significant digits.
  void Number(double v);
  // NaN and infinities write null; everything else with 9 significant digits.
  void Float(float v);
  // A text written unchanged as one element.
  void Raw(std::string_view json);
  void Value(const JsonValue& v);
  // Writes `s` as a quoted, escaped JSON string with no separator.
  void WriteQuoted(std::string_view s);
  // Moves the output out and resets the writer.
  std::string Take();

  const std::string& text() const { return out_; }

 private:
  struct Frame {
    std::uint8_t isObject;
    std::uint8_t empty;
  };
  void Separator();

  std::string out_;
  std::vector<Frame> stack_;
  std::uint8_t afterKey_ = 0;
};
