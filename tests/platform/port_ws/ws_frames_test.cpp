// WebSocket frames, the deflate negotiation, compressed messages and addresses: no network.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/port_ws/ws_frames.hpp"
#include "tests/fixtures/ws_server_frames.hpp"

namespace {

using PortWs::FrameParser;
using PortWs::Message;

using fixtures::WsServerFrame;
using ZlibSender = fixtures::DeflateSender;

std::vector<Message> FeedAll(FrameParser& p, const std::string& bytes) {
  std::vector<Message> out;
  p.Feed(bytes, out);
  return out;
}

TEST(WsFrames, BuildFrameLengthsAndMasking) {
  const std::string f5 = PortWs::BuildFrame(1, "hello", 0x44332211);
  ASSERT_EQ(f5.size(), 11u);
  EXPECT_EQ(static_cast<unsigned char>(f5[0]), 0x81);
  EXPECT_EQ(static_cast<unsigned char>(f5[1]), 0x85);
  EXPECT_EQ(f5.substr(2, 4), std::string("\x11\x22\x33\x44"));
  EXPECT_EQ(static_cast<unsigned char>(f5[6]), 'h' ^ 0x11);
  EXPECT_EQ(static_cast<unsigned char>(f5[10]), 'o' ^ 0x11);

  const std::string f200 = PortWs::BuildFrame(1, std::string(200, 'x'), 0);
  EXPECT_EQ(f200.substr(0, 4), std::string("\x81\xFE\x00\xC8", 4));
  const std::string f70k = PortWs::BuildFrame(1, std::string(70000, 'x'), 0);
  EXPECT_EQ(f70k.substr(0, 10), std::string("\x81\xFF\x00\x00\x00\x00\x00\x01\x11\x70", 10));
  EXPECT_EQ(f70k.size(), 70000u + 14);

  // What the builder makes, a parser that accepts masked frames reads back.
  FrameParser p;
  auto m = FeedAll(p, PortWs::BuildFrame(9, "abc", 0xDEADBEEF));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].opcode, 9);
  EXPECT_EQ(m[0].payload, "abc");
}

TEST(WsFrames, FeedAssemblesAcrossCallsAndKeepsOrder) {
  FrameParser p;
  const std::string f = WsServerFrame(0x81, "one byte at a time");
  std::vector<Message> out;
  for (std::size_t i = 0; i < f.size(); ++i) {
    EXPECT_EQ(p.Feed(f.substr(i, 1), out), i + 1 == f.size() ? 1u : 0u) << i;
  }
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0].payload, "one byte at a time");

  const std::string third = WsServerFrame(0x81, std::string(300, 'z'));
  out.clear();
  EXPECT_EQ(p.Feed(WsServerFrame(0x81, "a") + WsServerFrame(0x82, "b", true) + third.substr(0, 5), out), 2u);
  EXPECT_EQ(out[0].payload, "a");
  EXPECT_EQ(out[1].opcode, 2);
  EXPECT_EQ(out[1].payload, "b");
  EXPECT_EQ(p.buffered(), 5u);
  EXPECT_EQ(p.Feed(third.substr(5), out), 1u);
  EXPECT_EQ(out[2].payload.size(), 300u);

  // A large masked frame in 4 KiB pieces, alone in the buffer and then with a frame behind it.
  std::string big(70000, '\0');
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>(i * 7);
  for (const std::string& tail : {std::string(), WsServerFrame(0x81, "next")}) {
    const std::string bytes = WsServerFrame(0x82, big, true) + tail;
    out.clear();
    for (std::size_t at = 0; at < bytes.size(); at += 4096) p.Feed(bytes.substr(at, 4096), out);
    ASSERT_EQ(out.size(), tail.empty() ? 1u : 2u);
    EXPECT_EQ(out[0].payload, big);
    EXPECT_EQ(p.buffered(), 0u);
  }
}

TEST(WsFrames, FragmentsReassembleWithControlFramesBetween) {
  FrameParser p;
  const auto m = FeedAll(p, WsServerFrame(0x01, "frag") + WsServerFrame(0x89, "pi") + WsServerFrame(0x00, "men") +
                                WsServerFrame(0x80, "ted"));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].opcode, 9);
  EXPECT_EQ(m[1].opcode, 1);
  EXPECT_EQ(m[1].payload, "fragmented");
}

