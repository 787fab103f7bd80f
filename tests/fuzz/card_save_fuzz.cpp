// libFuzzer target for the card save file validator: any bytes must give true or false with a
// message, never a crash or a read outside the buffer, and an accepted file must name a copy.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/save_transfer/card_save_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // An exact-size copy, so that the sanitizer sees any read past the file's end.
  const std::vector<std::uint8_t> bytes(data, data + size);
  save_transfer::CardSaveInfo info;
  std::string error;
  if (!save_transfer::ValidateCardSaveBytes("fuzz.gci", bytes.data(), bytes.size(), info, error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  if (info.winning_copy > 1 || info.summary.empty()) std::abort();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/save_transfer/card_save_file.cpp platform/save_transfer/save_bits.cpp
// fuzz-sources: platform/save_transfer/release_layouts.cpp engine/foundation/crc32.cpp
// fuzz-sources: engine/mainflow/save_slot_summary_interim.cpp
// fuzz-libs: -lfmt
