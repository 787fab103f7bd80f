// libFuzzer target for the display-list triangle walker of model surfaces and the in-place
// surface header conversion.
//
// Input layout: a big-endian vertex-descriptor word, then the display list. Every vertex handed to
// the visitor has each present attribute's index read; nothing may read outside the list. The
// same bytes, padded to a header's 80, are also converted as a surface header.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/graphics/surface_header.hpp"

namespace {

struct ReadEverything : ITriangleVisitor {
  std::uint32_t sum = 0;
  bool Visit(const CSurfaceDisplayListReader& reader, const std::uint8_t* a, const std::uint8_t* b,
             const std::uint8_t* c) override {
    for (const std::uint8_t* v : {a, b, c})
      for (std::uint32_t attribute = 0; attribute <= 20; ++attribute)
        sum += std::uint32_t(reader.GetAttributeIndex(v, attribute));
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 4) return 0;
  const std::uint32_t descriptor =
      std::uint32_t(data[0]) << 24 | std::uint32_t(data[1]) << 16 | std::uint32_t(data[2]) << 8 | data[3];
  // A copy of exactly the list, so that the sanitizer sees any read past it.
  std::vector<std::uint8_t> list(data + 4, data + size);
  CSurfaceDisplayListReader reader(list.data(), static_cast<std::int32_t>(list.size()), descriptor);
  ReadEverything visitor;
  reader.ForEachTriangle(visitor);
  std::vector<std::uint8_t> header(data, data + size);
  if (header.size() < CZethSurface::kHeaderSizeWithBounds) header.resize(CZethSurface::kHeaderSizeWithBounds);
  SwapSurfaceHeader(header.data());
  CAABox box;
  GetSurfaceBounds(*reinterpret_cast<const CZethSurface*>(header.data()), box);
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/graphics/surface_header.cpp
// fuzz-max-len: 4096
