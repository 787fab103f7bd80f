// 3D emitters and listeners, their parameters, the update every fourth frame and the arbitration
// of voice groups.

#include "musyx/musyx_3d.hpp"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "musyx/midi.hpp"
#include "musyx/musyx_data.hpp"
#include "musyx/musyx_hw.hpp"
#include "musyx/synth.hpp"

namespace {

constexpr uint32_t kGroups = 64, kCandidates = 64, kPlaying = 128;
constexpr float kHoldLow = 0.08f, kHoldHigh = 0.15f;
constexpr uint16_t kHoldUpdates = 20;

SoundEmitter* g_emitters = nullptr;
SoundListener* g_listeners = nullptr;
bool g_sumListeners = false, g_limitByEffect = false;
uint32_t g_countdown = 0;
MxObstructionCallback g_obstruction = nullptr;

struct Candidate {
  Mx3DParams params;
  SoundEmitter* emitter;
  uint8_t next;
};
struct PlayingEntry {
  SoundEmitter* emitter;
  float volume;
};
struct VoiceGroup {
  uint32_t group;
  uint8_t candidates;  // first candidate, loudest first
  uint16_t playingCount;
  PlayingEntry playing[kPlaying];
  uint32_t playingSize;
};
VoiceGroup g_groups[kGroups];
uint32_t g_groupCount = 0;
Candidate g_candidates[kCandidates];
uint32_t g_candidateCount = 0;

MxVec3 Sub(const MxVec3& a, const MxVec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
MxVec3 Add(const MxVec3& a, const MxVec3& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
MxVec3 Scale(const MxVec3& a, float s) { return {a.x * s, a.y * s, a.z * s}; }
float Dot(const MxVec3& a, const MxVec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
float Length(const MxVec3& a) { return std::sqrt(Dot(a, a)); }
MxVec3 Normalized(MxVec3 a) {
  Normalize(a);
  return a;
}

// right = heading x up; the world-to-listener matrix inverts the one whose columns are right, up
// and -heading and whose translation is the position.
void DeriveListener(SoundListener& l) {
  l.right = Normalized(Cross(l.heading, l.up));
  const MxVec3 back = Scale(l.heading, -1);
  const float toWorld[12] = {l.right.x, l.up.x, back.x, l.right.y, l.up.y, back.y, l.right.z, l.up.z, back.z,
                             l.position.x, l.position.y, l.position.z};
  InvertTransform(l.toListener, toWorld);
}

bool Log3D() {
  static const bool on = [] {
    const char* v = std::getenv("ZK_LOG_3D");
    return v && *v;
  }();
  return on;
}

uint8_t KeyOf(const SoundEmitter& e) {
  if (e.params && e.params->entries && e.params->count > 0 && e.params->entries[0].controller == 0x8000) {
    return static_cast<uint8_t>(e.params->entries[0].value & 0xFF);
  }
  return 255;
}

uint32_t StartEmitterEffect(const SoundEmitter& e) {
  return dspStartEffect(e.effectId, KeyOf(e), 127, 64, e.studio, (e.flags & kEmitterStartFlag) != 0);
}

void ApplyParams(SoundEmitter& e, Mx3DParams p) {
  if (e.flags & kEmitterFading) p.volume *= e.fade;
  dspSetVoiceCtrl(e.voiceId, 7, dsp3DControl7(p.volume * 127));
  dspSetVoiceCtrl(e.voiceId, 10, dsp3DControl7((p.pan + 1) * 64));
  dspSetVoiceCtrl(e.voiceId, 131, dsp3DControl7((1 - p.span) * 64));
  dspSetVoiceCtrl14(e.voiceId, 132, dsp3DControl14(p.doppler * 8192));
  if (e.flags & (kEmitterFilter | kEmitterObstruction)) {
    if (p.filter != 0) {
      dspSetVoiceCtrl14(e.voiceId, 31, dsp3DControl14(p.filter * 16383));
      dspSetVoiceCtrl(e.voiceId, 79, 127);
    } else {
      dspSetVoiceCtrl(e.voiceId, 79, 0);
    }
  }
  if (e.params && e.params->entries) {
    for (uint8_t i = 0; i < e.params->count; ++i) {
      const MxControllerEntry& c = e.params->entries[i];
      if (c.controller > 255) continue;
      const bool wide = c.controller < 64 || c.controller == 128 || c.controller == 132;
      if (wide) dspSetVoiceCtrl14(e.voiceId, static_cast<uint8_t>(c.controller), c.value);
      else dspSetVoiceCtrl(e.voiceId, static_cast<uint8_t>(c.controller), static_cast<uint8_t>(c.value));
    }
  }
}

void Unlink(SoundEmitter& e) {
  if (e.prev) e.prev->next = e.next;
  else if (g_emitters == &e) g_emitters = e.next;
  if (e.next) e.next->prev = e.prev;
  e.next = e.prev = nullptr;
}

void Remove(SoundEmitter& e) {
  Unlink(e);
  e.flags &= 0xFFFF;
  if (e.voiceId != 0xFFFFFFFF) dspKeyOffSound(e.voiceId);
}

VoiceGroup* GroupOf(uint32_t group, bool create) {
  for (uint32_t i = 0; i < g_groupCount; ++i) {
    if (g_groups[i].group == group) return &g_groups[i];
  }
  if (!create || g_groupCount >= kGroups) return nullptr;
  VoiceGroup& g = g_groups[g_groupCount++];
  g.group = group;
  g.candidates = 255;
  g.playingCount = 0;
  g.playingSize = 0;
  return &g;
}

void AddPlaying(VoiceGroup& g, SoundEmitter* e, float volume) {
  if (g.playingSize >= kPlaying) return;
  uint32_t at = 0;
  while (at < g.playingSize && g.playing[at].volume <= volume) ++at;
  std::memmove(&g.playing[at + 1], &g.playing[at], (g.playingSize - at) * sizeof(PlayingEntry));
  g.playing[at] = PlayingEntry{e, volume};
  ++g.playingSize;
}

void DropQuietest(VoiceGroup& g) {
  if (g.playingSize == 0) return;
  std::memmove(&g.playing[0], &g.playing[1], (g.playingSize - 1) * sizeof(PlayingEntry));
  --g.playingSize;
}

bool EnterCandidate(SoundEmitter& e, const Mx3DParams& p) {
  if (g_candidateCount >= kCandidates) return false;
  VoiceGroup* g = GroupOf(e.group, true);
  if (!g) return false;
  const auto index = static_cast<uint8_t>(g_candidateCount++);
  g_candidates[index] = Candidate{p, &e, 255};
  uint8_t* link = &g->candidates;
  while (*link != 255 && g_candidates[*link].params.volume >= p.volume) link = &g_candidates[*link].next;
  g_candidates[index].next = *link;
  *link = index;
  return true;
}

// The hysteresis between a candidate and the quietest playing emitter: true to go ahead.
bool Passes(SoundEmitter& candidate, float diff) {
  if (diff <= kHoldLow) return false;
  if (diff <= kHoldHigh) return ++candidate.holdCount >= kHoldUpdates;
  candidate.holdCount = 0;
  return true;
}

void Started(SoundEmitter& e, const Mx3DParams& p, uint32_t voice) {
  e.voiceId = voice;
  if (!(e.flags & kEmitterNoFade)) {
    e.flags |= kEmitterFading;
    e.fade = 0;
  }
  ApplyParams(e, p);
  e.flags &= ~kEmitterStartPending;
}

void StartFailed(SoundEmitter& e) {
  if (!(e.flags & kEmitterRestart)) e.flags |= kEmitterRemovePending;
}

void Arbitrate(VoiceGroup& g) {
  for (uint8_t c = g.candidates; c != 255; c = g_candidates[c].next) {
    SoundEmitter& e = *g_candidates[c].emitter;
    const Mx3DParams& p = g_candidates[c].params;
    PlayingEntry* quietest = g.playingSize ? &g.playing[0] : nullptr;
    if (g_sumListeners) {
      const bool free = !quietest || (g_limitByEffect && (g.group & 0x80000000u) && g.playingCount < e.voiceLimit);
      if (!free && !Passes(e, p.volume - quietest->volume)) continue;
      const uint32_t voice = StartEmitterEffect(e);
      if (voice == 0xFFFFFFFF) {
        StartFailed(e);
        continue;
      }
      if (!free) DropQuietest(g);
      ++g.playingCount;
      Started(e, p, voice);
      continue;
    }
    // With the per-effect limit, a louder candidate only displaces the quietest when its start would
    // take a voice of the same effect anyway.
    if (quietest && (!g_limitByEffect || dspEffectWouldStealItself(g_candidates[g.candidates].emitter->effectId))) {
      if (!Passes(e, p.volume - quietest->volume)) continue;
      SoundEmitter* loser = quietest->emitter;
      if (loser->voiceId != 0xFFFFFFFF) StopByPlaybackId(loser->voiceId);
      loser->voiceId = 0xFFFFFFFF;
      DropQuietest(g);
      if (g.playingCount > 0) --g.playingCount;
    }
    const uint32_t voice = StartEmitterEffect(e);
    if (voice == 0xFFFFFFFF) {
      StartFailed(e);
      continue;
    }
    uint32_t k = 0;
    while (k < g.playingSize && g.playing[k].volume < p.volume) ++k;
    if (k < g.playingSize) {
      std::memmove(&g.playing[1], &g.playing[k], (g.playingSize - k) * sizeof(PlayingEntry));
      g.playingSize -= k - 1;
      g.playing[0] = PlayingEntry{&e, p.volume};
      ++g.playingCount;
    }
    Started(e, p, voice);
  }
}

SoundEmitter g_oneShot;

void FillEmitter(SoundEmitter& e, const MxVec3* position, const MxVec3* velocity, float maxDistance, float curve,
                 uint32_t flags, uint16_t effectId, uint32_t group, uint8_t maxVolume, uint8_t minVolume,
                 uint8_t studio, const MxControllerList* params) {
  e.position = position ? *position : MxVec3{};
  e.velocity = velocity ? *velocity : MxVec3{};
  e.maxDistance = maxDistance;
  e.curve = curve;
  e.flags = flags & 0xFFFF;
  e.effectId = effectId;
  e.group = group == 0xFFFFFFFF ? effectId | 0x80000000u : group;
  e.maxVolume = std::min<uint8_t>(maxVolume, 127) / 127.0f;
  e.minVolume = std::min<uint8_t>(minVolume, 127) / 127.0f;
  e.studio = studio < kDspMaxStudios ? studio : 0;
  e.params = params;
  e.voiceId = 0xFFFFFFFF;
  e.holdCount = 0;
  e.fade = 1;
  const uint8_t* entry = FindEffect(effectId);
  e.voiceLimit = entry ? entry[4] : 0;
}

}  // namespace

// ---- Helpers -------------------------------------------------------------------------------------

// The volume, pan and span controls clamp before they keep their 7 bits, so a sum of listeners
// above 2.0 plays full rather than wrapping to near silence; a NaN gives 0.
uint8_t dsp3DControl7(float x) {
  if (!(x > 0)) return 0;
  return x >= 127 ? 127 : static_cast<uint8_t>(x);
}

uint16_t dsp3DControl14(float x) {
  if (!(x > 0)) return 0;
  return x >= 16383 ? 16383 : static_cast<uint16_t>(x);
}

namespace {

// Sets a controller on the private channel of every voice of a chain that still carries its id
// (a voice that has not run yet: its start channel).
template <typename Set>
bool ForChainChannels(uint32_t playbackId, Set set) {
  uint32_t id = VoiceOfPlaybackId(playbackId);
  SynthVoice* voices = dspSynthVoices();
  if (id == 0xFFFFFFFF) return false;
  for (uint32_t n = 0; id != 0xFFFFFFFF && n < dspSynthVoiceCount(); ++n) {
    const uint32_t v = id & 0xFF;
    if (v >= dspSynthVoiceCount() || voices[v].voiceId != id) break;
    const bool started = (voices[v].flags & kVfJustStarted) != 0;
    set(started ? voices[v].startChannel : voices[v].midiChannel, started ? voices[v].startSet : voices[v].midiSet);
    id = voices[v].chainNext;
  }
  return true;
}

}  // namespace

bool dspSetVoiceCtrl(uint32_t playbackId, uint8_t controller, uint8_t value) {
  return ForChainChannels(playbackId, [&](uint8_t channel, uint8_t set) { SetMidiController(controller, channel, set, value); });
}

bool dspSetVoiceCtrl14(uint32_t playbackId, uint8_t controller, uint16_t value) {
  return ForChainChannels(playbackId,
                          [&](uint8_t channel, uint8_t set) { SetMidiController14(controller, channel, set, value); });
}

Mx3DParams dsp3DCompute(const SoundEmitter& e) {
  Mx3DParams out{0, 1, 0, 0, 0};
  float sumX = 0, sumC = 0, minObstruction = 1, filterBase = 1;
  uint32_t n = 0;
  // A distance of 0 or a position that is not finite leaves the emitter silent.
  const bool usable = e.maxDistance > 0 && std::isfinite(e.maxDistance) && std::isfinite(e.position.x) &&
                      std::isfinite(e.position.y) && std::isfinite(e.position.z);
  for (const SoundListener* l = g_listeners; l; l = l->next) {
    ++n;
    if (!usable) continue;
    const MxVec3 at = Add(l->position, Scale(l->heading, l->volPosOffset));
    const float g = Length(Sub(e.position, at));
    if (!(g <= e.maxDistance)) continue;
    const float d = g / e.maxDistance, h = e.curve;
    const float f = h >= 0 ? (1 - h) * d + h * d * d : (h + 1) * d - (1 - (1 - d) * (1 - d)) * h;
    float w = ((1 - f) * (e.maxVolume - e.minVolume) + e.minVolume) * l->volume;
    float obstruction = 0;
    if ((e.flags & (kEmitterFilter | kEmitterObstruction)) && g_obstruction) {
      float occlusion = 0;
      g_obstruction(&e, &l->position, &l->heading, &l->up, &e.position, &e.velocity, &occlusion, &obstruction);
      w *= 1 - occlusion;
    }
    out.volume = g_sumListeners ? out.volume + w : std::max(out.volume, w);
    if (e.flags & kEmitterWaiting) continue;
    if ((e.flags & kEmitterDoppler) || (l->flags & 1)) {
      const MxVec3 r = Sub(l->velocity, e.velocity);
      const float speed = Length(r);
      if (speed > 0) {
        const float later = Length(Sub(Add(e.position, Scale(e.velocity, 1 / 60.0f)), Add(l->position, Scale(l->velocity, 1 / 60.0f))));
        if (g > later) {
          out.doppler = l->soundSpeed - speed < 0.00001f ? l->soundSpeed * 100000 : l->soundSpeed / (l->soundSpeed - speed);
        } else {
          out.doppler = l->soundSpeed / (speed + l->soundSpeed);
        }
        if (Log3D() && out.doppler != 1) {
          std::fprintf(stderr,
                       "[3d] doppler=%.4f relspeed=%.4f liDir=(%.3f,%.3f,%.3f) emDir=(%.3f,%.3f,%.3f) emPos=(%.1f,%.1f,%.1f)\n",
                       out.doppler, speed, l->velocity.x, l->velocity.y, l->velocity.z, e.velocity.x, e.velocity.y,
                       e.velocity.z, e.position.x, e.position.y, e.position.z);
        }
      }
    }
    if (g > 0) {
      MxVec3 p = TransformPoint(l->toListener, e.position);
      const float z = p.z;
      float c;
      if (z <= -l->frontDistance) c = 1;
      else if (z <= 0) c = -z / l->frontDistance;
      else if (z < l->backDistance) c = -z / l->backDistance;
      else c = -1;
      p = Normalized(p);
      sumX += p.x;
      sumC += c;
      if (e.flags & kEmitterFilter) filterBase = std::min(filterBase, 0.0f);
      minObstruction = std::min(minObstruction, obstruction);
    }
  }
  if (n > 0) {
    out.pan = sumX / static_cast<float>(n);
    out.span = sumC / static_cast<float>(n);
  }
  if (!(e.flags & kEmitterFilter)) out.filter = (e.flags & kEmitterObstruction) ? minObstruction : 0;
  else out.filter = (e.flags & kEmitterObstruction) ? std::max(minObstruction, filterBase) : filterBase;
  if (!std::isfinite(out.volume)) out.volume = 0;
  return out;
}

void dsp3DInit(uint32_t flags) {
  g_emitters = nullptr;
  g_listeners = nullptr;
  g_countdown = 0;
  g_limitByEffect = (flags & 2) != 0;
  g_sumListeners = (flags & 4) != 0;
  g_obstruction = nullptr;
}

// ---- Listeners -----------------------------------------------------------------------------------

bool mxAddListener(SoundListener* l, const MxVec3* position, const MxVec3* velocity, const MxVec3* heading,
                   const MxVec3* up, float frontDistance, float backDistance, float soundSpeed, float volPosOffset,
                   uint32_t flags, uint8_t volume) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !l) return false;
  l->position = position ? *position : MxVec3{};
  l->velocity = velocity ? *velocity : MxVec3{};
  l->heading = heading ? *heading : MxVec3{0, 0, -1};
  l->up = up ? *up : MxVec3{0, 1, 0};
  l->frontDistance = frontDistance;
  l->backDistance = backDistance;
  l->soundSpeed = soundSpeed;
  l->volPosOffset = volPosOffset;
  l->flags = flags;
  l->volume = std::min<uint8_t>(volume, 127) / 127.0f;
  DeriveListener(*l);
  l->prev = nullptr;
  l->next = g_listeners;
  if (g_listeners) g_listeners->prev = l;
  g_listeners = l;
  return true;
}

bool mxAddListenerAt(SoundListener* l, const MxVec3* position, const MxVec3* velocity, const MxVec3* heading,
                     const MxVec3* up, float frontDistance, float backDistance, float soundSpeed, uint32_t flags,
                     uint8_t volume) {
  return mxAddListener(l, position, velocity, heading, up, frontDistance, backDistance, soundSpeed, 0, flags, volume);
}

bool mxUpdateListener(SoundListener* l, const MxVec3* position, const MxVec3* velocity, const MxVec3* heading,
                      const MxVec3* up, uint8_t volume) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !l) return false;
  if (position) l->position = *position;
  if (velocity) l->velocity = *velocity;
  if (heading) l->heading = *heading;
  if (up) l->up = *up;
  l->volume = std::min<uint8_t>(volume, 127) / 127.0f;
  DeriveListener(*l);
  dspSetListenerHeading(l->heading.x, l->heading.y, l->heading.z);
  return true;
}

