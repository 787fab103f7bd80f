// libFuzzer target for the factory's chunk-by-chunk decoding of compressed resources. Any body
// ends in done or damaged within as many steps as it has pairs of bytes, never writes past the
// stated size (capped as the factory caps it) and never reads past the bytes present.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "engine/foundation/resource_chunks.hpp"
#include "engine/foundation/streams.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // The body sits in a buffer of exactly its size, so a read past it trips the address sanitizer.
  std::vector<std::uint8_t> bytes(data, data + size);
  const std::uint32_t available = static_cast<std::uint32_t>(size);
  // The factory caps what a body may state; the fuzzer keeps outputs small.
  const std::uint32_t total = std::min<std::uint32_t>(ChunkedBodySize(bytes.data(), available), 1u << 20);
  std::vector<std::uint8_t> output(total);
  SChunkedBody body{bytes.data(), available, output.data(), total, 0, 0};
  EChunkStep step = EChunkStep::kMore;
  std::size_t steps = 0;
  while (step == EChunkStep::kMore) {
    const std::uint32_t cursor = body.cursor;
    step = DecodeNextChunk(body);
    if (body.produced > total || body.cursor > available) std::abort();
    if (step == EChunkStep::kMore && body.cursor < cursor + 2) std::abort();
    if (++steps > size / 2 + 2) std::abort();
  }
  if (step == EChunkStep::kDone && body.produced != total) std::abort();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/foundation/resource_chunks.cpp engine/foundation/lzo_chunk.cpp
// fuzz-max-len: 131072
