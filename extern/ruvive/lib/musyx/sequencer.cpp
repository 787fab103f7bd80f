// The song sequencer. Song data are read in place; every offset was checked at the song's start
// against its size, and pattern events and wheel streams are read through bounds checks, so a
// pattern or stream that runs off the data simply ends.

#include "musyx/sequencer.hpp"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "musyx/midi.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/synth.hpp"

namespace {

constexpr uint32_t kTracks = 64;
constexpr uint32_t kTempoGroups = 16;
constexpr uint8_t kNoTrack = 255;
constexpr uint16_t kNoNote = 0xFFFF;
constexpr uint16_t kTrackEnd = 0xFFFF, kLoopBack = 0xFFFE;

enum class Ev : uint8_t { None, StartPattern, Loop, Note, Control, PitchWheel, Modulation };

struct Wheel {
  uint32_t at = 0;  // offset of the next point, 0 ended
  uint32_t tick = 0;
  int32_t pending = 0;
  int32_t value = 0;
};

struct Event {
  Ev kind = Ev::None;
  uint32_t time = 0;
  uint8_t b2 = 0, b3 = 0;
  uint16_t duration = 0;
  uint32_t region = 0;  // offset of the region entry for pattern starts
};

struct Track {
  uint32_t regions = 0;  // offset of the region list, 0 unused
  uint32_t cursor = 0;   // region index
  uint32_t regionCount = 0;
  bool open = false, atLoop = false, ended = true;
  uint32_t eventAt = 0, tick = 0, baseTick = 0;
  Wheel pitch, modulation;
  uint8_t channel = 0, group = 0, volumeGroup = 23;
  int8_t transpose = 0, velocityOffset = 0;
  Event next;
  uint8_t listNext = kNoTrack;
};

struct Counter {
  uint64_t position = 0;  // 16.16 ticks
  uint64_t increment = 0;
};

struct TempoGroup {
  uint32_t tempoCursor = 0;  // offset of the next tempo-map entry, 0 none
  uint64_t tempo = 120 << 10;
  Counter counter[2];
  uint8_t current = 0;
  uint16_t speed = 256;
  bool noLoop = false, loopMet = false, ended = false;
  uint8_t listHead = kNoTrack;
  uint16_t loops = 0;
};

struct ProgramEntry {
  uint16_t sound = 0xFFFF;
  uint8_t priority = 0, maxInstances = 0, index = 0;
};

struct Song {
  uint8_t state = 0;  // 0 free, 1 active, 2 paused
  uint32_t id = 0;
  uint16_t groupId = 0;
  const uint8_t* normal = nullptr;
  const uint8_t* drum = nullptr;
  const uint8_t* data = nullptr;
  size_t size = 0;
  uint32_t mask[2] = {};
  Track tracks[kTracks];
  uint8_t normalMap[256], drumMap[256];
  ProgramEntry channels[16];
  TempoGroup groups[kTempoGroups];
  uint32_t groupCount = 1;
  uint32_t tempoMap = 0;
  bool rawTempo = false;
  uint16_t pending = kNoNote, released = kNoNote;
  uint8_t subFrame = 0, studio = 0, volumeGroup = 23;
  uint16_t priorityOverride[16];
  // A transition waiting for this song's trigger event, and where it reports the new song's id.
  SongTransition transition;
  bool transitionPending = false;
  uint32_t* report = nullptr;
};

struct Note {
  uint16_t next = kNoNote;
  uint32_t playbackId = 0xFFFFFFFF;
  uint32_t offTick = 0;
  uint8_t group = 0, counter = 0;
};

Song g_songs[kSongSlots];
Note g_notes[kSongNotes];
uint16_t g_freeNotes = kNoNote;
uint32_t g_notesInUse = 0;
uint32_t g_nextId = 0;
SongStartHook g_startHook = nullptr;
uint8_t g_order[kSongSlots];  // active and paused slots, most recent first
uint32_t g_orderCount = 0;

template <typename T>
T Read(const Song& s, size_t at) {
  T v;
  std::memcpy(&v, s.data + at, sizeof(T));
  return v;
}
bool Fits(size_t size, size_t at, size_t n) { return at <= size && n <= size - at; }

Song* SongOf(uint32_t id) {
  for (Song& s : g_songs) {
    if (s.state != 0 && s.id == (id & 0x7FFFFFFF)) return &s;
  }
  return nullptr;
}
// The song of an id without bit 31; the song holding a waiting transition for an id with it.
Song* PlayingOf(uint32_t id) { return (id & 0x80000000u) ? nullptr : SongOf(id); }
Song* WaitingOf(uint32_t id) {
  Song* s = (id & 0x80000000u) ? SongOf(id) : nullptr;
  return s && s->transitionPending ? s : nullptr;
}
uint8_t SlotOf(const Song& s) { return static_cast<uint8_t>(&s - g_songs); }

uint16_t TakeNote() {
  const uint16_t n = g_freeNotes;
  if (n != kNoNote) {
    g_freeNotes = g_notes[n].next;
    ++g_notesInUse;
  }
  return n;
}
void GiveNote(uint16_t n) {
  g_notes[n].next = g_freeNotes;
  g_freeNotes = n;
  --g_notesInUse;
}

void FreeNotes(Song& s, bool keyOff) {
  for (uint16_t* list : {&s.pending, &s.released}) {
    while (*list != kNoNote) {
      const uint16_t n = *list;
      *list = g_notes[n].next;
      if (keyOff && list == &s.pending) dspKeyOffSound(g_notes[n].playbackId);
      GiveNote(n);
    }
  }
}

void FreeSlot(Song& s) {
  s.state = 0;
  const uint8_t slot = SlotOf(s);
  auto* end = std::remove(g_order, g_order + g_orderCount, slot);
  g_orderCount = static_cast<uint32_t>(end - g_order);
}

// ---- Reading -------------------------------------------------------------------------------------

// One point of a wheel stream: a 1- or 2-byte delta (0x80 0x00 ends) and a 7- or 15-bit value.
void WheelRead(const Song& s, Wheel& w) {
  if (w.at == 0 || !Fits(s.size, w.at, 2)) {
    w.at = 0;
    return;
  }
  uint32_t at = w.at;
  uint32_t delta = s.data[at++];
  if (delta & 0x80) {
    const uint8_t low = s.data[at++];
    if (delta == 0x80 && low == 0) {
      w.at = 0;
      return;
    }
    delta = (delta & 0x7F) << 8 | low;
  }
  if (!Fits(s.size, at, 1)) {
    w.at = 0;
    return;
  }
  const uint8_t first = s.data[at++];
  int32_t value;
  if (first & 0x80) {
    if (!Fits(s.size, at, 1)) {
      w.at = 0;
      return;
    }
    const uint32_t raw = (first & 0x7Fu) << 8 | s.data[at++];
    value = (raw & 0x4000) ? static_cast<int32_t>(raw) - 0x8000 : static_cast<int32_t>(raw);
  } else {
    value = (first & 0x40) ? static_cast<int32_t>(first) - 0x80 : first;
  }
  w.tick += delta;
  w.pending = value;
  w.at = at;
}

void WheelOpen(const Song& s, Wheel& w, uint32_t offset, int32_t start) {
  w = Wheel{};
  w.value = start;
  w.at = offset;
  if (offset != 0) WheelRead(s, w);
}

// The next event of a track into track.next (kind None: the track has ended).
void Fetch(Song& s, Track& t) {
  t.next = Event{};
  for (uint32_t guard = 0; guard < 1u << 20; ++guard) {
    if (t.open) {
      // Empty events only move the pattern's tick.
      while (Fits(s.size, t.eventAt, 4) && s.data[t.eventAt + 2] == 0 && s.data[t.eventAt + 3] == 0) {
        t.tick += Read<uint16_t>(s, t.eventAt);
        t.eventAt += 4;
      }
      const bool have = Fits(s.size, t.eventAt, 4);
      const uint32_t tick = have ? t.tick + Read<uint16_t>(s, t.eventAt) : t.tick;
      if (t.pitch.at && tick >= t.pitch.tick && (!t.modulation.at || t.pitch.tick <= t.modulation.tick)) {
        t.next.kind = Ev::PitchWheel;
        t.next.time = t.baseTick + t.pitch.tick;
        return;
      }
      if (t.modulation.at && tick >= t.modulation.tick) {
        t.next.kind = Ev::Modulation;
        t.next.time = t.baseTick + t.modulation.tick;
        return;
      }
      const uint8_t b2 = have ? s.data[t.eventAt + 2] : 0xFF, b3 = have ? s.data[t.eventAt + 3] : 0xFF;
      if (b2 == 0xFF && b3 == 0xFF) {
        t.open = false;
        continue;
      }
      t.next.time = t.baseTick + tick;
      t.next.b2 = b2;
      t.next.b3 = b3;
      t.tick = tick;
      if (b2 & 0x80) {
        t.next.kind = Ev::Control;
        t.eventAt += 4;
      } else {
        if (!Fits(s.size, t.eventAt, 6)) {
          t.open = false;
          continue;
        }
        t.next.kind = Ev::Note;
        t.next.duration = Read<uint16_t>(s, t.eventAt + 4);
        t.eventAt += 6;
      }
      return;
    }
    if (t.regions == 0 || t.cursor >= t.regionCount) {
      t.ended = true;
      return;
    }
    const uint32_t at = t.regions + t.cursor * 12;
    const uint16_t pattern = Read<uint16_t>(s, at + 8);
    if (pattern == kTrackEnd) {
      t.ended = true;
      return;
    }
    if (pattern == kLoopBack) {
      if (s.groups[t.group].noLoop) {
        t.ended = true;
        return;
      }
      t.next.kind = Ev::Loop;
      t.next.time = Read<uint32_t>(s, at);
      t.cursor = Read<uint16_t>(s, at + 10);
      t.atLoop = true;
      return;
    }
    t.next.kind = Ev::StartPattern;
    t.next.time = Read<uint32_t>(s, at);
    t.next.region = at;
    ++t.cursor;
    return;
  }
  t.ended = true;
}

// Inserts the track's event into its group's list, behind events of the same time.
void Enqueue(Song& s, uint8_t track) {
  Track& t = s.tracks[track];
  if (t.next.kind == Ev::None) return;
  TempoGroup& g = s.groups[t.group];
  uint8_t* link = &g.listHead;
  while (*link != kNoTrack && s.tracks[*link].next.time <= t.next.time) link = &s.tracks[*link].listNext;
  t.listNext = *link;
  *link = track;
}

void FetchAndEnqueue(Song& s, uint8_t track) {
  Fetch(s, s.tracks[track]);
  Enqueue(s, track);
}

// ---- Events --------------------------------------------------------------------------------------

void ProgramChange(Song& s, uint8_t channel, uint8_t program) {
  s.priorityOverride[channel & 15] = 0xFFFF;
  const bool drum = channel == 9;
  const uint8_t index = (drum ? s.drumMap : s.normalMap)[program & 0x7F];
  const uint8_t* table = drum ? s.drum : s.normal;
  if (index == 255 || !table) return;
  const uint8_t* e = table + static_cast<size_t>(index) * 6;
  ProgramEntry& p = s.channels[channel & 15];
  std::memcpy(&p.sound, e, 2);
  p.priority = e[2];
  p.maxInstances = e[3];
  p.index = index;
}

void StartNote(Song& s, uint8_t track, const Event& e, bool fadingDown) {
  Track& t = s.tracks[track];
  if (!(s.mask[track / 32] & (1u << (track % 32)))) return;
  const ProgramEntry& p = s.channels[t.channel & 15];
  if (p.sound == 0xFFFF) return;
  const uint16_t n = TakeNote();
  if (n == kNoNote) return;  // all notes of all songs in use: this one is dropped
  TempoGroup& g = s.groups[t.group];
  SoundStart r;
  r.soundId = p.sound;
  r.priority = p.priority;
  r.maxInstances = p.maxInstances;
  r.allocKey = static_cast<uint32_t>(t.channel == 9) << 24 | static_cast<uint32_t>(p.index) << 16 | s.groupId;
  r.key = static_cast<uint8_t>(std::clamp(e.b2 + t.transpose, 0, 127));
  r.volume = static_cast<uint8_t>(std::clamp(e.b3 + t.velocityOffset, 0, 127));
  r.pan = 64;
  r.channel = t.channel;
  r.midiSet = SlotOf(s);
  r.section = t.group;
  r.track = track;
  r.volumeGroup = t.volumeGroup;
  r.priorityOffset = fadingDown ? 255 : 0;
  r.studio = s.studio;
  r.sampleStartFlag = s.studio < kDspMaxStudios && g_dspStudios[s.studio].startFlags[0] != 0;
  const uint32_t id = dspStartSound(r);
  if (id == 0xFFFFFFFF) {
    GiveNote(n);
    return;
  }
  Note& note = g_notes[n];
  note.playbackId = id;
  note.offTick = e.time + e.duration;
  note.group = t.group;
  note.counter = g.current;
  note.next = s.pending;
  s.pending = n;
}

void Control(Song& s, Track& t, uint8_t b2, uint8_t b3) {
  const uint8_t set = SlotOf(s), value = b2 & 0x7F;
  if (b3 == 0) {
    ProgramChange(s, t.channel, value);
  } else if (b3 == 1) {
    SetMidiController(130, t.channel, set, value);
  } else if (b3 & 0x80) {
    switch (b3 & 0x7F) {
      case 104:
        if (s.transitionPending) {
          s.transitionPending = false;
          const SongTransition t = s.transition;
          StartTransition(t, s.report, true);
        }
        break;
      case 105: s.priorityOverride[t.channel & 15] = value; break;
      case 106: s.priorityOverride[t.channel & 15] = b2; break;
      case 121: ResetMidiChannel(t.channel, set, false); break;
      case 123:
        for (uint16_t n = s.pending; n != kNoNote; n = g_notes[n].next) dspKeyOffSound(g_notes[n].playbackId);
        break;
      default: SetMidiController(b3 & 0x7F, t.channel, set, value); break;
    }
  }
}

void Handle(Song& s, uint8_t track, bool fadingDown) {
  Track& t = s.tracks[track];
  const Event e = t.next;
  const uint8_t set = SlotOf(s);
  switch (e.kind) {
    case Ev::StartPattern: {
      const uint16_t index = Read<uint16_t>(s, e.region + 8);
      const uint32_t patterns = Read<uint32_t>(s, 4);
      const uint32_t pattern = Read<uint32_t>(s, patterns + static_cast<size_t>(index) * 4);
      t.open = true;
      t.tick = 0;
      t.baseTick = Read<uint32_t>(s, e.region);
      t.eventAt = pattern + 12;
      t.transpose = static_cast<int8_t>(s.data[e.region + 10]);
      t.velocityOffset = static_cast<int8_t>(s.data[e.region + 11]);
      WheelOpen(s, t.pitch, Read<uint32_t>(s, pattern + 4), 8192);
      WheelOpen(s, t.modulation, Read<uint32_t>(s, pattern + 8), 0);
      t.channel = s.data[Read<uint32_t>(s, 8) + track] & 15;
      if (s.data[e.region + 4] != 255) ProgramChange(s, t.channel, s.data[e.region + 4]);
      if (s.data[e.region + 5] != 255) SetMidiController(7, t.channel, set, s.data[e.region + 5] & 0x7F);
      break;
    }
    case Ev::Loop: s.groups[t.group].loopMet = true; return;  // the track waits for its group's loop
    case Ev::PitchWheel:
      t.pitch.value = std::clamp(t.pitch.value + t.pitch.pending, 0, 0x3FFF);
      SetMidiController14(128, t.channel, set, static_cast<uint16_t>(t.pitch.value));
      WheelRead(s, t.pitch);
      break;
    case Ev::Modulation:
      t.modulation.value = std::clamp(t.modulation.value + t.modulation.pending, 0, 0x3FFF);
      SetMidiController14(1, t.channel, set, static_cast<uint16_t>(t.modulation.value));
      WheelRead(s, t.modulation);
      break;
    case Ev::Note: StartNote(s, track, e, fadingDown); break;
    case Ev::Control: Control(s, t, e.b2, e.b3); break;
    case Ev::None: return;
  }
  FetchAndEnqueue(s, track);
}

// ---- Time ----------------------------------------------------------------------------------------

uint64_t TempoOf(const Song& s, uint32_t value) {
  return s.rawTempo ? value & 0x0FFFFFFF : static_cast<uint64_t>(value) << 10;
}

// Applies the tempo-map entries at or before the tick.
void ApplyTempoMap(Song& s, uint8_t group, uint32_t tick) {
  TempoGroup& g = s.groups[group];
  while (g.tempoCursor != 0) {
    const uint32_t at = Read<uint32_t>(s, g.tempoCursor);
    if (at == 0xFFFFFFFF) {
      g.tempoCursor = 0;
      break;
    }
    if (at > tick) break;
    g.tempo = TempoOf(s, Read<uint32_t>(s, g.tempoCursor + 4));
    dspSetTempo(static_cast<uint32_t>(g.tempo >> 10), SlotOf(s), group);
    g.tempoCursor += 8;
  }
}

uint32_t TickOf(const Counter& c) { return static_cast<uint32_t>(c.position >> 16); }

void LoopGroup(Song& s, uint8_t group) {
  TempoGroup& g = s.groups[group];
  const uint64_t fraction = g.counter[g.current].position & 0xFFFF;
  g.current ^= 1;
  const uint32_t loopTick = Read<uint32_t>(s, 20 + group * 4u);
  g.counter[g.current].position = static_cast<uint64_t>(loopTick) << 16 | fraction;
  g.tempoCursor = s.tempoMap;
  ApplyTempoMap(s, group, loopTick);
  ++g.loops;
  g.loopMet = false;
  for (uint8_t t = 0; t < kTracks; ++t) {
    Track& track = s.tracks[t];
    if (track.group != group || !track.atLoop) continue;
    track.atLoop = false;
    track.open = false;
    FetchAndEnqueue(s, t);
  }
}

void EndSong(Song& s) {
  for (uint8_t c = 0; c < 16; ++c) SetMidiController(64, c, SlotOf(s), 0);
  FreeNotes(s, false);
  FreeSlot(s);
}

void RunSong(Song& s, uint32_t elapsed) {
  const bool fadingDown = dspIsGroupFading(s.volumeGroup);
  bool running = false;
  for (uint8_t gi = 0; gi < s.groupCount; ++gi) {
    TempoGroup& g = s.groups[gi];
    Counter& c = g.counter[g.current];
    ApplyTempoMap(s, gi, TickOf(c));
    c.increment = static_cast<uint64_t>(g.speed) * elapsed * g.tempo * 65536 / (256ull * 1024 * 40000);
    // A loop back to a loop with nothing in it would come round again at once: one loop a
    // sub-frame at most, the next waits for the next sub-frame.
    bool looped = false;
    for (;;) {
      while (g.listHead != kNoTrack && s.tracks[g.listHead].next.time <= TickOf(g.counter[g.current])) {
        const uint8_t t = g.listHead;
        g.listHead = s.tracks[t].listNext;
        Handle(s, t, fadingDown);
        if (s.state == 0) return;
      }
      if (g.listHead != kNoTrack) break;
      if (!g.loopMet) {
        g.ended = true;
        break;
      }
      if (looped) break;
      LoopGroup(s, gi);
      looped = true;
    }
    if (!g.ended) running = true;
  }
  // Note-offs by their own counters.
  for (uint16_t* link = &s.pending; *link != kNoNote;) {
    Note& n = g_notes[*link];
    const TempoGroup& g = s.groups[n.group];
    if (n.offTick <= TickOf(g.counter[n.counter])) {
      dspKeyOffSound(n.playbackId);
      const uint16_t moved = *link;
      *link = n.next;
      n.next = s.released;
      s.released = moved;
    } else {
      link = &n.next;
    }
  }
  if (++s.subFrame >= 5) {
    s.subFrame = 0;
    for (uint16_t* link = &s.released; *link != kNoNote;) {
      const uint16_t n = *link;
      if (VoiceOfPlaybackId(g_notes[n].playbackId) == 0xFFFFFFFF) {
        *link = g_notes[n].next;
        GiveNote(n);
      } else {
        link = &g_notes[n].next;
      }
    }
  }
  for (uint8_t gi = 0; gi < s.groupCount; ++gi) {
    for (Counter& c : s.groups[gi].counter) c.position += c.increment;
  }
  if (!running && s.pending == kNoNote) EndSong(s);
}

void OnFadeDone(uint8_t action, uint32_t id) {
  Song* s = SongOf(id);
  if (!s) return;
  if (action == 1) StopSong(id);
  else if (action == 2) PauseSong(id);
  else if (action == 3) s->mask[0] = s->mask[1] = 0;
}

// ---- Checks at the start -------------------------------------------------------------------------

const char* CheckSong(const uint8_t* d, size_t size, uint32_t* regionCounts) {
  auto u32 = [&](size_t at) {
    uint32_t v;
    std::memcpy(&v, d + at, 4);
    return v;
  };
  auto u16 = [&](size_t at) {
    uint16_t v;
    std::memcpy(&v, d + at, 2);
    return v;
  };
  if (!Fits(size, 0, 84)) return "song header";
  const uint32_t tempoWord = u32(16);
  if ((tempoWord & 0x80000000u) && (!Fits(size, 84, 4) || !Fits(size, u32(84), kTracks))) return "track groups";
  const uint32_t tracks = u32(0), patterns = u32(4), channels = u32(8), tempo = u32(12);
  if (!Fits(size, tracks, kTracks * 4) || !Fits(size, channels, kTracks)) return "track table";
  if (tempo != 0) {
    for (size_t at = tempo;; at += 8) {
      if (!Fits(size, at, 4)) return "tempo map";
      if (u32(at) == 0xFFFFFFFF) break;
      if (!Fits(size, at, 8)) return "tempo map";
    }
  }
  for (uint32_t t = 0; t < kTracks; ++t) {
    const uint32_t list = u32(tracks + t * 4);
    regionCounts[t] = 0;
    if (list == 0) continue;
    for (uint32_t i = 0;; ++i) {
      const size_t at = list + static_cast<size_t>(i) * 12;
      if (!Fits(size, at, 12)) return "region list";
      const uint16_t pattern = u16(at + 8);
      if (pattern == kTrackEnd || pattern == kLoopBack) {
        if (pattern == kLoopBack && u16(at + 10) > i) return "loop-back target";
        regionCounts[t] = i + 1;
        break;
      }
      if (!Fits(size, patterns + static_cast<size_t>(pattern) * 4, 4)) return "pattern index";
      if (!Fits(size, u32(patterns + static_cast<size_t>(pattern) * 4), 12)) return "pattern";
    }
  }
  return nullptr;
}

void BuildMap(const uint8_t* table, uint8_t* map) {
  std::memset(map, 255, 256);
  if (!table) return;
  for (uint32_t i = 0; i < 255; ++i) {
    const uint8_t program = table[i * 6 + 4];
    if (program == 255) break;
    if (map[program] == 255) map[program] = static_cast<uint8_t>(i);
  }
}

}  // namespace

