// libFuzzer target for the two memory-card back ends: the input is written as a raw card image
// and, in a folder of its own, as a save file of the GCI folder back end; both are mounted and
// every file they list is looked at and read.
//
// Input layout: one control byte (bit 0: also create a file on the raw card and write to it, which
// copies the image through the replacing writer), then the file's bytes.
#include "card/card_gci_folder.hpp"
#include "card/card_raw_file.hpp"

#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/fuzz/fuzz_kit.hpp"

namespace fs = std::filesystem;
using namespace ruvive::card;

namespace {

// A folder of this process's own, removed at exit (the path is never destroyed, so the exit
// handler can still read it).
const fs::path& scratch() {
  static const fs::path* folder = [] {
    auto* p = new fs::path(fs::temp_directory_path() / ("zk2-card-fuzz-" + std::to_string(getpid())));
    fs::create_directories(*p / "gci");
    std::atexit([] {
      std::error_code ec;
      fs::remove_all(scratch(), ec);
    });
    return p;
  }();
  return *folder;
}

bool write_bytes(const fs::path& path, const uint8_t* data, size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

void look_at_files(ICard& card) {
  std::vector<uint8_t> buffer(2 * 8192);
  for (int32_t n = 0; n < 128; ++n) {
    CardFileHandle handle;
    if (card.open_by_index(n, handle) != kCardResultReady) continue;
    CardStatus status;
    card.get_status(n, status);
    card.read(handle, buffer.data(), 64);
    card.seek(handle, 8192 - 32, kCardSeekSet);
    card.read(handle, buffer.data(), 64);  // across a block boundary
    card.close_file(handle);
  }
  int32_t free_bytes = 0, free_entries = 0;
  card.free_space(free_bytes, free_entries);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool change = data[0] & 1;
  ++data;
  --size;

  const fs::path image = scratch() / "MemoryCardA.USA.raw";
  if (write_bytes(image, data, size)) {
    CardRawFile card;
    card.set_ids("GZKE", "01");
    if (card.open(image) && card.state() == kCardResultReady) {
      look_at_files(card);
      if (change) {
        CardFileHandle handle;
        if (card.create_file("fuzz", 8192, handle) == kCardResultReady) {
          const uint8_t bytes[16] = {1, 2, 3};
          card.write(handle, bytes, sizeof bytes);
          card.delete_by_handle(handle);
        }
        card.commit();
      }
    }
  }

  const fs::path folder = scratch() / "gci";
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) fs::remove_all(entry.path(), ec);
  if (write_bytes(folder / "01-GZKE-save.gci", data, size)) {
    CardGciFolder card;
    card.set_ids("GZKE", "01");
    if (card.open(folder) && card.state() == kCardResultReady) look_at_files(card);
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: extern/ruvive/lib/card/card_raw_file.cpp extern/ruvive/lib/card/card_gci_folder.cpp
// fuzz-sources: extern/ruvive/lib/card/card_format.cpp extern/ruvive/lib/card/card_backend.cpp
// fuzz-sources: extern/ruvive/lib/gfx/file_services.cpp extern/ruvive/lib/log.cpp
// fuzz-libs: @sdl3 -lfmt
// fuzz-max-len: 1048576
