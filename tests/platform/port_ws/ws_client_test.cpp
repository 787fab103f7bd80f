// The network client against servers the tests start on the loopback interface: HTTP and HTTPS
// GETs, trust modes and certificate checks, failures, and the WebSocket session.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

#include "platform/port_ws/ws_client.hpp"
#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/loopback_server.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/test_certs.hpp"
#include "tests/fixtures/ws_server_frames.hpp"

extern char** environ;

namespace {

using fixtures::LoopbackPeer;
using fixtures::LoopbackServer;
using fixtures::LoopbackTls;
using PortWs::Client;
using PortWs::TlsOptions;

class WsClient : public ::testing::Test {
 protected:
  LoopbackTls Tls(const std::string& chain) const { return LoopbackTls{chain, certs_->serverKey}; }
  TlsOptions TrustFile() const { return TlsOptions{certs_->caFile, {}}; }

  const fixtures::TestCertificates* certs_ = &fixtures::SharedTestCertificates();
  fixtures::TempFolder folder;
};

// Reads the request head, answers `reply`, closes unless told to stay.
LoopbackServer::Handler Answer(std::string reply, std::string* request = nullptr, bool stayOpen = false) {
  return [=](LoopbackPeer& peer) {
    std::string head;
    if (!peer.ReadUntil(head, "\r\n\r\n")) return;
    if (request) *request = head;
    peer.Write(reply);
    if (stayOpen) peer.WaitForClose();
  };
}

std::string VerifyText(long code) {
  return std::string("TLS certificate verification failed: ") + X509_verify_cert_error_string(code);
}

TEST_F(WsClient, HttpsGetReturnsStatusAndBodyOfEveryWellFormedReply) {
  const struct {
    const char* name;
    std::string reply;
    std::uint32_t status;
    std::string body;
  } cases[] = {
      {"200", "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nall good", 200, "all good"},
      {"404", "HTTP/1.1 404 Not Found\r\n\r\nno such release", 404, "no such release"},
      {"chunked hello", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5\r\nhello\r\n0\r\n\r\n", 200, "hello"},
      {"chunk extension", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n1A;name=value\r\n" +
                              std::string(26, 'q') + "\r\n0\r\n\r\n", 200, std::string(26, 'q')},
  };
  const LoopbackTls tls = Tls(certs_->serverCert);
  for (const auto& c : cases) {
    std::string request;
    LoopbackServer server(Answer(c.reply, &request), &tls);
    Client client;
    std::uint32_t status = 0;
    std::string body;
    ASSERT_TRUE(client.HttpGet("localhost", server.port(), "/repos/x/releases/latest", 5000, true,
                               "User-Agent: test/1\r\n", status, body, 1 << 20, TrustFile()))
        << c.name << ": " << client.lastError;
    EXPECT_EQ(status, c.status) << c.name;
    EXPECT_EQ(body, c.body) << c.name;
    EXPECT_EQ(client.socketHandle, -1) << c.name;
    EXPECT_EQ(request, "GET /repos/x/releases/latest HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) +
                           "\r\nConnection: close\r\nAccept-Encoding: identity\r\nUser-Agent: test/1\r\n\r\n")
        << c.name;
  }
}

TEST_F(WsClient, PlainGetAndOneClientForSeveralRequests) {
  LoopbackServer server(Answer("HTTP/1.0 200 OK\r\n\r\nplain"));
  Client client;
  for (int i = 0; i < 3; ++i) {
    std::uint32_t status = 0;
    std::string body;
    ASSERT_TRUE(client.HttpGet("127.0.0.1", server.port(), "/", 5000, false, "", status, body, 100, {}))
        << client.lastError;
    EXPECT_EQ(body, "plain");
  }
  EXPECT_EQ(server.connections(), 3);
}

TEST_F(WsClient, ServerThatStaysOpenTimesOutAndTheStopFlagEndsTheWait) {
  const LoopbackTls tls = Tls(certs_->serverCert);
  LoopbackServer server(Answer("HTTP/1.1 200 OK\r\n\r\nbody", nullptr, true), &tls);
  Client client;
  std::uint32_t status = 0;
  std::string body;
  EXPECT_FALSE(client.HttpGet("localhost", server.port(), "/", 300, true, "", status, body, 100, TrustFile()));
  EXPECT_EQ(client.lastError, "response timed out");

  std::atomic<bool> stop{false};
  client.stopFlag = &stop;
  std::thread setter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    stop.store(true);
  });
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.HttpGet("localhost", server.port(), "/", 15000, true, "", status, body, 100, TrustFile()));
  setter.join();
  EXPECT_EQ(client.lastError, "response timed out");
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(10)) << "the flag did not end the wait";
}