bool CheckProgramTable(const uint8_t* data, size_t size, size_t at) {
  for (uint32_t i = 0; i < 256; ++i, at += 6) {
    if (!Fits(size, at, 6)) return Fits(size, at, 5) && data[at + 4] == 255;
    if (data[at + 4] == 255) return true;
  }
  return true;  // more than 255 programs: the rest is never read
}

void ResetSequencer() {
  for (Song& s : g_songs) s.state = 0;
  g_orderCount = 0;
  for (uint32_t n = 0; n < kSongNotes; ++n) g_notes[n].next = static_cast<uint16_t>(n + 1 < kSongNotes ? n + 1 : kNoNote);
  g_freeNotes = 0;
  g_notesInUse = 0;
  g_nextId = 0;
  std::fill(std::begin(g_trackVolumes), std::end(g_trackVolumes), uint8_t{127});
  dspSetSongActionHook(OnFadeDone);
}

uint32_t StartSong(const uint8_t* normalPrograms, const uint8_t* drumPrograms, const uint8_t* channelSetup,
                   const uint8_t* songData, size_t songSize, const SongPlayParams* params, uint8_t studio,
                   uint16_t groupId) {
  if (!songData) return kSongNone;
  Song* free = nullptr;
  for (Song& s : g_songs) {
    if (s.state == 0) {
      free = &s;
      break;
    }
  }
  if (!free) return kSongNone;
  uint32_t regionCounts[kTracks];
  if (CheckSong(songData, songSize, regionCounts)) return kSongNone;
  Song& s = *free;
  const uint8_t slot = SlotOf(s);
  // The id: the counter's value unless a song uses it.
  uint32_t id = g_nextId;
  while (SongOf(id)) id = (id + 1) & 0x7FFFFFFF;
  g_nextId = (id + 1) & 0x7FFFFFFF;

  s = Song{};
  std::fill(std::begin(s.priorityOverride), std::end(s.priorityOverride), uint16_t{0xFFFF});
  s.state = 1;
  s.id = id;
  s.groupId = groupId;
  s.normal = normalPrograms;
  s.drum = drumPrograms;
  s.data = songData;
  s.size = songSize;
  s.studio = studio;
  BuildMap(normalPrograms, s.normalMap);
  BuildMap(drumPrograms, s.drumMap);
  s.volumeGroup = static_cast<uint8_t>(23 + slot);
  for (Track& t : s.tracks) t.volumeGroup = s.volumeGroup;
  const bool useParams = params != nullptr;
  s.mask[0] = useParams && (params->flags & SongPlayParams::kMask) ? params->mask[0] : 0xFFFFFFFF;
  s.mask[1] = useParams && (params->flags & SongPlayParams::kMask) ? params->mask[1] : 0xFFFFFFFF;
  const uint16_t speed = useParams && (params->flags & SongPlayParams::kSpeed) ? params->speed : 256;
  if (useParams && (params->flags & SongPlayParams::kTrackGroups) && params->trackGroups) {
    for (uint8_t i = 0; i < params->trackGroupCount; ++i) {
      const uint8_t track = params->trackGroups[i * 2], group = params->trackGroups[i * 2 + 1];
      if (track >= 1 && track <= kTracks && group < 32) s.tracks[track - 1].volumeGroup = group;
    }
  }
  if (useParams && (params->flags & SongPlayParams::kFade)) {
    dspFadeGroups(params->fadeVolume, params->fadeTimeMs, s.volumeGroup, 0, 0xFFFFFFFF);
    for (uint8_t i = 0; params->fadeGroups && i < params->fadeGroupCount; ++i) {
      dspFadeGroups(params->fadeVolume, params->fadeTimeMs, params->fadeGroups[i], 0, 0xFFFFFFFF);
    }
  } else {
    dspFadeGroups(127, 0, s.volumeGroup, 0, 0xFFFFFFFF);
  }

  const uint32_t tempoWord = Read<uint32_t>(s, 16);
  const uint8_t* groupMap = (tempoWord & 0x80000000u) ? songData + Read<uint32_t>(s, 84) : nullptr;
  s.groupCount = groupMap ? kTempoGroups : 1;
  s.rawTempo = (tempoWord & 0x40000000u) != 0;
  s.tempoMap = Read<uint32_t>(s, 12);
  const uint64_t tempo = TempoOf(s, tempoWord & 0x3FFFFFFF);
  for (uint8_t g = 0; g < s.groupCount; ++g) {
    s.groups[g].tempo = tempo;
    s.groups[g].tempoCursor = s.tempoMap;
    s.groups[g].speed = speed;
    dspSetTempo(static_cast<uint32_t>(tempo >> 10), slot, g);
  }
  const uint32_t trackTable = Read<uint32_t>(s, 0);
  for (uint8_t t = 0; t < kTracks; ++t) {
    Track& track = s.tracks[t];
    track.regions = Read<uint32_t>(s, trackTable + t * 4u);
    track.regionCount = regionCounts[t];
    track.ended = track.regions == 0;
    track.group = groupMap ? groupMap[t] & 15 : 0;
    track.channel = songData[Read<uint32_t>(s, 8) + t] & 15;
    g_trackVolumes[t] = 127;
  }
  for (uint8_t c = 0; c < 16; ++c) {
    ResetMidiChannel(c, slot, true);
    ResetChannelRecord(c, slot);
    s.channels[c] = ProgramEntry{};
  }
  if (channelSetup) {
    for (uint8_t c = 0; c < 16; ++c) {
      const uint8_t* e = channelSetup + c * 5;
      ProgramChange(s, c, e[0]);
      SetMidiController(7, c, slot, e[1]);
      SetMidiController(10, c, slot, e[2]);
      SetMidiController(91, c, slot, e[3]);
      SetMidiController(93, c, slot, e[4]);
    }
  }
  if (useParams && (params->flags & SongPlayParams::kPaused)) s.state = 2;
  for (uint8_t t = 0; t < kTracks; ++t) FetchAndEnqueue(s, t);
  std::memmove(g_order + 1, g_order, g_orderCount);
  g_order[0] = slot;
  ++g_orderCount;
  return id;
}