bool mxRemoveListener(SoundListener* l) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !l) return false;
  for (SoundListener* at = g_listeners; at; at = at->next) {
    if (at != l) continue;
    if (l->prev) l->prev->next = l->next;
    else g_listeners = l->next;
    if (l->next) l->next->prev = l->prev;
    l->next = l->prev = nullptr;
    return true;
  }
  return false;
}

// ---- Emitters ------------------------------------------------------------------------------------

uint32_t mxAddEmitterFull(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                          float curve, uint32_t flags, uint16_t effectId, uint32_t group, uint8_t maxVolume,
                          uint8_t minVolume, uint8_t studio, const MxControllerList* params) {
  DspLockGuard lock;
  if (!dspIsInstalled()) return 0xFFFFFFFF;
  if (!e) {
    SoundEmitter& once = g_oneShot;
    FillEmitter(once, position, velocity, maxDistance, curve, flags, effectId, group, maxVolume, minVolume, studio,
                params);
    const Mx3DParams p = dsp3DCompute(once);
    if (p.volume == 0) return 0xFFFFFFFF;
    once.voiceId = StartEmitterEffect(once);
    if (once.voiceId != 0xFFFFFFFF) ApplyParams(once, p);
    return once.voiceId;
  }
  if (e->flags & kEmitterInList) Remove(*e);
  FillEmitter(*e, position, velocity, maxDistance, curve, flags, effectId, group, maxVolume, minVolume, studio, params);
  e->flags |= kEmitterInList | kEmitterStartPending;
  e->prev = nullptr;
  e->next = g_emitters;
  if (g_emitters) g_emitters->prev = e;
  g_emitters = e;
  return 0xFFFFFFFF;
}

