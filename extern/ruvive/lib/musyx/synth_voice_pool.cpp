// The synth's voice pool: priority levels, the free list, stealing by priority and age, instance
// limits, the playback-id list and the events that reach a voice from outside its macro.
// Owned by the holder of the library lock; the tables are fixed arrays, nothing allocates.

#include <atomic>
#include <cstring>

#include "musyx/musyx_data.hpp"
#include "musyx/midi.hpp"
#include "musyx/synth.hpp"

namespace {

constexpr uint8_t kNone = 255;

uint8_t g_levelHead[256];  // first voice listed at each priority, 255 empty
uint8_t g_freeHead = kNone, g_freeTail = kNone;
// The last voice started on each song channel; voices without a MIDI set mark their own entry.
uint8_t g_lastStarted[kMidiSets * 16];
uint8_t g_lastStartedOwn[kDspMaxVoices];
uint32_t g_musicUsed = 0, g_effectUsed = 0;
uint32_t g_musicBudget = kDspMaxVoices, g_effectBudget = kDspMaxVoices;
std::atomic<bool> g_allocationBlocked{false};  // set by the idle check without the lock

PlaybackIdEntry g_idEntries[kPlaybackIdEntries];
PlaybackIdEntry* g_idUsed = nullptr;  // sorted by playback id ascending
PlaybackIdEntry* g_idFree = nullptr;
uint32_t g_idCounter = 0;

SynthVoice& V(uint32_t v) { return dspSynthVoices()[v]; }

void Unlist(uint32_t v) {
  SynthVoice& s = V(v);
  if (!s.prioListed) return;
  if (s.prioPrev != kNone) V(s.prioPrev).prioNext = s.prioNext;
  else g_levelHead[s.priority] = s.prioNext;
  if (s.prioNext != kNone) V(s.prioNext).prioPrev = s.prioPrev;
  s.prioListed = false;
  s.prioPrev = s.prioNext = kNone;
}

void ListAt(uint32_t v, uint8_t priority) {
  SynthVoice& s = V(v);
  s.priority = priority;
  s.prioNext = kNone;
  s.prioPrev = kNone;
  uint8_t* link = &g_levelHead[priority];
  while (*link != kNone) {
    s.prioPrev = *link;
    link = &V(*link).prioNext;
  }
  *link = static_cast<uint8_t>(v);
  s.prioListed = true;
}

void FreeListRemove(uint32_t v) {
  SynthVoice& s = V(v);
  if (!s.onFreeList) return;
  if (s.freePrev != kNone) V(s.freePrev).freeNext = s.freeNext;
  else g_freeHead = s.freeNext;
  if (s.freeNext != kNone) V(s.freeNext).freePrev = s.freePrev;
  else g_freeTail = s.freePrev;
  s.onFreeList = false;
}

void FreeListAppend(uint32_t v) {
  SynthVoice& s = V(v);
  if (s.onFreeList) return;
  s.freePrev = g_freeTail;
  s.freeNext = kNone;
  if (g_freeTail != kNone) V(g_freeTail).freeNext = static_cast<uint8_t>(v);
  else g_freeHead = static_cast<uint8_t>(v);
  g_freeTail = static_cast<uint8_t>(v);
  s.onFreeList = true;
}

void Uncount(const SynthVoice& s) {
  uint32_t& used = s.effect ? g_effectUsed : g_musicUsed;
  if (used > 0) --used;
}

bool Eligible(const SynthVoice& s, bool limited, bool effect) {
  return s.reserved == 0 && (s.flags & kVfJustStarted) == 0 && (!limited || (s.effect != 0) == effect);
}

// The oldest eligible voice at one level (first met wins ties), or 255.
uint8_t OldestAt(uint8_t level, bool limited, bool effect, uint32_t allocKey, bool keyed, uint32_t* instances) {
  uint8_t best = kNone;
  for (uint8_t v = g_levelHead[level]; v != kNone; v = V(v).prioNext) {
    const SynthVoice& s = V(v);
    if (keyed) {
      if (s.allocKey != allocKey) continue;
      ++*instances;
    }
    if (Eligible(s, limited, effect) && (best == kNone || s.age < V(best).age)) best = v;
  }
  return best;
}

void ReleaseEntry(PlaybackIdEntry* e) {
  if (!e) return;
  if (e->prev) e->prev->next = e->next;
  else g_idUsed = e->next;
  if (e->next) e->next->prev = e->prev;
  e->next = g_idFree;
  e->prev = nullptr;
  g_idFree = e;
}

PlaybackIdEntry* EntryOf(uint32_t playbackId) {
  for (PlaybackIdEntry* e = g_idUsed; e && e->playbackId <= playbackId; e = e->next) {
    if (e->playbackId == playbackId) return e;
  }
  return nullptr;
}

// The voice index a voice id names while that voice still carries it, or 255.
uint8_t IndexOf(uint32_t voiceId) {
  if (voiceId == 0xFFFFFFFF) return kNone;
  const uint32_t v = voiceId & 0xFF;
  return v < dspSynthVoiceCount() && V(v).voiceId == voiceId ? static_cast<uint8_t>(v) : kNone;
}

bool InList(const uint8_t* list, uint32_t size, uint16_t id) {
  for (uint32_t i = 0; i + 1 < size; i += 2) {
    uint16_t w;
    std::memcpy(&w, list + i, 2);
    if (w == 0xFFFF) return false;
    if (w & 0x8000) {
      uint16_t last = 0xFFFF;
      if (i + 3 < size) std::memcpy(&last, list + i + 2, 2);
      if (id >= (w & 0x3FFF) && id <= last) return true;
      i += 2;
    } else if (w == id) {
      return true;
    }
  }
  return false;
}

void KillListed(const uint8_t* list, uint32_t size, bool samples) {
  for (uint32_t v = 0; v < dspSynthVoiceCount(); ++v) {
    if (!V(v).macroBase && V(v).reserved == 0) KillVoiceAndHardware(v);
  }
  for (uint32_t v = 0; v < dspSynthVoiceCount(); ++v) {
    const SynthVoice& s = V(v);
    if (s.macroBase && InList(list, size, samples ? s.sampleId : s.macroId)) KillVoice(v);
  }
}

}  // namespace

