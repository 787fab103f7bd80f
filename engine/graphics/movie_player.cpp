#include "engine/graphics/movie_player.hpp"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "engine/audio/audio_post_mix_interim.hpp"
#include "engine/foundation/dvd_requests.hpp"
#include "engine/foundation/game_allocator.hpp"
#include "engine/graphics/big_endian_bytes.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/gx_cache.hpp"
#include "engine/graphics/texture.hpp"
#include "dvd/dvd.hpp"
#include "gx/gx.hpp"
#include "gx/gx_vertex.hpp"
#include "platform/options.hpp"
#include "thp/thp.hpp"

namespace {

constexpr int kRingSlots = 8;
constexpr int kRegistrySlots = 16;
constexpr int kWaitFrames = 7;
constexpr int kStartWaitUpdates = 30;
constexpr int kMixFrames = 160;
constexpr int kMixBytes = kMixFrames * 4;

std::uint32_t Align(std::uint32_t value, std::uint32_t to) { return (value + to - 1) / to * to; }

const CAllocCallStack kMovieLabel{0, "CMoviePlayer", "movie data"};

std::uint8_t* AllocZeroed(std::size_t bytes) {
  const std::size_t rounded = (std::max<std::size_t>(bytes, 1) + 31) & ~std::size_t{31};
  auto* p = static_cast<std::uint8_t*>(GameHeapAlloc(rounded, 0, 0, 0, &kMovieLabel));
  if (p) std::memset(p, 0, rounded);
  return p;
}

void FreeBuffer(std::uint8_t*& p) {
  if (p) GameHeapFree(p);
  p = nullptr;
}

}  // namespace

// ---- process-wide state ----

struct SMovieGlobals {
  int live = 0;
  bool decoderReady = false;
  // The read registry: which player a pending read belongs to.
  std::mutex registryLock;
  struct SSlot {
    DVDFileRecord* record = nullptr;
    CMoviePlayer* player = nullptr;
  } registry[kRegistrySlots];
  // The one movie lock over every player's read state; the completion path takes it first.
  std::recursive_mutex movieLock;
  CMoviePlayer* audioSource = nullptr;
  // The mixer.
  CMoviePlayer* mixing = nullptr;
  bool started = false;
  std::int16_t previous[2] = {};
  std::int16_t current[2] = {};
  float level = -1.0f;
  std::uint32_t phase = 0;
  alignas(32) std::int16_t mixBuffers[2][kMixFrames * 2] = {};
  int nextMix = 0;
  const void* gameBuffer = nullptr;
  // The start-up wait.
  CMoviePlayer* waiting = nullptr;
  int waitCounter = 0;
  std::uint8_t audioEnabled = 1;
  std::uint8_t masterVolume = 127;
};

namespace {
SMovieGlobals& G() {
  static SMovieGlobals g;
  return g;
}

void Register(DVDFileRecord* record, CMoviePlayer* player) {
  SMovieGlobals& g = G();
  std::lock_guard lock(g.registryLock);
  SMovieGlobals::SSlot* empty = nullptr;
  for (auto& slot : g.registry) {
    if (slot.record == record) {
      slot.player = player;
      return;
    }
    if (!slot.record && !empty) empty = &slot;
  }
  if (empty) *empty = {record, player};
  // Every slot belongs to another read: this read starts no read-ahead.
}

CMoviePlayer* TakeRegistration(DVDFileRecord* record) {
  SMovieGlobals& g = G();
  std::lock_guard lock(g.registryLock);
  for (auto& slot : g.registry) {
    if (slot.record == record) {
      CMoviePlayer* player = slot.player;
      slot = {};
      return player;
    }
  }
  return nullptr;
}

void ForgetRegistrations(CMoviePlayer* player) {
  SMovieGlobals& g = G();
  std::lock_guard lock(g.registryLock);
  for (auto& slot : g.registry) {
    if (slot.player == player) slot = {};
  }
}

void ForgetRecord(DVDFileRecord* record) {
  SMovieGlobals& g = G();
  std::lock_guard lock(g.registryLock);
  for (auto& slot : g.registry) {
    if (slot.record == record) slot = {};
  }
}

// Ends a read: cancelled (waiting while the worker still carries it out, so its completion callback
// has returned) and deleted. Never called under the movie lock, which that callback takes.
void EndRead(std::unique_ptr<CRealDvdRequest>& request) {
  if (!request) return;
  request->RequestCancel();
  ForgetRecord(&request->Record());
  request.reset();
}

}  // namespace

// ---- the player ----

struct CMoviePlayer::SHeaderLoader {
  std::unique_ptr<CDvdRequest> header, video, audio;
  std::uint8_t* buffer = nullptr;  // 64 bytes: the header, then the two records at 0 and 32
  int stage = 0;
  ~SHeaderLoader() {
    for (auto* r : {&header, &video, &audio}) {
      if (*r && !(*r)->IsComplete()) {
        (*r)->RequestCancel();
        (*r)->WaitForCompletion();
      }
      r->reset();
    }
    FreeBuffer(buffer);
  }
};