uint32_t mxAddEmitter(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, float maxDistance, float curve,
                      uint32_t flags, uint16_t effectId, uint8_t maxVolume, uint8_t minVolume) {
  return mxAddEmitterFull(e, position, velocity, maxDistance, curve, flags, effectId, 0xFFFFFFFF, maxVolume, minVolume,
                          0, nullptr);
}

bool mx3DParams(Mx3DControls* out, const MxVec3* position, const MxVec3* velocity, float maxDistance, float curve,
                uint8_t maxVolume, uint8_t minVolume) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !out) return false;
  SoundEmitter& once = g_oneShot;
  FillEmitter(once, position, velocity, maxDistance, curve, kEmitterDoppler, 0xFFFF, 0xFFFFFFFF, maxVolume, minVolume,
              0, nullptr);
  const Mx3DParams p = dsp3DCompute(once);
  out->volume = dsp3DControl7(p.volume * 127);
  out->pan = dsp3DControl7((p.pan + 1) * 64);
  out->span = dsp3DControl7((1 - p.span) * 64);
  out->doppler = dsp3DControl14(p.doppler * 8192);
  out->dopplerValue = dsp3DControl14(p.doppler * 16383);
  return true;
}

uint32_t mxAddEmitterGroup(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                           float curve, uint32_t flags, uint16_t effectId, uint32_t group, uint8_t maxVolume,
                           uint8_t minVolume) {
  return mxAddEmitterFull(e, position, velocity, maxDistance, curve, flags, effectId, group, maxVolume, minVolume, 0,
                          nullptr);
}

