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

#include "engine/graphics/movie_format.hpp"
#include "gx/gx_types.hpp"

class CDvdFile;
class CRealDvdRequest;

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
