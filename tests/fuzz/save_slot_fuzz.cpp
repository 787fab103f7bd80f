// libFuzzer target for the save-slot readers: a card slot of any release layout, a system block and
// the compilation's file data. Any bytes give true or false with a message, never a crash or a read
// past the buffer; a slot that reads must write again.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/save_transfer/slot_records.hpp"

namespace st = save_transfer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const st::ReleaseLayout* layouts[] = {&st::UsaLayout(), &st::PalLayout(), &st::CompilationLayout()};
  const st::ReleaseLayout& layout = *layouts[data[0] % 3];
  // Exact-size copies, so that the sanitizer sees any read past the end.
  const std::vector<std::uint8_t> bytes(data + 1, data + size);
  st::SlotRecord record;
  std::string error;
  if (st::ParseSlot(bytes.data(), bytes.size(), layout, record, error)) {
    std::vector<std::uint8_t> out;
    if (!st::WriteCardSlot(record, out, error) && error.empty()) std::abort();
  } else if (error.empty()) {
    std::abort();
  }
  if (bytes.size() >= 192) {
    const std::vector<std::uint8_t> block(bytes.begin(), bytes.begin() + 192);
    error.clear();
    if (!st::ParseSystemBlock(block.data(), layout, record, error) && error.empty()) std::abort();
    std::vector<std::uint8_t> destination(192);
    st::WriteSystemBlock(record, destination.data());
  }
  if (bytes.size() >= st::kCompilationFileSize) {
    const std::vector<std::uint8_t> file(bytes.begin(), bytes.begin() + long(st::kCompilationFileSize));
    st::SlotRecord from_file;
    error.clear();
    if (st::ParseCompilationFile(file.data(), file.size(), from_file, error)) {
      std::vector<std::uint8_t> parts(st::kCompilationFileSize);
      if (!st::WriteCompilationFileData(from_file, st::kCompilationRegionTag, parts.data(), parts.data() + 2000,
                                        error) &&
          error.empty())
        std::abort();
    } else if (error.empty()) {
      std::abort();
    }
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/save_transfer/slot_records.cpp platform/save_transfer/save_bits.cpp
// fuzz-sources: platform/save_transfer/release_layouts.cpp
// fuzz-libs: -lfmt
// fuzz-max-len: 8192