void MovieMixHook();
void MovieReadDone(std::int32_t result, DVDFileRecord* record);

CMoviePlayer::CMoviePlayer(const char* path, float preloadSeconds, bool loop, bool copyFilter)
    : path_(path ? path : ""), preloadSeconds_(preloadSeconds) {
  flags_ = std::uint8_t((loop ? kLoop : 0) | (copyFilter ? kCopyFilter : 0));
  SMovieGlobals& g = G();
  if (g.live++ == 0) AddAudioPostMixHook(MovieMixHook);
  if (!g.decoderReady) g.decoderReady = THPInitDecoder() != 0;
  // The port never runs the 50 Hz video mode, so the "_pal" variant is never asked for.
  file_ = std::make_unique<CDvdFile>(path_.c_str());
  fileLength_ = file_->Length();
  loader_ = std::make_unique<SHeaderLoader>();
  loader_->buffer = AllocZeroed(64);
  if (fileLength_ < 48 || !loader_->buffer) {
    Refuse(fileLength_ < 0 ? "not found" : "shorter than its header");
    return;
  }
  loader_->header = file_->AsyncSeekRead(loader_->buffer, 64, 0, 0);
}

CMoviePlayer::~CMoviePlayer() {
  CancelReads();
  SMovieGlobals& g = G();
  {
    std::lock_guard lock(g.movieLock);
    if (g.waiting == this) {
      g.waiting = nullptr;
      g.waitCounter = 0;
    }
    if (g.mixing == this) {
      g.mixing = nullptr;
      g.started = false;
    }
    if (g.audioSource == this) g.audioSource = nullptr;
  }
  ForgetRegistrations(this);
  if (--g.live == 0) RemoveAudioPostMixHook(MovieMixHook);
  loader_.reset();
  for (SPreloaded& p : preloaded_) {
    if (p.owned) FreeBuffer(p.buffer);
  }
  if (ownsReadBuffer_) FreeBuffer(current_.buffer);
  FreeRing();
}

void CMoviePlayer::Refuse(const char* why) {
  if (!refused_) std::fprintf(stderr, "[movie] %s: %s; not played\n", path_.c_str(), why);
  refused_ = true;
  headerDone_ = true;
  loader_.reset();
}

bool CMoviePlayer::PumpHeader() {
  if (headerDone_) return false;
  SHeaderLoader& l = *loader_;
  if (l.stage == 0) {
    if (!l.header->IsComplete()) return true;
    header_ = ReadMovieHeader(l.buffer);
    header_.fps = NormalizeMovieRate(header_.fps);
    if (std::fabs(header_.fps - 60.0f) < 1e-5f) flags_ |= kSixtyFps;
    if (std::int64_t(header_.componentOffset) + 20 > fileLength_) {
      Refuse("the component information lies past the end of the file");
      return false;
    }
    std::memset(l.buffer, 0, 64);
    l.header = file_->AsyncSeekRead(l.buffer, 32, 0, std::int32_t(header_.componentOffset));
    l.stage = 1;
    return true;
  }
  if (l.stage == 1) {
    if (!l.header->IsComplete()) return true;
    components_ = ReadMovieComponents(l.buffer);
    if (const char* why = CheckMovieHeader(header_, components_, fileLength_)) {
      Refuse(why);
      return false;
    }
    std::memset(l.buffer, 0, 64);
    std::uint64_t at = std::uint64_t(header_.componentOffset) + 20;
    for (std::uint32_t i = 0; i < components_.count; ++i) {
      if (at + 12 > std::uint64_t(fileLength_)) break;
      if (components_.types[i] == 0 && !l.video) {
        l.video = file_->AsyncSeekRead(l.buffer, 32, 0, std::int32_t(at));
        at += 12;
      } else if (components_.types[i] == 1 && !l.audio) {
        l.audio = file_->AsyncSeekRead(l.buffer + 32, 32, 0, std::int32_t(at));
        flags_ |= kHasAudio;
        at += 16;
      } else if (components_.types[i] == 0) {
        at += 12;
      } else if (components_.types[i] == 1) {
        at += 16;
      }
    }
    l.stage = 2;
    return true;
  }
  if ((l.video && !l.video->IsComplete()) || (l.audio && !l.audio->IsComplete())) return true;
  if (l.video) {
    width_ = LoadBe32(l.buffer);
    height_ = LoadBe32(l.buffer + 4);
    if (const char* why = CheckMovieVideo(width_, height_)) {
      Refuse(why);
      return false;
    }
  }
  if (l.audio) {
    audioChannels_ = LoadBe32(l.buffer + 32);
    audioRate_ = LoadBe32(l.buffer + 36);
    audioSamples_ = LoadBe32(l.buffer + 40);
  }
  FinishHeader();
  return false;
}

