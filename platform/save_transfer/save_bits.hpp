#pragma once
// Bit streams of the game's save data: bit 0 is the top bit of the first byte, values are read and
// written most significant bit first, markers are four ASCII letters read as one 32-bit value.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace save_transfer {

constexpr uint32_t MarkerValue(const char (&letters)[5]) {
  return uint32_t(uint8_t(letters[0])) << 24 | uint32_t(uint8_t(letters[1])) << 16 |
         uint32_t(uint8_t(letters[2])) << 8 | uint32_t(uint8_t(letters[3]));
}

// Reads a fixed number of bits. Reading at or past the end gives zero bits and sets the overrun
// flag for good; the position still advances.
class BitReader {
 public:
  BitReader(const uint8_t* data, size_t length_bits) : data_(data), length_(length_bits) {}

  uint32_t ReadBits(int n);
  // Fills `out` with `count` values of `width` bits each (width 1 or 2).
  void ReadBitsToBytes(size_t count, int width, std::vector<uint8_t>& out);
  void ReadBitsToBytes(size_t count, int width, uint8_t* out);
  void Skip(size_t n) { pos_ += n; if (pos_ > length_) overrun_ = true; }
  void Align() { pos_ = (pos_ + 7) & ~size_t(7); }
  void Seek(size_t bit) { pos_ = bit; }

  size_t Position() const { return pos_; }
  size_t Length() const { return length_; }
  bool Overrun() const { return overrun_; }

 private:
  const uint8_t* data_;
  size_t length_;
  size_t pos_ = 0;
  bool overrun_ = false;
};

// Writes bits into a byte buffer that grows one zero byte at a time.
class BitWriter {
 public:
  void WriteBits(uint32_t value, int n);
  // Writes the low `width` bits of every element.
  void WriteByteBits(const std::vector<uint8_t>& values, int width) { WriteByteBits(values.data(), values.size(), width); }
  void WriteByteBits(const uint8_t* values, size_t count, int width);
  void Align() { pos_ = (pos_ + 7) & ~size_t(7); Grow(); }
  void Reserve(size_t bytes) { bytes_.reserve(bytes); }

  size_t Position() const { return pos_; }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& Bytes() { return bytes_; }

 private:
  void Grow() { if (bytes_.size() * 8 < pos_) bytes_.resize((pos_ + 7) >> 3); }
  std::vector<uint8_t> bytes_;
  size_t pos_ = 0;
};

// Reads 32 bits; on a mismatch writes "<name> marker is <read>, not <expected>" into `error`.
bool ExpectMarker(BitReader& reader, uint32_t marker, std::string_view name, std::string& error);
// As ExpectMarker, and writes the marker on success.
bool CopyMarker(BitReader& reader, BitWriter& writer, uint32_t marker, std::string_view name,
                std::string& error);
// Copies n bits in runs of at most 32.
void CopyBits(BitReader& reader, BitWriter& writer, size_t n);

}  // namespace save_transfer
