#include "platform/deflate.hpp"

#include <cstdlib>
#include <cstring>
#include <new>

// Decoding follows RFC 1951. Codes are decoded through lookup tables: a primary table indexed by
// the next kPrimaryBits of input and, for longer codes, fixed-size second-level tables of
// 15 - kPrimaryBits bits. A table entry is one 32-bit word:
//
//   bits 0-4   bits to consume (for a second-level pointer: the primary bits)
//   bit  5     second-level pointer
//   bit  6     not a literal (length, end of block or invalid)
//   bit  7     length
//   bit  8     end of block
//   bits 9-12  extra bits of a length or distance
//   bits 16-31 literal byte, length or distance base, or the second-level table's offset
//
// An entry with bit 6 set and neither bit 7 nor bit 8 is a code that reaches no usable symbol
// (an unused bit pattern of an incomplete code, literal/length 286-287, distance 30-31).
//
// The bit reader holds up to 63 bits. It may read ahead of what has been decoded; the number of
// bits actually consumed is (bytes loaded x 8 - bits held), and input beyond the message is read
// as zero bytes and caught when the consumed bits pass the end.

namespace {

constexpr unsigned kLitBits = 10;
constexpr unsigned kDistBits = 8;
constexpr unsigned kPreBits = 7;
constexpr unsigned kMaxCodeLen = 15;

constexpr std::uint32_t kSub = 1u << 5;
constexpr std::uint32_t kNotLiteral = 1u << 6;
constexpr std::uint32_t kLength = 1u << 7;
constexpr std::uint32_t kEnd = 1u << 8;
constexpr std::uint32_t kBad = kNotLiteral;

constexpr std::uint32_t Extra(unsigned n) { return static_cast<std::uint32_t>(n) << 9; }
inline unsigned ExtraOf(std::uint32_t e) { return (e >> 9) & 15; }

// Worst case: every symbol of length above the primary bits has a second-level table of its own.
constexpr std::size_t kLitTableSize = (1u << kLitBits) + 288 * (1u << (kMaxCodeLen - kLitBits));
constexpr std::size_t kDistTableSize = (1u << kDistBits) + 32 * (1u << (kMaxCodeLen - kDistBits));
constexpr std::size_t kPreTableSize = 1u << kPreBits;

constexpr unsigned char kTail[4] = {0x00, 0x00, 0xFF, 0xFF};
// Zero bytes the reader may load past the tail before a refill fails. Loading that far means
// more bits were consumed than the message has, so the message fails in any case.
constexpr std::size_t kPadLimit = 16;
// Free space kept behind the write position: one longest match plus an 8-byte copy overrun.
constexpr std::size_t kSlack = 258 + 16;
// The history is moved back to the front of the work buffer once it starts this far in.
constexpr std::size_t kCompactAt = 256 * 1024;
// Between messages a buffer larger than this is given back.
constexpr std::size_t kKeepCapacity = 1024 * 1024;

constexpr std::uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                           31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr std::uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                           2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
constexpr std::uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,     9,     13,    17,  25,
                                         33,   49,   65,   97,   129,  193,   257,   385,   513, 769,
                                         1025, 1537, 2049, 3073, 4097, 6145,  8193,  12289, 16385, 24577};
constexpr std::uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6,
                                         6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
constexpr std::uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

// Per-symbol table words without the bits-to-consume field.
struct SymbolWords {
  std::uint32_t lit[288];
  std::uint32_t dist[32];
  std::uint32_t pre[19];
  SymbolWords() {
    for (unsigned s = 0; s < 256; ++s) lit[s] = s << 16;
    lit[256] = kNotLiteral | kEnd;
    for (unsigned s = 257; s < 286; ++s) {
      lit[s] = kNotLiteral | kLength | Extra(kLengthExtra[s - 257]) |
               (static_cast<std::uint32_t>(kLengthBase[s - 257]) << 16);
    }
    lit[286] = lit[287] = kBad;
    for (unsigned s = 0; s < 30; ++s) dist[s] = Extra(kDistExtra[s]) | (static_cast<std::uint32_t>(kDistBase[s]) << 16);
    dist[30] = dist[31] = kBad;
    for (unsigned s = 0; s < 19; ++s) pre[s] = s << 16;
  }
};

const SymbolWords& Words() {
  static const SymbolWords words;
  return words;
}

