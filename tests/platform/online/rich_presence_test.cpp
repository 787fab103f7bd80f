// Rich presence: payloads and frames as tables, the socket protocol and the service against a
// listener the test makes in its own runtime folder.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <sys/wait.h>

#include <chrono>
#include <csignal>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/online/rich_presence.hpp"
#include "tests/fixtures/child_process.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using namespace PortDiscord;
using namespace std::chrono_literals;

// XDG_RUNTIME_DIR pointed at a fresh folder for one test.
class RuntimeFolder {
 public:
  RuntimeFolder() {
    const char* old = std::getenv("XDG_RUNTIME_DIR");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("XDG_RUNTIME_DIR", folder_.path().c_str(), 1);
    setenv("ZK2_DISCORD_APP", "4242", 1);  // no application is built in
  }
  ~RuntimeFolder() {
    if (had_) setenv("XDG_RUNTIME_DIR", old_.c_str(), 1);
    else unsetenv("XDG_RUNTIME_DIR");
    unsetenv("ZK2_DISCORD_APP");
  }
  std::string path(const std::string& name) const { return folder_.path() + name; }

 private:
  fixtures::TempFolder folder_;
  bool had_ = false;
  std::string old_;
};

// The desktop client's side: listens on one socket name, answers the handshake and records what
// arrives. `script` runs once per connection after the handshake was read.
class FakeChatClient {
 public:
  using Script = std::function<void(FakeChatClient&, int fd)>;
  FakeChatClient(const std::string& path, Script script) : script_(std::move(script)) {
    listen_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_un a{};
    a.sun_family = AF_UNIX;
    std::strncpy(a.sun_path, path.c_str(), sizeof a.sun_path - 1);
    if (::bind(listen_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(listen_, 4) != 0) std::abort();
    thread_ = std::thread([this] { Run(); });
  }
  ~FakeChatClient() {
    stop_ = true;
    thread_.join();
    ::close(listen_);
  }

  static void Send(int fd, std::uint32_t opcode, const std::string& payload) {
    const std::string f = EncodeDiscordFrame(opcode, payload);
    ::send(fd, f.data(), f.size(), MSG_NOSIGNAL);
  }
  // The next whole frame from the game; false on close or after 5 s.
  bool Receive(int fd, Frame& frame) {
    bool malformed = false;
    const auto end = std::chrono::steady_clock::now() + 5s;
    while (!DecodeDiscordFrame(buffer_, frame, malformed)) {
      if (stop_ || std::chrono::steady_clock::now() > end) return false;
      pollfd p{fd, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      char buf[4096];
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) return false;
      buffer_.append(buf, static_cast<std::size_t>(n));
    }
    return true;
  }
  void Record(const Frame& f) {
    std::lock_guard lock(mutex_);
    frames_.push_back(f);
    changed_.notify_all();
  }
  // Waits for the n-th recorded frame (1-based) or for `closes` connections to end.
  bool WaitFrames(std::size_t n, std::chrono::milliseconds limit = 5000ms) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return frames_.size() >= n; });
  }
  bool WaitCloses(int n) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 5s, [&] { return closes_ >= n; });
  }
  std::vector<Frame> frames() {
    std::lock_guard lock(mutex_);
    return frames_;
  }
  std::string handshake() {
    std::lock_guard lock(mutex_);
    return handshake_;
  }
  std::atomic<bool> stop_{false};

 private:
  void Run() {
    while (!stop_) {
      pollfd p{listen_, POLLIN, 0};
      if (::poll(&p, 1, 50) <= 0) continue;
      const int fd = ::accept(listen_, nullptr, nullptr);
      if (fd < 0) continue;
      buffer_.clear();
      Frame hello;
      if (Receive(fd, hello)) {
        {
          std::lock_guard lock(mutex_);
          handshake_ = hello.payload;
        }
        script_(*this, fd);
      }
      ::close(fd);
      std::lock_guard lock(mutex_);
      ++closes_;
      changed_.notify_all();
    }
  }

  Script script_;
  int listen_ = -1;
  std::thread thread_;
  std::string buffer_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Frame> frames_;
  std::string handshake_;
  int closes_ = 0;
};

