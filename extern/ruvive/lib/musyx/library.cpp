// The sound library's interface: start-up and shutdown, effects, volume groups, sample-memory
// contexts and the push and pop of audio groups with the one check of their data.
//
// Contexts are caller-owned records linked here; the list and the current context are written
// only by the game thread (the frame never reads them). The rest is under the library lock.

#include "musyx/musyx.hpp"

#include <algorithm>
#include <cstring>

#include "log.hpp"
#include "musyx/midi.hpp"
#include "musyx/musyx_3d.hpp"
#include "musyx/musyx_data.hpp"
#include "musyx/musyx_stream.hpp"
#include "musyx/sequencer.hpp"
#include "musyx/synth.hpp"

namespace {

const ruvive::LogModule kLog{"musyx"};

constexpr uint32_t kDefaultContextId = 0xFFFFFFFE;
constexpr uint32_t kEndOffset = 0xFFFFFFFF;
constexpr size_t kHeaderSize = 40;

// Game thread.
SampleContext g_defaultContext;
SampleContext* g_contexts = nullptr;
SampleContext* g_current = nullptr;
uint32_t g_contextCounter = 0;
uint32_t g_musicVoices = 0, g_effectVoices = 0;

// A bounded view of caller data: every read is checked against its size.
struct Span {
  const uint8_t* data;
  size_t size;
  bool fits(size_t at, size_t n) const { return at <= size && n <= size - at; }
  template <typename T>
  T get(size_t at) const {
    T v;
    std::memcpy(&v, data + at, sizeof(T));
    return v;
  }
};

struct Header {
  uint32_t next;
  uint16_t id, type;
  uint32_t macros, samples, tables, keymaps, layers, extra, song2, setups;
};

Header ReadHeader(const Span& g, size_t at) {
  Header h;
  h.next = g.get<uint32_t>(at);
  h.id = g.get<uint16_t>(at + 4);
  h.type = g.get<uint16_t>(at + 6);
  uint32_t* fields[] = {&h.macros, &h.samples, &h.tables, &h.keymaps, &h.layers, &h.extra, &h.song2, &h.setups};
  for (size_t i = 0; i < 8; ++i) *fields[i] = g.get<uint32_t>(at + 8 + i * 4);
  return h;
}

// Finds the header of a group; the walk only moves forward, so it ends.
const char* FindHeader(const Span& g, uint16_t groupId, size_t* found) {
  size_t at = 0;
  for (;;) {
    if (!g.fits(at, 4)) return "group header outside the data";
    const uint32_t next = g.get<uint32_t>(at);
    if (next == kEndOffset) return "no such group";
    if (!g.fits(at, kHeaderSize)) return "group header outside the data";
    if (g.get<uint16_t>(at + 4) == groupId) {
      *found = at;
      return nullptr;
    }
    if (next <= at || next % 4 != 0) return "group header chain does not move forward";
    at = next;
  }
}

// An id list: 16-bit entries up to 0xFFFF inside the data, each range start followed by its end.
const char* CheckIdList(const Span& g, uint32_t at, uint32_t* bytes) {
  if (at % 2 != 0) return "id list misaligned";
  for (size_t i = at;; i += 2) {
    if (!g.fits(i, 2)) return "id list runs off the data";
    const uint16_t w = g.get<uint16_t>(i);
    if (w == 0xFFFF) {
      *bytes = static_cast<uint32_t>(i + 2 - at);
      return nullptr;
    }
    if (w & 0x8000) {
      i += 2;
      if (!g.fits(i, 2) || g.get<uint16_t>(i) == 0xFFFF) return "id range without its end";
    }
  }
}

template <typename Fn>
void ForEachId(const uint8_t* list, Fn fn) {
  for (size_t i = 0;; i += 2) {
    uint16_t w;
    std::memcpy(&w, list + i, 2);
    if (w == 0xFFFF) return;
    if (w & 0x8000) {
      uint16_t last;
      std::memcpy(&last, list + i + 2, 2);
      for (uint32_t id = w & 0x3FFF; id <= last; ++id) fn(static_cast<uint16_t>(id));
      i += 2;
    } else {
      fn(w);
    }
  }
}

// The record of an id in a project chain; data size in *size. Chains are checked at push. The
// search starts at *cursor (the record after the last one found) and wraps to the chain's start,
// so ids asked in the chain's own order cost one step each.
const uint8_t* ChainFind(const Span& p, uint32_t chain, size_t* cursor, uint16_t id, uint32_t* size) {
  const size_t from = *cursor < chain ? chain : *cursor;
  for (int pass = 0; pass < 2; ++pass) {
    const size_t begin = pass == 0 ? from : chain;
    for (size_t at = begin;;) {
      if (pass == 1 && at == from) return nullptr;
      const uint32_t next = p.get<uint32_t>(at);
      if (next == kEndOffset) break;
      if (p.get<uint16_t>(at + 4) == id) {
        *size = next - 8;
        *cursor = at + next;
        return p.data + at + 8;
      }
      at += next;
    }
    if (from == chain) return nullptr;
  }
  return nullptr;
}

const char* CheckChain(const Span& p, uint32_t chain, uint32_t minimum, bool layers) {
  for (size_t at = chain;;) {
    if (at % 4 != 0 || !p.fits(at, 4)) return "project chain outside the data";
    const uint32_t next = p.get<uint32_t>(at);
    if (next == kEndOffset) return nullptr;
    if (next < 8 + minimum || !p.fits(at, next)) return "project record outside the data";
    if (layers) {
      const uint16_t count = p.get<uint16_t>(at + 8);
      if (12 + static_cast<size_t>(count) * 12 > next) return "layer entries outside their record";
    }
    at += next;
  }
}

uint32_t SampleBytesOf(uint32_t count, uint8_t format) {
  switch (format) {
    case 0: case 1: case 4: case 5: return static_cast<uint32_t>((static_cast<uint64_t>(count) + 13) / 14 * 8);
    case 2: case 6: return count * 2;
    case 3: return count;
    default: return 0xFFFFFFFF;
  }
}

const char* CheckDirectory(const Span& d, const Span& samples, uint32_t* count) {
  if (reinterpret_cast<uintptr_t>(d.data) % 4 != 0) return "sample directory misaligned";
  for (uint32_t n = 0;; ++n) {
    const size_t at = static_cast<size_t>(n) * sizeof(SampleDirEntry);
    if (!d.fits(at, 2)) return "sample directory runs off its data";
    if (d.get<uint16_t>(at) == 0xFFFF) {
      *count = n;
      return nullptr;
    }
    if (!d.fits(at, sizeof(SampleDirEntry))) return "sample directory runs off its data";
    SampleDirEntry e;
    std::memcpy(&e, d.data + at, sizeof e);
    const uint8_t format = static_cast<uint8_t>(e.typeLength >> 24);
    const uint32_t length = e.typeLength & 0xFFFFFF;
    const uint32_t bytes = SampleBytesOf(length, format);
    if (bytes == 0xFFFFFFFF) return "sample of an unknown format";
    if (!samples.fits(e.dataOffset, bytes)) return "sample data outside the sample block";
    if (e.loopLength != 0 && (e.loopStart > length || e.loopLength > length - e.loopStart)) return "sample loop outside the sample";
    if (e.extraOffset != 0) {
      const size_t need = format == 1 ? 40 + static_cast<size_t>((length + 13) / 14) * 6 : 40;
      if (e.extraOffset % 2 != 0 || !d.fits(e.extraOffset, need)) return "sample's extra block outside the directory";
    }
  }
}

bool Overlap(size_t a, size_t an, size_t b, size_t bn) { return an != 0 && bn != 0 && a < b + bn && b < a + an; }

// The group headers of the data and the id lists of each, walked as far as they are sound; the
// effect table [at, at + bytes) may overlap none of them.
const char* CheckEffectTableApart(const Span& g, size_t at, size_t bytes) {
  for (size_t header = 0; g.fits(header, 4);) {
    const uint32_t next = g.get<uint32_t>(header);
    if (Overlap(at, bytes, header, next == kEndOffset ? 4 : kHeaderSize)) return "effect table overlaps a group header";
    if (next == kEndOffset || !g.fits(header, kHeaderSize)) return nullptr;
    const Header h = ReadHeader(g, header);
    for (uint32_t list : {h.macros, h.samples, h.tables, h.keymaps, h.layers}) {
      uint32_t listBytes = 0;
      if (!CheckIdList(g, list, &listBytes) && Overlap(at, bytes, list, listBytes)) {
        return "effect table overlaps an id list";
      }
    }
    if (next <= header || next % 4 != 0) return nullptr;
    header = next;
  }
  return nullptr;
}

// Everything the push and, later, the synth read of this group, checked once.
const char* CheckGroup(const Span& g, const Header& h, const Span& samples, const Span& dir, const Span& p) {
  uint32_t bytes = 0;
  for (uint32_t list : {h.macros, h.samples, h.tables, h.keymaps, h.layers}) {
    if (const char* why = CheckIdList(g, list, &bytes)) return why;
  }
  if (!p.fits(0, 16)) return "project data too short";
  for (int chain = 0; chain < 4; ++chain) {
    static constexpr uint32_t kMinimum[4] = {0, 0, 128 * 8, 0};
    if (const char* why = CheckChain(p, p.get<uint32_t>(chain * 4), kMinimum[chain], chain == 3)) return why;
  }
  uint32_t count = 0;
  if (const char* why = CheckDirectory(dir, samples, &count)) return why;
  if (h.type == 1) {
    if (h.extra % 2 != 0 || !g.fits(h.extra, 4)) return "effect table outside the group data";
    const uint16_t effects = g.get<uint16_t>(h.extra);
    if (!g.fits(h.extra + 4, static_cast<size_t>(effects) * 10)) return "effect table outside the group data";
    // The push writes each entry's volume group: the table must not share bytes with a header or
    // an id list, which the pop reads again.
    if (const char* why = CheckEffectTableApart(g, h.extra, 4 + static_cast<size_t>(effects) * 10)) return why;
  } else if (h.type == 0) {
    if (!CheckProgramTable(g.data, g.size, h.extra) || !CheckProgramTable(g.data, g.size, h.song2)) {
      return "program table outside the group data";
    }
    for (size_t at = h.setups;; at += 84) {
      if (!g.fits(at, 2)) return "song set-ups run off the group data";
      if (g.get<uint16_t>(at) == 0xFFFF) break;
      if (!g.fits(at, 84)) return "song set-up outside the group data";
    }
  } else {
    return "unknown group type";
  }
  return nullptr;
}

SampleContext* ContextOf(uint32_t id) {
  for (SampleContext* c = g_contexts; c; c = c->next) {
    if (c->id == id) return c;
  }
  return nullptr;
}

void LoadSample(SampleDirEntry* dir, const uint8_t* sampleData, uint16_t id) {
  for (SampleDirEntry* e = dir; e->id != 0xFFFF; ++e) {
    if (e->id != id) continue;
    if (e->refCount++ == 0) e->address = reinterpret_cast<uintptr_t>(sampleData + e->dataOffset);
    return;
  }
}

uint32_t PlaySongLocked(uint16_t groupId, uint16_t songId, const uint8_t* arrangement, size_t arrangementSize,
                        const SongPlayParams* params, uint8_t studio);

}  // namespace

