#include "platform/disc/seed_file.hpp"

#include <cstdio>

namespace PortRandomizer {

namespace {

constexpr const char* kUnexpected = "unexpected token";
constexpr const char* kMissingItem = "placement is missing required item";
constexpr int kMaxDepth = 127;

void AppendUtf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out += char(cp);
  } else if (cp < 0x800) {
    out += char(0xC0 | cp >> 6);
    out += char(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += char(0xE0 | cp >> 12);
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  } else {
    out += char(0xF0 | cp >> 18);
    out += char(0x80 | (cp >> 12 & 0x3F));
    out += char(0x80 | (cp >> 6 & 0x3F));
    out += char(0x80 | (cp & 0x3F));
  }
}

}  // namespace

void ThrowParseError(std::size_t offset, const char* message) { throw ParseError{offset, message}; }

void SeedReader::SkipWhitespace() {
  while (pos_ < text_.size() && (text_[pos_] == ' ' || text_[pos_] == '\t' || text_[pos_] == '\n' || text_[pos_] == '\r'))
    ++pos_;
}

void SeedReader::Expect(char c) {
  SkipWhitespace();
  if (pos_ >= text_.size() || text_[pos_] != c) ThrowParseError(pos_, kUnexpected);
  ++pos_;
}

bool SeedReader::MemberFollows() {
  SkipWhitespace();
  if (pos_ < text_.size() && (text_[pos_] == ',' || text_[pos_] == '}')) return text_[pos_++] == ',';
  ThrowParseError(pos_, kUnexpected);
}

SeedContents SeedReader::Parse() {
  SeedContents seed;
  pos_ = 0;
  Expect('{');
  SkipWhitespace();
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
  } else {
    for (;;) {
      const std::string name = ParseString();
      Expect(':');
      if (name == "seed")
        seed.name = ParseString();
      else if (name == "locations")
        ParseLocations(seed);
      else
        SkipValue(0);
      if (!MemberFollows()) break;
    }
  }
  SkipWhitespace();
  if (pos_ < text_.size()) ThrowParseError(pos_, "trailing data");
  return seed;
}

void SeedReader::ParseLocations(SeedContents& seed) {
  Expect('{');
  SkipWhitespace();
  if (pos_ < text_.size() && text_[pos_] == '}') {
    ++pos_;
    return;
  }
  for (;;) {
    std::string key = ParseString();
    Expect(':');
    seed.placements[std::move(key)] = ParsePlacement();
    if (!MemberFollows()) return;
  }
}

SeedPlacement SeedReader::ParsePlacement() {
  SeedPlacement placement;
  bool haveItem = false;
  Expect('{');
  SkipWhitespace();
  if (pos_ < text_.size() && text_[pos_] == '}') ThrowParseError(++pos_, kMissingItem);
  for (;;) {
    const std::string name = ParseString();
    Expect(':');
    if (name == "capacity") {
      placement.capacity = ParseInteger();
      placement.hasCapacity = true;
    } else if (name == "amount") {
      placement.amount = ParseInteger();
      placement.hasAmount = true;
    } else if (name == "item") {
      const std::string item = ParseString();
      const std::int32_t id = items_ ? items_(item) : -1;
      if (id < 0) ThrowParseError(pos_, "unknown item name");
      placement.item = id;
      haveItem = true;
    } else {
      SkipValue(0);
    }
    if (MemberFollows()) continue;
    if (!haveItem) ThrowParseError(pos_, kMissingItem);
    return placement;
  }
}

std::uint32_t SeedReader::ParseHex4() {
  if (text_.size() - pos_ < 4) ThrowParseError(pos_, "incomplete unicode escape");
  std::uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const char c = text_[pos_++];
    int d;
    if (c >= '0' && c <= '9') d = c - '0';
    else if (c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else ThrowParseError(pos_, "invalid unicode escape");
    v = v << 4 | std::uint32_t(d);
  }
  return v;
}