void CMoviePlayer::FinishHeader() {
  loader_.reset();
  headerDone_ = true;
  ring_.reserve(kRingSlots);
  frameSize_ = loopSize_ = header_.firstFrameSize;
  frameOffset_ = loopOffset_ = header_.firstFrameOffset;
  duration_ = float(header_.frameCount) / header_.fps;
  if (preloadSeconds_ < 0.0f) {
    framesToPreload_ = std::int32_t(std::min<std::uint32_t>(header_.frameCount, 0x7FFFFFFF));
    preloadSeconds_ = duration_;
  } else if (preloadSeconds_ > 0.0f) {
    const double frames = std::trunc(double(header_.fps) * double(preloadSeconds_));
    framesToPreload_ = std::int32_t(std::min<double>(frames, double(std::min<std::uint32_t>(header_.frameCount, 0x7FFFFFFF))));
    preloadSeconds_ = std::min(duration_, preloadSeconds_);
  }
  if (framesToPreload_ > 0) preloaded_.reserve(std::size_t(std::min(framesToPreload_, 1024)));
  RequestNextFrame();
}

std::unique_ptr<CRealDvdRequest> CMoviePlayer::StartRead(std::uint8_t* buffer, std::uint32_t offset,
                                                         std::uint32_t size) {
  const std::uint32_t rounded = Align(size, 32);
  auto request = std::make_unique<CRealDvdRequest>(path_, buffer, rounded);
  DVDFileRecord& record = request->Record();
  CRealDvdRequest::NoteReadIssued();
  if (!DVDOpen(CDvdFile::DiscPath(path_.c_str()), &record)) {
    record.state.store(kDVDStateFailed);  // completes as a failed read: zeros
    return request;
  }
  Register(&record, this);
  DVDReadAsync(&record, buffer, std::int32_t(rounded), std::int32_t(offset), MovieReadDone);
  return request;
}

void CMoviePlayer::RequestNextFrame() {
  if (refused_ || framesRead_ >= std::int32_t(header_.frameCount)) return;
  std::unique_ptr<CRealDvdRequest> dropped;
  std::uint8_t* droppedBuffer = nullptr;
  bool adopted = false;
  {
    std::lock_guard lock(G().movieLock);
    if (readAhead_.request && readAhead_.offset == frameOffset_ && readAhead_.size == frameSize_ &&
        readAhead_.frame == framesRead_) {
      current_.buffer = readAhead_.buffer;
      current_.request = std::move(readAhead_.request);
      currentBufferSize_ = readAhead_.size;
      ownsReadBuffer_ = true;
      readAhead_.buffer = nullptr;
      adopted = true;
      if (current_.request->IsComplete()) StartReadAheadLocked();
    } else {
      dropped = std::move(readAhead_.request);
      droppedBuffer = readAhead_.buffer;
      readAhead_.buffer = nullptr;
      readAhead_.frame = std::int32_t(header_.frameCount);
    }
  }
  if (dropped) EndRead(dropped);
  FreeBuffer(droppedBuffer);
  if (adopted) return;
  std::uint8_t* buffer = AllocZeroed(frameSize_);
  if (!buffer) {
    std::fprintf(stderr, "[movie] %s: no memory for a frame of %u bytes; the movie stops here\n", path_.c_str(),
                 frameSize_);
    std::lock_guard lock(G().movieLock);
    header_.frameCount = std::uint32_t(std::max(framesRead_, 1));
    return;
  }
  auto request = StartRead(buffer, frameOffset_, frameSize_);
  std::lock_guard lock(G().movieLock);
  current_.buffer = buffer;
  current_.request = std::move(request);
  currentBufferSize_ = frameSize_;
  ownsReadBuffer_ = true;
}

// Under the movie lock.
void CMoviePlayer::StartReadAheadLocked() {
  if (readAhead_.request || !current_.request || !current_.buffer) return;
  const std::int32_t frame = framesRead_ + 1;
  if (frame >= std::int32_t(header_.frameCount)) return;
  const std::uint32_t size = LoadBe32(current_.buffer);
  const std::uint64_t offset = std::uint64_t(frameOffset_) + frameSize_;
  if (!MovieFrameFits(size, offset, components_, fileLength_)) return;  // the main thread stops there
  std::uint8_t* buffer = AllocZeroed(size);
  if (!buffer) return;
  readAhead_.frame = frame;
  readAhead_.offset = std::uint32_t(offset);
  readAhead_.size = size;
  readAhead_.buffer = buffer;
  readAhead_.request = StartRead(buffer, std::uint32_t(offset), size);
}