TEST(WsFrames, RefusesMalformedFramesAndStaysFailed) {
  std::string len16(4, '\0'), len64(10, '\0');
  len16[0] = '\x81', len16[1] = 126, len16[3] = 100;
  len64[0] = '\x81', len64[1] = 127, len64[8] = 0x03, len64[9] = static_cast<char>(0xE8);
  std::string tooLong(10, '\0');
  tooLong[0] = '\x82', tooLong[1] = 127, tooLong[6] = 0x01, tooLong[9] = 0x01;  // 16 MiB + 1
  std::string topBit(10, '\0');
  topBit[0] = '\x82', topBit[1] = 127, topBit[2] = static_cast<char>(0x80);
  const struct {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"RSV2", WsServerFrame(0xA1, "x")},
      {"RSV3", WsServerFrame(0x91, "x")},
      {"RSV1 before deflate was agreed", WsServerFrame(0xC1, "x")},
      {"reserved opcode 3", WsServerFrame(0x83, "x")},
      {"reserved opcode 11", WsServerFrame(0x8B, "x")},
      {"close without FIN", WsServerFrame(0x08, "")},
      {"ping of 126 bytes", WsServerFrame(0x89, std::string(126, 'p'))},
      {"16-bit length of 100", len16},
      {"64-bit length of 1000", len64},
      {"64-bit length with the top bit", topBit},
      {"payload above 16 MiB", tooLong},
      {"new data frame inside a fragment", WsServerFrame(0x01, "a") + WsServerFrame(0x81, "b")},
      {"continuation outside a fragment", WsServerFrame(0x80, "a")},
  };
  for (const auto& c : cases) {
    FrameParser p;
    std::vector<Message> out;
    p.Feed(c.bytes, out);
    EXPECT_TRUE(p.failed()) << c.name;
    EXPECT_EQ(p.Feed(WsServerFrame(0x81, "ok"), out), 0u) << c.name;
  }
  FrameParser p;
  std::vector<Message> out;
  p.Feed(WsServerFrame(0x83, "x"), out);
  p.Reset();
  EXPECT_EQ(p.Feed(WsServerFrame(0x81, "ok"), out), 1u);
}

TEST(WsFrames, FragmentedMessagesAreLimitedTo16MiB) {
  FrameParser p;
  std::vector<Message> out;
  const std::string half(PortWs::kMaxMessageBytes / 2, 'h');
  p.Feed(WsServerFrame(0x02, half) + WsServerFrame(0x00, half), out);
  EXPECT_FALSE(p.failed());
  p.Feed(WsServerFrame(0x80, "x"), out);
  EXPECT_TRUE(p.failed());
}

TEST(WsFrames, CompressedMessagesWithAndWithoutContextTakeover) {
  ZlibSender sender;
  const std::string text = "the same words the same words the same words";
  const std::string first = sender.Message(text);
  const std::string second = sender.Message(text);  // refers back into the first message

  FrameParser p;
  p.EnableDeflate(false);
  auto m = FeedAll(p, WsServerFrame(0xC1, first) + WsServerFrame(0xC1, second));
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[0].payload, text);
  EXPECT_EQ(m[1].payload, text);

  // RSV1 on the first frame marks the reassembled message; on a continuation it fails.
  FrameParser q;
  q.EnableDeflate(false);
  const std::string again = ZlibSender().Message(text);
  m = FeedAll(q, WsServerFrame(0x41, again.substr(0, 3)) + WsServerFrame(0x80, again.substr(3)));
  ASSERT_EQ(m.size(), 1u);
  EXPECT_EQ(m[0].payload, text);
  FeedAll(q, WsServerFrame(0x41, again.substr(0, 3)) + WsServerFrame(0xC0, again.substr(3)));
  EXPECT_TRUE(q.failed());

  // Without context takeover the back-reference has nothing to point at.
  FrameParser r;
  r.EnableDeflate(true);
  EXPECT_EQ(FeedAll(r, WsServerFrame(0xC1, first)).size(), 1u);
  FeedAll(r, WsServerFrame(0xC1, second));
  EXPECT_TRUE(r.failed());
}

TEST(WsFrames, CompressedEdgeCases) {
  const struct {
    const char* name;
    std::string payload;
    bool ok;
    std::size_t size;
  } cases[] = {
      {"single byte 0x00 is empty", std::string(1, '\0'), true, 0},
      {"zero bytes fail", "", false, 0},
      {"block type 3 fails", "\x07", false, 0},
      {"stored block with a bad NLEN", std::string("\x01\x02\x00\x00\x00", 5), false, 0},
  };
  for (const auto& c : cases) {
    FrameParser p;
    p.EnableDeflate(false);
    const auto m = FeedAll(p, WsServerFrame(0xC2, c.payload));
    EXPECT_EQ(!p.failed(), c.ok) << c.name;
    if (c.ok) {
      ASSERT_EQ(m.size(), 1u) << c.name;
      EXPECT_EQ(m[0].payload.size(), c.size) << c.name;
    }
  }
  // A small payload that would inflate past 16 MiB fails.
  std::string big(PortWs::kMaxMessageBytes + 1, 'a');
  const std::string bomb = ZlibSender().Message(big);
  FrameParser p;
  p.EnableDeflate(false);
  FeedAll(p, WsServerFrame(0xC2, bomb));
  EXPECT_TRUE(p.failed());
}

