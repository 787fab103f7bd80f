// The library's output through SDL's disk driver and without a device.

#include <gtest/gtest.h>

#include <SDL3/SDL_audio.h>
#include <SDL3/SDL_thread.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <vector>

#include "tests/fixtures/musyx_group.hpp"
#include "tests/fixtures/musyx_song.hpp"
#include "tests/fixtures/temp_folder.hpp"
#include "musyx/musyx.hpp"
#include "musyx/musyx_hw.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"
#include "tests/extern/ruvive/lib/musyx/musyx_test_support.hpp"

namespace {

using ruvive::testing::ScopedEnv;

std::atomic<int> g_endedVoices{0};
void OnVoiceEvent(uint32_t, uint32_t) { g_endedVoices.fetch_add(1); }

std::vector<int16_t> ReadSamples(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> s(bytes.size() / 2);
  std::memcpy(s.data(), bytes.data(), s.size() * 2);
  return s;
}

struct Sine {
  std::vector<uint8_t> bytes;
  DspSampleInfo info;
  explicit Sine(int n) {
    for (int i = 0; i < n; ++i) {
      const auto v = static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * 440.0 * i / 32000.0)));
      bytes.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
      bytes.push_back(static_cast<uint8_t>(v & 0xFF));
    }
    info.data = bytes.data();
    info.length = static_cast<uint32_t>(n);
    info.format = 2;
  }
};

void StartSine(const DspSampleInfo& info) {
  dspLock();
  dspVoiceStart(0, 3, info, true, 0, 42, false, true);
  dspVoiceSetPitch(0, 0x1000);
  dspVoiceSetVolumes(0, 1, 1.0f, 0x400000, 0, 0.0f, 0.0f);
  dspVoiceAssignStudio(0, 0);
  dspUnlock();
}

// The voice rendered offline into frames, from its first frame until it ends.
std::vector<int16_t> RenderOffline(const DspSampleInfo& info) {
  dspLockCreate();
  dspUnlock();
  dspBuildResamplerTable();
  EXPECT_TRUE(dspTablesInit(8, 3, 0));
  g_dspMainIndex = g_dspAuxIndex = g_dspSubFrame = 0;
  StartSine(info);
  std::vector<int16_t> all;
  for (int f = 0; f < 200 && (f == 0 || dspVoiceIsActive(0)); ++f) {
    int16_t frame[320];
    dspMixFrame(frame);
    all.insert(all.end(), frame, frame + 320);
    g_dspMainIndex ^= 1;
    g_dspAuxIndex = (g_dspAuxIndex + 1) % 3;
    std::memset(g_dspVoices[0].changeWords, 0, sizeof g_dspVoices[0].changeWords);
  }
  dspTablesFree();
  dspLockDestroy();
  return all;
}

// A sine of this frequency at 32,000 Hz as a 16-bit sample of the group data.
fixtures::SampleDef ToneSample(uint16_t id, double hz, size_t length) {
  std::vector<int16_t> tone(length);
  for (size_t i = 0; i < length; ++i) tone[i] = static_cast<int16_t>(std::lround(9000 * std::sin(2 * M_PI * hz * i / 32000.0)));
  fixtures::SampleDef sample;
  sample.id = id;
  sample.data = fixtures::pcm16_be(tone);
  sample.length = static_cast<uint32_t>(length);
  return sample;
}

size_t FirstNonZero(const std::vector<int16_t>& s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != 0) return i;
  }
  return s.size();
}

// SDL's disk driver writing signed 16-bit stereo at 32,000 Hz to a file, five times real time.
struct DiskDriver {
  explicit DiskDriver(const std::string& path)
      : driver("SDL_AUDIO_DRIVER", "disk"),
        out("SDL_AUDIO_DISK_OUTPUT_FILE", path.c_str()),
        format("SDL_AUDIO_FORMAT", "S16LE"),
        rate("SDL_AUDIO_FREQUENCY", "32000"),
        channels("SDL_AUDIO_CHANNELS", "2"),
        scale("SDL_AUDIO_DISK_TIMESCALE", "0.2") {}
  ScopedSdlHint driver, out, format, rate, channels, scale;
};

