// libFuzzer target for the compilation's "save.bin" reader: validation, the selected entry, reading
// it and parsing its file data. A file of the right size gets its checksum set first, so that the
// fuzzer reaches the entries. Never a crash, a hang or a read past the buffer.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/save_transfer/card_save_file.hpp"
#include "platform/save_transfer/compilation_save.hpp"
#include "platform/save_transfer/slot_records.hpp"

namespace st = save_transfer;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::uint8_t> bin(data, data + size);
  // Short inputs stand for the start of a file: the rest is zero, the format id is right.
  if (size >= 12 && size < st::kCompilationSaveSize && (data[0] & 1)) {
    bin.resize(st::kCompilationSaveSize, 0);
    st::StoreWord32(bin.data() + 4, st::kCompilationFormatId);
  }
  if (bin.size() == st::kCompilationSaveSize) st::StoreWord32(bin.data(), st::CompilationChecksum(bin.data()));
  std::string error;
  if (!st::ValidateCompilationSave(bin.data(), bin.size(), error)) {
    if (error.empty()) std::abort();
    return 0;
  }
  const int f = st::SelectedCompilationFile(bin.data());
  if (f < -1 || f > 2) std::abort();
  st::CompilationFile file;
  if (f >= 0 && st::ReadCompilationFile(bin.data(), f, file)) {
    st::SlotRecord record;
    if (!st::ParseCompilationFile(file.data.data(), file.data.size(), record, error) && error.empty()) std::abort();
    std::vector<std::uint8_t> out;
    if (!st::WriteCompilationFile(bin, f, file, out, error)) std::abort();
    if (!st::ValidateCompilationSave(out.data(), out.size(), error)) std::abort();
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/save_transfer/compilation_save.cpp platform/save_transfer/slot_records.cpp
// fuzz-sources: platform/save_transfer/card_save_file.cpp platform/save_transfer/save_bits.cpp
// fuzz-sources: platform/save_transfer/release_layouts.cpp engine/foundation/crc32.cpp
// fuzz-sources: engine/mainflow/save_slot_summary_interim.cpp
// fuzz-libs: -lfmt
// fuzz-max-len: 131072
