// The update check: versions, release replies and URLs as tables; the service against a TLS
// server on the loopback interface; and the game's own configuration, which starts nothing.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/online/update_check.hpp"
#include "platform/overlay/overlay_interim.hpp"
#include "tests/fixtures/loopback_server.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "tests/fixtures/test_certs.hpp"

namespace {

using namespace std::chrono_literals;
const std::string kPages = "https://github.com/skyharrow/zorvani-kavel2-port/";

TEST(UpdateCheckText, Versions) {
  const struct {
    const char* text;
    bool ok;
  } parse[] = {{"1.2.3", true}, {"v1.2", true}, {"V007", true}, {"4294967295", true},
               {"4294967296", false}, {"1..2", false}, {".1", false}, {"1.", false}, {"", false},
               {"v", false}, {"1.3.0-rc1", false}, {"1.2 ", false}, {"vv1", false}};
  for (const auto& p : parse) {
    std::vector<std::uint32_t> n;
    EXPECT_EQ(ParseReleaseVersion(p.text, n), p.ok) << p.text;
  }
  const struct {
    const char* a;
    const char* b;
    int result;
  } compare[] = {{"1.2.10", "1.2.9", 1}, {"1.2", "1.2.0", 0}, {"v1.2.10", "1.2.9", 1}, {"0.12.0", "0.13.0", -1},
                 {"4294967295", "1", 1}, {"1.0", "junk", 1}, {"junk", "1.0", -1}, {"junk", "other", 0}};
  for (const auto& c : compare) EXPECT_EQ(CompareReleaseVersions(c.a, c.b), c.result) << c.a << " vs " << c.b;
}

TEST(UpdateCheckText, ReleaseRepliesAndPages) {
  const struct {
    const char* body;
    bool ok;
    const char* tag;
    std::string url;
  } cases[] = {
      {R"({"tag_name":"v1.2.10","html_url":"https://github.com/skyharrow/zorvani-kavel2-port/releases/tag/v1.2.10"})",
       true, "1.2.10", kPages + "releases/tag/v1.2.10"},
      {R"({"tag_name":"1.3","draft":false,"html_url":"https://elsewhere.invalid/x"})", true, "1.3",
       kPages + "releases/latest"},
      {R"({"tag_name":"1.3","draft":"yes"})", true, "1.3", kPages + "releases/latest"},
      {R"({"tag_name":"1.3","html_url":"https://github.com/skyharrow/zorvani-kavel2-port/a b"})", true, "1.3",
       kPages + "releases/latest"},
      {R"({"tag_name":"1.3","html_url":"https://github.com/skyharrow/zorvani-kavel2-port/\"x"})", true, "1.3",
       kPages + "releases/latest"},
      {R"({"tag_name":"1.3.0","draft":true})", false, "", ""},
      {R"({"tag_name":"1.3.0-rc1"})", false, "", ""},
      {R"({"tag_name":13})", false, "", ""},
      {R"(["1.3"])", false, "", ""},
      {"not json", false, "", ""},
  };
  for (const auto& c : cases) {
    LatestRelease r;
    EXPECT_EQ(ReadLatestReleaseJson(c.body, r), c.ok) << c.body;
    if (c.ok) {
      EXPECT_EQ(r.tag, c.tag) << c.body;
      EXPECT_EQ(r.url, c.url) << c.body;
    }
  }
}

class UpdateCheckService : public ::testing::Test {
 protected:
  // A TLS server on 127.0.0.1 answering every GET with `reply`.
  std::unique_ptr<fixtures::LoopbackServer> Serve(const std::string& reply) {
    tls_ = fixtures::LoopbackTls{certs_->serverCert, certs_->serverKey};
    return std::make_unique<fixtures::LoopbackServer>(
        [this, reply](fixtures::LoopbackPeer& peer) {
          std::string head;
          if (!peer.ReadUntil(head, "\r\n\r\n")) return;
          lastRequest_ = head;
          peer.Write(reply);
        },
        &tls_);
  }
  UpdateEndpoint Endpoint(std::uint16_t port) { return UpdateEndpoint{"127.0.0.1", port, {certs_->caFile, {}}}; }

  // The status once the server has been asked and the check is over.
  static UpdateStatus Settle(UpdateCheckState& s, const fixtures::LoopbackServer& server) {
    for (int i = 0; i < 500; ++i) {
      const UpdateStatus st = s.status();
      if (server.connections() > 0 && st != UpdateStatus::Checking) return st;
      std::this_thread::sleep_for(20ms);
    }
    return s.status();
  }

