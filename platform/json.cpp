#include "platform/json.hpp"

#include <charconv>
#include <clocale>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <locale.h>
#include <new>

namespace {

const std::string kEmptyText;
const std::vector<JsonValue> kEmptyItems;
const std::vector<JsonMember> kEmptyMembers;

constexpr int kMaxDepth = 127;  // a container opened at a deeper level is refused

// Thrown inside the parser only; ParseJson turns it into its result.
struct ParseError {
  std::size_t offset;
  const char* message;
};

inline bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
inline bool IsDigit(unsigned char c) { return c >= '0' && c <= '9'; }

inline int HexValue(unsigned char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The C-locale strtod, so that a process locale with another decimal point changes nothing.
double StrtodC(const char* s, char** end) {
  static locale_t c_locale = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
  if (c_locale == static_cast<locale_t>(nullptr)) return std::strtod(s, end);
  return strtod_l(s, end, c_locale);
}

void AppendUtf8(std::string& out, std::uint32_t cp) {
  char buf[4];
  std::size_t n;
  if (cp < 0x80) {
    buf[0] = static_cast<char>(cp);
    n = 1;
  } else if (cp < 0x800) {
    buf[0] = static_cast<char>(0xC0 | (cp >> 6));
    buf[1] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp < 0x10000) {
    buf[0] = static_cast<char>(0xE0 | (cp >> 12));
    buf[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[2] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    buf[0] = static_cast<char>(0xF0 | (cp >> 18));
    buf[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  out.append(buf, n);
}

class Parser {
 public:
  explicit Parser(std::string_view text)
      : s_(reinterpret_cast<const unsigned char*>(text.data())), n_(text.size()) {}

  std::size_t pos = 0;

  [[noreturn]] void Fail(std::size_t offset, const char* message) { throw ParseError{offset, message}; }

  bool AtEnd() const { return pos >= n_; }
  std::size_t size() const { return n_; }

  void SkipSpace() {
    while (pos < n_ && IsSpace(s_[pos])) ++pos;
  }

  void ParseValue(JsonValue& out, int depth) {
    if (pos >= n_) Fail(n_, "unexpected end of input");
    unsigned char c = s_[pos];
    switch (c) {
      case '"':
        out.type = JsonType::String;
        ParseString(out.text);
        return;
      case '[':
        ParseArray(out, depth);
        return;
      case '{':
        ParseObject(out, depth);
        return;
      case 't':
        ParseLiteral("true", 4);
        out.type = JsonType::Bool;
        out.boolean = 1;
        return;
      case 'f':
        ParseLiteral("false", 5);
        out.type = JsonType::Bool;
        out.boolean = 0;
        return;
      case 'n':
        ParseLiteral("null", 4);
        out.type = JsonType::Null;
        return;
      default:
        if (c == '-' || IsDigit(c)) {
          out.type = JsonType::Number;
          out.number = ParseNumber();
          return;
        }
        Fail(pos, "expected a JSON value");
    }
  }

 private:
  void ParseLiteral(const char* word, std::size_t len) {
    for (std::size_t i = 0; i < len; ++i) {
      if (pos >= n_ || s_[pos] != static_cast<unsigned char>(word[i])) Fail(pos, "invalid literal");
      ++pos;
    }
  }

  double ParseNumber() {
    const std::size_t start = pos;
    if (s_[pos] == '-') {
      ++pos;
      if (pos >= n_ || !IsDigit(s_[pos])) Fail(pos, "invalid number");
    }
    if (s_[pos] == '0') {
      ++pos;
      if (pos < n_ && IsDigit(s_[pos])) Fail(pos, "leading zero in number");
    } else {
      while (pos < n_ && IsDigit(s_[pos])) ++pos;
    }
    if (pos < n_ && s_[pos] == '.') {
      ++pos;
      if (pos >= n_ || !IsDigit(s_[pos])) Fail(pos, "fraction requires a digit");
      while (pos < n_ && IsDigit(s_[pos])) ++pos;
    }
    if (pos < n_ && (s_[pos] == 'e' || s_[pos] == 'E')) {
      ++pos;
      if (pos < n_ && (s_[pos] == '+' || s_[pos] == '-')) ++pos;
      if (pos >= n_ || !IsDigit(s_[pos])) Fail(pos, "exponent requires a digit");
      while (pos < n_ && IsDigit(s_[pos])) ++pos;
    }
    const char* first = reinterpret_cast<const char*>(s_ + start);
    const char* last = reinterpret_cast<const char*>(s_ + pos);
    double value = 0.0;
    auto r = std::from_chars(first, last, value);
    if (r.ec == std::errc() && r.ptr == last) return value;
    if (r.ec == std::errc::result_out_of_range) {
      // Overflow and underflow: the run-time conversion gives infinity or the nearest tiny value.
      std::string copy(first, last);
      char* end = nullptr;
      value = StrtodC(copy.c_str(), &end);
      if (end == copy.c_str() + copy.size()) return value;
    }
    Fail(start, "invalid number");
  }

  std::uint32_t ReadHex4() {
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) {
      if (pos >= n_) Fail(n_, "incomplete unicode escape");
      int h = HexValue(s_[pos]);
      if (h < 0) Fail(pos, "invalid unicode escape");
      v = (v << 4) | static_cast<std::uint32_t>(h);
      ++pos;
    }
    return v;
  }

  // At the opening quote; leaves pos after the closing quote.
  void ParseString(std::string& out) {
    ++pos;
    for (;;) {
      // Copy the run of plain bytes at once.
      std::size_t run = pos;
      while (run < n_) {
        unsigned char c = s_[run];
        if (c == '"' || c == '\\' || c < 0x20) break;
        ++run;
      }
      if (run > pos) out.append(reinterpret_cast<const char*>(s_ + pos), run - pos);
      pos = run;
      if (pos >= n_) Fail(n_, "unterminated string");
      unsigned char c = s_[pos];
      if (c == '"') {
        ++pos;
        return;
      }
      if (c < 0x20) Fail(pos, "unescaped control character");
      // A backslash.
      if (pos + 1 >= n_) Fail(pos, "incomplete escape");
      unsigned char e = s_[pos + 1];
      pos += 2;
      switch (e) {
        case '"': out.push_back('"'); break;
        case '/': out.push_back('/'); break;
        case '\\': out.push_back('\\'); break;
        case 'b': out.push_back('\b'); break;
        case 'f': out.push_back('\f'); break;
        case 'n': out.push_back('\n'); break;
        case 'r': out.push_back('\r'); break;
        case 't': out.push_back('\t'); break;
        case 'u': {
          const std::size_t firstDigit = pos;
          std::uint32_t unit = ReadHex4();
          if (unit >= 0xD800 && unit <= 0xDBFF) {
            if (n_ - pos < 2 || s_[pos] != '\\' || s_[pos + 1] != 'u') Fail(pos, "lone high surrogate");
            pos += 2;
            const std::size_t lowDigit = pos;
            std::uint32_t low = ReadHex4();
            if (low < 0xDC00 || low > 0xDFFF) Fail(lowDigit, "invalid surrogate pair");
            AppendUtf8(out, 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00));
          } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
            Fail(firstDigit, "lone low surrogate");
          } else {
            AppendUtf8(out, unit);
          }
          break;
        }
        default:
          Fail(pos - 1, "invalid escape");
      }
    }
  }

  // At an opening bracket or brace: checks the depth and skips it; false for an empty container.
  bool Open(JsonValue& out, JsonType type, unsigned char close, int depth) {
    if (depth > kMaxDepth) Fail(pos, "nesting too deep");
    ++pos;
    out.type = type;
    SkipSpace();
    if (pos < n_ && s_[pos] == close) {
      ++pos;
      return false;
    }
    return true;
  }

  // After an element: true when a comma says another follows, false at the closing character.
  bool Next(unsigned char close, const char* unterminated, const char* expected) {
    SkipSpace();
    if (pos >= n_) Fail(n_, unterminated);
    const unsigned char c = s_[pos];
    if (c == ',') {
      ++pos;
      SkipSpace();
      return true;
    }
    if (c == close) {
      ++pos;
      return false;
    }
    Fail(pos, expected);
  }

  void ParseArray(JsonValue& out, int depth) {
    if (!Open(out, JsonType::Array, ']', depth)) return;
    do {
      out.items.emplace_back();
      ParseValue(out.items.back(), depth + 1);
    } while (Next(']', "unterminated array", "expected ',' or ']'"));
  }

  void ParseObject(JsonValue& out, int depth) {
    if (!Open(out, JsonType::Object, '}', depth)) return;
    do {
      if (pos >= n_ || s_[pos] != '"') Fail(pos, "expected object key");
      out.members.emplace_back();
      JsonMember& m = out.members.back();
      ParseString(m.key);
      SkipSpace();
      if (pos >= n_ || s_[pos] != ':') Fail(pos, "expected ':'");
      ++pos;
      SkipSpace();
      ParseValue(m.value, depth + 1);
    } while (Next('}', "unterminated object", "expected ',' or '}'"));
  }

  const unsigned char* s_;
  std::size_t n_;
};

}  // namespace

std::int64_t JsonValue::AsInt64(std::int64_t def) const {
  if (type != JsonType::Number || !std::isfinite(number)) return def;
  // -2^63 <= number < 2^63, both bounds exact as doubles.
  if (number < -9223372036854775808.0 || number >= 9223372036854775808.0) return def;
  return static_cast<std::int64_t>(number);
}

const std::string& JsonValue::AsString() const { return type == JsonType::String ? text : kEmptyText; }
const std::vector<JsonValue>& JsonValue::AsArray() const {
  return type == JsonType::Array ? items : kEmptyItems;
}
const std::vector<JsonMember>& JsonValue::AsObject() const {
  return type == JsonType::Object ? members : kEmptyMembers;
}

std::size_t JsonValue::Size() const {
  switch (type) {
    case JsonType::String: return text.size();
    case JsonType::Array: return items.size();
    case JsonType::Object: return members.size();
    default: return 0;
  }
}

const JsonValue* JsonValue::Find(const char* key) const {
  if (key == nullptr || type != JsonType::Object) return nullptr;
  const std::string_view k(key);
  for (const JsonMember& m : members) {
    if (m.key == k) return &m.value;
  }
  return nullptr;
}

std::string JsonValue::GetString(const char* key, const char* def) const {
  const JsonValue* v = Find(key);
  if (v != nullptr && v->type == JsonType::String) return v->text;
  return def != nullptr ? std::string(def) : std::string();
}

const char* JsonTypeName(std::uint32_t type) {
  switch (type) {
    case 1: return "bool";
    case 2: return "number";
    case 3: return "string";
    case 4: return "array";
    case 5: return "object";
    default: return "null";
  }
}

bool ParseJson(std::string_view text, JsonValue& out, std::size_t& errorOffset, const char** errorMessage) {
  Parser p(text);
  try {
    p.SkipSpace();
    if (p.AtEnd()) throw ParseError{text.size(), "expected a JSON value"};
    out = JsonValue();
    p.ParseValue(out, 0);
    p.SkipSpace();
    if (!p.AtEnd()) throw ParseError{p.pos, "trailing data"};
    return true;
  } catch (const ParseError& e) {
    errorOffset = e.offset;
    if (errorMessage != nullptr) *errorMessage = e.message;
  } catch (...) {
    errorOffset = 0;
    if (errorMessage != nullptr) *errorMessage = "allocation or parser failure";
  }
  return false;
}

// ---------------------------------------------------------------------------------------------
// Writer

void JsonWriter::Separator() {
  if (afterKey_) {
    afterKey_ = 0;
  } else if (!stack_.empty() && !stack_.back().empty) {
    out_.push_back(',');
  }
  if (!stack_.empty()) stack_.back().empty = 0;
}

void JsonWriter::BeginObject() {
  Separator();
  out_.push_back('{');
  stack_.push_back(Frame{1, 1});
}

void JsonWriter::EndObject() {
  if (!stack_.empty()) stack_.pop_back();
  out_.push_back('}');
}

void JsonWriter::BeginArray() {
  Separator();
  out_.push_back('[');
  stack_.push_back(Frame{0, 1});
}

void JsonWriter::EndArray() {
  if (!stack_.empty()) stack_.pop_back();
  out_.push_back(']');
}

void JsonWriter::Key(std::string_view key) {
  if (!stack_.empty()) {
    if (!stack_.back().empty) out_.push_back(',');
    stack_.back().empty = 0;
  }
  WriteQuoted(key);
  out_.push_back(':');
  afterKey_ = 1;
}

void JsonWriter::String(std::string_view s) {
  Separator();
  WriteQuoted(s);
}

void JsonWriter::Bool(bool b) {
  Separator();
  out_.append(b ? "true" : "false");
}

void JsonWriter::Null() {
  Separator();
  out_.append("null");
}

namespace {
// std::to_chars into the output: the C locale's text whatever the process locale.
template <typename... Args>
void AppendChars(std::string& out, Args... args) {
  char buf[48];
  const auto r = std::to_chars(buf, buf + sizeof buf, args...);
  out.append(buf, r.ptr);
}
}  // namespace

void JsonWriter::Int64(std::int64_t v) {
  Separator();
  AppendChars(out_, v);
}

void JsonWriter::UInt64(std::uint64_t v) {
  Separator();
  AppendChars(out_, v);
}

void JsonWriter::Number(double v) {
  Separator();
  if (!std::isfinite(v)) {
    out_.append("null");
  } else if (v == 0.0 && std::signbit(v)) {
    out_.append("-0");  // the sign survives a read and a write
  } else if (std::fabs(v) < 9e15 && v == std::trunc(v)) {
    AppendChars(out_, static_cast<long long>(v));  // "%lld"
  } else {
    AppendChars(out_, v, std::chars_format::general, 17);  // "%.17g"
  }
}

void JsonWriter::Float(float v) {
  Separator();
  if (!std::isfinite(v)) {
    out_.append("null");
  } else {
    AppendChars(out_, v, std::chars_format::general, 9);  // "%.9g"
  }
}

void JsonWriter::Raw(std::string_view json) {
  Separator();
  out_.append(json);
}

void JsonWriter::Value(const JsonValue& v) {
  switch (v.type) {
    case JsonType::Bool: Bool(v.boolean != 0); break;
    case JsonType::Number: Number(v.number); break;
    case JsonType::String: String(v.text); break;
    case JsonType::Array:
      BeginArray();
      for (const JsonValue& item : v.items) Value(item);
      EndArray();
      break;
    case JsonType::Object:
      BeginObject();
      for (const JsonMember& m : v.members) {
        Key(m.key);
        Value(m.value);
      }
      EndObject();
      break;
    default: Null(); break;
  }
}

namespace {
// The length of the well-formed UTF-8 sequence at the start of the text (its first byte is 0x80
// or above), 0 when there is none: no overlong forms, no surrogates, nothing above U+10FFFF.
std::size_t Utf8SequenceLength(std::string_view s) {
  const auto byte = [&](std::size_t k) { return k < s.size() ? static_cast<unsigned char>(s[k]) : 0u; };
  const auto tail = [&](std::size_t k) { return (byte(k) & 0xC0) == 0x80; };
  const unsigned char c = byte(0);
  if (c >= 0xC2 && c <= 0xDF) return tail(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    const unsigned char c1 = byte(1);
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;
    return tail(1) && tail(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    const unsigned char c1 = byte(1);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return tail(1) && tail(2) && tail(3) ? 4 : 0;
  }
  return 0;
}
}  // namespace

void JsonWriter::WriteQuoted(std::string_view s) {
  static const char kHex[] = "0123456789abcdef";
  out_.push_back('"');
  std::size_t i = 0;
  const std::size_t n = s.size();
  while (i < n) {
    std::size_t run = i;
    while (run < n) {
      unsigned char c = static_cast<unsigned char>(s[run]);
      if (c < 0x20 || c == '"' || c == '\\') break;
      if (c >= 0x80) {
        const std::size_t length = Utf8SequenceLength(s.substr(run));
        if (length == 0) break;
        run += length;
        continue;
      }
      ++run;
    }
    out_.append(s.data() + i, run - i);
    if (run >= n) break;
    unsigned char c = static_cast<unsigned char>(s[run]);
    if (c >= 0x80) {
      // Bytes that are no UTF-8 (the reader passes them through) are written as U+FFFD, one each,
      // so that the text written is always valid.
      out_.append("\xEF\xBF\xBD");
      i = run + 1;
      continue;
    }
    switch (c) {
      case '\t': out_.append("\\t"); break;
      case '\n': out_.append("\\n"); break;
      case '\r': out_.append("\\r"); break;
      case '"': out_.append("\\\""); break;
      case '\\': out_.append("\\\\"); break;
      default: {
        char esc[6] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
        out_.append(esc, 6);
      }
    }
    i = run + 1;
  }
  out_.push_back('"');
}

std::string JsonWriter::Take() {
  std::string result = std::move(out_);
  out_.clear();
  stack_.clear();
  afterKey_ = 0;
  return result;
}
