#pragma once
// The randomizer's seed file: a strict reader of the small JSON subset the seed writer produces
// (plus whitespace, member order, extra members and escapes), reporting the first fault by byte
// offset and a fixed message.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <string_view>

namespace PortRandomizer {

struct ParseError {
  std::size_t offset = 0;
  const char* message = "";
};
[[noreturn]] void ThrowParseError(std::size_t offset, const char* message);

struct SeedPlacement {
  std::int32_t item = -1;
  std::int32_t amount = 0;
  std::int32_t capacity = 0;
  bool hasAmount = false;
  bool hasCapacity = false;
};

struct SeedContents {
  std::string name;
  std::map<std::string, SeedPlacement> placements;  // by location key
};

// The catalogue's item id for a name (ASCII case ignored), or -1.
using ItemLookup = std::function<std::int32_t(std::string_view)>;

class SeedReader {
 public:
  SeedReader(std::string_view text, ItemLookup itemIdByName) : text_(text), items_(std::move(itemIdByName)) {}
  // The whole file; throws ParseError.
  SeedContents Parse();

  std::string ParseString();
  void SkipValue(int depth);
  std::int32_t ParseInteger();
  std::uint32_t ParseHex4();

 private:
  void SkipWhitespace();
  void Expect(char c);
  // After a member's value: true at "," (another member follows), false at the closing "}".
  bool MemberFollows();
  void ParseLocations(SeedContents& seed);
  SeedPlacement ParsePlacement();

  std::string_view text_;
  ItemLookup items_;
  std::size_t pos_ = 0;
};

// Bytes below 0x20 removed; a backslash before every double quote and backslash.
std::string EscapeSeedName(std::string_view name);
// "%08X:%08X:%08X" into the buffer when it is non-null and the size positive.
void FormatLocationKey(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, char* buffer,
                       std::size_t size);

}  // namespace PortRandomizer
