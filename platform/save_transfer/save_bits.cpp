#include "platform/save_transfer/save_bits.hpp"

#include <fmt/format.h>

#include <cstring>

namespace save_transfer {

namespace {

// One byte of 1-bit values spread over eight bytes, first value in the lowest address; and one byte
// of 2-bit values over four.
struct SpreadTables {
  uint64_t ones[256];
  uint32_t twos[256];
  SpreadTables() {
    for (uint32_t b = 0; b < 256; ++b) {
      uint8_t o[8], t[4];
      for (int j = 0; j < 8; ++j) o[j] = uint8_t((b >> (7 - j)) & 1u);
      for (int j = 0; j < 4; ++j) t[j] = uint8_t((b >> (6 - 2 * j)) & 3u);
      std::memcpy(&ones[b], o, 8);
      std::memcpy(&twos[b], t, 4);
    }
  }
};
const SpreadTables kSpread;

// Eight 1-bit values (low bit of each byte) gathered into one byte, the first value on top.
uint32_t GatherOnes(const uint8_t* values) {
  uint64_t x;
  std::memcpy(&x, values, 8);
  x = __builtin_bswap64(x) & 0x0101010101010101ull;
  // Bit 56 - 8j of x holds value j; the product moves it to bit 63 - j of the top byte, with no
  // two terms landing on one bit below it.
  return uint32_t((x * 0x0102040810204080ull) >> 56) & 0xFFu;
}

// Four 2-bit values (low two bits of each byte) gathered into one byte, the first value on top.
uint32_t GatherTwos(const uint8_t* values) {
  uint32_t x;
  std::memcpy(&x, values, 4);
  x &= 0x03030303u;
  // Value j sits at bit 8j (little-endian load); the product moves it to bit 30 - 2j, and the
  // other terms land on bits apart from 24 to 31 without carries.
  return uint32_t((uint64_t(x) * 0x40100401ull) >> 24) & 0xFFu;
}

}  // namespace

uint32_t BitReader::ReadBits(int n) {
  if (n <= 0) return 0;
  // Bits wholly inside the data with eight readable bytes from the first: one 64-bit load.
  if (pos_ + size_t(n) <= length_ && (pos_ >> 3) + 8 <= length_ >> 3 && n <= 32) {
    uint64_t window;
    std::memcpy(&window, data_ + (pos_ >> 3), 8);
    window = __builtin_bswap64(window) << (pos_ & 7);
    pos_ += size_t(n);
    return uint32_t(window >> (64 - n));
  }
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
  ReadBitsToBytes(count, width, out.data());
}

void BitReader::ReadBitsToBytes(size_t count, int width, uint8_t* out) {
  // Whole bytes of the stream lying inside the data are spread straight from it, through the
  // tables: a byte of the stream is eight 1-bit or four 2-bit values.
  if (width == 1 || width == 2) {
    const size_t per_byte = size_t(8 / width);
    size_t groups = count / per_byte;
    if (pos_ + groups * 8 > length_) groups = pos_ < length_ ? (length_ - pos_) / 8 : 0;
    const uint8_t* in = data_ + (pos_ >> 3);
    const int shift = int(pos_ & 7);
    for (size_t g = 0; g < groups; ++g) {
      const uint8_t byte = shift == 0 ? in[g] : uint8_t(in[g] << shift | in[g + 1] >> (8 - shift));
      if (width == 1) {
        std::memcpy(out + 8 * g, &kSpread.ones[byte], 8);
      } else {
        std::memcpy(out + 4 * g, &kSpread.twos[byte], 4);
      }
    }
    pos_ += groups * 8;
    out += groups * per_byte;
    count -= groups * per_byte;
  }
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
  if (bytes_.size() * 8 < end) bytes_.resize((end + 7) >> 3);
  const size_t first = pos_ >> 3;
  const size_t last = (end - 1) >> 3;
  uint64_t window = (uint64_t(value) & ((uint64_t(1) << n) - 1))
                    << (int((last - first + 1) * 8 - (pos_ & 7)) - n);
  uint8_t* bytes = bytes_.data();
  for (size_t b = last + 1; b-- > first;) {
    bytes[b] |= uint8_t(window);
    window >>= 8;
  }
  pos_ = end;
}

void BitWriter::WriteByteBits(const uint8_t* values, size_t count, int width) {
  // Whole bytes of 1-bit or 2-bit values are gathered and put straight into the buffer (the bits
  // past the position are still zero), split over two bytes when the position is not aligned.
  if (width == 1 || width == 2) {
    const size_t per_byte = size_t(8 / width);
    const size_t groups = count / per_byte;
    if (groups > 0) {
      const size_t end = pos_ + groups * 8;
      if (bytes_.size() * 8 < end) bytes_.resize((end + 7) >> 3);
      uint8_t* out = bytes_.data() + (pos_ >> 3);
      const int shift = int(pos_ & 7);
      for (size_t g = 0; g < groups; ++g) {
        const uint32_t byte = width == 1 ? GatherOnes(values + 8 * g) : GatherTwos(values + 4 * g);
        out[g] |= uint8_t(byte >> shift);
        if (shift != 0) out[g + 1] |= uint8_t(byte << (8 - shift));
      }
      pos_ = end;
      values += groups * per_byte;
      count -= groups * per_byte;
    }
  }
  // Elements are gathered into runs of 32 bits and written a run at a time.
  const size_t per_word = size_t(32 / width);
  const uint32_t mask = (1u << width) - 1;
  size_t i = 0;
  while (i < count) {
    const size_t n = count - i < per_word ? count - i : per_word;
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
