#pragma once
// Full-motion video: a THP movie on the disc read with one frame of read-ahead, an optional
// preloaded prefix kept in memory, frames decoded into a ring of eight YUV frames, the shown frame
// drawn as a quad whose three planes become RGB in four TEV stages, and the movie's audio mixed
// into the audio output after the game's own block with a small rate correction.
//
// Threads: the main thread constructs, pumps, updates, draws, mixes and destroys players; disc
// reads complete on the DVD worker, whose callback may start the read-ahead. The read state
// (current read and read-ahead) is guarded by the one movie lock, taken on both sides.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "gx/gx_types.hpp"

class CDvdFile;
class CRealDvdRequest;

// Gains by volume index, Q15: entry i = floor(32768 * i^2 / 16129).
extern const std::uint16_t kMovieVolumeCurve[128];

// The 48-byte file header, converted to native order.
struct SMovieHeader {
  std::uint32_t version = 0;
  std::uint32_t maxFrameSize = 0;
  std::uint32_t maxAudioSamples = 0;
  float fps = 0.0f;
  std::uint32_t frameCount = 0;
  std::uint32_t firstFrameSize = 0;
  std::uint32_t dataSize = 0;
  std::uint32_t componentOffset = 0;
  std::uint32_t frameTableOffset = 0;
  std::uint32_t firstFrameOffset = 0;
  std::uint32_t lastFrameOffset = 0;
};

// Component types: 0 video, 1 audio; others are skipped.
struct SMovieComponents {
  std::uint32_t count = 0;
  std::uint8_t types[16] = {};
};

// Largest picture and per-frame audio the player accepts (its ring holds eight of each).
inline constexpr std::uint32_t kMaxMovieWidth = 1024;
inline constexpr std::uint32_t kMaxMovieHeight = 1024;
inline constexpr std::uint32_t kMaxMovieAudioSamples = 0x10000;
// A frame's two leading words and its table of component sizes.
inline constexpr std::uint32_t kMovieFrameLeadBytes = 8;

SMovieHeader ReadMovieHeader(const std::uint8_t* bytes48);
SMovieComponents ReadMovieComponents(const std::uint8_t* bytes20);
// 29.97 and 59.94 become 30 and 60.
float NormalizeMovieRate(float fps);
// Why a movie of these headers cannot be played (null when it can): counts, rate, sizes and
// offsets are checked against the file's length and the player's limits.
const char* CheckMovieHeader(const SMovieHeader& header, const SMovieComponents& components, std::int64_t fileLength);
const char* CheckMovieVideo(std::uint32_t width, std::uint32_t height);

// One component of a frame.
struct SMovieComponentData {
  std::uint8_t type = 0;
  const std::uint8_t* data = nullptr;
  std::uint32_t size = 0;
};
// Splits a frame of `size` bytes into its components; false (and nothing reported) when the size
// table does not fit the frame.
bool SplitMovieFrame(const std::uint8_t* frame, std::uint32_t size, const SMovieComponents& components,
                     SMovieComponentData* out);

// One ring slot: the Y, U and V planes (tiled 8-bit intensity textures) and the frame's audio.
struct SMovieFrame {
  struct SBuffer {
    bool owned = false;
    std::uint8_t* data = nullptr;
  };
  SBuffer y, u, v, audio;
  std::uint32_t audioCount = 0;
  std::uint32_t audioPosition = 0;
};

// Plane sizes of a movie picture.
std::size_t MovieLumaBytes(std::uint32_t width, std::uint32_t height);
std::size_t MovieChromaBytes(std::uint32_t width, std::uint32_t height);
// Decodes every component of a frame into `slot` (planes of the movie's size, audio room for
// `maxAudioSamples`); false when the frame's size table is damaged or a component does not decode.
bool DecodeMovieFrameInto(SMovieFrame& slot, const std::uint8_t* frame, std::uint32_t size,
                          const SMovieComponents& components, std::uint32_t width, std::uint32_t height,
                          std::uint32_t maxAudioSamples);

// How far the view rectangle grows (positive) or shrinks (negative) on each side to show a
// movie of `movieWidth` x `movieHeight` at its aspect; `aspectOption` as the port's option.
void MovieDrawInsets(std::int32_t movieWidth, std::int32_t movieHeight, std::int32_t viewWidth,
                     std::int32_t viewHeight, std::int32_t aspectOption, std::int32_t& dx, std::int32_t& dy);

class CMoviePlayer {
 public:
  CMoviePlayer(const char* path, float preloadSeconds, bool loop, bool copyFilter);
  ~CMoviePlayer();
  CMoviePlayer(const CMoviePlayer&) = delete;
  CMoviePlayer& operator=(const CMoviePlayer&) = delete;