// Plays the voice through the disk driver; returns the device file and the dump.
struct DiskRun {
  std::vector<int16_t> device, dump;
  bool endedInTime = false;
  int deviceRate = 0;
};
DiskRun PlayThroughDisk(const DspSampleInfo& info, bool muted) {
  fixtures::TempFolder folder;
  const std::string devicePath = folder.file("device.raw"), dumpPath = folder.file("dump.raw");
  const DiskDriver disk(devicePath);
  ScopedEnv dump("ZK_AUDIO_DUMP", dumpPath.c_str());
  EXPECT_EQ(mxInit(8, 8, 8, 3, 0, 0), 0);
  EXPECT_TRUE(dspOutputHasDevice());
  SDL_AudioSpec spec{};
  int deviceFrames = 0;
  SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &deviceFrames);
  dspLock();
  dspSetVoiceEventCallback(OnVoiceEvent);
  dspUnlock();
  SetMusyXOutputMuted(muted);
  g_endedVoices = 0;
  StartSine(info);
  // The sample lasts 8000 samples: 50 frames, a quarter second of output.
  const uint64_t start = SDL_GetTicksNS();
  while (g_endedVoices.load() == 0 && SDL_GetTicksNS() - start < 5'000'000'000ull) SDL_Delay(5);
  DiskRun run;
  run.endedInTime = g_endedVoices.load() == 1;
  run.deviceRate = spec.freq;
  SDL_Delay(100);
  mxQuit();
  SetMusyXOutputMuted(false);
  run.device = ReadSamples(devicePath);
  run.dump = ReadSamples(dumpPath);
  return run;
}

TEST(SoundLibDevice, HandStartedVoiceThroughTheDiskDriver) {
  Sine sine(8000);
  const std::vector<int16_t> offline = RenderOffline(sine.info);
  const size_t offlineStart = FirstNonZero(offline);
  ASSERT_LT(offlineStart, offline.size());

  auto expectHoldsOffline = [&](const std::vector<int16_t>& file, const char* what) {
    SCOPED_TRACE(what);
    const size_t at = FirstNonZero(file);
    ASSERT_GE(at, offlineStart);
    const size_t base = at - offlineStart;
    ASSERT_GE(file.size(), base + offline.size());
    for (size_t i = 0; i < offline.size(); ++i) ASSERT_EQ(file[base + i], offline[i]) << "sample " << i;
  };

  const DiskRun plain = PlayThroughDisk(sine.info, false);
  EXPECT_TRUE(plain.endedInTime);
  expectHoldsOffline(plain.dump, "dump");
  if (plain.deviceRate == 32000) {
    expectHoldsOffline(plain.device, "device file");
  } else {
    // This SDL opens the disk device at its own rate and converts: the file holds the same
    // sound resampled, a 440 Hz tone lasting as long as the voice.
    SCOPED_TRACE("device file at " + std::to_string(plain.deviceRate) + " Hz");
    const size_t first = FirstNonZero(plain.device);
    size_t last = plain.device.size();
    while (last > first && plain.device[last - 1] == 0) --last;
    const double seconds = (last - first) / 2.0 / plain.deviceRate;
    const size_t offlineLast = [&] {
      size_t l = offline.size();
      while (l > offlineStart && offline[l - 1] == 0) --l;
      return l;
    }();
    EXPECT_NEAR(seconds, (offlineLast - offlineStart) / 2.0 / 32000.0, 0.01);
    int crossings = 0;
    for (size_t i = first; i + 2 < last; i += 2) crossings += (plain.device[i] < 0) != (plain.device[i + 2] < 0);
    EXPECT_NEAR(crossings / 2.0 / seconds, 440.0, 10.0);
  }

  const DiskRun muted = PlayThroughDisk(sine.info, true);
  EXPECT_TRUE(muted.endedInTime) << "the voice still advances and ends";
  EXPECT_GT(muted.device.size(), offline.size());
  EXPECT_EQ(FirstNonZero(muted.device), muted.device.size()) << "muted output is silence";
  expectHoldsOffline(muted.dump, "the dump keeps the unmuted frames");
}

