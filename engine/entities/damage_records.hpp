#pragma once
// How much a hit hurts: the weapon mode word, the hit record (CDamageInfo), a target's
// per-weapon vulnerability with its palette of distinct entries (CDamageVulnerability), a
// target's health and last damage sources (CHealthInfo), and the five shared vulnerabilities.
#include <cstdint>

#include "engine/foundation/rstl/vector.hpp"

// Bits 0-15 the weapon type (0..20 valid), bit 16 charged, bit 17 combo, bit 18 bypass.
struct CWeaponMode {
  static constexpr std::uint32_t kTypeMask = 0xFFFFu;
  static constexpr std::uint32_t kCharged = 1u << 16;
  static constexpr std::uint32_t kCombo = 1u << 17;
  static constexpr std::uint32_t kBypass = 1u << 18;
  static constexpr std::uint32_t kLastType = 20;

  std::uint32_t bits = 0;

  constexpr std::uint32_t Type() const { return bits & kTypeMask; }
  constexpr bool IsCharged() const { return (bits & kCharged) != 0; }
  constexpr bool IsComboed() const { return (bits & kCombo) != 0; }
  constexpr bool IsBypass() const { return (bits & kBypass) != 0; }
  friend constexpr bool operator==(const CWeaponMode&, const CWeaponMode&) = default;
};

// The four-character script message sent after 'DAMG' for a weapon type; 0 for type 20 and any
// type outside 0..20.
std::uint32_t DamageMessageForWeaponType(std::uint32_t type);

enum class EVulnerabilityEffect : std::int32_t { Normal = 0, Reflect = 1, PassThrough = 2, Deflect = 3 };

struct SVulnerabilityEntry {
  float factor = 1.0f;
  EVulnerabilityEffect effect = EVulnerabilityEffect::Normal;
  std::uint8_t ignoreAreaDamage = 0;

  bool IsImmune() const;
  bool SameAs(const SVulnerabilityEntry& other) const;
};

class CPlayerState;

class CDamageInfo {
 public:
  CWeaponMode mode;
  float damage = 0.0f;
  float areaDamage = 0.0f;
  float radius = 0.0f;
  float knockBackPower = 0.0f;
  std::int16_t ids[3] = {-1, -1, -1};
  std::uint8_t flags = 0;  // bit 0 ignores the immune timer, bit 1 area hit

  static constexpr std::uint8_t kIgnoresImmuneTimer = 1;
  static constexpr std::uint8_t kAreaHit = 2;

  CDamageInfo() = default;
  // From a tweak damage structure: weapon type, four amounts and the four flags.
  static CDamageInfo FromTweak(std::int32_t weaponType, float damage, float areaDamage, float radius, float knockBack,
                               bool charged, bool comboed, bool flag0, bool flag1);
  static CDamageInfo ScaledForTimeStep(const CDamageInfo& source, float dt);
  static CDamageInfo CopyWithAreaDamageFromDamage(const CDamageInfo& source);
  // Damage, area damage and knock-back doubled while `doubleDamage` is held.
  static CDamageInfo WithPlayerDamageBoost(const CDamageInfo& source, bool holdsDoubleDamage);
  // Damage, area damage and knock-back times the game tweaks' Hard file damage-dealt factor.
  static CDamageInfo WithSessionDamageScale(const CDamageInfo& source);
};

class CDamageVulnerability {
 public:
  static constexpr int kTypeCount = 21;
  static constexpr int kBeamCount = 4;
  // Positions of the 29 entries of a script record.
  static constexpr int kScriptEntryCount = 29;

  explicit CDamageVulnerability(const SVulnerabilityEntry& entry);
  CDamageVulnerability(const SVulnerabilityEntry* normal, int normalCount, const SVulnerabilityEntry* charged,
                       int chargedCount, const SVulnerabilityEntry* combo, int comboCount);
  // The script record's 29 entries {percent, effect, flag} in their stored order: types 0, 1, 2,
  // 3, 7, 8, 9, 4, 5, 6, 10..18, charged 0..3, combo 0..3, 19, 20.
  static CDamageVulnerability FromScriptEntries(const SVulnerabilityEntry (&percentEntries)[kScriptEntryCount]);

  struct SOverride {
    int position = 0;
    SVulnerabilityEntry entry;
  };
  static CDamageVulnerability CopyForCollisionActor(const CDamageVulnerability& source);
  static CDamageVulnerability CopyWithOverrides(const CDamageVulnerability& source, const SOverride* overrides, int count,
                                                std::uint32_t mask);
  static CDamageVulnerability CopyWithAllBeamsNormal(const CDamageVulnerability& source);

  void SetEntry(int position, const SVulnerabilityEntry& entry);
  void SetChargedEntry(int position, const SVulnerabilityEntry& entry);
  void SetComboEntry(int position, const SVulnerabilityEntry& entry);

  SVulnerabilityEntry GetVulnerability(CWeaponMode mode) const;
  bool IsHurtBy(CWeaponMode mode, bool area) const;
  bool IsAffected(CWeaponMode mode) const;
  EVulnerabilityEffect GetEffect(CWeaponMode mode) const { return GetVulnerability(mode).effect; }
  float CalculateDamage(const CDamageInfo& info) const;
  float DamageUnlessDeflected(const CDamageInfo& info) const;
  float CalculateAreaDamage(const CDamageInfo& info) const;
  float AreaDamageUnlessDeflected(const CDamageInfo& info) const;
  float CalculateKnockBack(const CDamageInfo& info, float distance) const;
  float KnockBackUnlessDeflected(const CDamageInfo& info, float distance) const;
  void SetDamageForResult(CDamageInfo& info, float wanted) const;
  bool IsBeamLocked() const;

  int PaletteSize() const { return palette_.size(); }
  const SVulnerabilityEntry& Entry(int position) const { return palette_[normal_[position]]; }
  const SVulnerabilityEntry& ChargedEntry(int beam) const { return palette_[charged_[beam]]; }
  const SVulnerabilityEntry& ComboEntry(int beam) const { return palette_[combo_[beam]]; }

 private:
  CDamageVulnerability() = default;
  std::int8_t FindOrAdd(const SVulnerabilityEntry& entry);

  std::int8_t normal_[kTypeCount] = {};
  std::int8_t charged_[kBeamCount] = {};
  std::int8_t combo_[kBeamCount] = {};
  rstl::vector<SVulnerabilityEntry> palette_;
};

// The five shared one-entry vulnerabilities, built once at engine start-up.
void CreateBuiltinVulnerabilities();
void ClearBuiltinVulnerabilities();
// Null before CreateBuiltinVulnerabilities or after clearing; index 0..4.
const CDamageVulnerability* BuiltinPreset(int index);

struct SDamageSource {
  std::uint32_t modeBits = 0xFFFF;  // low 19 bits hold a CWeaponMode
  std::uint16_t instigator = 0xFFFF;
  std::uint16_t source = 0xFFFF;
};

class CHealthInfo {
 public:
  float initialHealth = 0.0f;
  float health = 0.0f;
  float knockBackResistance = 0.0f;
  SDamageSource sourceA;
  SDamageSource sourceB;
  std::uint8_t flags = 0;

  CHealthInfo(float health, float resistance)
      : initialHealth(health), health(health), knockBackResistance(resistance) {}
  void SetSourceA(CWeaponMode mode, std::uint16_t instigator, std::uint16_t source, bool flag0, bool flag1);
  void SetSourceB(CWeaponMode mode, std::uint16_t instigator, std::uint16_t source, bool flag1);
};
