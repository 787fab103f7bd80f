#include "platform/save_transfer/save_bits.hpp"

#include <fmt/format.h>

namespace save_transfer {

uint32_t BitReader::ReadBits(int n) {
  if (n <= 0) return 0;
  // Bits wholly inside the data: the at most five bytes they touch, in one window.
  if (pos_ + size_t(n) <= length_) {
    const size_t first = pos_ >> 3;
    const size_t last = (pos_ + size_t(n) - 1) >> 3;
    uint64_t window = 0;
    for (size_t b = first; b <= last; ++b) window = window << 8 | data_[b];
    const int unused_low = int((last - first + 1) * 8 - (pos_ & 7)) - n;
    pos_ += size_t(n);
    return uint32_t((window >> unused_low) & ((uint64_t(1) << n) - 1));
  }
  uint32_t value = 0;
  // Whole bits inside the data are taken a byte at a time; bits at or past the end read as 0.
  int left = n;
  while (left > 0) {
    if (pos_ >= length_) {
      overrun_ = true;
      value = left >= 32 ? 0 : value << left;
      pos_ += size_t(left);
      break;
    }
    const size_t bit_in_byte = pos_ & 7;
    int take = int(8 - bit_in_byte);
    if (take > left) take = left;
    if (pos_ + size_t(take) > length_) take = int(length_ - pos_);
    const uint32_t byte = data_[pos_ >> 3];
    const uint32_t bits = (byte >> (8 - bit_in_byte - size_t(take))) & ((1u << take) - 1);
    value = value << take | bits;
    pos_ += size_t(take);
    left -= take;
  }
  return value;
}

void BitReader::ReadBitsToBytes(size_t count, int width, std::vector<uint8_t>& out) {
  out.resize(count);
  // Whole runs of 32 bits are read at once and split into their elements.
  const size_t per_word = size_t(32 / width);
  const uint32_t mask = (1u << width) - 1;
  size_t i = 0;
  while (i < count) {
    const size_t n = count - i < per_word ? count - i : per_word;
    const uint32_t word = ReadBits(int(n) * width);
    for (size_t k = 0; k < n; ++k) out[i + k] = uint8_t((word >> (width * int(n - 1 - k))) & mask);
    i += n;
  }
}

void BitWriter::WriteBits(uint32_t value, int n) {
  if (n <= 0) return;
  const size_t end = pos_ + size_t(n);
  while (bytes_.size() * 8 < end) bytes_.push_back(0);
  const size_t first = pos_ >> 3;
  const size_t last = (end - 1) >> 3;
  uint64_t window = (uint64_t(value) & ((uint64_t(1) << n) - 1))
                    << (int((last - first + 1) * 8 - (pos_ & 7)) - n);
  for (size_t b = last + 1; b-- > first;) {
    bytes_[b] |= uint8_t(window);
    window >>= 8;
  }
  pos_ = end;
}

void BitWriter::WriteByteBits(const std::vector<uint8_t>& values, int width) {
  // Elements are gathered into runs of 32 bits and written a run at a time.
  const size_t per_word = size_t(32 / width);
  const uint32_t mask = (1u << width) - 1;
  size_t i = 0;
  while (i < values.size()) {
    const size_t n = values.size() - i < per_word ? values.size() - i : per_word;
    uint32_t word = 0;
    for (size_t k = 0; k < n; ++k) word = (word << width) | (values[i + k] & mask);
    WriteBits(word, int(n) * width);
    i += n;
  }
}

bool ExpectMarker(BitReader& reader, uint32_t marker, std::string_view name, std::string& error) {
  const uint32_t value = reader.ReadBits(32);
  if (value == marker) return true;
  error = fmt::format("{} marker is {:08x}, not {:08x}", name, value, marker);
  return false;
}

bool CopyMarker(BitReader& reader, BitWriter& writer, uint32_t marker, std::string_view name,
                std::string& error) {
  if (!ExpectMarker(reader, marker, name, error)) return false;
  writer.WriteBits(marker, 32);
  return true;
}

void CopyBits(BitReader& reader, BitWriter& writer, size_t n) {
  while (n > 0) {
    const int run = n > 32 ? 32 : int(n);
    writer.WriteBits(reader.ReadBits(run), run);
    n -= size_t(run);
  }
}

}  // namespace save_transfer