void StopSong(uint32_t id) {
  if (Song* w = WaitingOf(id)) {
    w->report = nullptr;  // the trigger then only fades the song out
    return;
  }
  Song* s = PlayingOf(id);
  if (!s) return;
  // The song's sounding notes are released with it; otherwise their voices would hold forever.
  FreeNotes(*s, true);
  FreeSlot(*s);
}

void StopAllSongs() {
  for (Song& s : g_songs) {
    if (s.state != 0) StopSong(s.id);
  }
}

void StopSongsOfGroup(uint16_t groupId) {
  for (Song& s : g_songs) {
    if (s.state != 0 && s.groupId == groupId) StopSong(s.id);
  }
}

void PauseSong(uint32_t id) {
  if (Song* w = WaitingOf(id)) {
    w->transition.flags |= SongTransition::kStartPaused;
    return;
  }
  Song* s = PlayingOf(id);
  if (!s || s->state != 1) return;
  s->state = 2;
  for (uint16_t n = s->pending; n != kNoNote; n = g_notes[n].next) dspKeyOffSound(g_notes[n].playbackId);
}

void ContinueSong(uint32_t id) {
  if (Song* w = WaitingOf(id)) {
    w->transition.flags &= static_cast<uint8_t>(~SongTransition::kStartPaused);
    return;
  }
  Song* s = PlayingOf(id);
  if (s && s->state == 2) s->state = 1;
}