void MovieReadDone(std::int32_t, DVDFileRecord* record) {
  SMovieGlobals& g = G();
  std::lock_guard lock(g.movieLock);
  CMoviePlayer* player = TakeRegistration(record);
  if (!player) return;
  if (!player->readAhead_.request && player->current_.request && &player->current_.request->Record() == record)
    player->StartReadAheadLocked();
}

bool CMoviePlayer::CurrentReadComplete() {
  std::lock_guard lock(G().movieLock);
  return current_.request && current_.request->IsComplete();
}

void CMoviePlayer::StopAtDamagedFrame(std::uint32_t size, std::uint32_t offset) {
  std::fprintf(stderr, "[movie] %s: frame %d has a damaged size (%u bytes at %u); the movie ends after %d frames\n",
               path_.c_str(), framesRead_, size, offset, framesRead_);
  header_.frameCount = std::uint32_t(framesRead_);
  framesToPreload_ = std::min(framesToPreload_, framesRead_);
  duration_ = float(header_.frameCount) / header_.fps;
}

std::uint8_t* CMoviePlayer::OnFrameRead(std::uint32_t& size, bool& kept) {
  std::unique_ptr<CRealDvdRequest> request;
  std::uint8_t* buffer;
  {
    std::lock_guard lock(G().movieLock);
    request = std::move(current_.request);
    buffer = current_.buffer;
    current_.buffer = nullptr;
    ownsReadBuffer_ = false;
  }
  EndRead(request);
  // The read position and counters are read by the completion path: changed under the lock.
  std::lock_guard lock(G().movieLock);
  size = frameSize_;
  kept = false;
  if (framesRead_ == std::int32_t(preloaded_.size()) && framesRead_ < framesToPreload_) {
    preloaded_.push_back({true, buffer, frameSize_});
    preloadedBytes_ += std::int32_t(frameSize_);
    kept = true;
  }
  const std::uint32_t nextSize = LoadBe32(buffer);
  const std::uint64_t nextOffset = std::uint64_t(frameOffset_) + frameSize_;
  frameOffset_ = std::uint32_t(std::min<std::uint64_t>(nextOffset, 0xFFFFFFFFu));
  frameSize_ = nextSize;
  ++framesRead_;
  if (framesRead_ < std::int32_t(header_.frameCount) && !MovieFrameFits(nextSize, nextOffset, components_, fileLength_)) {
    // A size of 0 or past the end (a failed read gives zeros) would read for ever: stop here.
    StopAtDamagedFrame(nextSize, std::uint32_t(std::min<std::uint64_t>(nextOffset, 0xFFFFFFFFu)));
    frameSize_ = header_.firstFrameSize;
    frameOffset_ = header_.firstFrameOffset;
  }
  if (framesRead_ == framesToPreload_) {
    if (framesToPreload_ >= std::int32_t(header_.frameCount)) {
      loopSize_ = header_.firstFrameSize;
      loopOffset_ = header_.firstFrameOffset;
    } else {
      loopSize_ = frameSize_;
      loopOffset_ = frameOffset_;
    }
  }
  if (framesRead_ >= std::int32_t(header_.frameCount) && (flags_ & kLoop)) {
    frameSize_ = loopSize_;
    frameOffset_ = loopOffset_;
    framesRead_ = framesToPreload_;
  }
  return buffer;
}

void CMoviePlayer::AllocateRing() {
  if (!ring_.empty()) return;
  ring_.resize(kRingSlots);
  for (SMovieFrame& slot : ring_) {
    if (width_ && height_) {
      slot.y = {true, AllocZeroed(MovieLumaBytes(width_, height_))};
      slot.u = {true, AllocZeroed(MovieChromaBytes(width_, height_))};
      slot.v = {true, AllocZeroed(MovieChromaBytes(width_, height_))};
      if (!slot.y.data || !slot.u.data || !slot.v.data) FreeBuffer(slot.y.data), FreeBuffer(slot.u.data), FreeBuffer(slot.v.data);
    }
    if (flags_ & kHasAudio) slot.audio = {true, AllocZeroed(std::size_t(header_.maxAudioSamples) * 4)};
  }
}

void CMoviePlayer::FreeRing() {
  for (SMovieFrame& slot : ring_) {
    for (SMovieFrame::SBuffer* b : {&slot.y, &slot.u, &slot.v, &slot.audio}) {
      if (b->owned) FreeBuffer(b->data);
      *b = {};
    }
  }
  ring_.clear();
}

void CMoviePlayer::DecodeFrame(const std::uint8_t* frame, std::uint32_t size) {
  AllocateRing();
  SMovieFrame& slot = ring_[std::size_t(ringWrite_)];
  if (!DecodeMovieFrameInto(slot, frame, size, components_, width_, height_, header_.maxAudioSamples)) {
    std::fprintf(stderr, "[movie] %s: frame %d is damaged; shown as far as it decoded\n", path_.c_str(), nextDecode_);
  }
  ringWrite_ = (ringWrite_ + 1) % kRingSlots;
}