void ResetVoicePool() {
  std::memset(g_levelHead, kNone, sizeof g_levelHead);
  g_freeHead = g_freeTail = kNone;
  for (uint32_t v = 0; v < dspSynthVoiceCount(); ++v) {
    V(v).prioListed = V(v).onFreeList = false;
    V(v).prioPrev = V(v).prioNext = kNone;
    FreeListAppend(v);
  }
  g_musicUsed = g_effectUsed = 0;
  g_idUsed = nullptr;
  g_idFree = nullptr;
  for (uint32_t i = kPlaybackIdEntries; i-- > 0;) {
    g_idEntries[i] = PlaybackIdEntry{g_idFree, nullptr, 0, 0};
    g_idFree = &g_idEntries[i];
  }
  g_idCounter = 0;
  std::memset(g_lastStarted, kNone, sizeof g_lastStarted);
  std::memset(g_lastStartedOwn, kNone, sizeof g_lastStartedOwn);
}

namespace {
uint8_t& LastStartedSlot(uint32_t v) {
  const SynthVoice& s = V(v);
  if (s.midiSet < kMidiSets && s.midiChannel < 16) return g_lastStarted[s.midiSet * 16 + s.midiChannel];
  return g_lastStartedOwn[v % kDspMaxVoices];
}
}  // namespace

void MarkLastStarted(uint32_t v) { LastStartedSlot(v) = static_cast<uint8_t>(v); }
void ClearLastStarted(uint32_t v) {
  if (LastStartedSlot(v) == v) LastStartedSlot(v) = kNone;
}
bool IsLastStarted(uint32_t v) { return LastStartedSlot(v) == v; }

void SetVoiceBudgets(uint32_t music, uint32_t effects) {
  g_musicBudget = music;
  g_effectBudget = effects;
}

void SetVoiceAllocationBlocked(bool blocked) { g_allocationBlocked.store(blocked); }

uint32_t VoicesInUse(bool effect) { return effect ? g_effectUsed : g_musicUsed; }