void SetSongSpeed(uint32_t id, uint16_t speed) {
  if (Song* w = WaitingOf(id)) {
    w->transition.speed = speed;
    w->transition.flags |= SongTransition::kSpeed;
  } else if (Song* s = PlayingOf(id)) {
    for (TempoGroup& g : s->groups) g.speed = speed;
  }
}

void SetSongPlayMask(uint32_t id, uint32_t word0, uint32_t word1) {
  Song* w = WaitingOf(id);
  if (w) w->transition.flags |= SongTransition::kMask;
  uint32_t* mask = w ? w->transition.mask : nullptr;
  if (Song* s = PlayingOf(id)) mask = s->mask;
  if (mask) {
    mask[0] = word0;
    mask[1] = word1;
  }
}

void FadeSongVolume(uint8_t volume, uint32_t timeMs, uint32_t id, uint8_t mode) {
  if (Song* w = WaitingOf(id)) {
    if (mode == 1) {
      w->report = nullptr;
      return;
    }
    w->transition.volume = volume;
    if (mode == 2) w->transition.flags |= SongTransition::kStartPaused;
    if (mode == 3) w->transition.flags |= SongTransition::kMuteNew;
    return;
  }
  Song* s = PlayingOf(id);
  if (!s) return;
  uint32_t faded = 1u << s->volumeGroup;
  for (const Track& t : s->tracks) {
    if (faded & (1u << (t.volumeGroup & 31))) continue;
    faded |= 1u << (t.volumeGroup & 31);
    dspFadeGroups(volume, timeMs, t.volumeGroup, 0, 0xFFFFFFFF);
  }
  dspFadeGroups(volume, timeMs, s->volumeGroup, mode <= 3 ? mode : 0, s->id);
}

