// The GET's reply parser and Host header, as tables: no network.
#include <gtest/gtest.h>

#include "platform/port_ws/http_reply.hpp"

namespace {

struct ReplyCase {
  const char* name;
  std::string reply;
  std::uint64_t maxBody;
  bool ok;
  std::uint32_t status;
  std::string bodyOrError;
};

TEST(HttpReply, ParsesStatusHeadersAndBodies) {
  const std::string chunked = "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n";
  const std::string a26(26, 'a');
  const ReplyCase cases[] = {
      {"plain 200", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", 100, true, 200, "hi"},
      {"404 keeps its body", "HTTP/1.1 404 Not Found\r\n\r\nmissing", 100, true, 404, "missing"},
      {"HTTP/1.0 accepted", "HTTP/1.0 200 OK\r\n\r\nx", 100, true, 200, "x"},
      {"Content-Length ignored", "HTTP/1.1 200 OK\r\nContent-Length: 1\r\n\r\nabc", 100, true, 200, "abc"},
      {"interim reply not skipped", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 200 OK\r\n\r\nx", 100, true, 100,
       "HTTP/1.1 200 OK\r\n\r\nx"},
      {"no blank line", "HTTP/1.1 200 OK\r\nA: b\r\n", 100, false, 0, "truncated HTTP response"},
      {"head under 12 bytes", "HTTP/1.1 20\r\n\r\n", 100, false, 0, "malformed HTTP status line"},
      {"head of exactly 12 bytes", "HTTP/1.1 200\r\n\r\nx", 100, true, 200, "x"},
      {"not HTTP", "HTTX/1.1 200 OK\r\n\r\n", 100, false, 0, "malformed HTTP status line"},
      {"letters for digits", "HTTP/1.1 2x0 OK\r\n\r\n", 100, false, 0, "malformed HTTP status line"},
      {"chunk hello", chunked + "5\r\nhello\r\n0\r\n\r\n", 100, true, 200, "hello"},
      {"chunk extension", chunked + "1A;name=value\r\n" + a26 + "\r\n0\r\n\r\n", 100, true, 200, a26},
      {"only the zero chunk", chunked + "0\r\n\r\n", 100, true, 200, ""},
      {"two chunks", chunked + "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n", 100, true, 200, "abcde"},
      {"no zero chunk", chunked + "5\r\nhello", 100, false, 0, "truncated chunked body"},
      {"chunk shorter than said", chunked + "9\r\nhello\r\n", 100, false, 0, "truncated chunked body"},
      {"empty size line", chunked + "\r\nhello\r\n", 100, false, 0, "malformed chunk size"},
      {"size without a digit", chunked + ";x\r\nhello\r\n", 100, false, 0, "malformed chunk size"},
      {"huge chunk size", chunked + "FFFFFFFFFFFFFFFFFFFF\r\n", 100, false, 0, "HTTP response too large"},
      {"chunks beyond the limit", chunked + "3\r\nabc\r\n3\r\ndef\r\n0\r\n\r\n", 5, false, 0,
       "HTTP response too large"},
      {"gzip, Chunked counts", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n2\r\nok\r\n0\r\n\r\n",
       100, true, 200, "ok"},
      {"chunkedx does not", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunkedx\r\n\r\n2\r\nok", 100, true, 200,
       "2\r\nok"},
      {"later line wins", "HTTP/1.1 200 OK\r\ntransfer-encoding: chunked\r\nTRANSFER-ENCODING : identity\r\n\r\nraw",
       100, true, 200, "raw"},
      {"maxBody 0, empty body", "HTTP/1.1 204 No Content\r\n\r\n", 0, true, 204, ""},
      {"maxBody 0, one byte", "HTTP/1.1 200 OK\r\n\r\nx", 0, false, 0, "HTTP response too large"},
  };
  for (const ReplyCase& c : cases) {
    std::uint32_t status = 7;
    std::string body = "stale", error;
    const bool ok = PortWs::ParseHttpReply(c.reply, c.maxBody, status, body, error);
    EXPECT_EQ(ok, c.ok) << c.name << ": " << error;
    if (c.ok) {
      EXPECT_EQ(status, c.status) << c.name;
      EXPECT_EQ(body, c.bodyOrError) << c.name;
    } else {
      EXPECT_EQ(error, c.bodyOrError) << c.name;
    }
  }
}

TEST(HttpReply, HostHeaderBracketsAddressesAndDropsTheSchemePort) {
  struct Case {
    const char* host;
    std::uint16_t port;
    bool secure;
    const char* value;
  } cases[] = {
      {"::1", 8080, false, "[::1]:8080"},
      {"example.invalid", 443, true, "example.invalid"},
      {"example.invalid", 443, false, "example.invalid:443"},
      {"example.invalid", 80, false, "example.invalid"},
      {"127.0.0.1", 8443, true, "127.0.0.1:8443"},
      {"[::1]", 80, false, "[::1]"},
  };
  for (const Case& c : cases) EXPECT_EQ(PortWs::HostHeaderValue(c.host, c.port, c.secure), c.value) << c.host;
}

}  // namespace
