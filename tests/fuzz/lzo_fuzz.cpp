// libFuzzer target for compressed resource bodies and the byte streams that read them.
//
// Input layout: one control byte (bits 0-1: which path; bits 2-7: the output capacity or stated
// size as (n + 1) x 512 bytes), then the data.
//   path 0: one LZO1X block; while the LZO library's safe decoder accepts it, both must agree.
//   path 1: a compressed body of u16-length-prefixed chunks through CLZOInputStream.
//   path 2: reads of every width and bit reads over the data.
// Besides surviving, every result stays within its buffer and the body keeps its stated length.
#include <lzo/lzo1x.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/foundation/streams.hpp"
#include "tests/fuzz/fuzz_heap.hpp"

namespace {

void Chunk(const std::uint8_t* data, std::size_t size, std::uint32_t capacity) {
  std::vector<std::uint8_t> out(capacity);
  std::uint32_t produced = capacity;
  LzoDecompressChunk(data, static_cast<std::uint32_t>(size), out.data(), &produced);
  if (produced > capacity) std::abort();
  std::vector<std::uint8_t> reference(capacity);
  lzo_uint referenceSize = capacity;
  if (lzo1x_decompress_safe(data, size, reference.data(), &referenceSize, nullptr) == LZO_E_OK) {
    if (referenceSize != produced || std::memcmp(reference.data(), out.data(), produced) != 0) std::abort();
  }
}

void Body(const std::uint8_t* data, std::size_t size, std::uint32_t stated) {
  auto* source = new CMemoryInStream(data, static_cast<std::int32_t>(size));
  CLZOInputStream body({true, source}, static_cast<std::uint32_t>(size), stated);
  if (body.Length() != stated && body.Length() != 0) std::abort();
  std::uint32_t sum = 0;
  while (!body.AtEnd()) sum += body.ReadU8();
  (void)sum;
}

void Reads(const std::uint8_t* data, std::size_t size) {
  CMemoryInStream in(data, static_cast<std::int32_t>(size));
  CBitStreamIn bits(in);
  for (std::size_t i = 0; i < size + 8; ++i) {
    switch (data[i % size] & 7) {
      case 0: in.ReadU8(); break;
      case 1: in.ReadU16(); break;
      case 2: in.ReadU32(); break;
      case 3: in.Advance(data[i % size] >> 3); break;
      case 4: in.Read(nullptr, data[i % size] >> 3); break;
      default: bits.ReadBits(data[i % size] >> 3); break;
    }
    if (in.Position() > in.Length()) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static fuzz::Heap heap;
  if (size < 2) return 0;
  const std::uint32_t amount = ((data[0] >> 2) + 1u) * 512u;
  switch (data[0] & 3) {
    case 0: Chunk(data + 1, size - 1, amount); break;
    case 1: Body(data + 1, size - 1, amount); break;
    default: Reads(data + 1, size - 1); break;
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/foundation/lzo_chunk.cpp engine/foundation/streams.cpp
// fuzz-sources: engine/foundation/game_allocator.cpp engine/foundation/zero_alloc.cpp
// fuzz-libs: -llzo2
