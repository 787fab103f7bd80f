#include "engine/entities/damage_records.hpp"

#include <cmath>
#include <memory>

#include "engine/foundation/object_pool.hpp"
#include "engine/tweaks/tweak_access.hpp"

namespace {
constexpr float kImmuneFactor = 1e-5f;

constexpr std::uint32_t kDamageMessages[CWeaponMode::kLastType + 1] = {
    FourCC("DPWR"), FourCC("DDRK"), FourCC("DLGT"), FourCC("DANN"), FourCC("DBMB"), FourCC("DPBM"), FourCC("DMIS"),
    FourCC("DBAL"), FourCC("DCAN"), FourCC("DSCW"), FourCC("DPHZ"), FourCC("DBAI"), FourCC("DPWT"), FourCC("DPWT"),
    FourCC("DLAV"), FourCC("DHOT"), FourCC("DCLD"), FourCC("DADR"), FourCC("DALG"), FourCC("DUNS"), 0};

// Script record order of the 29 entries: the normal positions (0..20), then the charged (100 +
// beam) and combo (200 + beam) positions.
constexpr int kScriptOrder[CDamageVulnerability::kScriptEntryCount] = {
    0, 1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 100, 101, 102, 103, 200, 201, 202, 203, 19, 20};

constexpr SVulnerabilityEntry kFullNormal{1.0f, EVulnerabilityEffect::Normal, 0};
constexpr SVulnerabilityEntry kNoneNormal{0.0f, EVulnerabilityEffect::Normal, 0};

// Built at engine start-up, destroyed at exit; main thread only.
std::unique_ptr<CDamageVulnerability> g_presets[5];
}  // namespace

std::uint32_t DamageMessageForWeaponType(std::uint32_t type) {
  return type <= CWeaponMode::kLastType ? kDamageMessages[type] : 0;
}

bool SVulnerabilityEntry::IsImmune() const {
  return std::fabs(factor) < kImmuneFactor && effect != EVulnerabilityEffect::Deflect;
}

bool SVulnerabilityEntry::SameAs(const SVulnerabilityEntry& other) const {
  return std::fabs(factor - other.factor) < kImmuneFactor && effect == other.effect &&
         ignoreAreaDamage == other.ignoreAreaDamage;
}

CDamageInfo CDamageInfo::FromTweak(std::int32_t weaponType, float damage, float areaDamage, float radius,
                                   float knockBack, bool charged, bool comboed, bool flag0, bool flag1) {
  CDamageInfo info;
  info.mode.bits = (static_cast<std::uint32_t>(weaponType) & CWeaponMode::kTypeMask) |
                   (charged ? CWeaponMode::kCharged : 0) | (comboed && !charged ? CWeaponMode::kCombo : 0);
  info.damage = damage;
  info.areaDamage = areaDamage;
  info.radius = radius;
  info.knockBackPower = knockBack;
  info.flags = static_cast<std::uint8_t>((flag0 ? kIgnoresImmuneTimer : 0) | (flag1 ? kAreaHit : 0));
  return info;
}

CDamageInfo CDamageInfo::ScaledForTimeStep(const CDamageInfo& source, float dt) {
  CDamageInfo info = source;
  info.damage = source.damage * dt * 60.0f;
  info.areaDamage = info.damage;
  info.flags = static_cast<std::uint8_t>(kIgnoresImmuneTimer | (source.flags & kAreaHit));
  return info;
}

CDamageInfo CDamageInfo::CopyWithAreaDamageFromDamage(const CDamageInfo& source) {
  CDamageInfo info = source;
  info.areaDamage = source.damage;
  info.flags = static_cast<std::uint8_t>(kIgnoresImmuneTimer | (source.flags & kAreaHit));
  return info;
}

CDamageInfo CDamageInfo::WithPlayerDamageBoost(const CDamageInfo& source, bool holdsDoubleDamage) {
  CDamageInfo info = source;
  if (holdsDoubleDamage) {
    info.damage *= 2.0f;
    info.areaDamage *= 2.0f;
    info.knockBackPower *= 2.0f;
  }
  return info;
}

CDamageInfo CDamageInfo::WithSessionDamageScale(const CDamageInfo& source) {
  CDamageInfo info = source;
  const float scale = GetHardModeDamageDealtFactor(gTweakTWGM);
  info.damage *= scale;
  info.areaDamage *= scale;
  info.knockBackPower *= scale;
  return info;
}

CDamageVulnerability::CDamageVulnerability(const SVulnerabilityEntry& entry) { palette_.push_back(entry); }