const std::string kReady = R"({"cmd":"DISPATCH","data":{"v":1},"evt":"READY","nonce":null})";

// Sends READY (in two pieces), then records every frame until the game closes.
void ReadyThenRecord(FakeChatClient& c, int fd) {
  const std::string f = EncodeDiscordFrame(1, kReady);
  ::send(fd, f.data(), 5, MSG_NOSIGNAL);
  std::this_thread::sleep_for(60ms);
  ::send(fd, f.data() + 5, f.size() - 5, MSG_NOSIGNAL);
  Frame frame;
  while (c.Receive(fd, frame)) c.Record(frame);
}

std::string Nonce(const Frame& f) {
  std::string n;
  FindJsonStringField(f.payload, "nonce", n);
  return n;
}

TEST(DiscordPayloads, ActivityFromSnapshot) {
  const std::string dot = " \xC2\xB7 ";
  const struct {
    const char* name;
    GameSnapshot s;
    std::string details, state, largeText;
  } cases[] = {
      {"area and world", {"Halden Wastes", "Storm Atrium", 12, false, 99, 5},
       "Storm Atrium", "99 energy" + dot + "5 missiles" + dot + "12% items", "Halden Wastes"},
      {"world only", {"Halden Wastes", "", 0, false, 30, 1}, "Halden Wastes", "30 energy" + dot + "1 missile" + dot + "0% items", ""},
      {"neither, no capacity", {"", "", 7, false, 99, -1}, "In game", "99 energy" + dot + "7% items", ""},
      {"zero missiles", {"", "", 0, false, 1, 0}, "In game", "1 energy" + dot + "0 missiles" + dot + "0% items", ""},
      {"hard mode with area", {"W", "A", 0, true, 1, -1}, "A", "1 energy" + dot + "0% items", "W" + dot + "Hard mode"},
      {"hard mode without area", {"W", "", 0, true, 1, -1}, "W", "1 energy" + dot + "0% items", "Hard mode"},
  };
  for (const auto& c : cases) {
    const Activity a = BuildDiscordActivity(c.s, 1700000000);
    EXPECT_EQ(a.details, c.details) << c.name;
    EXPECT_EQ(a.state, c.state) << c.name;
    EXPECT_EQ(a.largeText, c.largeText) << c.name;
    EXPECT_EQ(a.startTime, 1700000000) << c.name;
  }
}

TEST(DiscordPayloads, CommandsAndTextFitting) {
  EXPECT_EQ(BuildDiscordHandshake("123"), R"({"v":1,"client_id":"123"})");
  EXPECT_EQ(BuildClearActivity(42, "7"), R"({"cmd":"SET_ACTIVITY","args":{"pid":42},"nonce":"7"})");
  EXPECT_EQ(BuildSetActivity(42, Activity{"X", "", "", 0}, "1"),
            R"({"cmd":"SET_ACTIVITY","args":{"pid":42,"activity":{"details":"X ","assets":{"large_image":"logo","large_text":"Zorvani Kavel 2: Halden native port"}}},"nonce":"1"})");
  EXPECT_EQ(BuildSetActivity(1, Activity{"a\"b", "s\tt", "L", 99}, "2"),
            R"({"cmd":"SET_ACTIVITY","args":{"pid":1,"activity":{"details":"a\"b","state":"s\tt","timestamps":{"start":99},"assets":{"large_image":"logo","large_text":"L "}}},"nonce":"2"})");

  EXPECT_EQ(FitActivityText(std::string(200, 'a')), std::string(128, 'a'));
  const std::string twoByte = std::string(127, 'a') + "\xC3\xA9" + "tail";  // byte 128 continues a character
  EXPECT_EQ(FitActivityText(twoByte), std::string(127, 'a'));
  EXPECT_EQ(FitActivityText(std::string(129, '\x80')), "");
  EXPECT_EQ(FitActivityText("X"), "X ");
  EXPECT_EQ(FitActivityText(""), "");
}

