#include "engine/graphics/surface_header.hpp"

#include <algorithm>

namespace {

std::uint32_t LoadBig32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) << 24 | std::uint32_t(p[1]) << 16 | std::uint32_t(p[2]) << 8 | p[3];
}

void StoreNative32(std::uint8_t* p, std::uint32_t v) { std::memcpy(p, &v, 4); }

}  // namespace

void SwapSurfaceHeader(void* header) {
  auto* bytes = static_cast<std::uint8_t*>(header);
  // Every disc field is read before any memory field is written.
  std::uint32_t head[5];
  for (int i = 0; i < 5; ++i) head[i] = LoadBig32(bytes + 4 * i);
  std::uint32_t extra[4];
  for (int i = 0; i < 4; ++i) extra[i] = LoadBig32(bytes + 28 + 4 * i);
  const std::uint16_t first = std::uint16_t(bytes[44] << 8 | bytes[45]);
  const std::uint16_t second = std::uint16_t(bytes[46] << 8 | bytes[47]);
  const bool hasBounds = extra[0] != 0;
  std::uint32_t bounds[6] = {};
  if (hasBounds)
    for (int i = 0; i < 6; ++i) bounds[i] = LoadBig32(bytes + 48 + 4 * i);

  for (int i = 0; i < 5; ++i) StoreNative32(bytes + 4 * i, head[i]);
  std::memset(bytes + 20, 0, 16);
  for (int i = 0; i < 4; ++i) StoreNative32(bytes + 36 + 4 * i, extra[i]);
  std::memcpy(bytes + 52, &first, 2);
  std::memcpy(bytes + 54, &second, 2);
  if (hasBounds)
    for (int i = 0; i < 6; ++i) StoreNative32(bytes + 56 + 4 * i, bounds[i]);
}

void GetSurfaceBounds(const CZethSurface& surface, CAABox& out) {
  if (surface.ExtraSize() != 0) {
    float f[6];
    std::memcpy(f, reinterpret_cast<const std::uint8_t*>(&surface) + 56, sizeof f);
    out = CAABox({f[0], f[1], f[2]}, {f[3], f[4], f[5]});
    return;
  }
  const CVector3f centre = surface.Centre();
  out = CAABox(centre, centre);
}

std::uint32_t AttributeKind(std::uint32_t word, std::uint32_t attribute) {
  if (attribute < 8) return (word >> (24 + attribute)) & 1;
  if (attribute == 8 || attribute > 20) return 0;
  return (word >> (2 * attribute - 18)) & 3;
}

std::uint32_t VertexStride(std::uint32_t word) {
  std::uint32_t stride = 0;
  for (std::uint32_t a = 0; a < 8; ++a) stride += AttributeKind(word, a);
  for (std::uint32_t a = 9; a <= 20; ++a) {
    const std::uint32_t kind = AttributeKind(word, a);
    stride += kind == 2 ? 1 : kind == 3 ? 2 : 0;
  }
  return stride;
}

CSurfaceDisplayListReader::CSurfaceDisplayListReader(const std::uint8_t* data, std::int32_t length,
                                                     std::uint32_t descriptor)
    : data_(data), length_(std::max(length, 0)), descriptor_(descriptor),
      stride_(std::int32_t(VertexStride(descriptor))) {}

std::int32_t CSurfaceDisplayListReader::GetAttributeIndex(const std::uint8_t* vertex, std::uint32_t attribute) const {
  const std::uint32_t kind = AttributeKind(descriptor_, attribute);
  if (kind == 0 || (attribute > 8 && kind == 1)) return -1;
  std::uint32_t offset = 0;
  for (std::uint32_t a = 0; a < attribute; ++a) {
    const std::uint32_t k = AttributeKind(descriptor_, a);
    offset += k == 3 ? 2 : (k == 2 || (a < 8 && k == 1)) ? 1 : 0;
  }
  if (kind == 3) return std::int32_t(vertex[offset] << 8 | vertex[offset + 1]);
  return vertex[offset];
}

bool CSurfaceDisplayListReader::ForEachTriangle(ITriangleVisitor& visitor) const {
  const std::int32_t s = stride_;
  std::int32_t pos = 0;
  while (pos < length_) {
    const std::uint8_t b = data_[pos];
    if (b < 4) {
      ++pos;
      continue;
    }
    if (!IsPrimitiveCommand(b) || pos + 3 > length_) return true;
    std::int32_t n = data_[pos + 1] << 8 | data_[pos + 2];
    const std::uint8_t* v = data_ + pos + 3;
    const std::int32_t room = length_ - pos - 3;
    bool last = false;
    if (s > 0 && std::int64_t(n) * s > room) {
      n = room / s;  // only the vertices inside the list
      last = true;
    }
    auto vertex = [&](std::int32_t i) { return v + std::int64_t(i) * s; };
    switch (b & 0xF8) {
      case 0x90:
        for (std::int32_t i = 0; i + 2 < n; i += 3)
          if (!visitor.Visit(*this, vertex(i), vertex(i + 1), vertex(i + 2))) return false;
        break;
      case 0x98:
        for (std::int32_t i = 2; i < n; ++i) {
          const bool ok = (i & 1) == 0 ? visitor.Visit(*this, vertex(i - 2), vertex(i - 1), vertex(i))
                                       : visitor.Visit(*this, vertex(i - 1), vertex(i - 2), vertex(i));
          if (!ok) return false;
        }
        break;
      case 0xA0:
        for (std::int32_t i = 2; i < n; ++i)
          if (!visitor.Visit(*this, vertex(0), vertex(i - 1), vertex(i))) return false;
        break;
      default:
        break;
    }
    if (last) return true;
    pos += 3 + n * s;
  }
  return true;
}