uint32_t mxAddEmitterParams(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                            float curve, uint32_t flags, uint16_t effectId, uint8_t maxVolume, uint8_t minVolume,
                            uint32_t, const MxControllerList* params) {
  return mxAddEmitterFull(e, position, velocity, maxDistance, curve, flags, effectId, 0xFFFFFFFF, maxVolume, minVolume,
                          0, params);
}

uint32_t mxAddEmitterGroupParams(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                                 float curve, uint32_t flags, uint16_t effectId, uint32_t group, uint8_t maxVolume,
                                 uint8_t minVolume, uint32_t, const MxControllerList* params) {
  return mxAddEmitterFull(e, position, velocity, maxDistance, curve, flags, effectId, group, maxVolume, minVolume, 0,
                          params);
}

uint32_t mxAddEmitterStudio(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                            float curve, uint32_t flags, uint16_t effectId, uint8_t maxVolume, uint8_t minVolume,
                            uint8_t studio) {
  return mxAddEmitterFull(e, position, velocity, maxDistance, curve, flags, effectId, 0xFFFFFFFF, maxVolume, minVolume,
                          studio, nullptr);
}

uint32_t mxAddEmitterGroupStudio(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                                 float curve, uint32_t flags, uint16_t effectId, uint32_t group, uint8_t maxVolume,
                                 uint8_t minVolume, uint8_t studio) {
  return mxAddEmitterFull(e, position, velocity, maxDistance, curve, flags, effectId, group, maxVolume, minVolume,
                          studio, nullptr);
}