TEST(SoundLibDevice, WithoutADeviceTheLibraryRunsSilentlyOnItsPacer) {
  ScopedSdlHint driver("SDL_AUDIO_DRIVER", "no-such-driver");
  ::testing::internal::CaptureStderr();
  ASSERT_EQ(mxInit(8, 8, 8, 3, 0, 0), 0);
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("MusyX: audio device unavailable, running silently: ", 0), 0u) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_FALSE(dspOutputHasDevice());
  // The pacer keeps the clock: a short voice ends without any device.
  Sine sine(800);
  dspLock();
  dspSetVoiceEventCallback(OnVoiceEvent);
  dspUnlock();
  g_endedVoices = 0;
  StartSine(sine.info);
  const uint64_t start = SDL_GetTicksNS();
  while (g_endedVoices.load() == 0 && SDL_GetTicksNS() - start < 5'000'000'000ull) SDL_Delay(5);
  EXPECT_EQ(g_endedVoices.load(), 1);
  mxQuit();
}

TEST(SoundLibDevice, FailedTableAllocationUndoesTheLockAndTheDevice) {
  ScopedSdlHint driver("SDL_AUDIO_DRIVER", "dummy");
  mxSetAllocator([](size_t) -> void* { return nullptr; }, nullptr);
  uint32_t rate = 32000;
  EXPECT_EQ(dspInit(&rate, 8, 3, 0), -1);
  EXPECT_FALSE(dspOutputHasDevice());
  mxSetAllocator(nullptr, nullptr);
  // Nothing was left behind: a second start-up works and shuts down cleanly.
  EXPECT_EQ(mxInit(8, 8, 8, 3, 0, 0), 0);
  EXPECT_TRUE(dspOutputHasDevice());
  mxQuit();
}

TEST(SoundLibDevice, CallbackPushesWholeFramesForWhatIsAsked) {
  const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, 32000};
  SDL_AudioStream* stream = SDL_CreateAudioStream(&spec, &spec);
  ASSERT_NE(stream, nullptr);
  const struct {
    int asked;
    int frames;
  } cases[] = {{1, 1}, {640, 1}, {641, 2}, {0, 0}, {-5, 0}, {1920, 3}};
  for (auto c : cases) {
    SDL_ClearAudioStream(stream);
    dspOutputCallback(nullptr, stream, c.asked, c.asked);
    EXPECT_EQ(SDL_GetAudioStreamQueued(stream), c.frames * 640) << c.asked;
  }
  SDL_DestroyAudioStream(stream);
}

TEST(SoundLibDevice, LockIsReentrant) {
  dspLockCreate();  // taken
  dspLock();
  dspLock();
  dspUnlock();
  dspUnlock();
  dspUnlock();
  std::atomic<bool> got{false};
  SDL_Thread* t = SDL_CreateThread(
      [](void* p) -> int {
        dspLock();
        static_cast<std::atomic<bool>*>(p)->store(true);
        dspUnlock();
        return 0;
      },
      "lock test", &got);
  SDL_WaitThread(t, nullptr);
  EXPECT_TRUE(got.load());
  dspLockDestroy();
}

}  // namespace

