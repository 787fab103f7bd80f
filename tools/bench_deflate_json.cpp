// Speed of the two network parsers, each against a baseline measured in the same run:
//  - the DEFLATE message decoder against zlib's inflate on the same compressed messages (one
//    stream with its history carried from message to message, as a connection has it);
//  - the JSON reader on a 1 MiB document against a plain scan of the same bytes.
// Each figure is the best of several rounds, the two sides taking turns.
#include "platform/deflate.hpp"
#include "platform/json.hpp"

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// A JSON-like message of about n bytes: the kind of text a WebSocket peer sends.
std::string MakeMessage(std::size_t n, std::mt19937& rng) {
  static const char* names[] = {"Brackenfold Reach", "Ossilane Steps", "Vellmoor Basin", "Quarrow Spire",
                                "Lintel Hollow",     "Cindrel Gate",   "Marrowlight Deep", "Hask Terrace"};
  static const char* keys[] = {"\"state\"", "\"details\"", "\"large_image\"", "\"start\"", "\"party\"",
                               "\"id\"", "\"size\"", "\"room\"", "\"health\"", "\"items\""};
  JsonWriter w;
  w.BeginObject();
  w.Key("cmd");
  w.String("SET_ACTIVITY");
  w.Key("nonce");
  w.UInt64(rng());
  w.Key("args");
  w.BeginArray();
  while (w.text().size() < n) {
    w.BeginObject();
    w.Key(keys[rng() % 10]);
    w.String(names[rng() % 8]);
    w.Key(keys[rng() % 10]);
    w.Number(static_cast<double>(rng() % 100000) / 8.0);
    w.Key(keys[rng() % 10]);
    w.Int64(static_cast<std::int64_t>(rng() % 1000));
    w.Key("flags");
    w.BeginArray();
    for (unsigned k = rng() % 4; k > 0; --k) w.Bool(rng() & 1);
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  w.EndObject();
  return w.Take();
}

struct Stream {
  std::vector<std::string> plain;
  std::vector<std::string> payloads;  // sync-flushed, 00 00 FF FF stripped
  std::size_t plainBytes = 0;
  std::size_t maxMessage = 0;
};

Stream Compress(const std::vector<std::size_t>& sizes, unsigned seed) {
  Stream s;
  std::mt19937 rng(seed);
  z_stream z{};
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  for (std::size_t n : sizes) {
    std::string msg = MakeMessage(n, rng);
    std::string out(deflateBound(&z, msg.size()) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(msg.data());
    z.avail_in = static_cast<uInt>(msg.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    deflate(&z, Z_SYNC_FLUSH);
    out.resize(out.size() - z.avail_out - 4);
    s.plainBytes += msg.size();
    s.maxMessage = std::max(s.maxMessage, msg.size());
    s.plain.push_back(std::move(msg));
    s.payloads.push_back(std::move(out));
  }
  deflateEnd(&z);
  return s;
}

// One pass of the decoder over the stream; returns seconds, or -1 on a wrong result.
double RunDecoder(const Stream& s) {
  MessageInflater inf;
  inf.Reset();
  std::string out;
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < s.payloads.size(); ++i) {
    if (!inf.InflateMessage(s.payloads[i], out, 16u << 20)) return -1;
    if (out.size() != s.plain[i].size()) return -1;
  }
  const auto t1 = Clock::now();
  return Seconds(t0, t1);
}

// One pass of zlib: the same framing (payload plus 00 00 FF FF into one raw stream), written
// straight into a ready output buffer.
double RunZlib(const Stream& s) {
  z_stream z{};
  inflateInit2(&z, -15);
  std::string in;
  std::string out(s.maxMessage + 1, '\0');
  const auto t0 = Clock::now();
  for (std::size_t i = 0; i < s.payloads.size(); ++i) {
    in.assign(s.payloads[i]);
    in.append("\x00\x00\xff\xff", 4);
    z.next_in = reinterpret_cast<Bytef*>(in.data());
    z.avail_in = static_cast<uInt>(in.size());
    z.next_out = reinterpret_cast<Bytef*>(out.data());
    z.avail_out = static_cast<uInt>(out.size());
    const int rc = inflate(&z, Z_SYNC_FLUSH);
    if ((rc != Z_OK && rc != Z_BUF_ERROR) || out.size() - z.avail_out != s.plain[i].size()) {
      inflateEnd(&z);
      return -1;
    }
  }
  const auto t1 = Clock::now();
  inflateEnd(&z);
  return Seconds(t0, t1);
}

// Check once that both sides give the same bytes.
bool SameBytes(const Stream& s) {
  MessageInflater inf;
  inf.Reset();
  std::string out;
  for (std::size_t i = 0; i < s.payloads.size(); ++i) {
    if (!inf.InflateMessage(s.payloads[i], out, 16u << 20) || out != s.plain[i]) return false;
  }
  return true;
}

int BenchDeflate() {
  struct Mix {
    const char* name;
    std::vector<std::size_t> sizes;
  };
  std::vector<Mix> mixes(4);
  std::mt19937 rng(42);
  mixes[0].name = "small messages (64 B to 1 KiB)";
  for (int i = 0; i < 40000; ++i) mixes[0].sizes.push_back(64 + rng() % 960);
  mixes[1].name = "medium messages (1 to 32 KiB)";
  for (int i = 0; i < 2000; ++i) mixes[1].sizes.push_back(1024 + rng() % 31744);
  mixes[2].name = "large messages (256 KiB to 2 MiB)";
  for (int i = 0; i < 24; ++i) mixes[2].sizes.push_back((256u << 10) + rng() % (1792u << 10));
  mixes[3].name = "all of the above, interleaved";
  for (std::size_t i = 0; i < 40000; ++i) {
    mixes[3].sizes.push_back(mixes[0].sizes[i]);
    if (i % 20 == 0) mixes[3].sizes.push_back(mixes[1].sizes[i / 20]);
    if (i % 2000 == 0) mixes[3].sizes.push_back(mixes[2].sizes[i / 2000]);
  }

  std::printf("DEFLATE decoder against zlib %s inflate, same messages, history kept:\n", zlibVersion());
  double overall = 0;
  for (const Mix& m : mixes) {
    Stream s = Compress(m.sizes, 7);
    if (!SameBytes(s)) {
      std::printf("  %s: WRONG OUTPUT\n", m.name);
      return 1;
    }
    std::size_t packed = 0;
    for (const auto& p : s.payloads) packed += p.size();
    double best = 1e30, bestZ = 1e30;
    for (int round = 0; round < 7; ++round) {
      double a = RunDecoder(s), b = RunZlib(s);
      if (a < 0 || b < 0) {
        std::printf("  %s: decode failed\n", m.name);
        return 1;
      }
      best = std::min(best, a);
      bestZ = std::min(bestZ, b);
    }
    const double mb = s.plainBytes / 1e6;
    const double ratio = bestZ / best;
    std::printf("  %-36s %6zu messages, %7.1f MB -> %6.1f MB: decoder %7.1f MB/s, zlib %7.1f MB/s, ratio %.2fx\n",
                m.name, s.payloads.size(), mb, packed / 1e6, mb / best, mb / bestZ, ratio);
    overall = ratio;
  }
  std::printf("DEFLATE throughput ratio (decoder / zlib, interleaved mix): %.2fx (goal at least 0.80x)\n", overall);
  return 0;
}

int BenchJson() {
  std::mt19937 rng(3);
  // A 1 MiB document: a listing of objects with strings, numbers, nesting and escapes.
  JsonWriter w;
  w.BeginArray();
  while (w.text().size() < (1u << 20) - 4096) {
    w.BeginObject();
    w.Key("tag_name");
    w.String("v" + std::to_string(rng() % 10) + "." + std::to_string(rng() % 100));
    w.Key("draft");
    w.Bool(rng() & 1);
    w.Key("html_url");
    w.String("https://example.invalid/releases/" + std::to_string(rng()));
    w.Key("body");
    w.String("Fixes:\n\t- \"quoted\" text\n\t- caf\xc3\xa9 \\ path\n");
    w.Key("assets");
    w.BeginArray();
    for (int k = 0; k < 3; ++k) {
      w.BeginObject();
      w.Key("size");
      w.Int64(static_cast<std::int64_t>(rng()));
      w.Key("ratio");
      w.Number(static_cast<double>(rng()) / 7.0);
      w.EndObject();
    }
    w.EndArray();
    w.EndObject();
  }
  w.EndArray();
  std::string doc = w.Take();
  doc.append((1u << 20) - doc.size() - 1, ' ');
  doc.push_back('\n');

  double bestParse = 1e30, bestScan = 1e30;
  std::uint64_t sink = 0;
  for (int round = 0; round < 30; ++round) {
    auto t0 = Clock::now();
    JsonValue v;
    std::size_t off = 0;
    if (!ParseJson(doc, v, off)) {
      std::printf("JSON: the benchmark document did not parse (offset %zu)\n", off);
      return 1;
    }
    auto t1 = Clock::now();
    sink += v.Size();
    // Plain scan: every byte read once, counting quotes and structure characters.
    auto t2 = Clock::now();
    std::uint64_t count = 0;
    for (unsigned char c : doc) count += (c == '"') | (c == '{') | (c == '[');
    auto t3 = Clock::now();
    sink += count;
    bestParse = std::min(bestParse, Seconds(t0, t1));
    bestScan = std::min(bestScan, Seconds(t2, t3));
  }
  const double mb = doc.size() / 1e6;
  std::printf("JSON reader on a %zu-byte document: %.1f MB/s; plain scan of the same bytes: %.1f MB/s (reader at %.3fx of the scan) [%llu]\n",
              doc.size(), mb / bestParse, mb / bestScan, bestScan / bestParse,
              static_cast<unsigned long long>(sink % 10));
  return 0;
}

}  // namespace

int main() {
  int rc = BenchDeflate();
  rc |= BenchJson();
  return rc;
}