uint32_t mxAddEmitterStudioParams(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, float maxDistance,
                                  float curve, uint32_t flags, uint16_t effectId, uint8_t maxVolume, uint8_t minVolume,
                                  uint8_t studio, const MxControllerList* params) {
  return mxAddEmitterFull(e, position, velocity, maxDistance, curve, flags, effectId, 0xFFFFFFFF, maxVolume, minVolume,
                          studio, params);
}

uint32_t mxAddEmitterGroupStudioParams(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity,
                                       float maxDistance, float curve, uint32_t flags, uint16_t effectId,
                                       uint32_t group, uint8_t maxVolume, uint8_t minVolume, uint8_t studio,
                                       const MxControllerList* params) {
  return mxAddEmitterFull(e, position, velocity, maxDistance, curve, flags, effectId, group, maxVolume, minVolume,
                          studio, params);
}

bool mxUpdateEmitter(SoundEmitter* e, const MxVec3* position, const MxVec3* velocity, uint8_t maxVolume) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !e) return false;
  if (position) e->position = *position;
  if (velocity) e->velocity = *velocity;
  e->maxVolume = std::min<uint8_t>(maxVolume, 127) / 127.0f;
  if (e->maxVolume < e->minVolume) e->minVolume = e->maxVolume;
  return true;
}