uint32_t StartTransition(const SongTransition& t, uint32_t* report, bool internal) {
  Song* a = PlayingOf(t.fromSong);
  if ((t.flags & SongTransition::kWaitTrigger) && !internal && a) {
    a->transition = t;
    a->transition.flags &= static_cast<uint8_t>(~SongTransition::kWaitTrigger);
    a->transitionPending = true;
    a->report = report;
    const uint32_t waiting = a->id | 0x80000000u;
    if (report) *report = waiting;
    return waiting;
  }
  if (a) {
    const uint8_t mode = (t.flags & SongTransition::kPauseOld) ? 2 : (t.flags & SongTransition::kMuteOld) ? 3 : 1;
    const uint32_t fadeMs = internal ? std::max<uint32_t>(t.fadeOutMs, 5) : t.fadeOutMs;
    FadeSongVolume(0, fadeMs, a->id, mode);
  }
  if (!report) return kSongNone;
  uint32_t id = kSongNone;
  if (t.flags & SongTransition::kContinue) {
    if (PlayingOf(t.continueSong)) {
      id = t.continueSong;
      ContinueSong(id);
      FadeSongVolume(t.volume, t.fadeInMs, id, 0);
      if (t.flags & SongTransition::kMask) SetSongPlayMask(id, t.mask[0], t.mask[1]);
      if (t.flags & SongTransition::kSpeed) SetSongSpeed(id, t.speed);
    }
  } else if (g_startHook) {
    SongPlayParams params;
    params.flags = SongPlayParams::kFade;
    params.fadeVolume = t.volume;
    params.fadeTimeMs = t.fadeInMs;
    if (t.flags & SongTransition::kStartPaused) params.flags |= SongPlayParams::kPaused;
    if (t.flags & SongTransition::kMask) {
      params.flags |= SongPlayParams::kMask;
      params.mask[0] = t.mask[0];
      params.mask[1] = t.mask[1];
    }
    if (t.flags & SongTransition::kSpeed) {
      params.flags |= SongPlayParams::kSpeed;
      params.speed = t.speed;
    }
    id = g_startHook(t.groupId, t.songId, t.arrangement, t.arrangementSize, &params, t.studio);
    if (id != kSongNone && (t.flags & SongTransition::kMuteNew)) SetSongPlayMask(id, 0, 0);
  }
  *report = id;
  return id;
}