// ---- Start-up and shutdown ----------------------------------------------------------------------

int mxInit(uint32_t voices, uint32_t musicVoices, uint32_t effectVoices, uint32_t studios, uint32_t flags,
           uint32_t sampleMemorySize) {
  if (dspIsInstalled()) return 0;
  voices = voices > kDspMaxVoices ? kDspMaxVoices : voices;
  studios = studios == 0 ? 1 : (studios > kDspMaxStudios ? kDspMaxStudios : studios);
  g_musicVoices = musicVoices;
  g_effectVoices = effectVoices;
  uint32_t rate = kDspSampleRate;
  if (dspInit(&rate, voices, studios, flags) != 0) return -1;
  // Frames do nothing until the installed mark is set, so the set-up needs no lock.
  std::memset(&g_defaultContext, 0, sizeof g_defaultContext);
  g_defaultContext.id = kDefaultContextId;
  g_defaultContext.rangeEnd = sampleMemorySize;
  g_contexts = g_current = &g_defaultContext;
  g_contextCounter = 0;
  ResetRegistries();
  ResetStreamSlots();
  ResetMidiBanks();
  ResetSequencer();
  SetSongStartHook(PlaySongLocked);
  dspStreamsInit();
  dsp3DInit(flags);
  SetVoiceAllocationBlocked(false);
  if (!dspSynthInit(rate, voices)) {
    dspQuit();
    return -1;
  }
  SetVoiceBudgets(musicVoices, effectVoices);
  dspSetInstalled(true);
  return 0;
}