namespace {
// The voice an allocation would take (255 none); *fromFree when it is a free one.
uint8_t ChooseVoice(uint8_t priority, uint8_t maxInstances, uint32_t allocKey, bool effect, bool* fromFreeList) {
  const uint32_t budget = effect ? g_effectBudget : g_musicBudget;
  const uint32_t used = effect ? g_effectUsed : g_musicUsed;
  const bool limited = dspSynthVoiceCount() > budget && used >= budget;
  uint8_t chosen = kNone;
  bool fromFree = false;
  if (maxInstances < budget) {
    uint32_t instances = 0;
    uint8_t candidate = kNone;
    for (uint32_t level = 0; level < 256; ++level) {
      if (g_levelHead[level] == kNone) continue;
      if (candidate == kNone && level <= priority) {
        candidate = OldestAt(static_cast<uint8_t>(level), limited, effect, allocKey, true, &instances);
      } else {
        if (instances >= maxInstances) break;
        OldestAt(static_cast<uint8_t>(level), limited, effect, allocKey, true, &instances);
      }
    }
    if (instances >= maxInstances) {
      *fromFreeList = false;
      return candidate;
    }
  }
  if (chosen == kNone && g_freeHead != kNone && !limited) {
    chosen = g_freeHead;
    fromFree = true;
  }
  if (chosen == kNone) {
    for (uint32_t level = 0; level <= priority && chosen == kNone; ++level) {
      if (g_levelHead[level] != kNone) chosen = OldestAt(static_cast<uint8_t>(level), limited, effect, 0, false, nullptr);
    }
  }
  *fromFreeList = fromFree;
  return chosen;
}
}  // namespace

bool StealCandidate(uint8_t priority, uint8_t maxInstances, uint32_t allocKey, bool effect, uint32_t* stolenKey) {
  if (g_allocationBlocked.load() || dspSynthVoiceCount() == 0) return false;
  bool fromFree = false;
  const uint8_t chosen = ChooseVoice(priority, maxInstances, allocKey, effect, &fromFree);
  if (chosen == kNone || fromFree || V(chosen).onFreeList) return false;
  *stolenKey = V(chosen).allocKey;
  return true;
}

uint32_t AllocateVoice(uint8_t priority, uint8_t maxInstances, uint32_t allocKey, bool effect) {
  if (g_allocationBlocked.load() || dspSynthVoiceCount() == 0) return 0xFFFFFFFF;
  bool fromFree = false;
  const uint8_t chosen = ChooseVoice(priority, maxInstances, allocKey, effect, &fromFree);
  if (chosen == kNone) return 0xFFFFFFFF;
  SynthVoice& s = V(chosen);
  if (fromFree || s.onFreeList) FreeListRemove(chosen);
  else Uncount(s);
  s.effect = effect ? 1 : 0;
  ++(effect ? g_effectUsed : g_musicUsed);
  return chosen;
}

uint32_t StartMacroVoice(uint16_t macroId, uint8_t priority, uint8_t maxInstances, uint32_t allocKey, uint8_t key,
                         uint8_t volume, uint8_t pan, uint8_t channel, uint8_t midiSet, uint8_t section,
                         uint16_t startStep, uint8_t track, bool newPlaybackId, uint8_t volumeGroup, uint8_t studio,
                         bool sampleStartFlag) {
  uint32_t size = 0;
  const auto* base = static_cast<const uint8_t*>(FindMacro(macroId, &size));
  if (!base) return 0xFFFFFFFF;
  const bool effect = (key & 0x80) != 0;
  if (!effect) {
    // A song channel may carry a note-priority override.
    const uint16_t forced = dspChannelPriority(midiSet, channel);
    if (forced != 0xFFFF) priority = static_cast<uint8_t>(forced);
  }
  const uint32_t v = AllocateVoice(priority, maxInstances, allocKey, effect);
  if (v == 0xFFFFFFFF) return 0xFFFFFFFF;
  SynthVoice& s = V(v);
  if (s.voiceId != 0xFFFFFFFF) ReleasePlaybackIds(v);
  SetMacroState(v, 2);
  s.flags = (s.flags & kVfSampleRunning) | kVfJustStarted | (dspVoiceIsActive(v) ? uint64_t{kVfStopHardware} : 0);
  s.waitUntil = 0;
  if (effect) {
    key &= 0x7F;
    midiSet = 255;
    channel = static_cast<uint8_t>(v);
    section = 0;
    ResetMidiChannel(channel, midiSet, true);  // the voice's private channel starts from the defaults
  }
  s.startChannel = channel;
  s.startSet = midiSet;
  s.startSection = section;
  s.macroId = macroId;
  s.allocKey = allocKey;
  s.age = 0x75300000;
  s.ageStep = 1024;
  s.macroBase = base;
  s.macroEnd = base + size;
  s.command = base + static_cast<uint32_t>(startStep) * 8;
  s.startKey = key;
  s.key = key;
  s.fineTune = 0;
  s.startVolume = volume;
  s.startPan = pan;
  s.startTrack = track;
  s.stackDepth = s.stackTop = 0;
  s.chainNext = s.chainPrev = 0xFFFFFFFF;
  s.lastChild = 0xFFFFFFFF;
  s.startGroup = volumeGroup;
  s.startStudio = studio;
  s.startSampleMode = sampleStartFlag ? 0 : 1;
  s.msgCount = s.msgRead = s.msgWrite = 0;
  s.voiceId = static_cast<uint32_t>(macroId) << 16 | static_cast<uint32_t>(key) << 8 | v;
  SetVoicePriority(v, priority);
  const uint32_t id = NewPlaybackId(v, newPlaybackId);
  if (id == 0xFFFFFFFF) {
    if (dspVoiceIsActive(v)) dspVoiceStop(v);
    FreeVoice(v);
    return 0xFFFFFFFF;
  }
  ActivateVoice(v);
  return id;
}