TEST_F(WsClient, ConnectAndEndpointFailures) {
  Client client;
  std::uint32_t status = 0;
  std::string body;
  EXPECT_FALSE(client.HttpGet("127.0.0.1", fixtures::ClosedLoopbackPort(), "/", 2000, false, "", status, body, 10, {}));
  EXPECT_EQ(client.lastError, "connect failed: socket error 10061");

  const struct {
    const char* host;
    std::uint16_t port;
    const char* path;
  } bad[] = {{"localhost", 80, "/a b"}, {"localhost", 80, ""},     {"localhost", 80, "a"},
             {"localhost", 0, "/"},     {"local/host", 80, "/"},  {"", 80, "/"},
             {"local host", 80, "/"},   {"localhost", 80, "/\r\n"}};
  for (const auto& b : bad) {
    EXPECT_FALSE(client.HttpGet(b.host, b.port, b.path, 100, false, "", status, body, 10, {}));
    EXPECT_EQ(client.lastError, "invalid HTTP endpoint") << b.host << " " << b.path;
  }
  client.ReleaseConnection();
  EXPECT_EQ(client.lastError, "invalid HTTP endpoint") << "releasing a released client keeps the text";
}

TEST_F(WsClient, CertificateChecks) {
  const struct {
    const char* name;
    std::string chain;
    const char* host;
    std::string error;  // empty: accepted
  } cases[] = {
      {"by name", certs_->serverCert, "localhost", ""},
      {"by address against the IP SAN", certs_->serverCert, "127.0.0.1", ""},
      {"wrong name", certs_->wrongNameCert, "localhost", VerifyText(X509_V_ERR_HOSTNAME_MISMATCH)},
      {"wrong name by address", certs_->wrongNameCert, "127.0.0.1", VerifyText(X509_V_ERR_IP_ADDRESS_MISMATCH)},
      {"expired", certs_->expiredCert, "localhost", VerifyText(X509_V_ERR_CERT_HAS_EXPIRED)},
      {"missing intermediate", certs_->leafOfIntermediate, "localhost",
       VerifyText(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)},
      {"intermediate sent along", certs_->chainOfIntermediate, "localhost", ""},
  };
  for (const auto& c : cases) {
    const LoopbackTls tls = Tls(c.chain);
    LoopbackServer server(Answer("HTTP/1.1 200 OK\r\n\r\nok"), &tls);
    Client client;
    std::uint32_t status = 0;
    std::string body;
    const bool ok = client.HttpGet(c.host, server.port(), "/", 5000, true, "", status, body, 100, TrustFile());
    EXPECT_EQ(ok, c.error.empty()) << c.name << ": " << client.lastError;
    if (!c.error.empty()) {
      EXPECT_EQ(client.lastError, c.error) << c.name;
    }
  }
}

TEST_F(WsClient, ServerNameIsSentForNamesOnly) {
  const LoopbackTls tls = Tls(certs_->serverCert);
  std::string seen;
  LoopbackServer server(
      [&](LoopbackPeer& peer) {
        const char* name = SSL_get_servername(peer.ssl(), TLSEXT_NAMETYPE_host_name);
        seen = name ? name : "(none)";
        Answer("HTTP/1.1 200 OK\r\n\r\n")(peer);
      },
      &tls);
  Client client;
  std::uint32_t status = 0;
  std::string body;
  ASSERT_TRUE(client.HttpGet("localhost", server.port(), "/", 5000, true, "", status, body, 10, TrustFile()));
  EXPECT_EQ(seen, "localhost");
  ASSERT_TRUE(client.HttpGet("127.0.0.1", server.port(), "/", 5000, true, "", status, body, 10, TrustFile()));
  EXPECT_EQ(seen, "(none)");
}