void mxQuit() {
  if (!dspIsInstalled()) return;
  dspSetInstalled(false);
  dspQuit();
  FreeAllSampleMemory();
  dspSynthFree();
  g_contexts = g_current = nullptr;
}

bool mxIsInstalled() { return dspIsInstalled(); }

void mxSetVoiceLimits(uint32_t musicVoices, uint32_t effectVoices) { SetVoiceBudgets(musicVoices, effectVoices); }

uint32_t mxGetVoicesInUse() {
  DspLockGuard lock;
  return VoicesInUse(false) + VoicesInUse(true);
}

void mxSilence() {
  DspLockGuard lock;
  if (!dspIsInstalled()) return;
  StopAllSongs();
  mxRemoveAllEmitters();
  KillAllVoices(false);
}

bool mxIsIdle() {
  SetVoiceAllocationBlocked(true);
  bool idle = true;
  for (uint32_t v = 0; v < g_dspVoiceCount && idle; ++v) idle = !dspVoiceIsActive(v);
  SetVoiceAllocationBlocked(false);
  return idle;
}

// ---- Effects ------------------------------------------------------------------------------------

uint32_t mxFxStart(uint16_t effectId, uint8_t volume, uint8_t pan, uint8_t studio) {
  return mxFxStartEx(effectId, 255, volume, pan, studio);
}