CDamageVulnerability::CDamageVulnerability(const SVulnerabilityEntry* normal, int normalCount,
                                           const SVulnerabilityEntry* charged, int chargedCount,
                                           const SVulnerabilityEntry* combo, int comboCount) {
  // Positions that no list reaches keep index 0, the palette's first entry.
  for (int i = 0; i < normalCount && i < kTypeCount; ++i) normal_[i] = FindOrAdd(normal[i]);
  for (int i = 0; i < chargedCount && i < kBeamCount; ++i) charged_[i] = FindOrAdd(charged[i]);
  for (int i = 0; i < comboCount && i < kBeamCount; ++i) combo_[i] = FindOrAdd(combo[i]);
  if (palette_.size() == 0) palette_.push_back(kNoneNormal);
}

CDamageVulnerability CDamageVulnerability::FromScriptEntries(
    const SVulnerabilityEntry (&percentEntries)[kScriptEntryCount]) {
  SVulnerabilityEntry normal[kTypeCount];
  SVulnerabilityEntry charged[kBeamCount];
  SVulnerabilityEntry combo[kBeamCount];
  for (int i = 0; i < kScriptEntryCount; ++i) {
    SVulnerabilityEntry entry = percentEntries[i];
    entry.factor = entry.factor / 100.0f;
    const int position = kScriptOrder[i];
    if (position >= 200) combo[position - 200] = entry;
    else if (position >= 100) charged[position - 100] = entry;
    else normal[position] = entry;
  }
  return CDamageVulnerability(normal, kTypeCount, charged, kBeamCount, combo, kBeamCount);
}

std::int8_t CDamageVulnerability::FindOrAdd(const SVulnerabilityEntry& entry) {
  for (std::int32_t i = 0; i < palette_.size(); ++i) {
    if (palette_[i].SameAs(entry)) return static_cast<std::int8_t>(i);
  }
  if (palette_.size() == palette_.capacity()) {
    palette_.reserve(palette_.size() * 2 > 8 ? palette_.size() * 2 : 8);
  }
  palette_.push_back(entry);
  return static_cast<std::int8_t>(palette_.size() - 1);
}

CDamageVulnerability CDamageVulnerability::CopyForCollisionActor(const CDamageVulnerability& source) {
  CDamageVulnerability copy = source;
  for (std::int32_t i = 0; i < copy.palette_.size(); ++i) copy.palette_[i].ignoreAreaDamage = 1;
  return copy;
}

CDamageVulnerability CDamageVulnerability::CopyWithOverrides(const CDamageVulnerability& source,
                                                             const SOverride* overrides, int count,
                                                             std::uint32_t mask) {
  CDamageVulnerability copy = source;
  for (int i = 0; i < count; ++i) {
    if (mask & 1) copy.SetEntry(overrides[i].position, overrides[i].entry);
    if (mask & 2) copy.SetChargedEntry(overrides[i].position, overrides[i].entry);
    if (mask & 4) copy.SetComboEntry(overrides[i].position, overrides[i].entry);
  }
  return copy;
}

CDamageVulnerability CDamageVulnerability::CopyWithAllBeamsNormal(const CDamageVulnerability& source) {
  const SOverride beams[kBeamCount] = {{0, kFullNormal}, {1, kFullNormal}, {2, kFullNormal}, {3, kFullNormal}};
  return CopyWithOverrides(source, beams, kBeamCount, 3);
}

void CDamageVulnerability::SetEntry(int position, const SVulnerabilityEntry& entry) {
  if (position >= 0 && position < kTypeCount) normal_[position] = FindOrAdd(entry);
}

void CDamageVulnerability::SetChargedEntry(int position, const SVulnerabilityEntry& entry) {
  if (position >= 0 && position < kBeamCount) charged_[position] = FindOrAdd(entry);
}

void CDamageVulnerability::SetComboEntry(int position, const SVulnerabilityEntry& entry) {
  if (position >= 0 && position < kBeamCount) combo_[position] = FindOrAdd(entry);
}

SVulnerabilityEntry CDamageVulnerability::GetVulnerability(CWeaponMode mode) const {
  const std::uint32_t type = mode.Type();
  if (type > CWeaponMode::kLastType) return kNoneNormal;
  if (mode.IsBypass()) return kFullNormal;
  if (mode.IsCharged() || mode.IsComboed()) {
    if (type > 3) return kFullNormal;
    return mode.IsCharged() ? palette_[charged_[type & 3]] : palette_[combo_[type & 3]];
  }
  return palette_[normal_[type]];
}