std::int32_t CMoviePlayer::Update(float dt) {
  if (!headerDone_ || refused_) return 0;
  const bool loop = (flags_ & kLoop) != 0;
  auto nextWrap = [&] {
    ++nextDecode_;
    if (loop && nextDecode_ >= std::int32_t(header_.frameCount)) nextDecode_ = 0;
  };
  if (framesRead_ < framesToPreload_) {
    if (CurrentReadComplete()) {
      std::uint32_t size;
      bool kept;
      std::uint8_t* buffer = OnFrameRead(size, kept);
      if (!kept) FreeBuffer(buffer);
    }
    const std::int32_t count = std::int32_t(preloaded_.size());
    bool idle;
    {
      std::lock_guard lock(G().movieLock);
      idle = !current_.request;
    }
    if (idle && framesRead_ >= count && framesRead_ < framesToPreload_ && count < std::int32_t(header_.frameCount))
      RequestNextFrame();
  } else {
    while (decodedWaiting_ < kWaitFrames && nextDecode_ >= std::int32_t(preloaded_.size()) &&
           framesRead_ >= std::int32_t(preloaded_.size()) && CurrentReadComplete()) {
      std::uint32_t size;
      bool kept;
      std::uint8_t* buffer = OnFrameRead(size, kept);
      RequestNextFrame();
      DecodeFrame(buffer, size);
      if (!kept) FreeBuffer(buffer);
      ++decodedWaiting_;
      nextWrap();
    }
  }
  const bool playing = playState_ == 1;
  bool idle;
  {
    std::lock_guard lock(G().movieLock);
    idle = !current_.request;
  }
  if (playing && idle && std::int32_t(preloaded_.size()) < std::int32_t(header_.frameCount)) RequestNextFrame();
  if (playing && decodedWaiting_ < kWaitFrames && nextDecode_ < framesToPreload_) {
    const std::int32_t count = std::int32_t(preloaded_.size());
    if (count == 0) return -1;
    // A preloaded frame not in memory yet is waited for, not stood in for by the last one read.
    if (nextDecode_ < count) {
      const SPreloaded& p = preloaded_[std::size_t(nextDecode_)];
      DecodeFrame(p.buffer, p.size);
      ++decodedWaiting_;
      nextWrap();
    }
  }
  SMovieGlobals& g = G();
  if (shownRing_ == -1 && playing && (flags_ & kHasAudio)) {
    if (g.waiting != this) {
      g.waiting = this;
      g.waitCounter = 0;
    }
    if (decodedWaiting_ < kWaitFrames) {
      bool pending;
      {
        std::lock_guard lock(g.movieLock);
        pending = current_.request != nullptr;
      }
      if (g.waitCounter < kStartWaitUpdates && (pending || nextDecode_ < framesToPreload_)) {
        ++g.waitCounter;
        return decodedWaiting_;
      }
    }
    if (decodedWaiting_ == 0) return 0;
  } else if (decodedWaiting_ == 0 || !playing) {
    return decodedWaiting_;
  }
  elapsed_ += dt;
  elapsed_ = loop ? std::fmod(elapsed_, duration_) : std::min(elapsed_, duration_);
  timeToNext_ -= dt;
  if (timeToNext_ <= 0.0f) {
    if (flags_ & kSkipAdvance) {
      flags_ &= std::uint8_t(~kSkipAdvance);
      timeToNext_ += dt;
    } else {
      shownRing_ = (shownRing_ + 1) % kRingSlots;
      if (audioRead_ == -1) audioRead_ = 0;
      --decodedWaiting_;
      ++shownFrame_;
      if (loop && shownFrame_ >= std::int32_t(header_.frameCount)) shownFrame_ = 0;
      drawsSinceAdvance_ = 0;
      timeToNext_ += 1.0f / header_.fps;
    }
  }
  return decodedWaiting_;
}

void CMoviePlayer::CancelReads() {
  std::unique_ptr<CRealDvdRequest> current, ahead;
  std::uint8_t* aheadBuffer = nullptr;
  {
    std::lock_guard lock(G().movieLock);
    current = std::move(current_.request);
    ahead = std::move(readAhead_.request);
    aheadBuffer = readAhead_.buffer;
    readAhead_.buffer = nullptr;
  }
  EndRead(current);
  EndRead(ahead);
  FreeBuffer(aheadBuffer);
}