TEST(DiscordPayloads, ReplyFieldsAndFrames) {
  const struct {
    const char* text;
    const char* name;
    bool found;
    const char* value;
  } cases[] = {
      {R"({"evt":"READY"})", "evt", true, "READY"},
      {R"({"evt":   "READY"})", "evt", true, "READY"},
      {R"({"evt" :"READY"})", "evt", false, ""},
      {R"({"message":"a\"b\\c\td\u0041"})", "message", true, "a\"b\\c\td\\u0041"},
      {R"({"message":"x\ty\nz"})", "message", true, "x\ty\nz"},
      {R"({"message":"unterminated)", "message", false, ""},
      {R"({"message":null})", "message", false, ""},
  };
  for (const auto& c : cases) {
    std::string v;
    EXPECT_EQ(FindJsonStringField(c.text, c.name, v), c.found) << c.text;
    if (c.found) {
      EXPECT_EQ(v, c.value) << c.text;
    }
  }
  EXPECT_TRUE(DiscordEventIs(kReady, "READY"));
  EXPECT_EQ(DiscordCloseReason(R"({"code":4000,"message":"Invalid Client ID"})"), "Invalid Client ID");
  EXPECT_EQ(DiscordCloseReason(R"({"evt":"ERROR","data":{"code":4000}})"), "closed by Discord");

  std::string buffer = EncodeDiscordFrame(3, "ping!") + EncodeDiscordFrame(1, "{}").substr(0, 6);
  Frame f;
  bool malformed = true;
  ASSERT_TRUE(DecodeDiscordFrame(buffer, f, malformed));
  EXPECT_EQ(f.opcode, 3);
  EXPECT_EQ(f.payload, "ping!");
  EXPECT_FALSE(DecodeDiscordFrame(buffer, f, malformed));
  EXPECT_FALSE(malformed);
  std::string big = EncodeDiscordFrame(1, "").substr(0, 4) + std::string("\x01\x00\x01\x00", 4);  // 65,537
  EXPECT_FALSE(DecodeDiscordFrame(big, f, malformed));
  EXPECT_TRUE(malformed);
  std::string exact = EncodeDiscordFrame(1, std::string(65536, 'x'));
  EXPECT_TRUE(DecodeDiscordFrame(exact, f, malformed));
}

TEST(DiscordPipe, LooksOnlyInTheRuntimeFolder) {
  RuntimeFolder runtime;
  const auto paths = DiscordPipeCandidates();
  ASSERT_EQ(paths.size(), 10u);
  EXPECT_EQ(paths[0], runtime.path("discord-ipc-0"));
  EXPECT_EQ(paths[9], runtime.path("discord-ipc-9"));
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_TRUE(DiscordPipeCandidates().empty());
  Pipe pipe;
  std::string failure;
  EXPECT_FALSE(pipe.Open("1", failure));
  EXPECT_EQ(failure, "Discord is not running");
}

TEST(DiscordPipe, HandshakePingAndSplitReady) {
  RuntimeFolder runtime;
  Frame pong;
  FakeChatClient client(runtime.path("discord-ipc-3"), [&](FakeChatClient& c, int fd) {
    FakeChatClient::Send(fd, 3, "are you there");
    c.Receive(fd, pong);
    ReadyThenRecord(c, fd);
  });
  Pipe pipe;
  std::string failure;
  ASSERT_TRUE(pipe.Open("4242", failure)) << failure;
  EXPECT_EQ(client.handshake(), R"({"v":1,"client_id":"4242"})");
  EXPECT_EQ(pong.opcode, 4);
  EXPECT_EQ(pong.payload, "are you there");
  Frame f;
  ASSERT_TRUE(pipe.ReadFrame(f));
  EXPECT_EQ(f.opcode, -1) << "a quiet client gives nothing after 250 ms";
}