bool CDamageVulnerability::IsHurtBy(CWeaponMode mode, bool area) const {
  if (mode.Type() > CWeaponMode::kLastType) return false;
  if (mode.IsBypass()) return true;
  const SVulnerabilityEntry entry = GetVulnerability(mode);
  if (area && entry.ignoreAreaDamage) return false;
  return entry.effect != EVulnerabilityEffect::Deflect && std::fabs(entry.factor) >= kImmuneFactor;
}

bool CDamageVulnerability::IsAffected(CWeaponMode mode) const {
  const std::uint32_t type = mode.Type();
  if (type > CWeaponMode::kLastType) return false;
  if (mode.IsBypass()) return true;
  if (type > 3 && (mode.IsCharged() || mode.IsComboed())) return true;
  return !GetVulnerability(mode).IsImmune();
}

float CDamageVulnerability::CalculateDamage(const CDamageInfo& info) const {
  return info.damage * GetVulnerability(info.mode).factor;
}

float CDamageVulnerability::DamageUnlessDeflected(const CDamageInfo& info) const {
  return GetEffect(info.mode) == EVulnerabilityEffect::Deflect ? 0.0f : CalculateDamage(info);
}

float CDamageVulnerability::CalculateAreaDamage(const CDamageInfo& info) const {
  return info.areaDamage * GetVulnerability(info.mode).factor;
}

float CDamageVulnerability::AreaDamageUnlessDeflected(const CDamageInfo& info) const {
  return GetEffect(info.mode) == EVulnerabilityEffect::Deflect ? 0.0f : CalculateAreaDamage(info);
}

float CDamageVulnerability::CalculateKnockBack(const CDamageInfo& info, float distance) const {
  const SVulnerabilityEntry entry = GetVulnerability(info.mode);
  if (entry.IsImmune()) return 0.0f;
  const float falloff =
      (distance == 0.0f || info.radius == 0.0f) ? 1.0f : (info.radius - distance) / info.radius;
  return entry.factor > 0.5f ? falloff * info.knockBackPower : 2.0f * falloff * info.knockBackPower;
}

float CDamageVulnerability::KnockBackUnlessDeflected(const CDamageInfo& info, float distance) const {
  return GetEffect(info.mode) == EVulnerabilityEffect::Deflect ? 0.0f : CalculateKnockBack(info, distance);
}

void CDamageVulnerability::SetDamageForResult(CDamageInfo& info, float wanted) const {
  const float factor = GetVulnerability(info.mode).factor;
  info.damage = std::fabs(factor) < kImmuneFactor ? 0.0f : wanted / factor;
}

bool CDamageVulnerability::IsBeamLocked() const {
  int hurting = 0;
  for (std::uint32_t beam = 0; beam < kBeamCount; ++beam) {
    if (IsHurtBy(CWeaponMode{beam}, false)) ++hurting;
  }
  return hurting >= 1 && hurting <= 3;
}

void CreateBuiltinVulnerabilities() {
  if (g_presets[0]) return;
  const SVulnerabilityEntry entries[5] = {{1.0f, EVulnerabilityEffect::Normal, 0},
                                          {0.0f, EVulnerabilityEffect::Normal, 0},
                                          {0.0f, EVulnerabilityEffect::PassThrough, 0},
                                          {0.0f, EVulnerabilityEffect::Reflect, 0},
                                          {1.0f, EVulnerabilityEffect::Normal, 1}};
  for (int i = 0; i < 5; ++i) g_presets[i] = std::make_unique<CDamageVulnerability>(entries[i]);
}

void ClearBuiltinVulnerabilities() {
  for (auto& preset : g_presets) preset.reset();
}

const CDamageVulnerability* BuiltinPreset(int index) {
  return index >= 0 && index < 5 ? g_presets[index].get() : nullptr;
}

void CHealthInfo::SetSourceA(CWeaponMode mode, std::uint16_t instigator, std::uint16_t source, bool flag0,
                             bool flag1) {
  sourceA = {mode.bits & 0x7FFFFu, instigator, source};
  flags = static_cast<std::uint8_t>((flags & ~3u) | (flag0 ? 1u : 0u) | (flag1 ? 2u : 0u));
}

void CHealthInfo::SetSourceB(CWeaponMode mode, std::uint16_t instigator, std::uint16_t source, bool flag1) {
  sourceB = {mode.bits & 0x7FFFFu, instigator, source};
  flags = static_cast<std::uint8_t>((flags & ~2u) | (flag1 ? 2u : 0u));
}
