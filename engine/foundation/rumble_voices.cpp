#include "engine/foundation/rumble_voices.hpp"

#include <algorithm>

#include "pad/pad.hpp"

namespace {
constexpr float kKickSeconds = 1.0f / 30.0f;
constexpr float kPulseSeconds = 1.0f / 30.0f;
constexpr float kKickLevel = 2.0f;
constexpr std::uint32_t kMotorOff = 0;
constexpr std::uint32_t kMotorOn = 1;
constexpr std::uint32_t kMotorStop = 2;
}  // namespace

CRumbleVoiceBank::CRumbleVoiceBank(std::int32_t port)
    : mEnvelopes(kVoiceCount), mStates(kVoiceCount), mPort(port) {
  StopAll();
}

CRumbleVoiceBank::~CRumbleVoiceBank() { StopAll(); }

void CRumbleVoiceBank::StopAll() {
  mOnTimer = mOffTimer = 0.0f;
  mMotorState = 0;
  for (SRumbleVoiceState& state : mStates) state = SRumbleVoiceState{};
  mActive = 0;
  std::fill(std::begin(mGenerations), std::end(mGenerations), 0);
  PADSetRumble(mPort, kMotorStop);
}

void CRumbleVoiceBank::SetDisabled(bool disabled) {
  if (disabled) StopAll();
  mFlags = std::uint8_t((mFlags & ~1u) | (disabled ? 1u : 0u));
}

std::uint16_t CRumbleVoiceBank::StartVoice(const SRumbleEnvelope& envelope, float intensity, std::int32_t priority) {
  int k = 0;
  while (k < kVoiceCount && (mActive & (1u << k))) ++k;
  if (k == kVoiceCount) k = 0;
  if (priority < mStates[k].priority) return kNoRumbleHandle;
  mOnTimer = mOffTimer = 0.0f;
  if (!(intensity > 0.0f)) return kNoRumbleHandle;

  mEnvelopes[k] = envelope;
  SRumbleVoiceState state;
  if (mActive == 0) {
    state.phase = kRumbleKick;
    state.level = kKickLevel;
  } else {
    state.phase = kRumbleAttack;
  }
  state.priority = priority;
  state.attackGain = envelope.attackGain * intensity;
  state.sustainGain = envelope.sustainGain * intensity;
  mStates[k] = state;
  mActive = std::uint16_t(mActive | (1u << k));

  // Every start takes a new generation, so a handle to an earlier voice of this slot goes stale
  // even when the new voice is not sustained and has no handle of its own.
  if (++mGenerationCounter == 0) mGenerationCounter = 1;
  mGenerations[k] = mGenerationCounter;
  if (!(envelope.flags & kRumbleSustained)) return kNoRumbleHandle;
  return std::uint16_t(k | (mGenerationCounter << 8));
}

void CRumbleVoiceBank::StopVoice(std::uint16_t handle) {
  if (handle == kNoRumbleHandle) return;
  const int k = handle & 0xF;
  if (k >= kVoiceCount || mGenerations[k] != (handle >> 8)) return;
  if (!(mActive & (1u << k)) || mStates[k].phase == kRumbleIdle) return;
  mStates[k].phase = kRumbleRelease;
}

void CRumbleVoiceBank::EndVoice(int k) {
  mStates[k] = SRumbleVoiceState{};
  mActive = std::uint16_t(mActive & ~(1u << k));
}

void CRumbleVoiceBank::StepVoice(int k, float dt) {
  SRumbleVoiceState& v = mStates[k];
  const SRumbleEnvelope& e = mEnvelopes[k];
  const bool sustained = (e.flags & kRumbleSustained) != 0;
  switch (v.phase) {
    case kRumbleKick:
      if (v.phaseTime < kKickSeconds) {
        v.phaseTime += dt;
      } else {
        v.phase = kRumbleAttack;
        v.level = 0.0f;
        v.phaseTime = 0.0f;
      }
      break;
    case kRumbleAttack:
      if (v.phaseTime < e.attackTime) {
        v.level = v.attackGain * v.phaseTime / e.attackTime;
        v.phaseTime += dt;
      } else {
        v.level = v.attackGain;
        v.phase = kRumbleDecay;
      }
      break;
    case kRumbleDecay: {
      const float target = sustained ? v.sustainGain : 0.0f;
      if (v.decayTime < e.decayTime) {
        const float f = v.decayTime / e.decayTime;
        v.level = v.attackGain * (1.0f - f) + target * f;
        v.decayTime += dt;
      } else if (sustained) {
        v.level = v.sustainGain;
        v.phase = kRumbleSustain;
      } else {
        EndVoice(k);
        return;
      }
      break;
    }
    case kRumbleRelease: {
      const float from = sustained ? v.sustainGain : 0.0f;
      if (v.releaseTime < e.releaseTime) {
        v.level = from * (1.0f - v.releaseTime / e.releaseTime);
        v.releaseTime += dt;
      } else {
        EndVoice(k);
        return;
      }
      break;
    }
    default: break;
  }
  if (e.flags & kRumbleTimed) {
    if (v.lengthTime < e.length)
      v.lengthTime += dt;
    else if (v.phase == kRumbleSustain)
      v.phase = kRumbleRelease;
  }
}

void CRumbleVoiceBank::Update(float dt) {
  if (mFlags & 1) return;
  float level = 0.0f;
  for (const SRumbleVoiceState& v : mStates) level = std::max(level, v.phase == kRumbleIdle ? 0.0f : v.level);
  level = std::min(level, 2.0f);
  const bool anyActive = mActive != 0;
  for (int k = 0; k < kVoiceCount; ++k)
    if (mActive & (1u << k)) StepVoice(k, dt);

  std::uint32_t wanted = kMotorOff;
  if (level > 0.0f && anyActive) {
    mOnTimer += dt;
    if (mOnTimer >= 1.0f / (level * 30.0f)) {
      mOnTimer = 0.0f;
      wanted = kMotorOn;
    } else {
      mOffTimer += dt;
      if (mOffTimer < kPulseSeconds) return;
      mOffTimer = 0.0f;
    }
  } else {
    mOnTimer = mOffTimer = 0.0f;
  }
  if (wanted != mMotorState) {
    mMotorState = wanted;
    PADSetRumble(mPort, wanted);
  }
}