TEST(WsFrames, DeflateNegotiation) {
  const struct {
    const char* value;
    bool ok, deflate, noTakeover;
  } cases[] = {
      {"", true, false, false},
      {"permessage-deflate", true, true, false},
      {"permessage-deflate; server_no_context_takeover; client_max_window_bits=15", true, true, true},
      {"permessage-deflate; server_max_window_bits=\"10\"", true, true, false},
      {"PerMessage-Deflate; SERVER_NO_CONTEXT_TAKEOVER; server_no_context_takeover", true, true, true},
      {"permessage-deflate; client_no_context_takeover", true, true, false},
      {" , permessage-deflate ,", true, true, false},
      {"permessage-deflate; client_max_window_bits", false, false, false},
      {"permessage-deflate; server_max_window_bits=7", false, false, false},
      {"permessage-deflate; server_max_window_bits=+9", false, false, false},
      {"permessage-deflate; server_no_context_takeover=1", false, false, false},
      {"permessage-deflate, permessage-deflate", false, false, false},
      {"x-webkit-deflate-frame", false, false, false},
      {"permessage-deflate; ", false, false, false},
      {"permessage-deflate; mystery=1", false, false, false},
  };
  for (const auto& c : cases) {
    bool deflate = true, noTakeover = true;
    EXPECT_EQ(PortWs::ParseDeflateExtension(c.value, deflate, noTakeover), c.ok) << c.value;
    if (c.ok) {
      EXPECT_EQ(deflate, c.deflate) << c.value;
      EXPECT_EQ(noTakeover, c.noTakeover) << c.value;
    }
  }
}

TEST(WsFrames, WebSocketUrls) {
  const struct {
    const char* url;
    bool ok;
    const char* host;
    std::uint16_t port;
    const char* path;
    bool secure;
  } cases[] = {
      {"wss://[::1]:9000/a?b", true, "::1", 9000, "/a?b", true},
      {"ws://host", true, "host", 80, "/", false},
      {"wss://host/x", true, "host", 443, "/x", true},
      {"ws://127.0.0.1:8080/chat", true, "127.0.0.1", 8080, "/chat", false},
      {"ws://user@host/", false, "", 0, "", false},
      {"ws://host:0/", false, "", 0, "", false},
      {"ws://host:/", false, "", 0, "", false},
      {"ws://a:b:c/", false, "", 0, "", false},
      {"ws://host/#x", false, "", 0, "", false},
      {"ws://host:65536/", false, "", 0, "", false},
      {"ws:///path", false, "", 0, "", false},
      {"http://host/", false, "", 0, "", false},
      {"ws://[]/", false, "", 0, "", false},
      {"ws://[::1]x/", false, "", 0, "", false},
      {"ws://ho st/", false, "", 0, "", false},
      {"ws://host/a b", false, "", 0, "", false},
  };
  for (const auto& c : cases) {
    std::string host = "-", path = "-";
    std::uint16_t port = 1;
    bool secure = false;
    EXPECT_EQ(PortWs::ParseWebSocketUrl(c.url, host, port, path, secure), c.ok) << c.url;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.url;
      EXPECT_EQ(port, c.port) << c.url;
      EXPECT_EQ(path, c.path) << c.url;
      EXPECT_EQ(secure, c.secure) << c.url;
    } else {
      EXPECT_EQ(host, "-") << c.url;
    }
  }
  std::string host, path;
  std::uint16_t port = 0;
  EXPECT_FALSE(PortWs::ParsePlainWebSocketUrl("wss://host/", host, port, path));
  EXPECT_TRUE(PortWs::ParsePlainWebSocketUrl("ws://host:81/", host, port, path));
  EXPECT_EQ(port, 81);
}

TEST(WsFrames, AcceptValueOfTheProtocolsExample) {
  EXPECT_EQ(PortWs::WebSocketAcceptFor("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
  EXPECT_EQ(PortWs::Base64Encode("f"), "Zg==");
  EXPECT_EQ(PortWs::Base64Encode("fo"), "Zm8=");
  EXPECT_EQ(PortWs::Base64Encode("foo"), "Zm9v");
}

}  // namespace
