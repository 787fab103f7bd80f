#include "platform/deflate.hpp"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kMax = 16u << 20;

// A raw-deflate sender as a per-message-compression peer runs it: one stream per connection,
// each message ended by a sync flush whose closing 00 00 FF FF is stripped.
class Sender {
 public:
  explicit Sender(int level = Z_DEFAULT_COMPRESSION, int strategy = Z_DEFAULT_STRATEGY) {
    EXPECT_EQ(deflateInit2(&z_, level, Z_DEFLATED, -15, 8, strategy), Z_OK);
  }
  ~Sender() { deflateEnd(&z_); }

  // flush: Z_SYNC_FLUSH (stripped) or Z_FINISH (a final block, kept whole).
  std::string Send(const std::string& msg, int flush = Z_SYNC_FLUSH) {
    std::string out(deflateBound(&z_, msg.size()) + 64, '\0');
    z_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(msg.data()));
    z_.avail_in = static_cast<uInt>(msg.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    int rc = deflate(&z_, flush);
    EXPECT_TRUE(rc == Z_OK || rc == Z_STREAM_END);
    EXPECT_EQ(z_.avail_in, 0u);
    out.resize(out.size() - z_.avail_out);
    if (flush == Z_SYNC_FLUSH) {
      EXPECT_EQ(out.substr(out.size() - 4), std::string("\x00\x00\xff\xff", 4));
      out.resize(out.size() - 4);
    }
    return out;
  }

 private:
  z_stream z_{};
};

int FirstBlockType(const std::string& payload) { return (static_cast<unsigned char>(payload[0]) >> 1) & 3; }

std::string Text(std::size_t n, unsigned seed = 1) {
  static const char* words[] = {"\"type\"", ":", "\"position\"", "{", "}", ",", "12.5", "\"id\"", "true", "null",
                                " ", "\"room\"", "[", "]", "\"x\"", "-3", "\"name\":\"Quarrow\""};
  std::mt19937 rng(seed);
  std::string s;
  while (s.size() < n) s += words[rng() % (sizeof words / sizeof *words)];
  s.resize(n);
  return s;
}