uint32_t mxFxStartEx(uint16_t effectId, uint8_t key, uint8_t volume, uint8_t pan, uint8_t studio) {
  DspLockGuard lock;
  if (!dspIsInstalled() || studio >= kDspMaxStudios) return 0xFFFFFFFF;
  return dspStartEffect(effectId, key, volume, pan, studio, g_dspStudios[studio].startFlags[0] != 0);
}

namespace {

// Controllers below 64 and 128 and 132 take the 14-bit value, the others its low byte.
void ApplyController(uint32_t voiceId, uint16_t controller, uint16_t value) {
  if (controller > 255) return;
  if (controller < 64 || controller == 128 || controller == 132) {
    dspSetVoiceCtrl14(voiceId, static_cast<uint8_t>(controller), value);
  } else {
    dspSetVoiceCtrl(voiceId, static_cast<uint8_t>(controller), static_cast<uint8_t>(value));
  }
}

uint16_t CutoffValue(float hz) {
  const float x = (1.0f - (hz - 80.0f) / 15920.0f) * 0x3FFF;
  if (!(x > 0)) return 0;
  return x >= 0x3FFF ? 0x3FFF : static_cast<uint16_t>(x);
}

}  // namespace

uint32_t mxFxStartWithCtrls(uint16_t effectId, uint8_t volume, uint8_t pan, uint8_t studio, uint8_t count,
                            const MxControllerEntry* pairs) {
  DspLockGuard lock;
  const uint32_t id = mxFxStart(effectId, volume, pan, studio);
  if (id == 0xFFFFFFFF || !pairs) return id;
  for (uint8_t i = 0; i < count; ++i) ApplyController(id, pairs[i].controller, pairs[i].value);
  return id;
}

uint32_t mxFxStartWithParams(uint16_t effectId, uint8_t volume, uint8_t pan, uint8_t studio,
                             const MxControllerList* params) {
  DspLockGuard lock;
  uint8_t key = 255;
  if (params && params->entries && params->count > 0 && params->entries[0].controller == 0x8000) {
    key = static_cast<uint8_t>(params->entries[0].value & 0xFF);
  }
  const uint32_t id = mxFxStartEx(effectId, key, volume, pan, studio);
  if (id == 0xFFFFFFFF || !params || !params->entries) return id;
  for (uint8_t i = 0; i < params->count; ++i) ApplyController(id, params->entries[i].controller, params->entries[i].value);
  return id;
}

bool mxFxCtrl(uint32_t voiceId, uint8_t controller, uint8_t value) {
  DspLockGuard lock;
  return dspIsInstalled() && dspSetVoiceCtrl(voiceId, controller, value);
}

bool mxFxCtrl14(uint32_t voiceId, uint8_t controller, uint16_t value) {
  DspLockGuard lock;
  return dspIsInstalled() && dspSetVoiceCtrl14(voiceId, controller, value);
}

bool mxFxSetFilter(uint32_t voiceId, bool on, float cutoffHz) {
  DspLockGuard lock;
  if (!dspIsInstalled()) return false;
  if (!on) return dspSetVoiceCtrl(voiceId, 79, 0);
  return dspSetVoiceCtrl14(voiceId, 31, CutoffValue(cutoffHz)) && dspSetVoiceCtrl(voiceId, 79, 127);
}

void mxAddFilterCtrls(MxControllerEntry* list, uint8_t* count, bool on, float cutoffHz) {
  if (!on || !list || !count) return;
  list[(*count)++] = MxControllerEntry{31, CutoffValue(std::clamp(cutoffHz, 80.0f, 16000.0f))};
  list[(*count)++] = MxControllerEntry{79, 127};
}

bool mxFxSetVolumeGroup(uint16_t effectId, uint8_t group) {
  DspLockGuard lock;
  uint8_t* e = dspIsInstalled() ? FindEffect(effectId) : nullptr;
  if (!e) return false;
  if (group == 0xFE) {
    e[9] = 31;
  } else {
    e[9] = group;
    dspSetGroupKind(group, 3);
  }
  return true;
}

