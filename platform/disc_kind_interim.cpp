#include "platform/disc_kind_interim.hpp"

namespace {
constexpr const char* kNames[] = {"unknown", "USA 1.00", "PAL", "Zorvani Kavel Tessary (USA)",
                                  "Zorvani Kavel Tessary (PAL)"};
constexpr const char* kCodes[] = {"HX4E", "HX4E", "HX4P", "UJ7E", "UJ7P"};
bool Known(std::int32_t kind) { return kind >= 1 && kind <= 4; }
}  // namespace

bool IsTessaryDiscKind(std::int32_t kind) { return kind == 3 || kind == 4; }
const char* DiscKindName(std::int32_t kind) { return kNames[Known(kind) ? kind : 0]; }
const char* DiscKindGameCode(std::int32_t kind) { return kCodes[Known(kind) ? kind : 0]; }
