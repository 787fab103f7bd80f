#pragma once

// Byte order helpers and the fixed numbers of the console's disc layout, shared by the reader
// and by the image writers of the tests.

#include <cstdint>
#include <cstring>

namespace ruvive::discimage {

inline uint16_t be16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
inline uint64_t be64(const uint8_t* p) { return (uint64_t(be32(p)) << 32) | be32(p + 4); }
inline uint32_t le32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}
inline uint64_t le64(const uint8_t* p) { return uint64_t(le32(p)) | (uint64_t(le32(p + 4)) << 32); }

inline void put_be16(uint8_t* p, uint16_t v) { p[0] = uint8_t(v >> 8); p[1] = uint8_t(v); }
inline void put_be32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 24); p[1] = uint8_t(v >> 16); p[2] = uint8_t(v >> 8); p[3] = uint8_t(v);
}
inline void put_be64(uint8_t* p, uint64_t v) { put_be32(p, uint32_t(v >> 32)); put_be32(p + 4, uint32_t(v)); }
inline void put_le32(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v); p[1] = uint8_t(v >> 8); p[2] = uint8_t(v >> 16); p[3] = uint8_t(v >> 24);
}
inline void put_le64(uint8_t* p, uint64_t v) { put_le32(p, uint32_t(v)); put_le32(p + 4, uint32_t(v >> 32)); }

// Disc header.
constexpr uint32_t kHeaderSize = 0x440;
constexpr uint32_t kBi2Offset = 0x440;
constexpr uint32_t kBi2Size = 0x2000;
constexpr uint32_t kWiiMagicOffset = 0x18;
constexpr uint32_t kWiiMagic = 0x5D1C9EA3;
constexpr uint32_t kGcMagicOffset = 0x1C;
constexpr uint32_t kGcMagic = 0xC2339F3D;
constexpr uint32_t kDolOffsetField = 0x420;
constexpr uint32_t kFstOffsetField = 0x424;
constexpr uint32_t kFstSizeField = 0x428;
constexpr uint32_t kFstMaxSizeField = 0x42C;
constexpr uint32_t kNkitMarkerOffset = 0x200;  // "NKIT" in images with their junk removed

// Executable image header: 7 text and 11 data sections.
constexpr uint32_t kDolHeaderSize = 0x100;
constexpr uint32_t kDolSections = 18;

// Partitioned discs.
constexpr uint64_t kPartitionInfoOffset = 0x40000;
constexpr uint32_t kClusterSize = 0x8000;      // one encrypted cluster
constexpr uint32_t kClusterHashSize = 0x400;   // its hash block
constexpr uint32_t kClusterDataSize = 0x7C00;  // its data
constexpr uint32_t kTicketSize = 0x2A4;
constexpr uint32_t kTicketTitleKey = 0x1BF;
constexpr uint32_t kTicketTitleId = 0x1DC;
constexpr uint32_t kPartDataOffsetField = 0x2B8;  // from the partition start, >> 2
constexpr uint32_t kPartDataSizeField = 0x2BC;
constexpr uint32_t kClusterIvOffset = 0x3D0;      // IV of the data inside the hash block

// Container signatures (the first four bytes as a little-endian word).
constexpr uint32_t kWiaMagic = 0x01414957;
constexpr uint32_t kRvzMagic = 0x015A5652;
constexpr uint32_t kCisoMagic = 0x4F534943;
constexpr uint32_t kWbfsMagic = 0x53464257;
constexpr uint32_t kGczMagic = 0xB10BC001;

// Block-map images.
constexpr uint32_t kCisoHeaderSize = 0x8000;
constexpr uint32_t kCisoMapSize = kCisoHeaderSize - 8;

// Partition-table container: the whole disc's sector map covers a dual-layer disc.
constexpr uint32_t kWbfsDiscSectors = 143432 * 2;
constexpr uint32_t kWbfsDiscHeaderCopy = 0x100;

// Chunked group containers.
constexpr uint32_t kWiaHeader1Size = 0x48;
constexpr uint32_t kWiaHeader2Size = 0xDC;
constexpr uint32_t kWiaDiscHeaderBytes = 0x80;
constexpr uint32_t kWiaPartitionEntrySize = 0x30;
constexpr uint32_t kWiaRawEntrySize = 0x18;
constexpr uint32_t kWiaGroupEntrySize = 8;
constexpr uint32_t kRvzGroupEntrySize = 12;
constexpr uint32_t kWiaExceptionSpan = 0x200000;  // one hash-exception list per 2 MiB
enum WiaCompression : uint32_t { kWiaNone = 0, kWiaPurge = 1, kWiaBzip2 = 2, kWiaLzma = 3, kWiaLzma2 = 4, kWiaZstd = 5 };

}  // namespace ruvive::discimage