  bool PumpHeader();
  std::int32_t Update(float dt);
  void DrawRect(float x0, float x1, float z0, float z1);
  void GetDrawInsets(std::int32_t viewWidth, std::int32_t viewHeight, std::int32_t& dx, std::int32_t& dy) const;
  void Rewind();
  void SetPlayState(std::int32_t state) { playState_ = state; }
  std::int32_t GetPlayState() const { return playState_; }
  float GetDuration() const { return duration_; }
  float GetPlayTime() const { return elapsed_ + timeToNext_; }
  bool IsPreloaded() const { return std::int32_t(preloaded_.size()) >= framesToPreload_; }
  bool IsFinished() const;
  std::uint32_t GetWidth() const { return width_; }
  std::uint32_t GetHeight() const { return height_; }

  // For tests and benchmarks.
  float GetFramesPerSecond() const { return header_.fps; }
  std::uint32_t GetFrameCount() const { return header_.frameCount; }
  std::int32_t FramesToPreload() const { return framesToPreload_; }
  std::int32_t PreloadedFrames() const { return std::int32_t(preloaded_.size()); }
  float PreloadSeconds() const { return preloadSeconds_; }
  std::int32_t ShownFrame() const { return shownFrame_; }
  std::int32_t ShownRingIndex() const { return shownRing_; }
  std::int32_t FramesRead() const { return framesRead_; }
  bool HasAudio() const { return (flags_ & kHasAudio) != 0; }
  bool IsRefused() const { return refused_; }
  // The shown slot's planes, null before the first frame.
  const SMovieFrame* ShownFrameSlot() const;
  // Runs the audio post-mix step once, as the audio output would after the game's block.
  static void MixAudioBlockForTesting();

  static void SetMovieAudioEnabled(bool enabled);
  static bool IsMovieAudioEnabled();
  static void SetMovieMasterVolume(std::uint8_t volume);
  static int LivePlayers();

 private:
  struct SHeaderLoader;
  struct SRead {
    std::uint8_t* buffer = nullptr;
    std::unique_ptr<CRealDvdRequest> request;
  };
  struct SReadAhead {
    std::int32_t frame = 0;
    std::uint32_t offset = 0;
    std::uint32_t size = 0;
    std::uint8_t* buffer = nullptr;
    std::unique_ptr<CRealDvdRequest> request;
  };
  struct SPreloaded {
    bool owned = false;
    std::uint8_t* buffer = nullptr;
    std::uint32_t size = 0;
  };
  friend struct SMovieGlobals;
  friend void MovieReadDone(std::int32_t result, struct DVDFileRecord* record);
  friend void MovieMixHook();

  enum : std::uint8_t {
    kLoop = 1 << 0,
    kCopyFilter = 1 << 1,
    kSixtyFps = 1 << 2,
    kHasAudio = 1 << 3,
    kSkipAdvance = 1 << 4,
  };

  void FinishHeader();
  void Refuse(const char* why);
  void RequestNextFrame();
  std::unique_ptr<CRealDvdRequest> StartRead(std::uint8_t* buffer, std::uint32_t offset, std::uint32_t size);
  void StartReadAheadLocked();
  bool CurrentReadComplete();
  // Returns the frame's buffer and whether the preloaded frames took it.
  std::uint8_t* OnFrameRead(std::uint32_t& size, bool& kept);
  void DecodeFrame(const std::uint8_t* frame, std::uint32_t size);
  void AllocateRing();
  void FreeRing();
  void CancelReads();
  void StopAtDamagedFrame(std::uint32_t size, std::uint32_t offset);
  void MixInto(std::int16_t* out, const std::int16_t* game);
  bool ReadPair(std::int16_t pair[2]);

  std::unique_ptr<CDvdFile> file_;
  std::string path_;
  std::int64_t fileLength_ = 0;
  SMovieHeader header_;
  SMovieComponents components_;
  std::uint32_t width_ = 0, height_ = 0;
  std::uint32_t audioChannels_ = 0, audioRate_ = 0, audioSamples_ = 0;
  std::vector<SMovieFrame> ring_;
  bool ownsReadBuffer_ = false;
  SRead current_;
  std::uint32_t currentBufferSize_ = 0;
  std::vector<SPreloaded> preloaded_;
  std::unique_ptr<SHeaderLoader> loader_;
  std::uint32_t frameSize_ = 0, frameOffset_ = 0, loopSize_ = 0, loopOffset_ = 0;
  std::int32_t framesRead_ = 0, nextDecode_ = 0, shownFrame_ = 0, ringWrite_ = 0, shownRing_ = -1, audioRead_ = -1,
               decodedWaiting_ = 0;
  float timeToNext_ = 0.0f;
  SReadAhead readAhead_;
  std::int32_t playState_ = 1;
  float duration_ = 0.0f, elapsed_ = 0.0f;
  float preloadSeconds_ = 0.0f;
  std::int32_t framesToPreload_ = 0;
  std::uint8_t flags_ = 0;
  std::int32_t preloadedBytes_ = 0;
  std::int32_t drawsSinceAdvance_ = 0;
  std::uint8_t volume_ = 127;
  bool refused_ = false;
  bool headerDone_ = false;
  GXTextureObject planes_[3] = {};
};