std::uint32_t Reverse(std::uint32_t code, unsigned len) {
  std::uint32_t r = 0;
  for (unsigned i = 0; i < len; ++i) {
    r = (r << 1) | (code & 1);
    code >>= 1;
  }
  return r;
}

// Tops the bit buffer up to 56 or more bits straight from the payload when 8 bytes are left
// there; false otherwise (the caller then goes byte by byte).
inline bool RefillFast(const unsigned char* in, std::size_t inLen, std::size_t& pos, std::uint64_t& bits,
                       unsigned& count) {
  if (pos + 8 > inLen) return false;
  std::uint64_t w;
  std::memcpy(&w, in + pos, 8);
  bits |= w << count;
  pos += (63 - count) >> 3;
  count |= 56;
  return true;
}

// Takes n bits from a bit buffer holding at least n.
inline std::uint32_t TakeBits(std::uint64_t& bits, unsigned& count, unsigned n) {
  const std::uint32_t v = static_cast<std::uint32_t>(bits & ((std::uint64_t{1} << n) - 1));
  bits >>= n;
  count -= n;
  return v;
}

// Looks the next symbol up (through a second-level table when the entry points to one) and
// consumes its bits. The buffer holds at least 15 bits.
template <unsigned kPrimary>
inline std::uint32_t DecodeSymbol(const std::uint32_t* table, std::uint64_t& bits, unsigned& count) {
  std::uint32_t e = table[bits & ((1u << kPrimary) - 1)];
  if (e & kSub) {
    bits >>= kPrimary;
    count -= kPrimary;
    e = table[(e >> 16) + (bits & ((1u << (kMaxCodeLen - kPrimary)) - 1))];
  }
  TakeBits(bits, count, e & 31);
  return e;
}

// Builds a decoding table for `n` code lengths. Returns false for an over-subscribed list. An
// empty or incomplete list is accepted; the bit patterns it leaves unused decode as invalid.
bool BuildTable(const std::uint8_t* lens, unsigned n, const std::uint32_t* words, unsigned primaryBits,
                std::uint32_t* table) {
  std::uint16_t count[kMaxCodeLen + 1] = {};
  for (unsigned s = 0; s < n; ++s) ++count[lens[s]];
  count[0] = 0;
  int left = 1;
  for (unsigned len = 1; len <= kMaxCodeLen; ++len) {
    left <<= 1;
    left -= count[len];
    if (left < 0) return false;
  }
  const std::size_t primarySize = std::size_t{1} << primaryBits;
  if (left != 0) {
    // Incomplete (or empty): every entry not written below must read as invalid.
    for (std::size_t i = 0; i < primarySize; ++i) table[i] = kBad;
  }
  if (left == (1 << kMaxCodeLen)) return true;  // no codes at all

  std::uint16_t offs[kMaxCodeLen + 2];
  offs[1] = 0;
  for (unsigned len = 1; len <= kMaxCodeLen; ++len) offs[len + 1] = static_cast<std::uint16_t>(offs[len] + count[len]);
  std::uint16_t sorted[288];
  for (unsigned s = 0; s < n; ++s) {
    if (lens[s] != 0) sorted[offs[lens[s]]++] = static_cast<std::uint16_t>(s);
  }
  const unsigned total = offs[kMaxCodeLen];  // after the loop offs[len] holds the end of len's run

  const unsigned subBits = kMaxCodeLen - primaryBits;
  const std::size_t subSize = std::size_t{1} << subBits;
  std::size_t nextSub = primarySize;
  std::uint32_t curPrefix = ~0u;
  std::size_t curSub = 0;

  std::uint32_t code = 0;
  unsigned prevLen = lens[sorted[0]];
  for (unsigned i = 0; i < total; ++i) {
    const unsigned s = sorted[i];
    const unsigned len = lens[s];
    code <<= (len - prevLen);
    prevLen = len;
    if (len <= primaryBits) {
      const std::uint32_t word = words[s] | len;
      for (std::size_t idx = Reverse(code, len); idx < primarySize; idx += std::size_t{1} << len) table[idx] = word;
    } else {
      const unsigned restLen = len - primaryBits;
      const std::uint32_t prefix = code >> restLen;
      if (prefix != curPrefix) {
        curPrefix = prefix;
        curSub = nextSub;
        nextSub += subSize;
        for (std::size_t k = 0; k < subSize; ++k) table[curSub + k] = kBad;
        table[Reverse(prefix, primaryBits)] = kSub | primaryBits | (static_cast<std::uint32_t>(curSub) << 16);
      }
      const std::uint32_t word = words[s] | restLen;
      const std::uint32_t rest = code & ((1u << restLen) - 1);
      for (std::size_t idx = Reverse(rest, restLen); idx < subSize; idx += std::size_t{1} << restLen) {
        table[curSub + idx] = word;
      }
    }
    ++code;
  }
  return true;
}