uint32_t AllocateStreamVoice(uint8_t priority) {
  const uint32_t v = AllocateVoice(priority, 255, 0xFFFF, true);
  if (v == 0xFFFFFFFF) return v;
  SynthVoice& s = V(v);
  if (s.voiceId != 0xFFFFFFFF) ReleasePlaybackIds(v);
  s.reserved = 1;
  s.effect = 1;
  s.allocKey = 0xFFFFFFFF;
  s.voiceId = 0xFFFFFF00u | v;
  if (dspVoiceIsActive(v)) dspVoiceStop(v);
  SetMacroState(v, 2);
  s.macroBase = s.macroEnd = s.command = nullptr;
  SetVoicePriority(v, priority);
  return v;
}

void ReleaseStreamVoice(uint32_t v) {
  if (v >= dspSynthVoiceCount()) return;
  if (dspVoiceIsActive(v)) dspVoiceStop(v);
  V(v).voiceId = v;
  FreeVoice(v);
  V(v).reserved = 0;
}

void FreeVoice(uint32_t v) {
  SynthVoice& s = V(v);
  SetMacroState(v, 2);
  Unlist(v);
  s.macroBase = s.macroEnd = s.command = nullptr;
  s.priority = 0;
  if (!s.onFreeList) {
    Uncount(s);
    FreeListAppend(v);
  }
  s.voiceId = 0xFFFFFFFF;
}

void KillVoice(uint32_t v) {
  SynthVoice& s = V(v);
  if (s.macroBase) {
    ReleasePlaybackIds(v);
    s.flags &= ~(kVfStopHardware | kVfJustStarted);
    s.age = 0;
    FreeVoice(v);
  }
  dspVoiceStop(v);
}

void KillVoiceAndHardware(uint32_t v) {
  KillVoice(v);
  dspVoiceUnlink(v);
}

uint32_t StopByPlaybackId(uint32_t playbackId) {
  if (dspSynthVoiceCount() == 0) return 0xFFFFFFFF;
  uint32_t id = VoiceOfPlaybackId(playbackId);
  bool stopped = false;
  // A chain is at most as long as the pool; the bound guards against a link cycle.
  for (uint32_t n = 0; id != 0xFFFFFFFF && n < dspSynthVoiceCount(); ++n) {
    const uint8_t v = IndexOf(id);
    if (v == kNone) break;
    id = V(v).chainNext;
    KillVoice(v);
    stopped = true;
  }
  return stopped ? 0 : 0xFFFFFFFF;
}

void KillAllVoices(bool musicOnly) {
  for (uint32_t v = 0; v < dspSynthVoiceCount(); ++v) {
    if (!musicOnly || !V(v).macroBase || V(v).effect == 0) KillVoice(v);
  }
}

void KillVoicesOfMacros(const uint8_t* list, uint32_t size) { KillListed(list, size, false); }
void KillVoicesOfSamples(const uint8_t* list, uint32_t size) { KillListed(list, size, true); }

void SetVoicePriority(uint32_t v, uint8_t priority) {
  SynthVoice& s = V(v);
  if (!(s.prioListed && s.priority == priority)) {
    Unlist(v);
    ListAt(v, priority);
  }
  s.priority = priority;
  dspHandPriorityWord(v);
}