bool mxFxKeyOff(uint32_t voiceId) {
  DspLockGuard lock;
  return dspKeyOffSound(voiceId);
}

uint32_t mxFxCheck(uint32_t voiceId) {
  DspLockGuard lock;
  if (!dspIsInstalled()) return 0xFFFFFFFF;
  return VoiceOfPlaybackId(voiceId) != 0xFFFFFFFF ? voiceId : 0xFFFFFFFF;
}

bool mxSendMessage(uint32_t voiceId, uint32_t message) {
  DspLockGuard lock;
  return dspIsInstalled() && SendMacroMessage(voiceId, message);
}

void mxSetMessageCallback(MxMessageCallback fn) { SetMacroMessageCallback(fn); }
int32_t mxGetGlobalVariable(uint8_t index) { return GetGlobalMacroVariable(index); }
int32_t mxSetGlobalVariable(uint8_t index, int32_t value) {
  DspLockGuard lock;
  return SetGlobalMacroVariable(index, value);
}

// ---- Volume -------------------------------------------------------------------------------------

void mxVolume(uint8_t volume, uint32_t timeMs, uint8_t group) {
  DspLockGuard lock;
  if (dspIsInstalled()) dspFadeGroups(volume, timeMs, group, 0, 0xFFFFFFFF);
}

void mxMasterVolume(uint8_t volume, uint32_t timeMs, bool music, bool effects) {
  DspLockGuard lock;
  if (!dspIsInstalled()) return;
  if (music) dspFadeGroups(volume, timeMs, 21, 0, 0xFFFFFFFF);
  if (effects) dspFadeGroups(volume, timeMs, 22, 0, 0xFFFFFFFF);
}

void mxVolume2(uint8_t volume, uint32_t timeMs, uint8_t group) {
  DspLockGuard lock;
  if (dspIsInstalled()) dspFadeGroups2(volume, timeMs, group);
}

void mxSetOutputMode(uint32_t mode) {
  static constexpr uint8_t kBits[3] = {1, 0, 2};  // mono, stereo, surround
  if (mode > 2) return;
  DspLockGuard lock;  // the voices' marks are frame state
  if (dspOutputMode() == kBits[mode]) return;
  dspSetOutputMode(kBits[mode]);
  dspStreamsRemix();
}

// ---- Contexts -----------------------------------------------------------------------------------

// The record holds host pointers, so it is larger than the console's 3,100 bytes.
uint32_t mxContextSize() { return sizeof(SampleContext); }

uint32_t mxContextCreate(SampleContext* context, uint32_t start, uint32_t size) {
  if (!context) return 0xFFFFFFFF;
  uint32_t id = g_contextCounter;
  while (id >= kDefaultContextId || ContextOf(id)) id = id >= kDefaultContextId ? 0 : id + 1;
  g_contextCounter = id + 1;
  std::memset(context, 0, sizeof *context);
  context->id = id;
  context->rangeStart = context->rangeCurrent = start;
  context->rangeEnd = start + size;
  context->next = g_contexts;
  g_contexts = context;
  return id;
}

bool mxContextRemove(uint32_t id) {
  for (SampleContext** link = &g_contexts; *link; link = &(*link)->next) {
    if ((*link)->id != id) continue;
    if (*link == g_current) g_current = &g_defaultContext;
    *link = (*link)->next;
    return true;
  }
  return false;
}

bool mxContextSelect(uint32_t id) {
  SampleContext* c = ContextOf(id);
  if (!c) return false;
  g_current = c;
  return true;
}

bool mxContextRange(uint32_t id, uint32_t* start, uint32_t* end) {
  const SampleContext* c = ContextOf(id);
  if (!c) return false;
  if (start) *start = c->rangeStart;
  if (end) *end = c->rangeEnd;
  return true;
}

uint32_t mxContextFreeSpace(uint32_t id) { return ContextOf(id) ? 0x7FFFFFFF : 0; }

uint32_t* mxContextCurrentRange() { return g_current ? &g_current->rangeStart : nullptr; }
uint32_t* mxContextDefaultRange() { return &g_defaultContext.rangeStart; }

void mxSetSampleLoadCallback(MxSampleLoadCallback) {}

// ---- Sample memory --------------------------------------------------------------------------------