struct FixedTables {
  std::uint32_t lit[kLitTableSize];
  std::uint32_t dist[kDistTableSize];
};

const FixedTables& Fixed() {
  static const FixedTables* tables = [] {
    auto* t = new FixedTables;
    std::uint8_t lens[288];
    for (unsigned s = 0; s < 144; ++s) lens[s] = 8;
    for (unsigned s = 144; s < 256; ++s) lens[s] = 9;
    for (unsigned s = 256; s < 280; ++s) lens[s] = 7;
    for (unsigned s = 280; s < 288; ++s) lens[s] = 8;
    BuildTable(lens, 288, Words().lit, kLitBits, t->lit);
    std::uint8_t dl[30];
    for (unsigned s = 0; s < 30; ++s) dl[s] = 5;
    BuildTable(dl, 30, Words().dist, kDistBits, t->dist);
    return t;
  }();
  return *tables;
}

// The message's input: the payload followed by the four tail bytes, then zero bytes.
struct BitReader {
  const unsigned char* in;
  std::size_t inLen;
  std::size_t total;  // inLen + 4
  std::uint64_t bits = 0;
  unsigned count = 0;  // valid bits in `bits` (the bits above may hold the next input bits)
  std::size_t pos = 0; // next byte to load

  unsigned char ByteAt(std::size_t i) const {
    if (i < inLen) return in[i];
    if (i < total) return kTail[i - inLen];
    return 0;
  }

  // Ensures at least 56 bits; false when that would need bytes well past the end.
  bool Refill() { return RefillFast(in, inLen, pos, bits, count) || RefillSlow(); }

  bool RefillSlow() {
    while (count < 56) {
      if (pos >= total + kPadLimit) return false;
      bits |= static_cast<std::uint64_t>(ByteAt(pos)) << count;
      ++pos;
      count += 8;
    }
    return true;
  }

  std::uint32_t Take(unsigned n) { return TakeBits(bits, count, n); }
  void Drop(unsigned n) { TakeBits(bits, count, n); }

  std::uint64_t Consumed() const { return static_cast<std::uint64_t>(pos) * 8 - count; }
  bool Overrun() const { return Consumed() > static_cast<std::uint64_t>(total) * 8; }
};

}  // namespace

struct MessageInflater::Tables {
  std::uint32_t lit[kLitTableSize];
  std::uint32_t dist[kDistTableSize];
  std::uint32_t pre[kPreTableSize];
};

MessageInflater::MessageInflater() = default;

MessageInflater::~MessageInflater() { std::free(buf_); }

void MessageInflater::SetKeepWindow(bool keep) {
  keep_window_ = keep;
  if (!keep) DropHistory();
}

void MessageInflater::Reset() {
  DropHistory();
  keep_window_ = true;
}

std::string_view MessageInflater::window() const {
  if (buf_ == nullptr) return {};
  return std::string_view(reinterpret_cast<const char*>(buf_) + hist_, len_ - hist_);
}

void MessageInflater::DropHistory() {
  hist_ = 0;
  len_ = 0;
  if (cap_ > kKeepCapacity) {
    std::free(buf_);
    buf_ = nullptr;
    cap_ = 0;
  }
}

// Makes room for `need` bytes at `cur`, growing by doubling but never past `limit` bytes in all
// unless `need` itself asks for more.
bool MessageInflater::Grow(std::size_t cur, std::size_t need, std::size_t limit) {
  if (cap_ - cur >= need) return true;
  const std::size_t want = cur + need;
  std::size_t next = cap_ < 65536 ? 65536 : cap_ * 2;
  if (next > limit) next = limit;
  if (next < want) next = want;
  auto* p = static_cast<unsigned char*>(std::realloc(buf_, next));
  if (p == nullptr) return false;
  buf_ = p;
  cap_ = next;
  return true;
}