TEST_F(WsClient, Ipv6LoopbackLiteral) {
  const LoopbackTls tls = Tls(certs_->serverCert);
  std::unique_ptr<LoopbackServer> server;
  std::string request;
  try {
    server = std::make_unique<LoopbackServer>(Answer("HTTP/1.1 200 OK\r\n\r\nsix", &request), &tls, "::1");
  } catch (const std::exception&) {
    GTEST_SKIP() << "no IPv6 loopback here";
  }
  Client client;
  std::uint32_t status = 0;
  std::string body;
  ASSERT_TRUE(client.HttpGet("::1", server->port(), "/", 5000, true, "", status, body, 10, TrustFile()))
      << client.lastError;
  EXPECT_EQ(body, "six");
  EXPECT_NE(request.find("Host: [::1]:" + std::to_string(server->port()) + "\r\n"), std::string::npos) << request;
}

TEST_F(WsClient, TrustModes) {
  const LoopbackTls tls = Tls(certs_->serverCert);
  LoopbackServer server(Answer("HTTP/1.1 200 OK\r\n\r\nok"), &tls);
  const std::string empty = folder.path() + "empty";
  folder.write("textonly/readme.txt", "no certificates here");
  folder.write("bigfirst/huge.pem", std::string(2 << 20, 'x'));
  const struct {
    const char* name;
    TlsOptions options;
    std::string error;
  } cases[] = {
      {"CA file", TlsOptions{certs_->caFile, {}}, ""},
      {"CA folder", TlsOptions{"", {certs_->caFolder}}, ""},
      {"second folder after a 2 MiB file", TlsOptions{"", {folder.path() + "bigfirst", certs_->caFolder}}, ""},
      {"system trust refuses the test root", TlsOptions{},
       VerifyText(X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY)},
      {"folders without certificates",
       TlsOptions{"", {folder.path() + "missing", folder.path() + "textonly"}},
       "no TLS root certificates: loaded 0 from " + folder.path() +
           "missing (cannot open: No such file or directory), " + folder.path() + "textonly (1 file)"},
  };
  for (const auto& c : cases) {
    Client client;
    std::uint32_t status = 0;
    std::string body;
    const bool ok = client.HttpGet("localhost", server.port(), "/", 5000, true, "", status, body, 100, c.options);
    EXPECT_EQ(ok, c.error.empty()) << c.name << ": " << client.lastError;
    if (!c.error.empty()) {
      EXPECT_EQ(client.lastError, c.error) << c.name;
    }
  }
  Client client;
  std::uint32_t status = 0;
  std::string body;
  EXPECT_FALSE(client.HttpGet("localhost", server.port(), "/", 5000, true, "", status, body, 100,
                              TlsOptions{empty + "/none.pem", {}}));
  EXPECT_EQ(client.lastError.rfind("could not load TLS CA file " + empty + "/none.pem: ", 0), 0u) << client.lastError;
}

TEST_F(WsClient, ServerClosingDuringTheHandshake) {
  LoopbackServer server([](LoopbackPeer& peer) {
    std::string hello;
    peer.ReadSome(hello, 2000);  // the client's first flight, then hang up
  });
  Client client;
  std::uint32_t status = 0;
  std::string body;
  EXPECT_FALSE(client.HttpGet("localhost", server.port(), "/", 5000, true, "", status, body, 10, TrustFile()));
  EXPECT_EQ(client.lastError, "server closed during TLS handshake");
}

