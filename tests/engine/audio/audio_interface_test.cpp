// The audio-interface output on SDL's dummy driver and without a device, and the output switches.

#include <gtest/gtest.h>

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_timer.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "engine/audio/audio_interface.hpp"
#include "musyx/musyx_hw.hpp"
#include "platform/online/audio_switches.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

// A handed-over buffer per call, its first byte counting the calls.
int g_calls = 0;
int32_t g_length = 640;
uint8_t g_buffers[2][1024];
void HandOver() {
  uint8_t* b = g_buffers[g_calls & 1];
  std::memset(b, 0, sizeof g_buffers[0]);
  b[0] = static_cast<uint8_t>(++g_calls);
  AISetBuffer(b, g_length);
}
void HandOverNothing() { ++g_calls; }

class AudioInterface : public ::testing::Test {
 protected:
  void SetUp() override {
    SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "dummy");
    unsetenv("ZK_DISABLE_AI_AUDIO");
    g_calls = 0;
    g_length = 640;
  }
  void TearDown() override {
    AIShutdown();
    SDL_ResetHint(SDL_HINT_AUDIO_DRIVER);
    unsetenv("ZK_DISABLE_AI_AUDIO");
  }
  // Holds the device so that only the pump changes what is queued.
  static void PauseDevice() { ASSERT_TRUE(SDL_PauseAudioStreamDevice(AIStreamForTesting())); }
  static int Queued() { return SDL_GetAudioStreamQueued(AIStreamForTesting()); }
};

TEST_F(AudioInterface, DumpHoldsExactlyTheQueuedBytesAndGainIsStored) {
  // The dump opens at the first queued buffer of the process: this test comes first.
  fixtures::TempFolder folder;
  const std::string path = folder.file("ai.raw");
  setenv("ZK_AI_DUMP", path.c_str(), 1);
  AIStartUp(nullptr);
  PauseDevice();
  AIRegisterBufferCallback(HandOver);
  AIPumpOutput();
  unsetenv("ZK_AI_DUMP");
  std::ifstream in(path, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_EQ(static_cast<int>(bytes.size()), Queued());
  EXPECT_EQ(bytes[0], 1);
  EXPECT_EQ(bytes[640], 2);

  for (float bad : {0.0f, -1.0f}) {
    AISetGain(bad);
    EXPECT_EQ(AIGetGain(), 1.0f);
  }
  AISetGain(1.5f);
  EXPECT_EQ(SDL_GetAudioStreamGain(AIStreamForTesting()), 1.5f);
  AISetGain(1.0f);
}

TEST_F(AudioInterface, DeviceModeFillsToSixtyFourMilliseconds) {
  AIStartUp(nullptr);
  ASSERT_TRUE(AIIsStreamedAudioActive());
  PauseDevice();
  AIRegisterBufferCallback(HandOver);
  AIPumpOutput();
  EXPECT_EQ(g_calls, 13) << "an empty stream takes 13 buffers";
  EXPECT_EQ(Queued(), 8320);
  AIPumpOutput();
  EXPECT_EQ(g_calls, 13) << "8,192 bytes or more: none";

  // A new owner starts without the old owner's tail.
  AIRegisterBufferCallback(HandOver);
  EXPECT_EQ(Queued(), 0);

  const struct {
    const char* name;
    int32_t length;
    int expectedBytes;
  } cases[] = {{"642 bytes is not whole frames: silence instead", 642, 640},
               {"zero", 0, 640},
               {"negative", -4, 640},
               {"a whole 1,024", 1024, 1024}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    AIRegisterBufferCallback(HandOver);
    g_length = c.length;
    // One buffer: fill just below the target first.
    AIPumpOutput();
    const int before = Queued();
    EXPECT_EQ(before % c.expectedBytes, 0);
    EXPECT_GE(before, 8192);
    if (c.length != c.expectedBytes) {
      std::vector<uint8_t> q(before);
      SDL_GetAudioStreamData(AIStreamForTesting(), q.data(), before);
      for (uint8_t byte : q) ASSERT_EQ(byte, 0);
    }
  }
  g_length = 640;

  // A callback that hands over nothing gives 640 bytes of silence per request.
  AIRegisterBufferCallback(HandOverNothing);
  g_calls = 0;
  AIPumpOutput();
  EXPECT_EQ(g_calls, 13);
  EXPECT_EQ(Queued(), 8320);
}

TEST_F(AudioInterface, PacedModeDropsABacklogBeyondEight) {
  setenv("ZK_DISABLE_AI_AUDIO", "1", 1);
  AIStartUp(nullptr);
  EXPECT_FALSE(AIIsStreamedAudioActive());
  AIRegisterBufferCallback(HandOver);
  SDL_Delay(100);
  AIPumpOutput();
  EXPECT_EQ(g_calls, 8) << "a frame 100 ms late calls 8 times";
  AIPumpOutput();
  EXPECT_LE(g_calls, 9) << "the rest of the backlog is dropped";

  // Not running: no callback, and the clock follows, so resuming gives no burst.
  AISetRunning(false);
  SDL_Delay(50);
  AIPumpOutput();
  const int stopped = g_calls;
  AISetRunning(true);
  AIPumpOutput();
  EXPECT_LE(g_calls - stopped, 1);
}

TEST_F(AudioInterface, UnknownDriverRunsPacedWithTheMessage) {
  SDL_SetHint(SDL_HINT_AUDIO_DRIVER, "no-such-driver");
  ::testing::internal::CaptureStderr();
  AIStartUp(nullptr);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("AI audio initialization failed: ", 0), 0u) << err;
  EXPECT_FALSE(AIIsStreamedAudioActive());
}

// ---- Output switches ----------------------------------------------------------------------------

TEST_F(AudioInterface, StreamedSwitchDropsTheQueueAndReopens) {
  setenv("ZK_DISABLE_AI_AUDIO", "1", 1);
  AIStartUp(nullptr);
  EXPECT_FALSE(IsStreamedAudioOn()) << "off from the start under the variable";
  SetStreamedAudioOn(true);
  ASSERT_TRUE(IsStreamedAudioOn()) << "ticking the box opens the device";
  PauseDevice();
  AIRegisterBufferCallback(HandOver);
  AIPumpOutput();
  ASSERT_GT(Queued(), 0);
  SetStreamedAudioOn(false);
  EXPECT_EQ(Queued(), 0) << "switching off drops what was queued";
  AIPumpOutput();
  EXPECT_EQ(Queued(), 0) << "and queues nothing more";
  const int calls = g_calls;
  SetStreamedAudioOn(true);
  EXPECT_EQ(Queued(), 0);
  AIPumpOutput();
  EXPECT_EQ(Queued(), 8320);
  // The blocks queued now are the ones produced now, not those from while it was off.
  std::vector<uint8_t> first(640);
  SDL_GetAudioStreamData(AIStreamForTesting(), first.data(), 640);
  EXPECT_GT(first[0], static_cast<uint8_t>(calls));
}

TEST(AudioSwitches, MusyXSwitchSetsTheMuteFlag) {
  EXPECT_TRUE(IsMusyXAudioOn());
  EXPECT_FALSE(MusyXOutputMuted());
  SetMusyXAudioOn(false);
  EXPECT_FALSE(IsMusyXAudioOn());
  EXPECT_TRUE(MusyXOutputMuted());
  SetMusyXAudioOn(true);
  EXPECT_TRUE(IsMusyXAudioOn());
  EXPECT_FALSE(MusyXOutputMuted());
}

}  // namespace
