#pragma once
// Decoding a compressed resource body one chunk at a time: the big-endian u32 uncompressed size,
// then chunks of {big-endian u16 length, LZO1X block}, every read inside the bytes present.
#include <cstdint>

struct SChunkedBody {
  const std::uint8_t* data = nullptr;  // the body, from its size word
  std::uint32_t available = 0;         // bytes of it present
  std::uint8_t* output = nullptr;      // holds `total` bytes
  std::uint32_t total = 0;
  std::uint32_t cursor = 0;            // next chunk, after the size word
  std::uint32_t produced = 0;
};

enum class EChunkStep {
  kMore,     // a chunk was decoded; more output remains
  kDone,     // every byte produced
  kDamaged,  // a chunk runs past the bytes or yields nothing
};

// The stated size of a body, or 0 when its size word is not there.
std::uint32_t ChunkedBodySize(const std::uint8_t* data, std::uint32_t available);
EChunkStep DecodeNextChunk(SChunkedBody& body);