std::string RandomBytes(std::size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// Writes DEFLATE bits by hand, for inputs zlib would never produce.
class Bits {
 public:
  void Put(std::uint32_t v, unsigned n) {
    for (unsigned i = 0; i < n; ++i) PutBit((v >> i) & 1);
  }
  // A Huffman code, most significant bit first.
  void Code(std::uint32_t code, unsigned len) {
    for (unsigned i = len; i-- > 0;) PutBit((code >> i) & 1);
  }
  void FixedLitLen(unsigned sym) {
    if (sym < 144) Code(0x30 + sym, 8);
    else if (sym < 256) Code(0x190 + sym - 144, 9);
    else if (sym < 280) Code(sym - 256, 7);
    else Code(0xC0 + sym - 280, 8);
  }
  void FixedHeader(bool last) {
    Put(last, 1);
    Put(1, 2);
  }
  void Literal(unsigned char c) { FixedLitLen(c); }
  // A match in a fixed block; the symbol and distance code are found from the RFC tables.
  void Match(unsigned length, unsigned dist) {
    static const unsigned lb[] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                  31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
    static const unsigned le[] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
    static const unsigned db[] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                  33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                  1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
    static const unsigned de[] = {0, 0, 0, 0, 1, 1, 2, 2, 3, 3, 4, 4, 5, 5, 6, 6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
    int ls = 28;
    while (lb[ls] > length) --ls;
    if (length == 258) ls = 28;
    FixedLitLen(257 + ls);
    Put(length - lb[ls], le[ls]);
    int ds = 29;
    while (db[ds] > dist) --ds;
    Code(ds, 5);
    Put(dist - db[ds], de[ds]);
  }
  void End() { FixedLitLen(256); }
  // What a sync flush leaves once its 00 00 FF FF is stripped: an empty stored block's header.
  void SyncFlush() {
    Put(0, 3);
    while (n_ % 8 != 0) PutBit(0);
  }
  std::string Bytes() const { return out_; }

 private:
  void PutBit(unsigned b) {
    if (n_ % 8 == 0) out_.push_back(0);
    out_.back() = static_cast<char>(out_.back() | (b << (n_ % 8)));
    ++n_;
  }
  std::string out_;
  std::size_t n_ = 0;
};

// Canonical codes (RFC 1951 3.2.2) for a list of lengths.
std::vector<std::uint32_t> CanonicalCodes(const std::vector<unsigned>& lens) {
  unsigned count[16] = {}, next[16] = {};
  for (unsigned l : lens) ++count[l];
  count[0] = 0;
  unsigned code = 0;
  for (int b = 1; b < 16; ++b) {
    code = (code + count[b - 1]) << 1;
    next[b] = code;
  }
  std::vector<std::uint32_t> codes(lens.size());
  for (std::size_t s = 0; s < lens.size(); ++s) {
    if (lens[s] != 0) codes[s] = next[lens[s]]++;
  }
  return codes;
}

// A dynamic block header: HLIT, HDIST, HCLEN, the code-length code's lengths, then the given
// sequence of code-length symbols (with their extra bits) written with that code.
struct DynamicSpec {
  unsigned hlit = 0, hdist = 0;
  std::vector<unsigned> pre = std::vector<unsigned>(19, 0);  // by symbol
  std::vector<std::pair<unsigned, unsigned>> syms;           // {symbol, extra value}
};

Bits DynamicHeader(const DynamicSpec& d) {
  static const unsigned order[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};
  Bits b;
  b.Put(1, 1);
  b.Put(2, 2);
  b.Put(d.hlit, 5);
  b.Put(d.hdist, 5);
  b.Put(15, 4);  // all 19 lengths
  for (unsigned i = 0; i < 19; ++i) b.Put(d.pre[order[i]], 3);
  auto codes = CanonicalCodes(d.pre);
  for (auto [sym, extra] : d.syms) {
    b.Code(codes[sym], d.pre[sym]);
    if (sym == 16) b.Put(extra, 2);
    if (sym == 17) b.Put(extra, 3);
    if (sym == 18) b.Put(extra, 7);
  }
  return b;
}

std::string DynamicBlock(const DynamicSpec& d) { return DynamicHeader(d).Bytes(); }

TEST(MessageInflater, DecodesEachBlockKindFromZlib) {
  struct Case {
    const char* name;
    int level, strategy, blockType;
    std::string message;
  } cases[] = {
      {"stored", 0, Z_DEFAULT_STRATEGY, 0, Text(3000)},
      {"fixed", 6, Z_FIXED, 1, Text(3000)},
      {"dynamic", 9, Z_DEFAULT_STRATEGY, 2, Text(3000)},
      {"dynamic, long", 6, Z_DEFAULT_STRATEGY, 2, Text(200000, 7)},
      {"stored, incompressible", 0, Z_DEFAULT_STRATEGY, 0, RandomBytes(70000, 3)},
      {"dynamic, huffman only", 6, Z_HUFFMAN_ONLY, 2, Text(5000, 4)},
      {"fixed, runs", 6, Z_RLE, 1, std::string(1000, 'z') + "abc" + std::string(300, 'q')},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Sender s(c.level, c.strategy);
    std::string payload = s.Send(c.message);
    ASSERT_FALSE(payload.empty());
    EXPECT_EQ(FirstBlockType(payload), c.blockType);
    MessageInflater inf;
    inf.Reset();
    std::string out;
    ASSERT_TRUE(inf.InflateMessage(payload, out, kMax));
    EXPECT_EQ(out, c.message);
  }
}

TEST(MessageInflater, ContextCarriesBetweenMessagesOnlyWhenKept) {
  const std::string first = Text(4000, 11);
  const std::string second = first.substr(100, 2000) + "tail";
  Sender s(9);
  const std::string p1 = s.Send(first);
  const std::string p2 = s.Send(second);
  ASSERT_LT(p2.size(), 100u);  // the second message is mostly a back-reference into the first

  MessageInflater keep;
  keep.Reset();
  std::string out;
  ASSERT_TRUE(keep.InflateMessage(p1, out, kMax));
  EXPECT_EQ(out, first);
  ASSERT_TRUE(keep.InflateMessage(p2, out, kMax));
  EXPECT_EQ(out, second);

  MessageInflater fresh;
  fresh.Reset();
  fresh.SetKeepWindow(false);
  ASSERT_TRUE(fresh.InflateMessage(p1, out, kMax));
  EXPECT_TRUE(fresh.window().empty());
  out = "unchanged";
  EXPECT_FALSE(fresh.InflateMessage(p2, out, kMax));
  EXPECT_EQ(out, "unchanged");
}

TEST(MessageInflater, ManyMessagesOfAStreamMatchZlib) {
  // Mixed sizes and contents through one stream: history crosses message boundaries and the
  // work buffer is compacted and shrunk along the way.
  Sender s(6);
  MessageInflater inf;
  inf.Reset();
  std::mt19937 rng(5);
  std::string all;
  for (int i = 0; i < 400; ++i) {
    std::size_t n = (i % 50 == 0) ? 300000 : rng() % 3000;
    std::string msg = (i % 7 == 3) ? RandomBytes(n, i) : Text(n, i);
    std::string out;
    ASSERT_TRUE(inf.InflateMessage(s.Send(msg), out, kMax)) << i;
    ASSERT_EQ(out, msg) << i;
    all += msg;
    const std::size_t w = std::min<std::size_t>(all.size(), MessageInflater::kWindowSize);
    ASSERT_EQ(inf.window(), std::string_view(all).substr(all.size() - w)) << i;
  }
}

TEST(MessageInflater, FramingOfThePayload) {
  MessageInflater inf;
  inf.Reset();
  std::string out = "x";
  // A lone 00: a non-final stored block whose LEN 0 and NLEN FFFF are the appended bytes.
  EXPECT_TRUE(inf.InflateMessage(std::string(1, '\0'), out, kMax));
  EXPECT_EQ(out, "");
  // Empty payload: the appended bytes hold the block header and leave three for LEN and NLEN.
  out = "x";
  EXPECT_FALSE(inf.InflateMessage("", out, kMax));
  EXPECT_EQ(out, "x");

  // A payload whose sender did not strip the closing empty block.
  Sender s(6);
  std::string p = s.Send("hello hello hello");
  EXPECT_FALSE(inf.InflateMessage(p + std::string("\x00\x00\xff\xff", 4), out, kMax));

  // A final block ends the message; the appended bytes are ignored.
  Sender f(6);
  std::string fin = f.Send("final block message", Z_FINISH);
  inf.Reset();
  ASSERT_TRUE(inf.InflateMessage(fin, out, kMax));
  EXPECT_EQ(out, "final block message");
  EXPECT_EQ(inf.window(), "final block message");  // a final block does not empty the history
}

TEST(MessageInflater, DistanceReachesExactlyTheWorkBuffer) {
  // History "abc" from a first message, then a message with two literals and a match reaching
  // back over all five bytes.
  auto run = [](unsigned dist, std::string* out) {
    MessageInflater inf;
    inf.Reset();
    Bits first;
    first.FixedHeader(false);
    for (char c : std::string("abc")) first.Literal(c);
    first.End();
    first.SyncFlush();
    std::string o;
    EXPECT_TRUE(inf.InflateMessage(first.Bytes(), o, kMax));
    Bits b;
    b.FixedHeader(false);
    b.Literal('d');
    b.Literal('e');
    b.Match(3, dist);
    b.End();
    b.SyncFlush();
    return inf.InflateMessage(b.Bytes(), *out, kMax);
  };
  std::string out;
  ASSERT_TRUE(run(5, &out));
  EXPECT_EQ(out, "deabc");
  EXPECT_FALSE(run(6, &out));
}

TEST(MessageInflater, RunLengthCopyRepeatsWhatItWrites) {
  Bits b;
  b.FixedHeader(true);
  b.Literal('r');
  b.Match(10, 1);
  b.Literal('s');
  b.Match(258, 2);
  b.End();
  MessageInflater inf;
  inf.Reset();
  std::string out;
  ASSERT_TRUE(inf.InflateMessage(b.Bytes(), out, kMax));
  std::string expect = std::string(11, 'r') + "s";
  for (int i = 0; i < 258; ++i) expect += expect[expect.size() - 2];
  EXPECT_EQ(out, expect);
}

TEST(MessageInflater, OutputLimitIsExact) {
  // 12 bytes made three ways: literals only, a literal and a copy, a stored block.
  Bits lit;
  lit.FixedHeader(true);
  for (int i = 0; i < 12; ++i) lit.Literal('a' + i);
  lit.End();
  Bits copy;
  copy.FixedHeader(true);
  copy.Literal('a');
  copy.Match(11, 1);
  copy.End();
  std::string stored("\x01\x0c\x00\xf3\xff" "abcdefghijkl", 17);
  for (const std::string& p : {lit.Bytes(), copy.Bytes(), stored}) {
    MessageInflater inf;
    inf.Reset();
    std::string out;
    EXPECT_TRUE(inf.InflateMessage(p, out, 12));
    EXPECT_EQ(out.size(), 12u);
    out = "kept";
    EXPECT_FALSE(inf.InflateMessage(p, out, 11));
    EXPECT_EQ(out, "kept");
  }
  // The history does not count toward the limit.
  Sender s(6);
  MessageInflater inf;
  inf.Reset();
  std::string out;
  ASSERT_TRUE(inf.InflateMessage(s.Send(Text(5000)), out, 5000));
  ASSERT_TRUE(inf.InflateMessage(s.Send(Text(5000)), out, 5000));
}

TEST(MessageInflater, WindowIsTheLast32KiB) {
  Sender s(1);
  MessageInflater inf;
  inf.Reset();
  std::string out;
  const std::string a = Text(10000, 2), b = Text(30000, 3);
  ASSERT_TRUE(inf.InflateMessage(s.Send(a), out, kMax));
  EXPECT_EQ(inf.window(), a);
  ASSERT_TRUE(inf.InflateMessage(s.Send(b), out, kMax));
  const std::string ab = a + b;
  EXPECT_EQ(inf.window(), ab.substr(ab.size() - 32768));
  inf.SetKeepWindow(false);
  EXPECT_TRUE(inf.window().empty());
  EXPECT_FALSE(inf.keep_window());
  inf.Reset();
  EXPECT_TRUE(inf.keep_window());
}

TEST(MessageInflater, FailureEmptiesTheWindowEvenWhenKept) {
  Sender s(6);
  MessageInflater inf;
  inf.Reset();
  std::string out;
  ASSERT_TRUE(inf.InflateMessage(s.Send("some history to keep"), out, kMax));
  EXPECT_FALSE(inf.window().empty());
  EXPECT_FALSE(inf.InflateMessage(std::string(1, '\x07'), out, kMax));  // BTYPE 3
  EXPECT_TRUE(inf.window().empty());
  EXPECT_TRUE(inf.keep_window());
}

TEST(MessageInflater, RefusesMalformedInput) {
  auto pre = [](std::initializer_list<std::pair<unsigned, unsigned>> l) {
    std::vector<unsigned> v(19, 0);
    for (auto [s, len] : l) v[s] = len;
    return v;
  };
  // A complete code-length code of eight 3-bit symbols.
  const auto usable = pre({{0, 3}, {1, 3}, {8, 3}, {15, 3}, {16, 3}, {17, 3}, {18, 3}, {7, 3}});

  struct Case {
    const char* name;
    std::string payload;
  };
  std::vector<Case> cases;
  cases.push_back({"btype 3", std::string("\x07", 1)});
  cases.push_back({"nlen not the complement", std::string("\x01\x03\x00\xfb\xff" "abc", 8)});
  cases.push_back({"stored longer than the input", std::string("\x01\x10\x00\xef\xff" "abc", 8)});
  cases.push_back({"stored fields cut", std::string("\x01\x03", 2)});
  {
    DynamicSpec d;
    d.hlit = 30;
    d.pre = usable;
    cases.push_back({"hlit above 29", DynamicBlock(d)});
  }
  {
    DynamicSpec d;
    d.hdist = 30;
    d.pre = usable;
    cases.push_back({"hdist above 29", DynamicBlock(d)});
  }
  {
    DynamicSpec d;  // every code-length code length zero
    cases.push_back({"empty code-length code", DynamicBlock(d)});
  }
  {
    DynamicSpec d;
    d.pre = pre({{0, 1}, {8, 1}, {16, 1}});
    cases.push_back({"over-subscribed code-length code", DynamicBlock(d)});
  }
  {
    DynamicSpec d;
    d.pre = usable;
    d.syms = {{16, 0}};
    cases.push_back({"repeat first", DynamicBlock(d)});
  }
  {
    DynamicSpec d;  // 258 lengths in all; 138 + 138 zeros pass the end
    d.pre = usable;
    d.syms = {{18, 127}, {18, 127}};
    cases.push_back({"repeat past the end", DynamicBlock(d)});
  }
  {
    DynamicSpec d;  // 257 literal/length lengths all zero (symbol 256 too), one distance length
    d.pre = usable;
    d.syms = {{18, 127}, {18, 108}, {1, 0}};
    cases.push_back({"end of block without a code", DynamicBlock(d)});
  }
  {
    DynamicSpec d;  // three literal/length codes of length 1
    d.pre = usable;
    d.syms = {{1, 0}, {1, 0}, {18, 127}, {18, 105}, {1, 0}, {1, 0}};
    cases.push_back({"over-subscribed literal/length code", DynamicBlock(d)});
  }
  {
    Bits b;
    b.FixedHeader(true);
    b.FixedLitLen(286);
    cases.push_back({"literal/length 286", b.Bytes()});
  }
  {
    Bits b;
    b.FixedHeader(true);
    b.FixedLitLen(287);
    cases.push_back({"literal/length 287", b.Bytes()});
  }
  for (unsigned ds : {30u, 31u}) {
    Bits b;
    b.FixedHeader(true);
    b.Literal('a');
    b.FixedLitLen(257);
    b.Code(ds, 5);
    b.End();
    cases.push_back({ds == 30 ? "distance 30" : "distance 31", b.Bytes()});
  }
  {
    Bits b;
    b.FixedHeader(true);
    b.Match(3, 1);  // nothing to copy from
    b.End();
    cases.push_back({"distance into nothing", b.Bytes()});
  }
  {
    // A complete message cut short: the data runs out before the end of its block.
    Sender s(6);
    std::string p = s.Send(Text(2000, 9));
    cases.push_back({"truncated", p.substr(0, p.size() / 2)});
  }
  for (const Case& c : cases) {
    MessageInflater inf;
    inf.Reset();
    std::string out = "same";
    EXPECT_FALSE(inf.InflateMessage(c.payload, out, kMax)) << c.name;
    EXPECT_EQ(out, "same") << c.name;
    EXPECT_TRUE(inf.window().empty()) << c.name;
  }
}

TEST(MessageInflater, IncompleteAndEmptyCodesDecodeWhatTheyHave) {
  // Literal/length code: 'A' and 256 at length 1. Distance code: a single length-1 code, which
  // leaves half of its bit patterns unused, or no code at all. Both are accepted as long as no
  // missing code is met.
  for (unsigned distLen : {1u, 0u}) {
    SCOPED_TRACE(distLen);
    DynamicSpec d;
    d.pre[0] = d.pre[1] = d.pre[17] = d.pre[18] = 2;
    // 65 zeros, 'A', 190 zeros (66..255), 256, then the one distance length.
    d.syms = {{18, 54}, {1, 0}, {18, 127}, {18, 41}, {1, 0}, {distLen, 0}};
    Bits b = DynamicHeader(d);
    b.Code(0, 1);  // 'A'
    b.Code(0, 1);  // 'A'
    b.Code(1, 1);  // end of block
    b.SyncFlush();
    MessageInflater inf;
    inf.Reset();
    std::string out;
    ASSERT_TRUE(inf.InflateMessage(b.Bytes(), out, kMax));
    EXPECT_EQ(out, "AA");
  }
  // A match read against an empty distance code fails. Literal/length code: 'A' = 0,
  // 256 = 10, 257 = 11; no distance code.
  DynamicSpec d;
  d.hlit = 1;
  d.pre[0] = d.pre[1] = d.pre[2] = d.pre[18] = 2;
  d.syms = {{18, 54}, {1, 0}, {18, 127}, {18, 41}, {2, 0}, {2, 0}, {0, 0}};
  Bits b = DynamicHeader(d);
  b.Code(0, 1);  // 'A'
  b.Code(3, 2);  // 257: length 3, then a distance that has no code
  b.Code(2, 2);
  b.SyncFlush();
  MessageInflater inf;
  inf.Reset();
  std::string out;
  EXPECT_FALSE(inf.InflateMessage(b.Bytes(), out, kMax));
}

// zlib's verdict on a payload with the four bytes appended: false when it reports bad data.
bool ZlibRefuses(const std::string& payload) {
  z_stream z{};
  EXPECT_EQ(inflateInit2(&z, -15), Z_OK);
  std::string in = payload + std::string("\x00\x00\xff\xff", 4);
  std::string out(1 << 20, '\0');
  z.next_in = reinterpret_cast<Bytef*>(in.data());
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int rc = inflate(&z, Z_SYNC_FLUSH);
  inflateEnd(&z);
  return rc == Z_DATA_ERROR;
}

// Messages cut short at every length: a coded block that runs into the appended bytes is
// refused, as zlib refuses it, never taken with a short output.
TEST(MessageInflater, CutMessagesZlibRefusesAreRefused) {
  int refusedByZlib = 0;
  for (const int strategy : {Z_FIXED, Z_DEFAULT_STRATEGY}) {
    for (unsigned seed = 1; seed <= 8; ++seed) {
      Sender s(6, strategy);
      const std::string payload = s.Send(Text(300 + seed * 37, seed));
      for (std::size_t cut = 1; cut < payload.size(); ++cut) {
        const std::string p = payload.substr(0, payload.size() - cut);
        if (!ZlibRefuses(p)) continue;
        ++refusedByZlib;
        MessageInflater inf;
        inf.Reset();
        std::string out = "unchanged";
        EXPECT_FALSE(inf.InflateMessage(p, out, kMax)) << "seed " << seed << " cut " << cut;
        EXPECT_EQ(out, "unchanged");
      }
    }
  }
  EXPECT_GT(refusedByZlib, 0);
}

TEST(MessageInflater, SurvivesCorruptedAndTruncatedStreams) {
  // Not a fuzzer, just a cheap sweep: flipped bits and cuts of real messages give true or false,
  // and whatever is returned stays within the limit.
  Sender s(6);
  const std::string payload = s.Send(Text(6000, 21));
  std::mt19937 rng(9);
  for (int i = 0; i < 3000; ++i) {
    std::string p = payload;
    for (int k = 0; k < 1 + i % 4; ++k) p[rng() % p.size()] ^= static_cast<char>(1u << (rng() % 8));
    if (i % 3 == 0) p.resize(rng() % p.size());
    MessageInflater inf;
    inf.Reset();
    std::string out;
    if (inf.InflateMessage(p, out, 8192)) {
      EXPECT_LE(out.size(), 8192u);
    }
  }
}

}  // namespace