void SetSongStartHook(SongStartHook hook) { g_startHook = hook; }

uint16_t SongChannelPriority(uint8_t midiSet, uint8_t channel) {
  if (midiSet >= kSongSlots || g_songs[midiSet].state == 0) return 0xFFFF;
  return g_songs[midiSet].priorityOverride[channel & 15];
}

uint32_t SongOfPlaybackId(uint32_t playbackId) {
  for (const Song& s : g_songs) {
    if (s.state == 0) continue;
    for (uint16_t list : {s.pending, s.released}) {
      for (uint16_t n = list; n != kNoNote; n = g_notes[n].next) {
        if (g_notes[n].playbackId == playbackId) return s.id;
      }
    }
  }
  return kSongNone;
}

bool MuteSongChannel(uint32_t id, uint8_t channel, bool muted) {
  Song* s = PlayingOf(id);
  if (!s) return false;
  const uint8_t* map = s->data + Read<uint32_t>(*s, 8);
  for (uint8_t t = 0; t < kTracks; ++t) {
    if ((map[t] & 15) != (channel & 15)) continue;
    const uint32_t bit = 1u << (t % 32);
    s->mask[t / 32] = muted ? s->mask[t / 32] & ~bit : s->mask[t / 32] | bit;
  }
  return true;
}