// Writing to a peer that went away must fail with a text, not raise SIGPIPE: the child runs with
// the default SIGPIPE action, which would end it.
TEST_F(WsClient, WritesToAClosedPeerDoNotRaiseSigpipe) {
  for (const bool secure : {false, true}) {
    const auto result = fixtures::RunInChild([&] {
      std::signal(SIGPIPE, SIG_DFL);
      const LoopbackTls tls = Tls(certs_->serverCert);
      LoopbackServer server([](LoopbackPeer&) {}, secure ? &tls : nullptr);
      Client client;
      if (!client.OpenTransport("127.0.0.1", server.port(), secure, TrustFile(),
                                PortWs::MonotonicNanoseconds() + 5000000000LL, false)) {
        std::fprintf(stderr, "open: %s\n", client.lastError.c_str());
        std::_Exit(3);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
      std::string error;
      bool failed = false;
      for (int i = 0; i < 50 && !failed; ++i) {
        failed = !client.WriteAll(std::string(65536, 'w'), 2000, error);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
      }
      std::fprintf(stderr, "%s\n", failed ? error.c_str() : "never failed");
    });
    EXPECT_TRUE(WIFEXITED(result.status)) << (secure ? "TLS: " : "plain: ") << "signal " << WTERMSIG(result.status);
    EXPECT_EQ(WEXITSTATUS(result.status), 0) << result.output;
    EXPECT_NE(result.output.find("send failed: "), std::string::npos) << result.output;
  }
}

TEST_F(WsClient, OpensslServerAnswersTheSameGet) {
  const fixtures::TestCertificates& c = *certs_;
  const std::uint16_t port = fixtures::ClosedLoopbackPort();
  const std::string accept = "127.0.0.1:" + std::to_string(port);
  const char* argv[] = {"openssl", "s_server", "-quiet", "-accept", accept.c_str(), "-cert", c.serverCert.c_str(),
                        "-key", c.serverKey.c_str(), "-www", nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "openssl", &actions, nullptr, const_cast<char**>(argv), environ), 0)
      << "the openssl program is missing";
  posix_spawn_file_actions_destroy(&actions);

  Client client;
  std::uint32_t status = 0;
  std::string body;
  bool ok = false;
  for (int i = 0; i < 100 && !ok; ++i) {  // until the server listens, at most 10 s
    ok = client.HttpGet("localhost", port, "/", 5000, true, "", status, body, 1 << 20, TrustFile());
    if (!ok) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ::kill(pid, SIGTERM);
  ::waitpid(pid, nullptr, 0);
  ASSERT_TRUE(ok) << client.lastError;
  EXPECT_EQ(status, 200u);
  EXPECT_NE(body.find("s_server"), std::string::npos) << body.substr(0, 200);
}

// ---- WebSocket ----------------------------------------------------------------------------------

std::string KeyOf(const std::string& head) {
  const auto at = head.find("Sec-WebSocket-Key: ");
  return head.substr(at + 19, 24);
}

using fixtures::WsServerFrame;

// Completes the opening handshake with `extra` header lines and the right accept value.
bool Upgrade(LoopbackPeer& peer, const std::string& extra = "", std::string* request = nullptr) {
  std::string head;
  if (!peer.ReadUntil(head, "\r\n\r\n")) return false;
  if (request) *request = head;
  return peer.Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
                    "Sec-WebSocket-Accept: " + PortWs::WebSocketAcceptFor(KeyOf(head)) + "\r\n" + extra + "\r\n");
}

// The next frame the client sends, unmasked.
bool ReadClientFrame(LoopbackPeer& peer, PortWs::Message& m, bool* masked = nullptr) {
  PortWs::FrameParser parser;
  std::string bytes;
  std::vector<PortWs::Message> out;
  for (int i = 0; i < 100 && out.empty(); ++i) {
    std::string piece;
    if (!peer.ReadSome(piece, 100)) return false;
    if (masked && !piece.empty() && bytes.empty() && piece.size() > 1) *masked = (piece[1] & 0x80) != 0;
    bytes += piece;
    parser.Feed(piece, out);
  }
  if (out.empty()) return false;
  m = out[0];
  return true;
}

