// Sample streams over the sample-memory slots and reserved synth voices.

#include "musyx/musyx_stream.hpp"

#include <algorithm>
#include <cstring>

#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/synth.hpp"

namespace {

struct StreamSlot {
  uint32_t id = 0;
  uint32_t flags = 0;
  uint8_t state = 0;  // 0 free, 1 start pending, 2 playing, 3 stopped
  uint8_t format = 0;
  uint8_t slot = 255;
  uint8_t header = 0;
  MxStreamCallback callback = nullptr;
  uint8_t* buffer = nullptr;
  uint32_t length = 0, bytes = 0, ringBytes = 0;
  uint32_t lastPosition = 0;
  uint8_t adpcmInfo[40] = {};
  uint32_t voice = 0xFFFFFFFF;
  void* user = nullptr;
  uint32_t rate = 32000;
  uint8_t priority = 0, volume = 0, panUsed = 64, spanUsed = 0, auxA = 0, auxB = 0, pan = 64, span = 0, studio = 0;
  uint8_t filterOn = 0;
  int16_t filterA = 0, filterB = 0;
};

StreamSlot g_streams[kStreamSlots];
uint32_t g_nextStreamId = 0;
uint32_t g_countdown = 0;

StreamSlot* Find(uint32_t id) {
  for (StreamSlot& s : g_streams) {
    if (s.state != 0 && s.id == id) return &s;
  }
  return nullptr;
}

void AdjustForMode(StreamSlot& s) {
  const uint8_t mode = dspOutputMode();
  s.panUsed = (mode & 1) ? 64 : s.pan;
  s.spanUsed = (mode & 2) ? s.span : 0;
}

void SetMix(StreamSlot& s, uint8_t volume, uint8_t pan, uint8_t span, uint8_t auxA, uint8_t auxB) {
  s.volume = volume;
  s.pan = pan;
  s.span = span;
  s.auxA = auxA;
  s.auxB = auxB;
  AdjustForMode(s);
}

void ApplyMix(const StreamSlot& s) {
  dspVoiceSetVolumes(s.voice, 0, s.volume / 127.0f, static_cast<uint32_t>(s.panUsed) << 16,
                     static_cast<uint32_t>(s.spanUsed) << 16, s.auxA / 127.0f, s.auxB / 127.0f);
}

uint32_t PitchOf(uint32_t rate) { return static_cast<uint32_t>(static_cast<uint64_t>(rate) * 4096 / 32000); }

// Byte offset of a sample position in the ring or the slot copy.
uint32_t ByteOf(const StreamSlot& s, uint32_t position) {
  return s.format == 1 ? position / 14 * 8 : position * 2;
}
uint32_t ByteEnd(const StreamSlot& s, uint32_t position) {  // ADPCM rounded up to whole frames
  return s.format == 1 ? (position + 13) / 14 * 8 : position * 2;
}

// Copies the 32-byte-aligned span covering [from, to) of the ring to the same place in the slot.
// The span never reaches past the ring, which may end short of the rounded slot size.
void Upload(const StreamSlot& s, uint32_t from, uint32_t to) {
  uint32_t size = 0;
  auto* memory = static_cast<uint8_t*>(GetSampleMemory(s.slot, &size));
  if (!memory || to <= from) return;
  const uint32_t start = from & ~31u;
  const uint32_t end = std::min({(to + 31) & ~31u, s.ringBytes, size});
  if (end > start) CopySampleData(s.buffer + start, memory + start, end - start, nullptr, nullptr);
}

void StartVoice(StreamSlot& s) {
  DspSampleInfo info;
  info.info = s.rate | 0x40000000u;
  info.data = static_cast<const uint8_t*>(GetSampleMemory(s.slot, nullptr));
  info.adpcm = s.format == 1 ? s.adpcmInfo : nullptr;
  info.length = info.loopLength = s.length;
  info.loopStart = 0;
  info.format = s.format == 1 ? 4 : 2;
  if (s.format == 1) s.adpcmInfo[2] = s.adpcmInfo[3] = s.header;
  dspVoiceStart(s.voice, 0xFFFF, info, true, 0xFFFFFFFF, dspSynthVoices()[s.voice].voiceId, true, true);
  dspVoiceSetFilter(s.voice, s.filterOn != 0, s.filterA, s.filterB);
  dspVoiceSetPitch(s.voice, PitchOf(s.rate));
  ApplyMix(s);
  dspVoiceAssignStudio(s.voice, s.studio);
  s.state = 2;
  if (!(s.flags & kStreamSelfCopy)) Upload(s, 0, s.bytes);
}

void Refill(StreamSlot& s) {
  uint32_t p = dspVoiceGetPosition(s.voice);
  if (s.format == 1) p = p / 14 * 14;
  const uint32_t o = s.lastPosition, n = s.length;
  if (p >= n) p %= n;
  if (p == o) return;
  uint32_t delivered;
  const uint32_t id = s.id;
  if (o < p) delivered = s.callback(s.buffer + ByteOf(s, o), p - o, nullptr, 0, s.user);
  else if (p == 0) delivered = s.callback(s.buffer + ByteOf(s, o), n - o, nullptr, 0, s.user);
  else delivered = s.callback(s.buffer + ByteOf(s, o), n - o, s.buffer, p, s.user);
  if (delivered == 0 || s.state != 2 || s.id != id) return;
  delivered = std::min(delivered, o < p ? p - o : (p == 0 ? n - o : n - o + p));
  const uint32_t g = (o + delivered) % n;
  s.lastPosition = g;
  if (!(s.flags & kStreamSelfCopy)) {
    if (g == 0 || delivered >= n - o) {
      Upload(s, ByteOf(s, o), s.bytes);
      if (g != 0) Upload(s, 0, ByteOf(s, g));
    } else {
      Upload(s, ByteOf(s, o), ByteEnd(s, g));
    }
    if (s.format == 1) {
      s.header = s.buffer[0];
      s.adpcmInfo[3] = s.header;
    }
  }
}

}  // namespace