bool mxRemoveEmitter(SoundEmitter* e) {
  DspLockGuard lock;
  if (!dspIsInstalled() || !e || !(e->flags & kEmitterInList)) return false;
  Remove(*e);
  return true;
}

bool mxEmitterActive(const SoundEmitter* e) { return e && (e->flags & kEmitterInList); }

uint32_t mxEmitterVoice(const SoundEmitter* e) {
  DspLockGuard lock;
  return e && (e->flags & kEmitterInList) ? e->voiceId : 0xFFFFFFFF;
}

void mxRemoveAllEmitters() {
  DspLockGuard lock;
  while (g_emitters) Remove(*g_emitters);
}

void mxRemoveEmittersOfEffects(const uint8_t* table, uint16_t count) {
  DspLockGuard lock;
  for (SoundEmitter* e = g_emitters; e;) {
    SoundEmitter* next = e->next;
    for (uint16_t i = 0; i < count; ++i) {
      uint16_t id;
      std::memcpy(&id, table + static_cast<size_t>(i) * 10, 2);
      if (id == e->effectId) {
        Remove(*e);
        break;
      }
    }
    e = next;
  }
}

void mxSetObstructionCallback(MxObstructionCallback fn) {
  DspLockGuard lock;
  g_obstruction = fn;
}