TEST_F(WsClient, WebSocketUpgradeReplies) {
  const struct {
    const char* name;
    std::string statusLine;
    std::string headers;  // {accept} stands for the right value
    std::string error;
  } cases[] = {
      {"101 with mixed-case values", "HTTP/1.1 101 Switching Protocols",
       "Upgrade: WebSocket\r\nConnection: keep-alive, Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n", ""},
      {"bare 101", "HTTP/1.1 101", "Upgrade: websocket\r\nConnection: upgrade\r\nSec-WebSocket-Accept: {accept}\r\n", ""},
      {"200", "HTTP/1.1 200 OK", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\n",
       "WebSocket upgrade did not return HTTP 101"},
      {"1010", "HTTP/1.1 1010", "Sec-WebSocket-Accept: {accept}\r\n", "WebSocket upgrade did not return HTTP 101"},
      {"wrong accept", "HTTP/1.1 101 x", "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: AAAA\r\n",
       "invalid Sec-WebSocket-Accept header"},
      {"no accept", "HTTP/1.1 101 x", "Upgrade: websocket\r\nConnection: Upgrade\r\n", "invalid Sec-WebSocket-Accept header"},
      {"two accepts", "HTTP/1.1 101 x",
       "Sec-WebSocket-Accept: {accept}\r\nUpgrade: websocket\r\nSec-WebSocket-Accept: {accept}\r\n",
       "duplicate Sec-WebSocket-Accept header"},
      {"no upgrade item", "HTTP/1.1 101 x", "Upgrade: websocket\r\nConnection: keep-alive\r\nSec-WebSocket-Accept: {accept}\r\n",
       "invalid WebSocket upgrade headers"},
      {"line without colon", "HTTP/1.1 101 x", "Upgrade websocket\r\n", "malformed WebSocket response header"},
      {"other extension", "HTTP/1.1 101 x",
       "Upgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Accept: {accept}\r\nSec-WebSocket-Extensions: x-other\r\n",
       "unsupported WebSocket extension: x-other"},
  };
  for (const auto& c : cases) {
    LoopbackServer server([&](LoopbackPeer& peer) {
      std::string head;
      if (!peer.ReadUntil(head, "\r\n\r\n")) return;
      std::string headers = c.headers;
      for (std::size_t at; (at = headers.find("{accept}")) != std::string::npos;)
        headers.replace(at, 8, PortWs::WebSocketAcceptFor(KeyOf(head)));
      peer.Write(c.statusLine + "\r\n" + headers + "\r\n");
      peer.WaitForClose();
    });
    Client client;
    const bool ok = client.Connect("127.0.0.1", server.port(), "/live", 5000, false, {});
    EXPECT_EQ(ok, c.error.empty()) << c.name << ": " << client.lastError;
    if (!c.error.empty()) {
      EXPECT_EQ(client.lastError, c.error) << c.name;
      EXPECT_EQ(client.socketHandle, -1) << c.name;
    }
    client.Close();
  }
}

TEST_F(WsClient, WebSocketSessionOverTls) {
  const LoopbackTls tls = Tls(certs_->serverCert);
  std::string request;
  PortWs::Message fromClient;
  bool masked = false;
  LoopbackServer server(
      [&](LoopbackPeer& peer) {
        if (!Upgrade(peer, "", &request)) return;
        // The first frame rides in the same write as nothing else; then echo what the client says.
        peer.Write(WsServerFrame(0x81, "welcome"));
        if (!ReadClientFrame(peer, fromClient, &masked)) return;
        peer.Write(WsServerFrame(0x81, "echo:" + fromClient.payload));
        peer.WaitForClose();
      },
      &tls);
  Client client;
  ASSERT_TRUE(client.Connect("localhost", server.port(), "/chat?room=1", 5000, true, TrustFile())) << client.lastError;
  EXPECT_FALSE(client.deflateNegotiated);
  std::string text;
  ASSERT_TRUE(client.Receive(text, 5000)) << client.lastError;
  EXPECT_EQ(text, "welcome");
  ASSERT_TRUE(client.SendText("hi there"));
  ASSERT_TRUE(client.Receive(text, 5000)) << client.lastError;
  EXPECT_EQ(text, "echo:hi there");
  EXPECT_TRUE(masked);
  EXPECT_EQ(request.rfind("GET /chat?room=1 HTTP/1.1\r\nHost: localhost:" + std::to_string(server.port()) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: ",
                          0),
            0u)
      << request;
  EXPECT_NE(request.find("\r\nSec-WebSocket-Version: 13\r\nSec-WebSocket-Extensions: permessage-deflate\r\n"),
            std::string::npos);
}