void dspStreamsInit() {
  for (StreamSlot& s : g_streams) s = StreamSlot{};
  g_nextStreamId = 0;
  g_countdown = 0;
}

uint8_t dspStreamState(uint32_t id) {
  DspLockGuard lock;
  const StreamSlot* s = Find(id);
  return s ? s->state : 0;
}

uint32_t mxStreamAlloc(uint8_t priority, void* buffer, uint32_t length, uint32_t rate, uint8_t volume, uint8_t pan,
                       uint8_t span, uint8_t auxA, uint8_t auxB, uint8_t studio, uint32_t flags, MxStreamCallback callback,
                       void* user, const uint8_t* adpcmInfo) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !buffer || !callback || length == 0 || length > 0x7FFFFFF) return 0xFFFFFFFF;
  StreamSlot* s = nullptr;
  for (StreamSlot& slot : g_streams) {
    if (slot.state == 0) {
      s = &slot;
      break;
    }
  }
  if (!s) return 0xFFFFFFFF;
  uint32_t id = g_nextStreamId;
  while (Find(id) || id == 0xFFFFFFFF) ++id;
  g_nextStreamId = id + 1;
  *s = StreamSlot{};
  s->id = id;
  s->flags = flags;
  s->buffer = static_cast<uint8_t*>(buffer);
  s->length = length;
  s->format = (flags & kStreamAdpcm) ? 1 : 0;
  s->ringBytes = s->format == 1 ? (length + 13) / 14 * 8 : length * 2;
  s->bytes = (s->ringBytes + 31) & ~31u;
  s->callback = callback;
  if (s->format == 1 && adpcmInfo) {
    std::memcpy(s->adpcmInfo + 8, adpcmInfo + 8, 32);
    s->adpcmInfo[0] = 8;
    s->adpcmInfo[1] = 0;
  }
  s->header = s->format == 1 ? s->buffer[0] : 0;
  s->rate = rate;
  s->studio = studio < kDspMaxStudios ? studio : 0;
  s->priority = priority;
  SetMix(*s, volume, pan, span, auxA, auxB);
  s->user = user;
  s->state = 3;
  s->slot = AllocSampleMemory(s->bytes);
  if (s->slot == 255) {
    s->state = 0;
    return 0xFFFFFFFF;
  }
  if (!(flags & kStreamNoStart) && !mxStreamStart(id)) {
    // A stream that cannot start gives its sample memory back with its slot.
    FreeSampleMemory(s->slot);
    s->slot = 255;
    s->state = 0;
    return 0xFFFFFFFF;
  }
  return id;
}

