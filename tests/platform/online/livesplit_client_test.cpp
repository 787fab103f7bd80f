// The split-timer link: addresses as a table, and the client against TCP listeners on the loopback
// interface that record the lines they get.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <mutex>
#include <thread>

#include "platform/online/livesplit_client.hpp"
#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/loopback_server.hpp"

namespace {

using namespace std::chrono_literals;

TEST(LiveSplitAddress, SplitHostPort) {
  const struct {
    const char* text;
    bool ok;
    const char* host;
    const char* port;
  } cases[] = {
      {"127.0.0.1:16834", true, "127.0.0.1", "16834"},
      {"[::1]:9000", true, "::1", "9000"},
      {"[::1]", true, "::1", "16834"},
      {"::1", true, "::1", "16834"},
      {"timer.local", true, "timer.local", "16834"},
      {"timer.local:", false, "", ""},
      {":16834", false, "", ""},
      {"", false, "", ""},
      {"[::1", false, "", ""},
      {"[::1]x", false, "", ""},
      {"[::1]:", false, "", ""},
  };
  for (const auto& c : cases) {
    std::string host, port;
    EXPECT_EQ(SplitHostPort(c.text, host, port), c.ok) << c.text;
    if (c.ok) {
      EXPECT_EQ(host, c.host) << c.text;
      EXPECT_EQ(port, c.port) << c.text;
    }
  }
  std::string error;
  EXPECT_EQ(ConnectTcp("host:", error), -1);
  EXPECT_EQ(error, "bad address \"host:\"");
  EXPECT_EQ(ConnectTcp("127.0.0.1:" + std::to_string(fixtures::ClosedLoopbackPort()), error), -1);
  EXPECT_EQ(error, "connection refused (is LiveSplit's TCP server started?)");
}

TEST(LiveSplitAddress, EnvironmentOverride) {
  ResetLiveSplitSettingsForTest();
  setenv("ZK2_LIVESPLIT_ADDR", "", 1);
  EXPECT_EQ(LiveSplitAddress(), "127.0.0.1:16834");
  setenv("ZK2_LIVESPLIT_ADDR", "[::1]:1", 1);
  EXPECT_EQ(LiveSplitAddress(), "[::1]:1");
  unsetenv("ZK2_LIVESPLIT_ADDR");
  EXPECT_STREQ(LiveSplitStateWord(LiveSplitConnectionState::Failed), "failed");
}

// Records every line it gets, one connection at a time.
class LineRecorder {
 public:
  LineRecorder()
      : server_([this](fixtures::LoopbackPeer& peer) {
          std::string data;
          while (peer.ReadSome(data, 100)) {
            std::lock_guard lock(mutex_);
            for (std::size_t at; (at = data.find("\r\n")) != std::string::npos;) {
              lines_.push_back(data.substr(0, at));
              data.erase(0, at + 2);
            }
            if (closeNow_) return;
          }
        }) {}
  std::string address() const { return "127.0.0.1:" + std::to_string(server_.port()); }
  std::vector<std::string> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  bool WaitLines(std::size_t n) {
    for (int i = 0; i < 250; ++i) {
      if (lines().size() >= n) return true;
      std::this_thread::sleep_for(20ms);
    }
    return false;
  }
  int connections() const { return server_.connections(); }
  std::atomic<bool> closeNow_{false};

 private:
  std::mutex mutex_;
  std::vector<std::string> lines_;
  fixtures::LoopbackServer server_;
};

bool WaitState(LiveSplitClient& c, LiveSplitConnectionState s) {
  for (int i = 0; i < 250; ++i) {
    if (c.State() == s) return true;
    std::this_thread::sleep_for(20ms);
  }
  return false;
}

TEST(LiveSplitLink, SendsBatchedLinesAndFollowsAddressChanges) {
  LineRecorder first, second;
  LiveSplitClient client;
  client.Enqueue({"dropped while off"});
  client.Configure(true, first.address(), true);
  ASSERT_TRUE(WaitState(client, LiveSplitConnectionState::Connected)) << client.StatusText();
  client.Enqueue({"reset", "starttimer"});
  client.Enqueue({"setgametime 0:00:00.017"});
  ASSERT_TRUE(first.WaitLines(3));
  EXPECT_EQ(first.lines(), (std::vector<std::string>{"reset", "starttimer", "setgametime 0:00:00.017"}));

  // A new address drops the connection at once and connects there, without the 3 s wait.
  const auto start = std::chrono::steady_clock::now();
  client.Configure(true, second.address(), true);
  ASSERT_TRUE(WaitState(client, LiveSplitConnectionState::Connected));
  for (int i = 0; i < 100 && second.connections() == 0; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(second.connections(), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2500ms);
  client.Enqueue({"split"});
  ASSERT_TRUE(second.WaitLines(1));
  EXPECT_EQ(second.lines(), (std::vector<std::string>{"split"}));

  client.Configure(false, second.address(), true);
  ASSERT_TRUE(WaitState(client, LiveSplitConnectionState::Off));
  client.Enqueue({"dropped while off"});
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(second.lines().size(), 1u);
  EXPECT_EQ(first.lines().size(), 3u);
}

TEST(LiveSplitLink, FailsAndRetriesWhenNothingListens) {
  LiveSplitClient client;
  client.Configure(true, "127.0.0.1:" + std::to_string(fixtures::ClosedLoopbackPort()), true);
  ASSERT_TRUE(WaitState(client, LiveSplitConnectionState::Failed));
  EXPECT_EQ(client.StatusText(), "connection refused (is LiveSplit's TCP server started?)");
  client.Enqueue({"split"});  // dropped: not connected
  client.Configure(true, "nohost:", true);
  for (int i = 0; i < 100 && client.StatusText() != "bad address \"nohost:\""; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(client.StatusText(), "bad address \"nohost:\"");
}

TEST(LiveSplitLink, LostConnectionIsReported) {
  LineRecorder server;
  LiveSplitClient client;
  server.closeNow_ = true;
  client.Configure(true, server.address(), true);
  ASSERT_TRUE(WaitState(client, LiveSplitConnectionState::Connected));
  client.Enqueue({"pausegametime"});
  ASSERT_TRUE(WaitState(client, LiveSplitConnectionState::Failed));
  EXPECT_EQ(client.StatusText(), "connection lost");
}

// The link's and the presence socket's writes to a closed peer fail without SIGPIPE, in a child
// that keeps the default action.
TEST(LiveSplitLink, WritesToAClosedPeerDoNotRaiseSigpipe) {
  const auto result = fixtures::RunInChild([] {
    std::signal(SIGPIPE, SIG_DFL);
    int pair[2];
    ::socketpair(AF_UNIX, SOCK_STREAM, 0, pair);
    ::close(pair[1]);
    std::fprintf(stderr, "send %s\n", SendAll(pair[0], "split\r\n") ? "passed" : "failed");
    ::close(pair[0]);
  });
  EXPECT_TRUE(WIFEXITED(result.status)) << "signal " << WTERMSIG(result.status);
  EXPECT_NE(result.output.find("send failed"), std::string::npos) << result.output;
}

}  // namespace