TEST(DiscordPipe, CloseBeforeReadyAndOversizedFrames) {
  RuntimeFolder runtime;
  {
    FakeChatClient client(runtime.path("discord-ipc-0"), [](FakeChatClient&, int fd) {
      FakeChatClient::Send(fd, 2, R"({"code":4000,"message":"Invalid Client ID"})");
    });
    Pipe pipe;
    std::string failure;
    EXPECT_FALSE(pipe.Open("1", failure));
    EXPECT_EQ(failure, "Invalid Client ID");
  }
  ::unlink(runtime.path("discord-ipc-0").c_str());
  FakeChatClient client(runtime.path("discord-ipc-0"), [](FakeChatClient& c, int fd) {
    FakeChatClient::Send(fd, 1, kReady);
    const std::string header = EncodeDiscordFrame(1, "").substr(0, 4) + std::string("\x01\x00\x01\x00", 4);
    ::send(fd, header.data(), header.size(), MSG_NOSIGNAL);  // 65,537 announced, never sent
    Frame f;
    c.Receive(fd, f);
  });
  Pipe pipe;
  std::string failure;
  ASSERT_TRUE(pipe.Open("1", failure)) << failure;
  Frame f;
  EXPECT_FALSE(pipe.ReadFrame(f));
}

// A client that went away makes writes fail; the child keeps the default SIGPIPE action, which
// would end it if a write raised the signal.
TEST(DiscordPipe, WritesToAClientThatWentAwayDoNotRaiseSigpipe) {
  RuntimeFolder runtime;
  const auto result = fixtures::RunInChild([&] {
    std::signal(SIGPIPE, SIG_DFL);
    FakeChatClient client(runtime.path("discord-ipc-0"), [](FakeChatClient&, int fd) {
      FakeChatClient::Send(fd, 1, kReady);
    });
    Pipe pipe;
    std::string failure;
    if (!pipe.Open("1", failure)) std::_Exit(3);
    std::this_thread::sleep_for(200ms);
    bool failed = false;
    for (int i = 0; i < 20 && !failed; ++i) failed = !pipe.Write(1, std::string(60000, 'x'));
    std::fprintf(stderr, "write %s\n", failed ? "failed" : "passed");
  });
  EXPECT_TRUE(WIFEXITED(result.status)) << "signal " << WTERMSIG(result.status);
  EXPECT_EQ(WEXITSTATUS(result.status), 0);
  EXPECT_NE(result.output.find("write failed"), std::string::npos) << result.output;
}