bool SetSongChannelGroup(uint32_t id, uint8_t channel, uint8_t group) {
  Song* s = PlayingOf(id);
  if (!s || group >= 32) return false;
  const uint8_t* map = s->data + Read<uint32_t>(*s, 8);
  for (uint8_t t = 0; t < kTracks; ++t) {
    if ((map[t] & 15) == (channel & 15)) s->tracks[t].volumeGroup = group;
  }
  dspSetGroupKind(group, 2);
  return true;
}

uint32_t SongSlotOfId(uint32_t id) {
  const Song* s = SongOf(id);
  return s ? SlotOf(*s) | (id & 0x80000000u) : kSongNone;
}

uint8_t SongVolumeGroup(uint32_t id) {
  const Song* s = SongOf(id);
  return s ? s->volumeGroup : 255;
}

uint16_t SongLoopCount(uint32_t id, uint8_t tempoGroup) {
  const Song* s = SongOf(id);
  return s && tempoGroup < kTempoGroups ? s->groups[tempoGroup].loops : 0;
}

uint16_t SongTrackLoopCount(uint32_t id, uint8_t track) {
  const Song* s = PlayingOf(id);
  if (!s) return 0;
  return s->groups[track < kTracks ? s->tracks[track].group : 0].loops;
}

uint32_t SongNotesInUse() { return g_notesInUse; }

void SetSongNoLoop(uint32_t id, bool noLoop) {
  if (Song* s = PlayingOf(id)) {
    for (TempoGroup& g : s->groups) g.noLoop = noLoop;
  }
}

void SetSongTrackNoLoop(uint32_t id, uint8_t track, bool noLoop) {
  Song* s = PlayingOf(id);
  if (!s || track >= kTracks) return;
  if (s->groupCount == 1) {
    SetSongNoLoop(id, noLoop);
  } else {
    s->groups[s->tracks[track].group].noLoop = noLoop;
  }
}

void RunSequencer(uint32_t elapsed) {
  if (elapsed == 0) return;
  // A song may end or be stopped by its own events: walk a copy of the order.
  uint8_t order[kSongSlots];
  const uint32_t count = g_orderCount;
  std::copy(g_order, g_order + count, order);
  for (uint32_t i = 0; i < count; ++i) {
    Song& s = g_songs[order[i]];
    if (s.state == 1) RunSong(s, elapsed);
  }
}