TEST_F(WsClient, WebSocketControlFrames) {
  PortWs::Message pong, closeEcho;
  bool pongMasked = false;
  auto server = std::make_unique<LoopbackServer>([&](LoopbackPeer& peer) {
    // Head and the first frames in one write: the client must not wait for another read.
    std::string head;
    if (!peer.ReadUntil(head, "\r\n\r\n")) return;
    peer.Write("HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
               "Sec-WebSocket-Accept: " + PortWs::WebSocketAcceptFor(KeyOf(head)) + "\r\n\r\n" +
               WsServerFrame(0x89, "abc") + WsServerFrame(0x8A, "unasked") + WsServerFrame(0x81, "after ping"));
    if (!ReadClientFrame(peer, pong, &pongMasked)) return;
    peer.Write(WsServerFrame(0x88, std::string("\x03\xE8") + "bye"));
    ReadClientFrame(peer, closeEcho);
  });
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server->port(), "/", 5000, false, {})) << client.lastError;
  std::string text;
  ASSERT_TRUE(client.Receive(text, 5000)) << client.lastError;
  EXPECT_EQ(text, "after ping");
  EXPECT_FALSE(client.Receive(text, 5000));
  EXPECT_EQ(client.lastError, "server closed WebSocket");
  EXPECT_EQ(client.socketHandle, -1);
  server.reset();  // the handler has read everything the client sent
  EXPECT_EQ(pong.opcode, 10);
  EXPECT_EQ(pong.payload, "abc");
  EXPECT_TRUE(pongMasked);
  EXPECT_EQ(closeEcho.opcode, 8);
  EXPECT_EQ(closeEcho.payload, std::string("\x03\xE8") + "bye");
}

TEST_F(WsClient, WebSocketRefusesBinaryAndTimesOutQuietly) {
  LoopbackServer server([&](LoopbackPeer& peer) {
    if (!Upgrade(peer)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    peer.Write(WsServerFrame(0x81, "late"));
    peer.Write(WsServerFrame(0x82, "bin"));
    peer.WaitForClose();
  });
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), "/", 5000, false, {})) << client.lastError;
  std::string text;
  EXPECT_FALSE(client.Receive(text, 50));
  EXPECT_EQ(client.lastError, "receive timed out");
  ASSERT_TRUE(client.Receive(text, 5000)) << "the session stays open after a timeout: " << client.lastError;
  EXPECT_EQ(text, "late");
  EXPECT_FALSE(client.Receive(text, 5000));
  EXPECT_EQ(client.lastError, "unsupported WebSocket data opcode");
  EXPECT_EQ(client.socketHandle, -1);
  EXPECT_FALSE(client.SendText("x"));
  EXPECT_EQ(client.lastError, "not connected");
}

TEST_F(WsClient, WebSocketDeflateWithContextTakeover) {
  const std::string words = "status update: area Halden Ruins, energy 99, missiles 5";
  LoopbackServer server([&](LoopbackPeer& peer) {
    if (!Upgrade(peer, "Sec-WebSocket-Extensions: permessage-deflate; client_max_window_bits=15\r\n")) return;
    fixtures::DeflateSender sender(Z_BEST_COMPRESSION);
    for (int i = 0; i < 3; ++i) peer.Write(WsServerFrame(0xC1, sender.Message(words)));
    peer.WaitForClose();
  });
  Client client;
  ASSERT_TRUE(client.Connect("127.0.0.1", server.port(), "/", 5000, false, {})) << client.lastError;
  EXPECT_TRUE(client.deflateNegotiated);
  for (int i = 0; i < 3; ++i) {
    std::string text;
    ASSERT_TRUE(client.Receive(text, 5000)) << i << ": " << client.lastError;
    EXPECT_EQ(text, words) << i;
  }
}

}  // namespace
