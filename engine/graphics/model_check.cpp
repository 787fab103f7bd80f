#include "engine/graphics/model.hpp"

#include <algorithm>
#include <cstdio>
#include <vector>

#include "engine/graphics/big_endian_bytes.hpp"
#include "engine/graphics/surface_header.hpp"

namespace {

std::uint32_t DataStart(std::uint32_t sections) { return (4 * sections + 75) & ~31u; }

}  // namespace

bool CheckModelBytes(const std::uint8_t* data, std::uint32_t size, std::string* message) {
  char text[161];
  auto fail = [&]() {
    if (message) *message = text;
    return false;
  };
  if (!data || size < 44) {
    std::snprintf(text, sizeof text, "%d bytes, shorter than the 0x2c-byte header", std::int32_t(size));
    return fail();
  }
  const std::uint32_t flags = LoadBe32(data + 8);
  const std::int32_t sections = std::int32_t(LoadBe32(data + 36));
  const std::int32_t sets = std::int32_t(LoadBe32(data + 40));
  if (sections <= 0 || std::uint32_t(sections) > (size - 44) / 4) {
    std::snprintf(text, sizeof text, "section count %d does not fit %d bytes", sections, std::int32_t(size));
    return fail();
  }
  const std::int32_t extraArray = (flags & 4) ? 1 : 0;
  if (sets <= 0 || std::int64_t(sections) <= std::int64_t(sets) + extraArray + 4) {
    std::snprintf(text, sizeof text, "%d material sets in %d sections", sets, sections);
    return fail();
  }
  std::vector<std::uint64_t> offsets(std::size_t(sections) + 1);
  offsets[0] = DataStart(std::uint32_t(sections));
  for (std::int32_t i = 0; i < sections; ++i) offsets[i + 1] = offsets[i] + LoadBe32(data + 44 + 4 * i);
  const std::uint64_t total = offsets[std::size_t(sections)];
  if (total > size) {
    std::snprintf(text, sizeof text, "%d sections claim %llu bytes, the resource has %d", sections,
                  static_cast<unsigned long long>(total), std::int32_t(size));
    return fail();
  }
  auto sectionSize = [&](std::int32_t i) { return std::uint32_t(offsets[i + 1] - offsets[i]); };
  for (std::int32_t k = 0; k < sets; ++k) {
    const std::uint8_t* p = data + offsets[k];
    const std::uint32_t bytes = sectionSize(k);
    const std::uint32_t textures = bytes < 8 ? 0 : LoadBe32(p);
    if (bytes < 8 || bytes < 8 + 4ull * textures) {
      std::snprintf(text, sizeof text, "material set %d (%u bytes) claims %u textures", k, bytes, textures);
      return fail();
    }
    const std::uint32_t materials = LoadBe32(p + 4 + 4ull * textures);
    if (bytes < 8 + 4ull * (std::uint64_t(textures) + materials)) {
      std::snprintf(text, sizeof text, "material set %d (%u bytes) claims %u materials", k, bytes, materials);
      return fail();
    }
  }
  const std::int32_t list = sets + 4 + extraArray;
  const std::uint32_t listBytes = sectionSize(list);
  const std::uint32_t count = listBytes < 4 ? 0 : LoadBe32(data + offsets[list]);
  const std::int32_t left = sections - list - 1;
  if (listBytes < 4 || count > std::uint32_t(left)) {
    std::snprintf(text, sizeof text, "surface count %u (section of %u bytes) with %d sections left", count, listBytes,
                  left);
    return fail();
  }
  for (std::uint32_t u = 0; u < count; ++u) {
    const std::int32_t index = list + 1 + std::int32_t(u);
    const std::uint8_t* p = data + offsets[index];
    const std::uint32_t bytes = sectionSize(index);
    if (bytes < 48) {
      std::snprintf(text, sizeof text, "surface %u is %u bytes, shorter than its 0x30-byte header", u, bytes);
      return fail();
    }
    const std::uint32_t extra = LoadBe32(p + 28);
    const std::uint32_t listSize = LoadBe32(p + 16) & 0x7FFFFFFF;
    const std::uint64_t listAt = (std::uint64_t(extra) + 79) & ~std::uint64_t{31};
    std::uint64_t needed = std::max<std::uint64_t>(extra ? 72 : 48, listAt + listSize);
    // The header grows by 8 bytes in place when converted (to 80 with bounds): it must stay inside
    // the section and before the display list.
    if (extra && bytes >= needed && bytes < CZethSurface::kHeaderSizeWithBounds)
      needed = CZethSurface::kHeaderSizeWithBounds;
    if (bytes < needed) {
      std::snprintf(text, sizeof text, "surface %u (%u bytes) claims extra 0x%x + display list 0x%x (needs %llu bytes)",
                    u, bytes, extra, listSize, static_cast<unsigned long long>(needed));
      return fail();
    }
    if (extra && listSize && listAt < CZethSurface::kHeaderSizeWithBounds) {
      std::snprintf(text, sizeof text, "surface %u (%u bytes) with extra 0x%x: its converted header runs into its display list at 0x%llx",
                    u, bytes, extra, static_cast<unsigned long long>(listAt));
      return fail();
    }
  }
  return true;
}

