#pragma once
// Model surfaces: the in-place conversion of a surface header from disc order to its in-memory
// layout, the surface's bounds, the vertex layout of a descriptor word and a reader that walks the
// triangles of a surface's display list.
#include <cstdint>
#include <cstring>

#include "engine/foundation/geometry.hpp"

class CZethModel;

// A converted surface header (native byte order), read and written through accessors because
// its pointers sit at offsets 20 and 28:
//   0 centre (3 floats), 12 material index, 16 display-list size (low 31 bits), 20 owner,
//   28 next surface, 36 extra block size, 40 normal, 52 and 54 two 16-bit values, 56 bounds.
class CZethSurface {
 public:
  static constexpr std::uint32_t kHeaderSize = 56;
  static constexpr std::uint32_t kHeaderSizeWithBounds = 80;

  CVector3f Centre() const { return {Get<float>(0), Get<float>(4), Get<float>(8)}; }
  std::int32_t MaterialIndex() const { return Get<std::int32_t>(12); }
  std::uint32_t DisplayListSize() const { return Get<std::uint32_t>(16) & 0x7FFFFFFF; }
  std::uint32_t DisplayListWord() const { return Get<std::uint32_t>(16); }
  void SetDisplayListWord(std::uint32_t word) { Set(16, word); }
  CZethModel* Owner() const { return Get<CZethModel*>(20); }
  void SetOwner(CZethModel* model) { Set(20, model); }
  CZethSurface* Next() const { return Get<CZethSurface*>(28); }
  void SetNext(CZethSurface* next) { Set(28, next); }
  std::uint32_t ExtraSize() const { return Get<std::uint32_t>(36); }
  void SetExtraSize(std::uint32_t size) { Set(36, size); }
  CVector3f Normal() const { return {Get<float>(40), Get<float>(44), Get<float>(48)}; }
  std::uint16_t FirstValue() const { return Get<std::uint16_t>(52); }
  std::uint16_t SecondValue() const { return Get<std::uint16_t>(54); }
  // The display list stays where the file put it.
  const std::uint8_t* DisplayList() const { return Base() + DisplayListOffset(ExtraSize()); }
  static std::uint32_t DisplayListOffset(std::uint32_t extraSize) { return (extraSize + 79) & ~31u; }

 private:
  // The header is a view into its section: addresses past the first 56 bytes are the section's.
  const std::uint8_t* Base() const { return reinterpret_cast<const std::uint8_t*>(this); }
  template <typename T>
  T Get(std::uint32_t offset) const {
    T value;
    std::memcpy(&value, Base() + offset, sizeof value);
    return value;
  }
  template <typename T>
  void Set(std::uint32_t offset, T value) {
    std::memcpy(reinterpret_cast<std::uint8_t*>(this) + offset, &value, sizeof value);
  }
  std::uint8_t bytes_[kHeaderSize];
};

// Converts a disc header in place; the memory form is 8 bytes longer (80 with bounds).
void SwapSurfaceHeader(void* header);
void GetSurfaceBounds(const CZethSurface& surface, CAABox& out);

// Attributes 0-7 are the direct 1-byte matrix indices (bits 24-31), 8 is never present, 9-20 take
// two bits each (0 absent, 1 direct, 2 8-bit index, 3 16-bit index).
std::uint32_t AttributeKind(std::uint32_t word, std::uint32_t attribute);
std::uint32_t VertexStride(std::uint32_t word);
// The command bytes GX takes as primitives (any vertex format in the low three bits).
inline bool IsPrimitiveCommand(std::uint8_t command) {
  const std::uint8_t p = command & 0xF8;
  return p == 0x80 || (p >= 0x90 && p <= 0xB8);
}

class CSurfaceDisplayListReader;

class ITriangleVisitor {
 public:
  virtual ~ITriangleVisitor() = default;
  virtual bool Visit(const CSurfaceDisplayListReader& reader, const std::uint8_t* v0, const std::uint8_t* v1,
                     const std::uint8_t* v2) = 0;
};

class CSurfaceDisplayListReader {
 public:
  CSurfaceDisplayListReader(const std::uint8_t* data, std::int32_t length, std::uint32_t descriptor);
  // -1 when the attribute is absent or direct (direct data carry no index and, as in the stride,
  // take no index bytes).
  std::int32_t GetAttributeIndex(const std::uint8_t* vertex, std::uint32_t attribute) const;
  // False when the visitor stopped the walk. The walk ends at the list's end, at a command that is
  // no primitive, and takes only the vertices a primitive declares that lie inside the list.
  bool ForEachTriangle(ITriangleVisitor& visitor) const;
  std::int32_t Stride() const { return stride_; }

 private:
  const std::uint8_t* data_;
  std::int32_t length_;
  std::uint32_t descriptor_;
  std::int32_t stride_;
};
