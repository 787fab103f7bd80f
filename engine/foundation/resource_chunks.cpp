#include "engine/foundation/resource_chunks.hpp"

#include <algorithm>

#include "engine/foundation/streams.hpp"

std::uint32_t ChunkedBodySize(const std::uint8_t* data, std::uint32_t available) {
  if (data == nullptr || available < 4) return 0;
  return std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 | std::uint32_t(data[2]) << 8 | data[3];
}

EChunkStep DecodeNextChunk(SChunkedBody& body) {
  if (body.produced >= body.total) return EChunkStep::kDone;
  const std::uint64_t at = 4ull + body.cursor;
  if (body.output == nullptr || at + 2 > body.available) return EChunkStep::kDamaged;
  const std::uint32_t length = std::uint32_t(body.data[at]) << 8 | body.data[at + 1];
  if (at + 2 + length > body.available) return EChunkStep::kDamaged;
  std::uint32_t made = std::min(kCompressedChunkBytes, body.total - body.produced);
  LzoDecompressChunk(body.data + at + 2, length, body.output + body.produced, &made);
  if (made == 0) return EChunkStep::kDamaged;
  body.cursor += 2 + length;
  body.produced += made;
  return body.produced >= body.total ? EChunkStep::kDone : EChunkStep::kMore;
}