void CMoviePlayer::Rewind() {
  CancelReads();
  std::lock_guard lock(G().movieLock);
  if (ownsReadBuffer_) FreeBuffer(current_.buffer);
  current_.buffer = nullptr;
  ownsReadBuffer_ = false;
  frameSize_ = loopSize_ = header_.firstFrameSize;
  frameOffset_ = loopOffset_ = header_.firstFrameOffset;
  framesRead_ = nextDecode_ = shownFrame_ = ringWrite_ = decodedWaiting_ = 0;
  shownRing_ = audioRead_ = -1;
  timeToNext_ = 0.0f;
  elapsed_ = 0.0f;
  SMovieGlobals& g = G();
  if (g.mixing == this) {
    g.mixing = nullptr;
    g.started = false;
  }
  FreeRing();
  // Preloaded frames stay; reading resumes after them.
  if (!preloaded_.empty()) {
    framesRead_ = std::int32_t(preloaded_.size());
    // The offset after the last preloaded frame: walk their sizes.
    std::uint64_t offset = header_.firstFrameOffset;
    for (const SPreloaded& p : preloaded_) offset += p.size;
    frameOffset_ = std::uint32_t(std::min<std::uint64_t>(offset, 0xFFFFFFFFu));
    frameSize_ = LoadBe32(preloaded_.back().buffer);
    if (framesRead_ >= std::int32_t(header_.frameCount)) {
      framesRead_ = std::int32_t(header_.frameCount);
      if (flags_ & kLoop) {
        frameSize_ = loopSize_;
        frameOffset_ = loopOffset_;
      }
    } else if (framesRead_ >= framesToPreload_) {
      loopSize_ = frameSize_;
      loopOffset_ = frameOffset_;
    }
  }
}

bool CMoviePlayer::IsFinished() const {
  if (refused_) return true;
  return !(flags_ & kLoop) && headerDone_ && shownFrame_ == std::int32_t(header_.frameCount);
}

const SMovieFrame* CMoviePlayer::ShownFrameSlot() const {
  if (shownRing_ < 0 || ring_.empty()) return nullptr;
  return &ring_[std::size_t(shownRing_)];
}

void CMoviePlayer::GetDrawInsets(std::int32_t w, std::int32_t h, std::int32_t& dx, std::int32_t& dy) const {
  MovieDrawInsets(std::int32_t(width_), std::int32_t(height_), w, h, OptionAspect(), dx, dy);
}

namespace {
// GX's numbers for the draw.
constexpr std::uint32_t kTexI8 = 1, kClamp = 0, kNear = 0;
constexpr std::uint32_t kPos = 9, kTex0 = 13, kDirect = 1, kFormat7 = 7;
constexpr std::uint32_t kCC_C0 = 2, kCC_CPREV = 0, kCC_APREV = 1, kCC_TEXC = 8, kCC_ONE = 12, kCC_KONST = 14, kCC_ZERO = 15;
constexpr std::uint32_t kCA_APREV = 0, kCA_A0 = 1, kCA_TEXA = 4, kCA_KONST = 6, kCA_ZERO = 7;
constexpr std::uint32_t kAdd = 0, kSub = 1, kBiasZero = 0, kScale1 = 0, kScale2 = 1, kPrev = 0;
constexpr std::uint8_t kKc0 = 0x0C, kKc1 = 0x0D, kKc2 = 0x0E, kKa0 = 0x1C, kKa1 = 0x1D;
constexpr std::uint32_t kAlways = 7;

struct SMovieTevStage {
  std::uint32_t coordinate, map;
  std::uint32_t color[4];
  std::uint32_t colorOp, colorScale;
  bool colorClamp;
  std::uint32_t alpha[4];
  std::uint32_t alphaOp;
  bool alphaClamp;
  std::uint8_t konstColor, konstAlpha;  // 0: left as it is
};

// U into blue and the alpha chain, V into red (the colour doubled), Y added to both, then green
// taken from the alpha.
constexpr SMovieTevStage kMovieStages[4] = {
    {1, 1, {kCC_ZERO, kCC_TEXC, kCC_KONST, kCC_C0}, kAdd, kScale1, false,
     {kCA_ZERO, kCA_TEXA, kCA_KONST, kCA_A0}, kSub, false, kKc0, kKa0},
    {1, 2, {kCC_ZERO, kCC_TEXC, kCC_KONST, kCC_CPREV}, kAdd, kScale2, false,
     {kCA_ZERO, kCA_TEXA, kCA_KONST, kCA_APREV}, kSub, false, kKc1, kKa1},
    {0, 0, {kCC_ZERO, kCC_TEXC, kCC_ONE, kCC_CPREV}, kAdd, kScale1, true,
     {kCA_TEXA, kCA_ZERO, kCA_ZERO, kCA_APREV}, kAdd, true, 0, 0},
    {0xFF, 0xFF, {kCC_APREV, kCC_CPREV, kCC_KONST, kCC_ZERO}, kAdd, kScale1, true,
     {kCA_ZERO, kCA_ZERO, kCA_ZERO, kCA_ZERO}, kAdd, true, kKc2, 0},
};
}  // namespace

