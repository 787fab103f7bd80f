// libFuzzer target for the raw DEFLATE message decoder.
//
// Input layout: one control byte (bit 0: keep the history between messages; bits 1-3: the
// output limit as 2^(6 + 2n) bytes), then messages, each a 16-bit little-endian length and that
// many payload bytes (a short last message takes what is left).
//
// Besides surviving, the decoder is checked against zlib: while both accept the messages of a
// stream, their outputs must be equal.
#include "platform/deflate.hpp"

#include <zlib.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

namespace {

// Raw inflate of one message (payload plus 00 00 FF FF). With the history kept, one zlib stream
// runs on between messages; without it, the stream is reset before every message.
class ZlibSide {
 public:
  explicit ZlibSide(bool keep) : keep_(keep) { alive_ = inflateInit2(&z_, -15) == Z_OK; }
  ~ZlibSide() { inflateEnd(&z_); }

  // False when zlib refuses the message or cannot go on from its state.
  bool Inflate(std::string_view payload, std::size_t room, std::string& out) {
    if (!keep_) alive_ = inflateReset(&z_) == Z_OK;
    if (!alive_) return false;
    std::string in(payload);
    in.append("\x00\x00\xff\xff", 4);
    out.assign(room, '\0');
    z_.next_in = reinterpret_cast<Bytef*>(in.data());
    z_.avail_in = static_cast<uInt>(in.size());
    z_.next_out = reinterpret_cast<Bytef*>(out.data());
    z_.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z_, Z_SYNC_FLUSH);
    out.resize(out.size() - z_.avail_out);
    if (rc == Z_STREAM_END) {
      alive_ = false;  // after a final block zlib's stream is over; the decoder's history is not
      return true;
    }
    // Output full with input left: zlib has more to give than the decoder gave, which the
    // caller sees as a difference.
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || (z_.avail_in != 0 && z_.avail_out != 0)) {
      alive_ = false;
      return false;
    }
    // The decoder starts every message on a byte boundary and drops bits left over from the
    // last one; zlib would read them as the next block header. Go on only from a clean state:
    // waiting for a block header (128) with no bits held.
    if ((z_.data_type & 128) == 0 || (z_.data_type & 63) != 0) alive_ = false;
    return true;
  }

 private:
  z_stream z_{};
  bool keep_;
  bool alive_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  const bool keep = data[0] & 1;
  const std::uint64_t limit = std::uint64_t{1} << (6 + 2 * ((data[0] >> 1) & 7));
  std::size_t pos = 1;

  MessageInflater inf;
  inf.Reset();
  inf.SetKeepWindow(keep);
  ZlibSide zlib(keep);
  bool compare = true;

  while (pos < size) {
    std::size_t len = size - pos;
    if (len >= 2) {
      const std::size_t want = data[pos] | (data[pos + 1] << 8);
      pos += 2;
      len = want < size - pos ? want : size - pos;
    } else {
      pos = size;
      len = 0;
    }
    const std::string_view payload(reinterpret_cast<const char*>(data + pos), len);
    pos += len;

    std::string out = "before";
    const bool ok = inf.InflateMessage(payload, out, limit);
    if (!ok) {
      if (out != "before" || !inf.window().empty()) std::abort();
      if (keep) compare = false;  // the two histories part here
      continue;
    }
    if (out.size() > limit || inf.window().size() > MessageInflater::kWindowSize) std::abort();
    if (!keep && !inf.window().empty()) std::abort();
    if (!compare) continue;
    std::string expect;
    if (zlib.Inflate(payload, out.size() + 1, expect)) {
      if (expect != out) std::abort();
    } else if (keep) {
      compare = false;
    }
  }
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/deflate.cpp
// fuzz-libs: -lz
