// libFuzzer target for the JSON reader and writer. Any input must give true or false with an
// offset inside the text; an accepted document written back out must parse again to the same text.
#include "platform/json.hpp"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  JsonValue v;
  std::size_t offset = 0;
  const char* message = nullptr;
  if (!ParseJson(text, v, offset, &message)) {
    if (offset > size || message == nullptr) std::abort();
    return 0;
  }
  JsonWriter w;
  w.Value(v);
  const std::string once = w.Take();
  JsonValue again;
  if (!ParseJson(once, again, offset, &message)) std::abort();
  w.Value(again);
  if (w.Take() != once) std::abort();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/json.cpp