void* mxSampleUpload(const void* source, uint32_t offset, uint32_t size, uint32_t slot, MxCopyDoneCallback done,
                     void* user) {
  DspLockGuard lock;
  uint32_t slotSize = 0;
  auto* memory = static_cast<uint8_t*>(GetSampleMemory(slot, &slotSize));
  if (!memory) return nullptr;
  // Exactly the bytes asked for: widening the span to 32-byte blocks, as the console's copies did,
  // would read up to 31 bytes on each side of the caller's data.
  if (source && size && uint64_t{offset} + size <= slotSize) {
    CopySampleData(static_cast<const uint8_t*>(source) + offset, memory + offset, size, done, user);
  }
  return memory;
}

uint32_t mxSampleSlotAlloc(uint32_t size) {
  DspLockGuard lock;
  return AllocSampleMemory(size);
}

void mxSampleSlotFree(uint32_t slot) {
  DspLockGuard lock;
  FreeSampleMemory(slot);
}

void* mxSampleSlotAddress(uint32_t slot) {
  DspLockGuard lock;
  return GetSampleMemory(slot, nullptr);
}

void mxSampleMemoryReset() {
  DspLockGuard lock;
  ClearSampleMemorySlots();
}

void mxSampleMemoryFreeAll() {
  DspLockGuard lock;
  FreeAllSampleMemory();
}

uint32_t mxRateToPitch(uint32_t rate) { return static_cast<uint32_t>(uint64_t{rate} * 4096 / 32000); }

void mxSetFilterRange(uint32_t lowHz, uint32_t highHz) { SetDefaultFilterRange(lowHz, highHz); }

// ---- Groups -------------------------------------------------------------------------------------

bool mxPushGroup(uint8_t* groupData, size_t groupSize, uint16_t groupId, const uint8_t* sampleData, size_t sampleSize,
                 uint8_t* sampleDirectory, size_t directorySize, const uint8_t* projectData, size_t projectSize) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !g_current || g_current->depth >= kContextGroupCapacity) return false;
  if (!groupData || !sampleDirectory || !projectData) return false;
  const Span g{groupData, groupSize}, samples{sampleData, sampleData ? sampleSize : 0},
      dir{sampleDirectory, directorySize}, p{projectData, projectSize};
  size_t at = 0;
  const char* why = FindHeader(g, groupId, &at);
  Header h{};
  if (!why) {
    h = ReadHeader(g, at);
    why = CheckGroup(g, h, samples, dir, p);
  }
  if (why) {
    if (std::strcmp(why, "no such group") != 0) kLog.error("audio group {} refused: {}", groupId, why);
    return false;
  }

  g_current->stack[g_current->depth] = PushedGroup{groupData + at, sampleDirectory, groupData};

  auto* directory = reinterpret_cast<SampleDirEntry*>(sampleDirectory);
  if (RegisterSampleDirectory(directory, sampleData)) {
    ForEachId(groupData + h.samples, [&](uint16_t id) { LoadSample(directory, sampleData, id); });
  }
  const uint32_t chains[4] = {p.get<uint32_t>(0), p.get<uint32_t>(4), p.get<uint32_t>(8), p.get<uint32_t>(12)};
  size_t cursors[4] = {chains[0], chains[1], chains[2], chains[3]};
  ForEachId(groupData + h.macros, [&](uint16_t id) {
    uint32_t size = 0;
    const uint8_t* data = ChainFind(p, chains[0], &cursors[0], id, &size);
    RegisterMacro(id, data, data ? size & ~7u : 0);
  });
  ForEachId(groupData + h.tables, [&](uint16_t id) {
    uint32_t size = 0;
    const uint8_t* data = ChainFind(p, chains[1], &cursors[1], id, &size);
    RegisterTable(id, data, data ? size : 0);
  });
  ForEachId(groupData + h.keymaps, [&](uint16_t id) {
    uint32_t size = 0;
    RegisterKeymap(id | 0x4000, ChainFind(p, chains[2], &cursors[2], id | 0x4000, &size));
  });
  ForEachId(groupData + h.layers, [&](uint16_t id) {
    uint32_t size = 0;
    const uint8_t* data = ChainFind(p, chains[3], &cursors[3], id | 0x8000, &size);
    uint16_t count = 0;
    if (data) std::memcpy(&count, data, 2);
    RegisterLayer(id | 0x8000, data ? data + 4 : nullptr, count);
  });
  if (h.type == 1) {
    uint16_t count = 0;
    std::memcpy(&count, groupData + h.extra, 2);
    RegisterEffectTable(groupId, groupData + h.extra + 4, count);
  }
  ++g_current->depth;
  return true;
}

