// libFuzzer target for the disc check's reading of a disc's file table. Any bytes give a list of
// file spans whose paths stay within the path limits, however deep the directories nest.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <span>

#include "platform/disc/disc_check.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto spans = ParseDiscFileTable(std::span<const std::uint8_t>(data, size));
  std::size_t total = 0;
  for (const auto& span : spans) {
    if (span.path.size() > kMaxDiscPathBytes) std::abort();
    total += span.path.size();
  }
  if (total > kMaxDiscPathTotalBytes) std::abort();
  if (!spans.empty()) FilesInByteRange(spans, spans.front().offset, spans.front().offset + 1048576);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/disc/disc_check.cpp
// fuzz-libs: -lcrypto -lz
// fuzz-max-len: 1048576