uint32_t NewPlaybackId(uint32_t v, bool newId) {
  SynthVoice& s = V(v);
  if (!g_idFree) return 0xFFFFFFFF;
  uint32_t value = g_idCounter;
  if (value == 0xFFFFFFFF) value = 0;
  PlaybackIdEntry* prev = nullptr;
  PlaybackIdEntry* at = g_idUsed;
  // Walk to the insertion point, skipping values still in use (at most 128 of them).
  for (;;) {
    while (at && at->playbackId < value) {
      prev = at;
      at = at->next;
    }
    if (!at || at->playbackId != value) break;
    value = value + 1 == 0xFFFFFFFF ? 0 : value + 1;
    if (value == 0) {
      prev = nullptr;
      at = g_idUsed;
    }
  }
  g_idCounter = value + 1 == 0xFFFFFFFF ? 0 : value + 1;
  PlaybackIdEntry* e = g_idFree;
  g_idFree = e->next;
  e->playbackId = value;
  e->rootVoiceId = s.voiceId;
  e->prev = prev;
  e->next = at;
  if (prev) prev->next = e;
  else g_idUsed = e;
  if (at) at->prev = e;
  s.rootEntry = e;
  s.ownEntry = newId ? e : nullptr;
  return newId ? value : s.voiceId;
}

void ReleasePlaybackIds(uint32_t v) {
  SynthVoice& s = V(v);
  if (s.voiceId == 0xFFFFFFFF) return;
  ClearLastStarted(v);
  const uint8_t prev = IndexOf(s.chainPrev);
  const uint8_t next = IndexOf(s.chainNext);
  if (prev != kNone) {
    V(prev).chainNext = s.chainNext;
    if (next != kNone) V(next).chainPrev = s.chainPrev;
    if (s.rootEntry && s.rootEntry != V(prev).rootEntry) ReleaseEntry(s.rootEntry);
  } else if (next != kNone) {
    SynthVoice& n = V(next);
    if (s.rootEntry) s.rootEntry->rootVoiceId = n.voiceId;
    if (s.ownEntry && s.ownEntry != s.rootEntry) s.ownEntry->rootVoiceId = n.voiceId;
    n.chainPrev = 0xFFFFFFFF;
    n.ownEntry = s.ownEntry;
    n.rootEntry = s.rootEntry;
  } else {
    ReleaseEntry(s.rootEntry);
    if (s.ownEntry && s.ownEntry != s.rootEntry) ReleaseEntry(s.ownEntry);
  }
  s.rootEntry = s.ownEntry = nullptr;
  s.chainNext = s.chainPrev = 0xFFFFFFFF;
}

void SetNextPlaybackId(uint32_t value) { g_idCounter = value; }

uint32_t VoiceOfPlaybackId(uint32_t playbackId) {
  const PlaybackIdEntry* e = EntryOf(playbackId);
  return e ? e->rootVoiceId : 0xFFFFFFFF;
}

void KeyOffVoice(uint32_t v) {
  SynthVoice& s = V(v);
  s.flags |= kVfKeyOff;
  if (!s.macroBase) return;
  if (s.flags & kVfPedal) {
    s.flags |= kVfKeyOffPending;
    return;
  }
  if (!TriggerTrap(v, 0) && (s.flags & kVfWaitKeyOff)) ActivateVoice(v);
}

void KeyOffVoiceById(uint32_t voiceId) {
  const uint8_t v = IndexOf(voiceId);
  if (v != kNone) KeyOffVoice(v);
}

void SampleEndedOnVoice(uint32_t v) {
  SynthVoice& s = V(v);
  if (s.macroState != 1) return;
  if (!TriggerTrap(v, 1) && (s.flags & kVfWaitSampleEnd)) ActivateVoice(v);
}

void SustainChangedOnVoice(uint32_t v, bool held) {
  SynthVoice& s = V(v);
  if (held) {
    s.flags |= kVfPedal;
    return;
  }
  if (s.macroBase && (s.flags & kVfKeyOffPending)) {
    if (!TriggerTrap(v, 0) && (s.flags & kVfWaitKeyOff)) ActivateVoice(v);
  }
  s.flags &= ~(kVfPedal | kVfKeyOffPending);
}