bool mxPopGroup() {
  DspLockGuard lock;
  if (!dspIsInstalled() || !g_current || g_current->depth == 0) return false;
  const uint16_t top = --g_current->depth;
  const PushedGroup slot = g_current->stack[top];
  const Header h = ReadHeader(Span{slot.header, kHeaderSize}, 0);
  const uint8_t* g = slot.groupData;
  if (h.type == 0) {
    StopSongsOfGroup(h.id);
  } else {
    uint16_t effects;
    std::memcpy(&effects, g + h.extra, 2);
    mxRemoveEmittersOfEffects(g + h.extra + 4, effects);
  }
  // The lists were checked at push; their sizes are walked again here.
  uint32_t macroBytes = 0, sampleBytes = 0;
  const Span whole{g, SIZE_MAX};
  CheckIdList(whole, h.macros, &macroBytes);
  CheckIdList(whole, h.samples, &sampleBytes);
  KillVoicesOfMacros(g + h.macros, macroBytes);
  KillVoicesOfSamples(g + h.samples, sampleBytes);

  // Samples are released from the last list entry back to the first (ranges from their end).
  for (size_t end = sampleBytes - 2; end > 0;) {
    size_t entry = 0, last = 0;
    for (size_t i = 0; i < end; i += 2) {  // the start of the entry before `end`
      last = i;
      uint16_t w;
      std::memcpy(&w, g + h.samples + i, 2);
      if (w & 0x8000) i += 2;
    }
    entry = last;
    uint16_t w;
    std::memcpy(&w, g + h.samples + entry, 2);
    if (w & 0x8000) {
      uint16_t lastId;
      std::memcpy(&lastId, g + h.samples + entry + 2, 2);
      for (uint32_t id = lastId + 1u; id-- > (w & 0x3FFFu);) ReleaseSample(static_cast<uint16_t>(id));
    } else {
      ReleaseSample(w);
    }
    end = entry;
  }
  UnregisterSampleDirectory(reinterpret_cast<SampleDirEntry*>(slot.sampleDirectory));
  ForEachId(g + h.macros, [](uint16_t id) { UnregisterMacro(id); });
  ForEachId(g + h.tables, [](uint16_t id) { UnregisterTable(id); });
  ForEachId(g + h.keymaps, [](uint16_t id) { UnregisterKeymap(id | 0x4000); });
  ForEachId(g + h.layers, [](uint16_t id) { UnregisterLayer(id | 0x8000); });
  if (h.type == 1) UnregisterEffectTable(h.id);
  return true;
}

uint32_t mxSampleBytes(uint32_t count, uint8_t format) {
  const uint32_t b = SampleBytesOf(count, format);
  return b == 0xFFFFFFFF ? count : b;
}

// ---- Songs --------------------------------------------------------------------------------------

namespace {

// The song set-up of a song in a pushed song group of any context: its header in *header.
const uint8_t* FindSongSetup(uint16_t groupId, uint16_t songId, const uint8_t** groupData, Header* header) {
  for (SampleContext* c = g_contexts; c; c = c->next) {
    for (uint16_t i = c->depth; i-- > 0;) {
      const PushedGroup& slot = c->stack[i];
      const Header h = ReadHeader(Span{slot.header, kHeaderSize}, 0);
      if (h.id != groupId) continue;
      if (h.type != 0) return nullptr;
      for (const uint8_t* setup = slot.groupData + h.setups;; setup += 84) {
        uint16_t id;
        std::memcpy(&id, setup, 2);
        if (id == 0xFFFF) break;
        if (id == songId) {
          *groupData = slot.groupData;
          *header = h;
          return setup;
        }
      }
    }
  }
  return nullptr;
}

// The song start with the lock held: transitions start their new songs through it.
uint32_t PlaySongLocked(uint16_t groupId, uint16_t songId, const uint8_t* arrangement, size_t arrangementSize,
                        const SongPlayParams* params, uint8_t studio) {
  if (!dspIsInstalled() || !arrangement) return 0xFFFFFFFF;
  const uint8_t* g = nullptr;
  Header h{};
  const uint8_t* setup = FindSongSetup(groupId, songId, &g, &h);
  if (!setup) return 0xFFFFFFFF;
  return StartSong(g + h.extra, g + h.song2, setup + 4, arrangement, arrangementSize, params, studio, groupId);
}

}  // namespace

uint32_t mxSongPlay(uint16_t groupId, uint16_t songId, const uint8_t* arrangement, size_t arrangementSize,
                    const SongPlayParams* params, uint8_t studio) {
  DspLockGuard lock;
  return PlaySongLocked(groupId, songId, arrangement, arrangementSize, params, studio);
}