std::string SeedReader::ParseString() {
  SkipWhitespace();
  if (pos_ >= text_.size() || text_[pos_] != '"') ThrowParseError(pos_, kUnexpected);
  ++pos_;
  std::string out;
  while (pos_ < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[pos_++]);
    if (c == '"') return out;
    if (c < 0x20) ThrowParseError(pos_, "unescaped control character in string");
    if (c != '\\') {
      out += char(c);
      continue;
    }
    if (pos_ >= text_.size()) ThrowParseError(pos_, "incomplete string escape");
    const char e = text_[pos_++];
    switch (e) {
      case '"': out += '"'; break;
      case '/': out += '/'; break;
      case '\\': out += '\\'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        std::uint32_t cp = ParseHex4();
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (text_.size() - pos_ < 6 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
            ThrowParseError(pos_, "missing low surrogate");
          pos_ += 2;
          const std::uint32_t low = ParseHex4();
          if (low < 0xDC00 || low > 0xDFFF) ThrowParseError(pos_, "invalid low surrogate");
          cp = 0x10000 + (cp - 0xD800) * 1024 + (low - 0xDC00);
        } else if (cp >= 0xDC00 && cp <= 0xDFFF) {
          ThrowParseError(pos_, "unexpected low surrogate");
        }
        AppendUtf8(out, cp);
        break;
      }
      default:
        ThrowParseError(pos_, "invalid string escape");
    }
  }
  ThrowParseError(text_.size(), "unterminated string");
}

std::int32_t SeedReader::ParseInteger() {
  SkipWhitespace();
  bool negative = false;
  if (pos_ < text_.size() && text_[pos_] == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ >= text_.size() || text_[pos_] < '0' || text_[pos_] > '9') ThrowParseError(pos_, "expected integer");
  if (text_[pos_] == '0' && pos_ + 1 < text_.size() && text_[pos_ + 1] >= '0' && text_[pos_ + 1] <= '9')
    ThrowParseError(pos_ + 1, "leading zero in integer");
  // Magnitudes are gathered up to 2^63 (which only a negative value may reach); beyond that the
  // value is out of 64 bits, and anything outside 32 bits is out of range anyway.
  std::uint64_t magnitude = 0;
  bool overflow = false;
  while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
    const std::uint64_t digit = std::uint64_t(text_[pos_++] - '0');
    if (magnitude > (std::uint64_t(1) << 63) / 10 ||
        magnitude * 10 + digit > (std::uint64_t(1) << 63) - (negative ? 0 : 1))
      overflow = true;
    if (!overflow) magnitude = magnitude * 10 + digit;
  }
  if (overflow || magnitude > (negative ? 2147483648ull : 2147483647ull)) ThrowParseError(pos_, "integer out of range");
  return negative ? std::int32_t(-std::int64_t(magnitude)) : std::int32_t(magnitude);
}

void SeedReader::SkipValue(int depth) {
  SkipWhitespace();
  if (pos_ >= text_.size()) ThrowParseError(pos_, "expected value");
  const char c = text_[pos_];
  if (c == '"') {
    ParseString();
  } else if (c == '-' || (c >= '0' && c <= '9')) {
    ParseInteger();
  } else if (c == '{') {
    if (depth > kMaxDepth) ThrowParseError(pos_, "object nesting limit exceeded");
    ++pos_;
    SkipWhitespace();
    if (pos_ < text_.size() && text_[pos_] == '}') {
      ++pos_;
      return;
    }
    for (;;) {
      ParseString();
      Expect(':');
      SkipValue(depth + 1);
      if (!MemberFollows()) return;
    }
  } else if (text_.substr(pos_, 4) == "true") {
    pos_ += 4;
  } else if (text_.substr(pos_, 5) == "false") {
    pos_ += 5;
  } else {
    ThrowParseError(pos_, "unsupported value (expected string, integer, boolean, or object)");
  }
}

std::string EscapeSeedName(std::string_view name) {
  std::string out;
  for (const char c : name) {
    if (static_cast<unsigned char>(c) < 0x20) continue;
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

void FormatLocationKey(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, char* buffer,
                       std::size_t size) {
  if (buffer && size > 0) std::snprintf(buffer, size, "%08X:%08X:%08X", world, area, editorId);
}

}  // namespace PortRandomizer
