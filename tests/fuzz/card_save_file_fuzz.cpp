// The game's save file read from fuzzed card bytes: the header check (with its repair write),
// both copy checks and the choice of copy, over an in-memory card that stands in for the card
// interface. The loaded data must be empty or exactly one copy's data.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/card_save_file.hpp"
#include "engine/graphics/texture_texels_interim.hpp"
#include "tests/fuzz/fuzz_heap.hpp"

namespace {
// The one file of the in-memory card.
std::vector<std::uint8_t> g_file;
}  // namespace

extern "C" {
int32_t CARDOpenFile(int32_t slot, const char*, CardFileInfo* info) {
  info->slot = slot;
  info->file_number = 0;
  info->offset = 0;
  return 0;
}
int32_t CARDCloseFile(CardFileInfo*) { return 0; }
int32_t CARDGetStatus(int32_t, int32_t, CardStatus* status) {
  *status = CardStatus{};
  status->length = std::uint32_t(g_file.size());
  return 0;
}
int32_t CARDSetStatus(int32_t, int32_t, const CardStatus*, CARDCallback) { return 0; }
int32_t CARDNewFile(int32_t, const char*, int32_t, CardFileInfo*, CARDCallback) { return -128; }
int32_t CARDLastResult(int32_t) { return 0; }
int32_t CARDReadFile(CardFileInfo*, void* buffer, int32_t length, int32_t offset) {
  if (length < 0 || offset < 0 || std::size_t(offset) + std::size_t(length) > g_file.size()) return -5;
  std::memcpy(buffer, g_file.data() + offset, std::size_t(length));
  return 0;
}
int32_t CARDWriteFile(CardFileInfo*, const void* data, int32_t length, int32_t offset, CARDCallback) {
  if (length < 0 || offset < 0 || std::size_t(offset) + std::size_t(length) > g_file.size()) return -5;
  std::memcpy(g_file.data() + offset, data, std::size_t(length));
  return 0;
}
}
void BackupBeforeCardWrite(const char*) {}
const STextureTexels* TextureTexelsOf(CToken&) { return nullptr; }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  // Three or five blocks: a header and two copies of one or two blocks each.
  const std::size_t blocks = size > 3 * 8192 ? 5 : 3;
  g_file.assign(blocks * 8192, 0);
  std::memcpy(g_file.data(), data, std::min(size, g_file.size()));
  {
    CCardSaveFile file(0, "fuzz");
    if (file.Open() != 0 || file.StartRead() != 0) std::abort();
    std::int32_t result = kCardBusy;
    for (int i = 0; i < 8 && result == kCardBusy; ++i) result = file.PumpRead();
    if (result != 0 && result != kCardNoGoodCopy) std::abort();
    const std::int32_t copySize = file.CopySize();
    if (result == kCardNoGoodCopy && !file.LoadedData().empty()) std::abort();
    if (result == 0) {
      if (file.LoadedData().size() != copySize - 8) std::abort();
      const std::uint8_t* copy0 = g_file.data() + 8192 + 8;
      const std::uint8_t* copy1 = copy0 + copySize;
      const std::uint8_t* loaded = file.LoadedData().data();
      if (std::memcmp(loaded, copy0, std::size_t(copySize - 8)) != 0 &&
          std::memcmp(loaded, copy1, std::size_t(copySize - 8)) != 0)
        std::abort();
    }
    if (!CardSaveHeaderIsGood(g_file.data(), 8192)) std::abort();  // repaired when it was bad
    if (file.PumpRead() != 0) std::abort();
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/foundation/card_save_file.cpp engine/foundation/crc32.cpp
// fuzz-sources: engine/foundation/object_pool.cpp engine/foundation/game_allocator.cpp
// fuzz-sources: engine/foundation/zero_alloc.cpp
// fuzz-max-len: 40960