void CMoviePlayer::DrawRect(float x0, float x1, float z0, float z1) {
  const SMovieFrame* slot = ShownFrameSlot();
  if (!slot || !slot->y.data || !slot->u.data || !slot->v.data) return;
  CGfx::SetCopyFilterEnabled((flags_ & kCopyFilter) != 0);
  G().audioSource = this;

  CGxCache::SetVertexDescriptorWord(kDirect << (2 * kPos - 18) | kDirect << (2 * kTex0 - 18));
  GXSetVertexAttributeFormat(kFormat7, kPos, 1, 4, 0);
  GXSetVertexAttributeFormat(kFormat7, kTex0, 1, 2, 0);
  CGxCache::SetDepthState(true, kAlways, false);
  CGxCache::SetBlendMode(0, 1, 0, 15);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetTexCoordGen(0, 1, 4, 60, false, 125);
  CGxCache::SetTexCoordGen(1, 1, 4, 60, false, 125);
  CGxCache::SetTexCoordGeneratorCount(2);
  GXSetColorWrite(true);
  GXSetAlphaWrite(false);
  CGxCache::SetTevStageCount(4);
  for (int stage = 0; stage < 4; ++stage) {
    const SMovieTevStage& t = kMovieStages[stage];
    CGxCache::SetTevStageSources(stage, t.coordinate, t.map, 0xFF);
    CGxCache::SetTevStageColorInputs(stage, t.color[0], t.color[1], t.color[2], t.color[3]);
    CGxCache::SetTevStageColorOperation(stage, t.colorOp, kBiasZero, t.colorScale, t.colorClamp, kPrev);
    CGxCache::SetTevStageAlphaInputs(stage, t.alpha[0], t.alpha[1], t.alpha[2], t.alpha[3]);
    CGxCache::SetTevStageAlphaOperation(stage, t.alphaOp, kBiasZero, kScale1, t.alphaClamp, kPrev);
    if (t.konstColor) CGxCache::SelectTevConstantColor(stage, t.konstColor);
    if (t.konstAlpha) CGxCache::SelectTevConstantAlpha(stage, t.konstAlpha);
  }
  GXSetTevColorRegisterS10(1, GXColorS10{-90, 0, -114, 135});
  CGxCache::SetTevConstantColor(0, CColor(0, 0, 226, 88));
  CGxCache::SetTevConstantColor(1, CColor(179, 0, 0, 182));
  CGxCache::SetTevConstantColor(2, CColor(255, 0, 255, 128));

  const std::uint16_t cw = std::uint16_t((width_ + 1) / 2), ch = std::uint16_t((height_ + 1) / 2);
  GXInitTextureObject(&planes_[0], slot->y.data, std::uint16_t(width_), std::uint16_t(height_), kTexI8, kClamp,
                      kClamp, false);
  GXInitTextureObject(&planes_[1], slot->u.data, cw, ch, kTexI8, kClamp, kClamp, false);
  GXInitTextureObject(&planes_[2], slot->v.data, cw, ch, kTexI8, kClamp, kClamp, false);
  for (std::uint32_t map = 0; map < 3; ++map) {
    GXSetTextureObjectFilter(&planes_[map], kNear, kNear, 0.0f, 0.0f, 0.0f, false, false, 0);
    GXBindTextureObject(&planes_[map], map);
    InvalidateTextureSlot(map);
  }

  CGxCache::Begin(0xA0, kFormat7, 4);
  GXWritePositionF32x3(x0, 0.0f, z1);
  GXWriteTexCoordU16x2(0, 0);
  GXWritePositionF32x3(x0, 0.0f, z0);
  GXWriteTexCoordU16x2(0, 1);
  GXWritePositionF32x3(x1, 0.0f, z0);
  GXWriteTexCoordU16x2(1, 1);
  GXWritePositionF32x3(x1, 0.0f, z1);
  GXWriteTexCoordU16x2(1, 0);
  CGxCache::End();

  CGxCache::SetDepthState(true, kAlways, false);
  CGxCache::SetBlendMode(0, 1, 0, 15);
  CGxCache::SetTexCoordGeneratorCount(1);
  CGxCache::SetColorChannelCount(0);
  CGxCache::SetTevStageCount(1);
  CGxCache::SetTevStageSources(0, 0, 0, 0xFF);
  CGxCache::SetAlphaTest(kAlways, 0, 0, kAlways, 0);
  ++drawsSinceAdvance_;
}

// ---- audio ----

