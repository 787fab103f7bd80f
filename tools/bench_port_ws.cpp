// Benchmark of the network client: the WebSocket frame parser against memcpy of the same bytes
// (many small frames in one call; one 16 MiB frame in 4 KiB pieces), and a 1 MiB HTTPS GET over
// loopback against a bare OpenSSL read loop on the same server. Prints throughput ratios.
#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "platform/port_ws/ws_client.hpp"
#include "platform/port_ws/ws_frames.hpp"
#include "tests/fixtures/loopback_server.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/test_certs.hpp"
#include "tests/fixtures/ws_server_frames.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Best of `rounds` runs of `work`, in seconds.
template <typename F>
double Best(int rounds, F&& work) {
  double best = 1e9;
  for (int i = 0; i < rounds; ++i) {
    const auto a = Clock::now();
    work();
    best = std::min(best, Seconds(a, Clock::now()));
  }
  return best;
}

std::atomic<std::size_t> gSink{0};

// Two baselines for the same bytes: memcpy into a buffer that already exists, and the least any
// parser must do to hand over owned messages (each payload copied into a new buffer of its own).
void BenchFrames() {
  std::string small;
  std::vector<std::pair<std::size_t, std::size_t>> spans;  // payload offset and size per frame
  for (int i = 0; i < 10000; ++i) {
    const std::string payload = "message " + std::to_string(i) + " of the batch";
    const std::string frame = fixtures::WsServerFrame(0x81, payload);
    spans.emplace_back(small.size() + frame.size() - payload.size(), payload.size());
    small += frame;
  }
  std::vector<char> dst(small.size());
  // The parser lives as long as its connection: one parser and one message list for all rounds.
  PortWs::FrameParser parser;
  std::vector<PortWs::Message> messages;
  const double parse = Best(20, [&] {
    messages.clear();
    gSink += parser.Feed(small, messages);
  });
  const double copy = Best(20, [&] {
    std::memcpy(dst.data(), small.data(), small.size());
    gSink += static_cast<unsigned char>(dst[small.size() / 2]);
  });
  std::vector<std::string> copies;
  const double owned = Best(20, [&] {
    copies.clear();
    for (const auto& [at, n] : spans) copies.emplace_back(small, at, n);
    gSink += copies.size();
  });
  std::printf("10,000 small frames (%zu bytes) in one Feed: %.1f MB/s; memcpy %.1f MB/s (ratio %.3fx); "
              "owned copies %.1f MB/s (ratio %.2fx; goal at least 0.2x)\n",
              small.size(), small.size() / parse / 1e6, small.size() / copy / 1e6, copy / parse,
              small.size() / owned / 1e6, owned / parse);

  const std::string big = fixtures::WsServerFrame(0x81, std::string(PortWs::kMaxMessageBytes, 'b'));
  const double parseBig = Best(5, [&] {
    PortWs::FrameParser p;
    std::vector<PortWs::Message> out;
    for (std::size_t at = 0; at < big.size(); at += 4096) p.Feed(std::string_view(big).substr(at, 4096), out);
    gSink += out.size();
  });
  std::vector<char> dstBig(big.size());
  const double copyBig = Best(5, [&] {
    for (std::size_t at = 0; at < big.size(); at += 4096)
      std::memcpy(dstBig.data() + at, big.data() + at, std::min<std::size_t>(4096, big.size() - at));
    gSink += static_cast<unsigned char>(dstBig[12345]);
  });
  std::printf("one 16 MiB frame in 4 KiB pieces: %.1f MB/s; memcpy in the same pieces %.1f MB/s; ratio %.2fx "
              "(goal at least 0.2x)\n",
              big.size() / parseBig / 1e6, big.size() / copyBig / 1e6, copyBig / parseBig);
}

// The same GET with OpenSSL alone: connect, handshake, write, read until the server closes.
std::size_t BareGet(std::uint16_t port, const std::string& caFile) {
  SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
  SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr);
  SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  SSL* ssl = SSL_new(ctx);
  SSL_set_fd(ssl, fd);
  SSL_set1_host(ssl, "localhost");
  SSL_connect(ssl);
  const std::string req = "GET / HTTP/1.1\r\nHost: localhost\r\nConnection: close\r\n\r\n";
  SSL_write(ssl, req.data(), static_cast<int>(req.size()));
  std::string reply;
  char buf[4096];
  for (;;) {
    const int n = SSL_read(ssl, buf, sizeof buf);
    if (n <= 0) break;
    reply.append(buf, static_cast<std::size_t>(n));
  }
  SSL_free(ssl);
  ::close(fd);
  SSL_CTX_free(ctx);
  return reply.size();
}

void BenchHttps() {
  fixtures::TempFolder folder;
  const fixtures::TestCertificates certs = fixtures::MakeTestCertificates(folder.path());
  const std::string body(1 << 20, 'r');
  const std::string reply = "HTTP/1.1 200 OK\r\nContent-Type: application/octet-stream\r\n\r\n" + body;
  const fixtures::LoopbackTls tls{certs.serverCert, certs.serverKey};
  fixtures::LoopbackServer server(
      [&](fixtures::LoopbackPeer& peer) {
        std::string head;
        if (peer.ReadUntil(head, "\r\n\r\n")) peer.Write(reply);
      },
      &tls);
  const PortWs::TlsOptions trust{certs.caFile, {}};
  bool ok = true;
  // Interleaved rounds, best of each, so that both sides see the same machine load.
  double client = 1e9, bare = 1e9;
  for (int i = 0; i < 15; ++i) {
    auto a = Clock::now();
    PortWs::Client c;
    std::uint32_t status = 0;
    std::string got;
    ok = ok && c.HttpGet("localhost", server.port(), "/", 10000, true, "", status, got, 2 << 20, trust) &&
         got.size() == body.size();
    client = std::min(client, Seconds(a, Clock::now()));
    a = Clock::now();
    ok = ok && BareGet(server.port(), certs.caFile) >= body.size();
    bare = std::min(bare, Seconds(a, Clock::now()));
  }
  if (!ok) {
    std::printf("HTTPS: a request failed\n");
    return;
  }
  std::printf("1 MiB HTTPS GET over loopback: client %.2f ms; bare OpenSSL read loop %.2f ms; ratio %.2fx (goal at least 0.8x)\n",
              client * 1e3, bare * 1e3, bare / client);
}

}  // namespace

int main() {
  BenchFrames();
  BenchHttps();
  return 0;
}