bool mxStreamStart(uint32_t id) {
  DspLockGuard lock;
  StreamSlot* s = Find(id);
  if (!s) return false;
  if (s->state != 3) return true;
  const uint32_t v = AllocateStreamVoice(s->priority);
  if (v == 0xFFFFFFFF) return false;
  s->voice = v;
  s->lastPosition = 0;
  s->state = 1;
  return true;
}

void mxStreamStop(uint32_t id) {
  DspLockGuard lock;
  StreamSlot* s = Find(id);
  if (!s || (s->state != 1 && s->state != 2)) return;
  ReleaseStreamVoice(s->voice);
  dspVoiceUnlink(s->voice);
  s->voice = 0xFFFFFFFF;
  s->state = 3;
}

void mxStreamFree(uint32_t id) {
  DspLockGuard lock;
  StreamSlot* s = Find(id);
  if (!s) return;
  mxStreamStop(id);
  FreeSampleMemory(s->slot);
  s->slot = 255;
  s->state = 0;
}

void mxStreamMixEx(uint32_t id, uint8_t volume, uint8_t pan, uint8_t span, uint8_t auxA, uint8_t auxB) {
  DspLockGuard lock;
  StreamSlot* s = Find(id);
  if (!s) return;
  SetMix(*s, volume, pan, span, auxA, auxB);
  if (s->state == 2) ApplyMix(*s);
}

void mxStreamMix(uint32_t id, uint8_t volume, uint8_t pan, uint8_t span, uint8_t auxA) {
  mxStreamMixEx(id, volume, pan, span, auxA, 0);
}

void mxStreamSetRate(uint32_t id, uint32_t rate) {
  DspLockGuard lock;
  StreamSlot* s = Find(id);
  if (!s) return;
  s->rate = rate;
  if (s->state == 2) dspVoiceSetPitch(s->voice, PitchOf(rate));
}

void mxStreamSetFilter(uint32_t id, bool on, uint32_t cutoffHz) {
  DspLockGuard lock;
  StreamSlot* s = Find(id);
  if (!s) return;
  s->filterOn = on ? 1 : 0;
  s->filterA = s->filterB = 0;
  if (on) dspLowpassCoefficients(cutoffHz, &s->filterA, &s->filterB);
  if (s->state == 2) dspVoiceSetFilter(s->voice, on, s->filterA, s->filterB);
}

void mxStreamSetAdpcmInfo(uint32_t id, const int16_t* coefficients) {
  DspLockGuard lock;
  StreamSlot* s = Find(id);
  if (!s || !coefficients) return;
  std::memcpy(s->adpcmInfo + 8, coefficients, 32);
  s->adpcmInfo[0] = 8;
  s->adpcmInfo[1] = 0;
}

void mxStreamUploadRange(uint32_t id, uint32_t offset1, uint32_t count1, uint32_t offset2, uint32_t count2) {
  DspLockGuard lock;
  StreamSlot* s = Find(id);
  if (!s || !(s->flags & kStreamSelfCopy)) return;
  for (auto [offset, count] : {std::pair{offset1, count1}, std::pair{offset2, count2}}) {
    if (count == 0 || offset >= s->length) continue;
    count = std::min(count, s->length - offset);
    Upload(*s, ByteOf(*s, offset), ByteOf(*s, offset) + ByteEnd(*s, count));
  }
  if (s->format == 1) {
    s->header = s->buffer[0];
    if (s->voice != 0xFFFFFFFF) s->adpcmInfo[3] = s->header;
  }
}

void dspStreamEnded(uint32_t voice) {
  for (StreamSlot& s : g_streams) {
    if ((s.state == 1 || s.state == 2) && s.voice == voice) {
      if (s.state == 2) ReleaseStreamVoice(voice);
      s.voice = 0xFFFFFFFF;
      s.state = 3;
      s.callback(nullptr, 0, nullptr, 0, s.user);
      return;
    }
  }
}

void dspStreamsRemix() {
  for (StreamSlot& s : g_streams) {
    if (s.state == 0) continue;
    AdjustForMode(s);
    if (s.state == 2) ApplyMix(s);
  }
}

void dspStreamsUpdate() {
  if (g_countdown-- != 0) return;
  g_countdown = 3;
  const uint32_t count = std::min<uint32_t>(g_dspVoiceCount, kStreamSlots);
  for (uint32_t i = 0; i < count; ++i) {
    StreamSlot& s = g_streams[i];
    if (s.state == 1) StartVoice(s);
    else if (s.state == 2) Refill(s);
  }
}