void mx3DUpdate() {
  if (g_countdown-- != 0) return;
  g_countdown = 3;
  g_groupCount = 0;
  g_candidateCount = 0;
  for (SoundEmitter* e = g_emitters; e;) {
    SoundEmitter* next = e->next;
    SoundEmitter& em = *e;
    e = next;
    if (em.flags & kEmitterRemovePending) {
      Remove(em);
      continue;
    }
    Mx3DParams p{0, 1, 0, 0, 0};
    if (em.flags & (kEmitterStartPending | kEmitterGrouped)) p = dsp3DCompute(em);
    if (em.flags & kEmitterWaiting) {
      if (p.volume > 0) em.flags = (em.flags & ~kEmitterWaiting) | kEmitterStartPending;
      else continue;
    }
    if (em.flags & kEmitterStartPending) {
      if (p.volume == 0 && (em.flags & kEmitterStopSilent)) {
        em.flags = (em.flags & ~kEmitterStartPending) | kEmitterWaiting;
        continue;
      }
      if (p.volume == 0 && (em.flags & kEmitterRemoveSilent)) {
        Remove(em);
        continue;
      }
      if (em.flags & kEmitterGrouped) {
        EnterCandidate(em, p);  // a full table leaves it pending for a later update
        continue;
      }
      em.voiceId = StartEmitterEffect(em);
      if (em.voiceId == 0xFFFFFFFF) {
        if (!(em.flags & kEmitterRestart)) em.flags |= kEmitterRemovePending;
        continue;
      }
      // Started: no longer pending, or it would be started again at the next update.
      em.flags &= ~kEmitterStartPending;
    } else if (em.voiceId == 0xFFFFFFFF || VoiceOfPlaybackId(em.voiceId) == 0xFFFFFFFF) {
      em.voiceId = 0xFFFFFFFF;
      if (em.flags & kEmitterRestart) em.flags |= kEmitterStartPending;
      else em.flags |= kEmitterRemovePending;
      continue;
    }
    if (!(em.flags & kEmitterGrouped)) p = dsp3DCompute(em);
    if (em.flags & kEmitterGrouped) {
      if (VoiceGroup* g = GroupOf(em.group, true)) {
        AddPlaying(*g, &em, p.volume);
        ++g->playingCount;
      }
    }
    if (p.volume == 0 && (em.flags & kEmitterStopSilent)) {
      dspKeyOffSound(em.voiceId);
      em.voiceId = 0xFFFFFFFF;
      if (em.flags & kEmitterRestart) em.flags |= kEmitterWaiting;
      else em.flags |= kEmitterRemovePending;
    } else {
      ApplyParams(em, p);
    }
    if (em.flags & kEmitterFading) {
      em.fade += 0.3f;
      if (em.fade >= 1) {
        em.fade = 1;
        em.flags &= ~kEmitterFading;
      }
    }
  }
  for (uint32_t i = 0; i < g_groupCount; ++i) {
    if (g_groups[i].candidates != 255) Arbitrate(g_groups[i]);
  }
}