void mxSongPlayWithParams(const SongTransition* params, uint32_t* handle) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !params) {
    if (handle) *handle = 0xFFFFFFFF;
    return;
  }
  StartTransition(*params, handle, false);
}

void mxSongSetPair(uint32_t handle, uint32_t a, uint32_t b) {
  DspLockGuard lock;
  if (dspIsInstalled()) SetSongPlayMask(handle, a, b);
}

bool mxSongMuteChannel(uint32_t handle, uint8_t channel, bool muted) {
  DspLockGuard lock;
  return dspIsInstalled() && MuteSongChannel(handle, channel, muted);
}

uint8_t mxSongGetVolumeGroup(uint32_t handle) {
  DspLockGuard lock;
  return dspIsInstalled() ? SongVolumeGroup(handle) : 255;
}

bool mxSongSetChannelGroup(uint32_t handle, uint8_t channel, uint8_t group) {
  DspLockGuard lock;
  return dspIsInstalled() && SetSongChannelGroup(handle, channel, group);
}

uint16_t mxSongGetChannelValue(uint32_t handle, uint8_t track) {
  DspLockGuard lock;
  return dspIsInstalled() ? SongTrackLoopCount(handle, track) : 0;
}

uint32_t mxSongOfVoice(uint32_t voiceId) {
  DspLockGuard lock;
  return dspIsInstalled() ? SongOfPlaybackId(voiceId) : 0xFFFFFFFF;
}

void mxSongSetNoLoop(uint32_t handle, bool noLoop) {
  DspLockGuard lock;
  if (dspIsInstalled()) SetSongNoLoop(handle, noLoop);
}

void mxSongSetTrackNoLoop(uint32_t handle, uint8_t track, bool noLoop) {
  DspLockGuard lock;
  if (dspIsInstalled()) SetSongTrackNoLoop(handle, track, noLoop);
}

void mxSongStop(uint32_t handle) {
  DspLockGuard lock;
  if (dspIsInstalled()) StopSong(handle);
}

void mxSongPause(uint32_t handle) {
  DspLockGuard lock;
  if (dspIsInstalled()) PauseSong(handle);
}

void mxSongContinue(uint32_t handle) {
  DspLockGuard lock;
  if (dspIsInstalled()) ContinueSong(handle);
}

void mxSongSetSpeed(uint32_t handle, uint16_t speed) {
  DspLockGuard lock;
  if (dspIsInstalled()) SetSongSpeed(handle, speed);
}

void mxSongVolume(uint8_t volume, uint32_t timeMs, uint32_t handle, uint8_t mode) {
  DspLockGuard lock;
  if (dspIsInstalled()) FadeSongVolume(volume, timeMs, handle, mode);
}

bool mxSongIsValid(uint32_t handle) {
  DspLockGuard lock;
  return dspIsInstalled() && SongSlotOfId(handle) != kSongNone;
}

bool mxSongMute(uint32_t handle, bool muted) {
  DspLockGuard lock;
  if (!dspIsInstalled() || SongSlotOfId(handle) == kSongNone) return false;
  SetSongPlayMask(handle, muted ? 0 : 0xFFFFFFFF, muted ? 0 : 0xFFFFFFFF);
  return true;
}

uint16_t mxSongGetCtrl14(uint32_t handle, uint8_t channel, uint8_t controller) {
  DspLockGuard lock;
  const uint32_t slot = dspIsInstalled() ? SongSlotOfId(handle) : kSongNone;
  return slot >= kSongSlots ? 0 : GetMidiController(controller, channel & 15, static_cast<uint8_t>(slot));
}

uint8_t mxSongGetCtrl(uint32_t handle, uint8_t channel, uint8_t controller) {
  return static_cast<uint8_t>(mxSongGetCtrl14(handle, channel, controller) >> 7);
}

bool mxSongSetCtrl(uint32_t handle, uint8_t channel, uint8_t controller, uint8_t value) {
  DspLockGuard lock;
  const uint32_t slot = dspIsInstalled() ? SongSlotOfId(handle) : kSongNone;
  if (slot >= kSongSlots) return false;
  SetMidiController(controller, channel & 15, static_cast<uint8_t>(slot), value);
  return true;
}

bool mxSongSetCtrl14(uint32_t handle, uint8_t channel, uint8_t controller, uint16_t value) {
  DspLockGuard lock;
  const uint32_t slot = dspIsInstalled() ? SongSlotOfId(handle) : kSongNone;
  if (slot >= kSongSlots) return false;
  SetMidiController14(controller, channel & 15, static_cast<uint8_t>(slot), value);
  return true;
}