  const fixtures::TestCertificates* certs_ = &fixtures::SharedTestCertificates();
  fixtures::TempFolder folder_;
  fixtures::LoopbackTls tls_;
  std::string lastRequest_;
};

std::string Ok(const std::string& json) { return "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\n\r\n" + json; }

TEST_F(UpdateCheckService, NewerReleaseIsFoundAndCached) {
  auto server = Serve(Ok(R"({"tag_name":"v1.2.10","html_url":"https://github.com/skyharrow/zorvani-kavel2-port/releases/tag/v1.2.10"})"));
  fixtures::TempFolder cache;
  const std::string path = cache.path() + "update_check.txt";
  UpdateCheckState check(Endpoint(server->port()));
  check.Configure(true, "1.2.9", path);
  EXPECT_EQ(check.status(), UpdateStatus::UpToDate);
  check.Request();
  ASSERT_EQ(Settle(check, *server), UpdateStatus::NewerAvailable) << check.error();
  EXPECT_EQ(check.latest().tag, "1.2.10");
  EXPECT_GT(check.lastChecked(), 0);
  EXPECT_EQ(lastRequest_.rfind("GET /repos/skyharrow/zorvani-kavel2-port/releases/latest HTTP/1.1\r\n", 0), 0u);
  EXPECT_NE(lastRequest_.find("\r\nUser-Agent: zorvani-kavel2-port/1.2.9\r\nAccept: application/vnd.github+json\r\n"
                              "X-GitHub-Api-Version: 2022-11-28"),
            std::string::npos)
      << lastRequest_;
  EXPECT_EQ(fixtures::TempFolder::read(path),
            "checked=" + std::to_string(check.lastChecked()) + "\nlatest=1.2.10\nurl=" + kPages + "releases/tag/v1.2.10\n");

  // A fresh service reads the cache: newer at once, before any request.
  UpdateCheckState again(Endpoint(fixtures::ClosedLoopbackPort()));
  again.Configure(true, "1.2.9", path);
  EXPECT_EQ(again.status(), UpdateStatus::NewerAvailable);
  again.Configure(true, "1.2.10", path);
  EXPECT_EQ(again.status(), UpdateStatus::UpToDate);
}

TEST_F(UpdateCheckService, FailuresKeepTheEarlierRelease) {
  const struct {
    const char* name;
    std::string reply;
    std::string error;
  } cases[] = {
      {"draft", Ok(R"({"tag_name":"2.0","draft":true})"), "unexpected reply from GitHub"},
      {"pre-release label", Ok(R"({"tag_name":"1.3.0-rc1"})"), "unexpected reply from GitHub"},
      {"404", "HTTP/1.1 404 Not Found\r\n\r\n{}", "GitHub answered HTTP 404"},
  };
  for (const auto& c : cases) {
    auto server = Serve(c.reply);
    fixtures::TempFolder cache;
    const std::string path = cache.write("cache.txt", "checked=5\nlatest=1.0\nurl=x\n");
    UpdateCheckState check(Endpoint(server->port()));
    check.Configure(true, "0.9", path);
    EXPECT_EQ(check.status(), UpdateStatus::NewerAvailable) << c.name;
    check.Request();
    ASSERT_EQ(Settle(check, *server), UpdateStatus::Failed) << c.name;
    EXPECT_EQ(check.error(), c.error) << c.name;
    EXPECT_EQ(check.latest().tag, "1.0") << c.name;
    EXPECT_EQ(check.lastChecked(), 5) << c.name;
    check.Configure(true, "0.9", path);
    EXPECT_EQ(check.status(), UpdateStatus::Failed) << c.name << ": reconfiguring keeps Failed";
  }
}

TEST_F(UpdateCheckService, CrlfCacheWithOtherLines) {
  fixtures::TempFolder cache;
  const std::string path = cache.write(
      "cache.txt", "# note\r\nchecked=1700000000\r\n\r\nfuture=1\r\nlatest=0.13.0\r\nurl=https://elsewhere.invalid/\r\n");
  UpdateCheckState check(Endpoint(fixtures::ClosedLoopbackPort()));
  check.Configure(true, "0.12.0", path);
  EXPECT_EQ(check.status(), UpdateStatus::NewerAvailable);
  EXPECT_EQ(check.lastChecked(), 1700000000);
  EXPECT_EQ(check.latest().tag, "0.13.0");
  EXPECT_EQ(check.latest().url, kPages + "releases/latest");
}

TEST_F(UpdateCheckService, NotEnabledWithoutVersionOrCacheAndAsTheGameConfiguresIt) {
  UpdateCheckState check(Endpoint(fixtures::ClosedLoopbackPort()));
  check.Configure(true, "", folder_.path() + "c.txt");
  EXPECT_EQ(check.status(), UpdateStatus::Off);
  check.Configure(true, "1.0", "");
  EXPECT_EQ(check.status(), UpdateStatus::Off);
  check.Request();
  EXPECT_FALSE(check.threadStarted());

  // The game program: the settings load configures it off and asks for a check.
  ApplyUpdateCheckSettings();
  RequestUpdateCheck();
  EXPECT_EQ(GetUpdateCheckStatus(), UpdateStatus::Off);
  EXPECT_FALSE(UpdateCheckThreadStarted());
}

}  // namespace