bool MessageInflater::InflateMessage(std::string_view payload, std::string& out, std::uint64_t max_output) {
  if (keep_window_) {
    if (hist_ >= kCompactAt) {
      std::memmove(buf_, buf_ + hist_, len_ - hist_);
      len_ -= hist_;
      hist_ = 0;
    }
  } else {
    hist_ = 0;
    len_ = 0;
  }
  const std::size_t start = len_;
  const std::size_t hist = hist_;
  std::size_t cur = start;
  // The most the buffer needs: everything up to max_output plus the copy slack.
  const std::size_t maxOut = max_output > (SIZE_MAX / 4) ? SIZE_MAX / 4 : static_cast<std::size_t>(max_output);
  const std::size_t limit = start + maxOut + kSlack;

  BitReader br{reinterpret_cast<const unsigned char*>(payload.data()), payload.size(), payload.size() + 4};

  auto fail = [&]() {
    DropHistory();
    return false;
  };

  for (;;) {
    if (!br.Refill()) return fail();
    const unsigned last = br.Take(1);
    const unsigned type = br.Take(2);

    if (type == 0) {
      // Stored: byte-align, then LEN, NLEN and LEN raw bytes.
      br.Drop(br.count & 7);
      if (br.pos * 8 < br.count) return fail();
      std::size_t p = br.pos - br.count / 8;
      br.bits = 0;
      br.count = 0;
      if (p > br.total || br.total - p < 4) return fail();
      const unsigned len = br.ByteAt(p) | (br.ByteAt(p + 1) << 8);
      const unsigned nlen = br.ByteAt(p + 2) | (br.ByteAt(p + 3) << 8);
      p += 4;
      if ((len ^ 0xFFFFu) != nlen) return fail();
      if (br.total - p < len) return fail();
      if (len > maxOut - (cur - start)) return fail();
      if (!Grow(cur, len + kSlack, limit)) return fail();
      if (p < br.inLen) {
        const std::size_t fromPayload = len < br.inLen - p ? len : br.inLen - p;
        std::memcpy(buf_ + cur, br.in + p, fromPayload);
        for (std::size_t i = fromPayload; i < len; ++i) buf_[cur + i] = br.ByteAt(p + i);
      } else {
        for (std::size_t i = 0; i < len; ++i) buf_[cur + i] = br.ByteAt(p + i);
      }
      cur += len;
      br.pos = p + len;
    } else if (type == 1 || type == 2) {
      const std::uint32_t* lt;
      const std::uint32_t* dt;
      if (type == 1) {
        const FixedTables& f = Fixed();
        lt = f.lit;
        dt = f.dist;
      } else {
        if (!tables_) {
          tables_.reset(new (std::nothrow) Tables);
          if (!tables_) return fail();
        }
        Tables& t = *tables_;
        // Dynamic block header: the code-length code, then both codes' lengths as one run.
        const unsigned hlit = br.Take(5);
        const unsigned hdist = br.Take(5);
        const unsigned hclen = br.Take(4) + 4;
        if (hlit > 29 || hdist > 29) return fail();
        std::uint8_t preLens[19] = {};
        for (unsigned i = 0; i < hclen; ++i) {
          if (br.count < 3 && !br.Refill()) return fail();
          preLens[kCodeLengthOrder[i]] = static_cast<std::uint8_t>(br.Take(3));
        }
        if (!BuildTable(preLens, 19, Words().pre, kPreBits, t.pre)) return fail();
        const unsigned nlit = hlit + 257;
        const unsigned n = nlit + hdist + 1;
        std::uint8_t lens[286 + 30];
        unsigned i = 0;
        while (i < n) {
          if (!br.Refill()) return fail();
          const std::uint32_t e = t.pre[br.bits & (kPreTableSize - 1)];
          if (e & kNotLiteral) return fail();
          br.Drop(e & 31);
          const unsigned sym = e >> 16;
          if (sym < 16) {
            lens[i++] = static_cast<std::uint8_t>(sym);
            continue;
          }
          unsigned rep;
          std::uint8_t value = 0;
          if (sym == 16) {
            if (i == 0) return fail();
            value = lens[i - 1];
            rep = 3 + br.Take(2);
          } else if (sym == 17) {
            rep = 3 + br.Take(3);
          } else {
            rep = 11 + br.Take(7);
          }
          if (rep > n - i) return fail();
          std::memset(lens + i, value, rep);
          i += rep;
        }
        if (lens[256] == 0) return fail();
        if (!BuildTable(lens, nlit, Words().lit, kLitBits, t.lit)) return fail();
        if (!BuildTable(lens + nlit, hdist + 1, Words().dist, kDistBits, t.dist)) return fail();
        lt = t.lit;
        dt = t.dist;
      }

      // Compressed data. Registers hold the reader's state inside the loop.
      std::uint64_t bits = br.bits;
      unsigned count = br.count;
      std::size_t pos = br.pos;
      unsigned char* buf = buf_;
      std::size_t cap = cap_;
      const std::size_t outEnd = start + maxOut;  // no byte may be written at or past this
      bool ok = true;
      for (;;) {
        if (!RefillFast(br.in, br.inLen, pos, bits, count)) [[unlikely]] {
          br.bits = bits;
          br.count = count;
          br.pos = pos;
          if (!br.RefillSlow() || br.Overrun()) {
            ok = false;
            break;
          }
          bits = br.bits;
          count = br.count;
          pos = br.pos;
        }
        if (cap - cur < kSlack) [[unlikely]] {
          if (!Grow(cur, kSlack, limit)) {
            ok = false;
            break;
          }
          buf = buf_;
          cap = cap_;
        }
        const std::uint32_t e = DecodeSymbol<kLitBits>(lt, bits, count);
        if (!(e & kNotLiteral)) [[likely]] {
          if (cur >= outEnd) {
            ok = false;
            break;
          }
          buf[cur++] = static_cast<unsigned char>(e >> 16);
          // A second literal without a refill when the bits are there.
          if (count >= kMaxCodeLen) {
            const std::uint32_t e2 = lt[bits & ((1u << kLitBits) - 1)];
            if (!(e2 & (kNotLiteral | kSub))) {
              TakeBits(bits, count, e2 & 31);
              if (cur >= outEnd) {
                ok = false;
                break;
              }
              buf[cur++] = static_cast<unsigned char>(e2 >> 16);
            }
          }
          continue;
        }
        if (e & kEnd) break;
        if (!(e & kLength)) {
          ok = false;
          break;
        }
        const std::size_t length = (e >> 16) + TakeBits(bits, count, ExtraOf(e));
        const std::uint32_t d = DecodeSymbol<kDistBits>(dt, bits, count);
        if (d & kNotLiteral) {
          ok = false;
          break;
        }
        const std::size_t dist = (d >> 16) + TakeBits(bits, count, ExtraOf(d));
        if (dist > cur - hist || length > outEnd - cur) {
          ok = false;
          break;
        }
        unsigned char* dst = buf + cur;
        const unsigned char* src = dst - dist;
        if (dist >= 8) {
          for (std::size_t k = 0; k < length; k += 8) std::memcpy(dst + k, src + k, 8);
        } else if (dist == 1) {
          std::memset(dst, *src, length);
        } else {
          for (std::size_t k = 0; k < length; ++k) dst[k] = src[k];
        }
        cur += length;
      }
      br.bits = bits;
      br.count = count;
      br.pos = pos;
      if (!ok) return fail();
    } else {
      return fail();
    }

    if (br.Overrun()) return fail();
    if (last) break;
    // The input's end completes the message only after the stored block whose LEN and NLEN are
    // the appended bytes. A coded block that reaches into them is a message cut short.
    if ((br.Consumed() + 7) / 8 >= br.total) {
      if (type != 0) return fail();
      break;
    }
  }

  try {
    out.assign(reinterpret_cast<const char*>(buf_) + start, cur - start);
  } catch (...) {
    return fail();
  }
  if (keep_window_) {
    len_ = cur;
    hist_ = cur - hist > kWindowSize ? cur - kWindowSize : hist;
    if (cap_ > kKeepCapacity) {
      // Give a large buffer back, keeping only the history.
      const std::size_t keep = len_ - hist_;
      auto* p = static_cast<unsigned char*>(std::malloc(kCompactAt));
      if (p != nullptr) {
        std::memcpy(p, buf_ + hist_, keep);
        std::free(buf_);
        buf_ = p;
        cap_ = kCompactAt;
        hist_ = 0;
        len_ = keep;
      }
    }
  } else {
    DropHistory();
  }
  return true;
}