bool CMoviePlayer::ReadPair(std::int16_t pair[2]) {
  if (audioRead_ < 0 || ring_.empty()) return false;
  for (int tried = 0; tried < kRingSlots; ++tried) {
    SMovieFrame& slot = ring_[std::size_t(audioRead_)];
    if (slot.audio.data && slot.audioPosition < slot.audioCount) {
      const auto* samples = reinterpret_cast<const std::int16_t*>(slot.audio.data);
      pair[0] = samples[2 * slot.audioPosition];
      pair[1] = samples[2 * slot.audioPosition + 1];
      if (++slot.audioPosition >= slot.audioCount) audioRead_ = (audioRead_ + 1) % kRingSlots;
      return true;
    }
    return false;
  }
  return false;
}

void CMoviePlayer::MixInto(std::int16_t* out, const std::int16_t* game) {
  SMovieGlobals& g = G();
  if (audioRead_ == -1) {
    if (game) std::memcpy(out, game, kMixBytes);
    else std::memset(out, 0, kMixBytes);
    if (g.mixing == this) g.started = false;
    return;
  }
  std::int32_t gain = 0;
  if (g.audioEnabled) {
    const std::uint32_t index = std::min<std::uint32_t>((std::uint32_t(g.masterVolume) * volume_ * 100) >> 14, 127);
    gain = kMovieVolumeCurve[index];
  }
  if (g.mixing != this || !g.started) {
    g.level = -1.0f;
    g.phase = 0;
    g.previous[0] = g.previous[1] = g.current[0] = g.current[1] = 0;
    g.mixing = this;
    g.started = true;
    ReadPair(g.previous);
    ReadPair(g.current);
  }
  float buffered = 0.0f;
  if (!ring_.empty()) {
    for (int i = 0; i < kRingSlots; ++i) {
      const SMovieFrame& slot = ring_[std::size_t((audioRead_ + i) % kRingSlots)];
      if (slot.audioPosition >= slot.audioCount) break;
      buffered += float(slot.audioCount - slot.audioPosition);
    }
  }
  g.level = g.level < 0.0f ? buffered : g.level + (buffered - g.level) * 0.005f;
  const float rate = audioRate_ ? float(audioRate_) : 32000.0f;
  const float fps = header_.fps > 1.0f ? header_.fps : 30.0f;
  const float perFrame = rate / fps;
  const float target = std::max(7.0f * perFrame - 0.084f * rate, perFrame);
  const float e = (g.level - target) / target * 0.02f;
  const std::uint32_t step =
      e > 0.005f ? 65863u : std::uint32_t((std::max(e, -0.005f) + 1.0f) * 65536.0f);
  for (int i = 0; i < kMixFrames; ++i) {
    g.phase += step;
    while (g.phase > 0xFFFF) {
      g.previous[0] = g.current[0];
      g.previous[1] = g.current[1];
      std::int16_t next[2];
      if (ReadPair(next)) {
        g.current[0] = next[0];
        g.current[1] = next[1];
      } else {
        g.current[0] = std::int16_t(g.current[0] * 7 / 8);
        g.current[1] = std::int16_t(g.current[1] * 7 / 8);
      }
      g.phase -= 0x10000;
    }
    for (int c = 0; c < 2; ++c) {
      const std::int32_t prev = g.previous[c], cur = g.current[c];
      const std::int32_t value = prev + (((cur - prev) * std::int32_t(g.phase >> 1)) >> 15);
      std::int32_t sample = (gain * value) >> 15;
      if (game) sample += game[2 * i + c];
      out[2 * i + c] = std::int16_t(std::clamp(sample, -32768, 32767));
    }
  }
}

void MovieMixHook() {
  SMovieGlobals& g = G();
  CMoviePlayer* source = g.audioSource;
  if (!source || !(source->flags_ & CMoviePlayer::kHasAudio)) return;
  g.gameBuffer = AIGetCurrentDmaBuffer();
  // The game's block is read as 160 frames; a shorter one is padded with silence.
  alignas(4) std::int16_t padded[kMixFrames * 2];
  const std::int16_t* game = static_cast<const std::int16_t*>(g.gameBuffer);
  const std::int32_t length = game ? AIGetCurrentDmaLength() : 0;
  if (game && length < kMixBytes) {
    std::memset(padded, 0, sizeof padded);
    if (length > 0) std::memcpy(padded, game, std::size_t(length));
    game = padded;
  }
  std::int16_t* out = g.mixBuffers[g.nextMix];
  g.nextMix ^= 1;
  AISetDmaBuffer(out, kMixBytes);
  source->MixInto(out, game);
}

void CMoviePlayer::MixAudioBlockForTesting() { MovieMixHook(); }

void CMoviePlayer::SetMovieAudioEnabled(bool enabled) { G().audioEnabled = enabled ? 1 : 0; }
bool CMoviePlayer::IsMovieAudioEnabled() { return G().audioEnabled != 0; }
void CMoviePlayer::SetMovieMasterVolume(std::uint8_t volume) { G().masterVolume = std::min<std::uint8_t>(volume, 127); }
int CMoviePlayer::LivePlayers() { return G().live; }
