#pragma once
// One controller port's rumble motor driven by up to four overlapping voices, each shaped by an
// attack/decay/sustain/release envelope; the strongest voice's level becomes an on/off pattern
// whose duty rises with the level.
#include <cstdint>
#include <vector>

struct SRumbleEnvelope {
  float attackGain = 0.0f;
  float length = 0.0f;  // seconds after which a timed, sustaining voice releases
  float attackTime = 0.0f;
  float decayTime = 0.0f;
  float sustainGain = 0.0f;
  float releaseTime = 0.0f;
  std::uint8_t flags = 0;  // kRumbleSustained, kRumbleTimed
  std::uint8_t pad[3] = {};
};
static_assert(sizeof(SRumbleEnvelope) == 28);
inline constexpr std::uint8_t kRumbleSustained = 0x1;
inline constexpr std::uint8_t kRumbleTimed = 0x2;

enum ERumblePhase : std::int32_t { kRumbleIdle, kRumbleKick, kRumbleAttack, kRumbleDecay, kRumbleSustain, kRumbleRelease };

struct SRumbleVoiceState {
  float level = 0.0f;
  float phaseTime = 0.0f;
  float decayTime = 0.0f;
  float releaseTime = 0.0f;
  float lengthTime = 0.0f;
  float attackGain = 0.0f;
  float sustainGain = 0.0f;
  std::int32_t priority = 0;
  std::int32_t phase = kRumbleIdle;
};

inline constexpr std::uint16_t kNoRumbleHandle = 0xFFFF;

class CRumbleVoiceBank {
 public:
  static constexpr int kVoiceCount = 4;

  explicit CRumbleVoiceBank(std::int32_t port);
  ~CRumbleVoiceBank();
  CRumbleVoiceBank(const CRumbleVoiceBank&) = delete;
  CRumbleVoiceBank& operator=(const CRumbleVoiceBank&) = delete;

  std::uint16_t StartVoice(const SRumbleEnvelope& envelope, float intensity, std::int32_t priority);
  void StopVoice(std::uint16_t handle);
  void Update(float dt);
  void StopAll();
  void SetDisabled(bool disabled);

  const SRumbleVoiceState& Voice(int k) const { return mStates[k]; }
  bool MotorOn() const { return mMotorState != 0; }
  std::uint16_t ActiveVoices() const { return mActive; }

 private:
  void StepVoice(int k, float dt);
  void EndVoice(int k);

  std::vector<SRumbleEnvelope> mEnvelopes;
  std::vector<SRumbleVoiceState> mStates;
  std::int32_t mVoiceCount = kVoiceCount;
  std::uint16_t mGenerations[kVoiceCount] = {};
  std::uint16_t mActive = 0;
  std::uint8_t mGenerationCounter = 0;
  float mOnTimer = 0.0f;
  float mOffTimer = 0.0f;
  std::uint32_t mMotorState = 0;
  std::int32_t mPort = 0;
  std::uint8_t mFlags = 0;  // bit 0: disabled
};
