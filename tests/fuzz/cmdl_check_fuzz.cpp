// libFuzzer target for the checks of CMDL model bytes: whatever the checks let through is then
// walked as the model's construction walks it (sections, material sets, the surface list and
// each surface header converted in place), and each surface's display list is walked.
//
// Input layout: the CMDL resource itself. Nothing may read or write outside it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "engine/graphics/model.hpp"
#include "engine/graphics/surface_header.hpp"

namespace {

std::uint32_t Be32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

struct Count : ITriangleVisitor {
  std::uint32_t n = 0;
  bool Visit(const CSurfaceDisplayListReader&, const std::uint8_t* a, const std::uint8_t*, const std::uint8_t* c) override {
    n += a[0] + c[0];
    return true;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  // A copy of exactly the input, so that the sanitizer sees any access past it.
  std::vector<std::uint8_t> bytes(data, data + size);
  std::string message;
  if (!CheckModelBytes(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &message)) {
    if (message.size() > 160) __builtin_trap();
    return 0;
  }
  std::uint8_t* b = bytes.data();
  const std::uint32_t flags = Be32(b + 8);
  const std::uint32_t sections = Be32(b + 36);
  const std::uint32_t sets = Be32(b + 40);
  std::vector<std::uint8_t*> at(sections);
  std::uint32_t offset = (4 * sections + 75) & ~31u;
  for (std::uint32_t i = 0; i < sections; ++i) {
    at[i] = b + offset;
    offset += Be32(b + 44 + 4 * i);
  }
  for (std::uint32_t k = 0; k < sets; ++k) {
    const std::uint32_t textures = Be32(at[k]);
    for (std::uint32_t t = 0; t < textures; ++t) (void)Be32(at[k] + 4 + 4 * t);
    const std::uint32_t materials = Be32(at[k] + 4 + 4 * textures);
    for (std::uint32_t m = 0; m < materials; ++m) (void)Be32(at[k] + 8 + 4 * textures + 4 * m);
  }
  const std::uint32_t list = sets + 4 + ((flags & 4) ? 1 : 0);
  const std::uint32_t count = Be32(at[list]);
  for (std::uint32_t u = 0; u < count; ++u) {
    SwapSurfaceHeader(at[list + 1 + u]);
    const auto* surface = reinterpret_cast<const CZethSurface*>(at[list + 1 + u]);
    CSurfaceDisplayListReader reader(surface->DisplayList(), static_cast<std::int32_t>(surface->DisplayListSize()),
                                     0x3);
    Count visitor;
    reader.ForEachTriangle(visitor);
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: engine/graphics/model_check.cpp engine/graphics/surface_header.cpp
// fuzz-max-len: 8192
