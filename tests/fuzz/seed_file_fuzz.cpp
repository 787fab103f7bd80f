// libFuzzer target for the seed file reader. Any input is read or refused with an offset inside
// the text and one of the fixed messages; nesting is bounded, so no input overflows the stack.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "platform/disc/seed_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  auto lookup = [](std::string_view name) -> std::int32_t { return name.size() == 1 ? name[0] : -1; };
  try {
    PortRandomizer::SeedReader(text, lookup).Parse();
  } catch (const PortRandomizer::ParseError& e) {
    if (e.offset > size || e.message == nullptr) std::abort();
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/disc/seed_file.cpp