TEST(DiscordPresenceService, SendsEveryFourSecondsWithRunningNoncesAndClearsBeforeClosing) {
  RuntimeFolder runtime;
  FakeChatClient client(runtime.path("discord-ipc-1"), ReadyThenRecord);
  std::atomic<std::int64_t> offsetMs{0};
  const auto base = std::chrono::steady_clock::now();
  Presence presence([&] { return base + std::chrono::milliseconds(offsetMs.load()); });
  const std::uint32_t pid = static_cast<std::uint32_t>(::getpid());

  presence.SetActivity(Activity{"first", "", "", 0});
  presence.Start(true);
  ASSERT_TRUE(client.WaitFrames(1)) << presence.message();
  EXPECT_EQ(presence.status(), DiscordStatus::Connected);
  EXPECT_EQ(Nonce(client.frames()[0]), "1");
  EXPECT_EQ(client.frames()[0].payload, BuildSetActivity(pid, Activity{"first", "", "", 0}, "1"));

  presence.SetActivity(Activity{"second", "", "", 0});
  EXPECT_FALSE(client.WaitFrames(2, 700ms)) << "a change within 4 s waits";
  presence.SetActivity(Activity{"third", "s", "", 0});
  offsetMs += 4000;
  ASSERT_TRUE(client.WaitFrames(2));
  EXPECT_EQ(client.frames()[1].payload, BuildSetActivity(pid, Activity{"third", "s", "", 0}, "2"));
  offsetMs += 4000;
  EXPECT_FALSE(client.WaitFrames(3, 700ms)) << "an unchanged activity is not sent again";
  presence.SetActivity(Activity{"fourth", "", "", 0});
  ASSERT_TRUE(client.WaitFrames(3));
  EXPECT_EQ(Nonce(client.frames()[2]), "3");
  EXPECT_EQ(presence.summary(), "fourth");

  presence.Start(false);
  ASSERT_TRUE(client.WaitCloses(1));
  ASSERT_EQ(client.frames().size(), 4u);
  EXPECT_EQ(client.frames()[3].payload, BuildClearActivity(pid, "4"));

  // The nonces go on across a reconnection of the same thread.
  offsetMs += 4000;
  presence.Start(true);
  ASSERT_TRUE(client.WaitFrames(5));
  EXPECT_EQ(Nonce(client.frames()[4]), "5");
  presence.Stop();
  EXPECT_EQ(presence.status(), DiscordStatus::Off);
  ASSERT_TRUE(client.WaitCloses(2));
  EXPECT_EQ(client.frames().back().payload, BuildClearActivity(pid, "6"));
}

TEST(DiscordPresenceService, ErrorEventsCloseFramesAndAMissingClient) {
  RuntimeFolder runtime;
  Presence presence;
  presence.Start(true);
  for (int i = 0; i < 100 && presence.status() != DiscordStatus::Error; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(presence.status(), DiscordStatus::Error);
  EXPECT_EQ(presence.message(), "Discord is not running");
  presence.Start(false);  // ends the 5 s wait at once
  for (int i = 0; i < 100 && presence.status() != DiscordStatus::Off; ++i) std::this_thread::sleep_for(20ms);
  EXPECT_EQ(presence.status(), DiscordStatus::Off);

  FakeChatClient client(runtime.path("discord-ipc-0"), [](FakeChatClient& c, int fd) {
    FakeChatClient::Send(fd, 1, kReady);
    Frame f;
    if (!c.Receive(fd, f)) return;
    c.Record(f);
    FakeChatClient::Send(fd, 1, R"({"cmd":"SET_ACTIVITY","evt":"ERROR","data":{"message":"bad field"}})");
    std::this_thread::sleep_for(400ms);
    FakeChatClient::Send(fd, 2, R"({"code":1000})");
    std::this_thread::sleep_for(200ms);
  });
  presence.Start(true);
  ASSERT_TRUE(client.WaitFrames(1));
  for (int i = 0; i < 100 && presence.message() != "bad field"; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(presence.message(), "bad field");
  for (int i = 0; i < 200 && presence.status() != DiscordStatus::Error; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(presence.status(), DiscordStatus::Error);
  EXPECT_EQ(presence.message(), "closed by Discord");
  presence.Stop();
}

TEST(DiscordPresenceService, MenuAndGameTimer) {
  Presence presence;
  presence.UpdateGame(GameSnapshot{"W", "A", 3, false, 10, -1});
  EXPECT_EQ(presence.summary(), "A / 10 energy \xC2\xB7 3% items");
  presence.SetMenu();
  EXPECT_EQ(presence.summary(), "In the menus");
  EXPECT_FALSE(presence.threadStarted());

  setenv("ZK2_DISCORD_APP", "99", 1);
  EXPECT_EQ(GetDiscordAppId(), "99");
  setenv("ZK2_DISCORD_APP", "", 1);
  EXPECT_EQ(GetDiscordAppId(), "");  // no application is built in
  unsetenv("ZK2_DISCORD_APP");
}

}  // namespace