// An effect pushed in a group and started through the library interface plays through the disk
// driver: its macro sets key 60, starts a sample recorded at key 48 (one octave up), waits 10 ms
// and keys it off. A second effect holds a looping sample until its group is popped.
TEST(SoundLibDevice, EffectMacroThroughTheDiskDriver) {
  fixtures::TempFolder folder;
  const std::string devicePath = folder.file("device.raw");
  const DiskDriver disk(devicePath);

  fixtures::SampleDef sample = ToneSample(3, 220.0, 8000);
  sample.rootKey = 48;
  fixtures::SampleDef held = sample;
  held.id = 4;
  held.loopStart = 0;
  held.loopLength = 8000;
  fixtures::GroupDef group;
  group.id = 1;
  group.macroIds = {0x8000 | 1, 2};
  group.sampleIds = {3, 4};
  group.effects = {{.effectId = 10, .soundId = 1}, {.effectId = 11, .soundId = 2}};
  fixtures::ProjectDef project;
  project.macros = {{1, fixtures::MacroAssembler().setNote(60).startSample(3).waitMs(10).keyOff().end().bytes()},
                    {2, fixtures::MacroAssembler().setNote(60).startSample(4).waitKeyOff().end().bytes()}};
  fixtures::GroupSet set = fixtures::build_group_set({group}, project, {sample, held});

  ASSERT_EQ(mxInit(8, 8, 8, 2, 0, 1 << 20), 0);
  SDL_AudioSpec spec{};
  int deviceFrames = 0;
  SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &deviceFrames);
  const double perMs = spec.freq / 1000.0;
  mxVolume(127, 0, 255);
  ASSERT_TRUE(mxPushGroup(set.group.data(), set.group.size(), 1, set.sampleData.data(), set.sampleData.size(),
                          set.directory.data(), set.directory.size(), set.project.data(), set.project.size()));
  const uint32_t id = mxFxStart(10, 255, 255, 0);
  ASSERT_NE(id, 0xFFFFFFFFu);
  const uint64_t start = SDL_GetTicksNS();
  while (mxFxCheck(id) != 0xFFFFFFFFu && SDL_GetTicksNS() - start < 5'000'000'000ull) SDL_Delay(5);
  EXPECT_EQ(mxFxCheck(id), 0xFFFFFFFFu) << "the macro ended";
  SDL_Delay(60);
  const uint32_t heldId = mxFxStart(11, 255, 255, 0);
  ASSERT_NE(heldId, 0xFFFFFFFFu);
  SDL_Delay(60);
  EXPECT_TRUE(mxPopGroup());
  EXPECT_EQ(mxFxCheck(heldId), 0xFFFFFFFFu);
  EXPECT_EQ(mxGetVoicesInUse(), 0u);
  SDL_Delay(60);
  mxQuit();

  const std::vector<int16_t> s = ReadSamples(devicePath);
  // The first sound: from its first sample to its last, left channel.
  const size_t first = FirstNonZero(s);
  ASSERT_LT(first, s.size());
  size_t last = first;
  while (last + 2 < s.size() && !(s[last] == 0 && s[last + 2] == 0 && s[last + 4] == 0 && s[last + 6] == 0)) last += 2;
  const double ms = (last - first) / 2.0 / perMs;
  EXPECT_GT(ms, 8.0);
  EXPECT_LT(ms, 40.0) << "keyed off after 10 ms, far short of the sample's 250 ms";
  // Periods between upward swings through +-1000 (the resampled edges carry small ripples).
  size_t firstUp = 0, lastUp = 0;
  int periods = -1;
  bool low = false;
  for (size_t i = first; i < last; i += 2) {
    if (s[i] < -1000) low = true;
    if (low && s[i] > 1000) {
      low = false;
      if (++periods == 0) firstUp = i;
      lastUp = i;
    }
  }
  ASSERT_GT(periods, 2);
  EXPECT_NEAR(periods / ((lastUp - firstUp) / 2.0 / spec.freq), 440.0, 25.0) << "key 60 plays the key-48 recording an octave up";
  // The held sound, then silence after the pop.
  size_t heldStart = last;
  while (heldStart < s.size() && s[heldStart] == 0) ++heldStart;
  ASSERT_LT(heldStart, s.size());
  size_t tail = s.size();
  while (tail > heldStart && s[tail - 1] == 0) --tail;
  EXPECT_LT(tail + static_cast<size_t>(perMs * 40), s.size()) << "the pop silenced the held sound";
}

// A song pushed in a song group and started through the library interface plays through the disk
// driver: a 500 ms note, then a 250 ms note an octave up, then silence when the song ends.
TEST(SoundLibDevice, SongThroughTheDiskDriver) {
  fixtures::TempFolder folder;
  const std::string devicePath = folder.file("device.raw");
  const DiskDriver disk(devicePath);

  fixtures::SampleDef sample = ToneSample(3, 200.0, 3200);
  sample.loopLength = 3200;
  fixtures::GroupDef group;
  group.id = 2;
  group.type = 0;
  group.macroIds = {1};
  group.sampleIds = {3};
  group.songBlock1 = fixtures::build_program_table({{.program = 0, .soundId = 1}});
  group.songBlock2 = fixtures::build_program_table({});
  group.songSetups = {fixtures::build_song_setup(9, {})};
  fixtures::ProjectDef project;
  project.macros = {{1, fixtures::MacroAssembler().startSample(3).waitKeyOff().keyOff().end().bytes()}};
  fixtures::GroupSet set = fixtures::build_group_set({group}, project, {sample});
  fixtures::SongDef def;
  fixtures::SongPattern pattern;
  pattern.events = {{.key = 60, .duration = 384}, {.delta = 384, .key = 72, .duration = 192}};
  def.patterns.push_back(pattern);
  fixtures::SongTrack track;
  track.regions = {{.startTick = 0, .pattern = 0}};
  def.tracks.push_back(track);
  const std::vector<uint8_t> song = fixtures::build_song(def);

  ASSERT_EQ(mxInit(8, 8, 8, 2, 0, 1 << 20), 0);
  SDL_AudioSpec spec{};
  int deviceFrames = 0;
  SDL_GetAudioDeviceFormat(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, &deviceFrames);
  const double perMs = spec.freq / 1000.0;
  mxVolume(127, 0, 255);
  ASSERT_TRUE(mxPushGroup(set.group.data(), set.group.size(), 2, set.sampleData.data(), set.sampleData.size(),
                          set.directory.data(), set.directory.size(), set.project.data(), set.project.size()));
  EXPECT_EQ(mxSongPlay(2, 8, song.data(), song.size(), nullptr, 0), 0xFFFFFFFFu) << "no such song";
  EXPECT_EQ(mxSongPlay(2, 9, song.data(), 40, nullptr, 0), 0xFFFFFFFFu) << "song data cut short";
  const uint32_t id = mxSongPlay(2, 9, song.data(), song.size(), nullptr, 0);
  ASSERT_NE(id, 0xFFFFFFFFu);
  EXPECT_TRUE(mxSongIsValid(id));
  const uint64_t start = SDL_GetTicksNS();
  while (mxSongIsValid(id) && SDL_GetTicksNS() - start < 5'000'000'000ull) SDL_Delay(5);
  EXPECT_FALSE(mxSongIsValid(id)) << "the song ended";
  SDL_Delay(60);
  EXPECT_EQ(mxGetVoicesInUse(), 0u);
  EXPECT_TRUE(mxPopGroup());
  mxQuit();

  const std::vector<int16_t> s = ReadSamples(devicePath);
  const size_t first = FirstNonZero(s);
  ASSERT_LT(first, s.size());
  size_t last = s.size();
  while (last > first && s[last - 1] == 0) --last;
  const double ms = (last - first) / 2.0 / perMs;
  EXPECT_GT(ms, 700.0);
  EXPECT_LT(ms, 850.0) << "two notes of 500 and 250 ms";
}
