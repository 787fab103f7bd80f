// Damage infos, vulnerabilities with their palette and presets, and health records.
#include <gtest/gtest.h>

#include "engine/entities/damage_records.hpp"
#include "engine/script/loader_blocks.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace {

// The palettes live on the game heap.
class DamageVulnerability : public ::testing::Test {
  fixtures::GameHeap heap_;
};
class DamageInfo : public ::testing::Test {
  fixtures::GameHeap heap_;
};
class HealthInfo : public ::testing::Test {
  fixtures::GameHeap heap_;
};

constexpr SVulnerabilityEntry kFull{1.0f, EVulnerabilityEffect::Normal, 0};
constexpr SVulnerabilityEntry kImmune{0.0f, EVulnerabilityEffect::Normal, 0};
constexpr SVulnerabilityEntry kDeflect{1.0f, EVulnerabilityEffect::Deflect, 0};

CWeaponMode Mode(std::uint32_t type, bool charged = false, bool combo = false, bool bypass = false) {
  return {type | (charged ? CWeaponMode::kCharged : 0) | (combo ? CWeaponMode::kCombo : 0) |
          (bypass ? CWeaponMode::kBypass : 0)};
}

CDamageInfo Hit(CWeaponMode mode, float damage, float radius = 0.0f, float knockBack = 0.0f) {
  CDamageInfo info;
  info.mode = mode;
  info.damage = damage;
  info.areaDamage = damage;
  info.radius = radius;
  info.knockBackPower = knockBack;
  return info;
}

TEST_F(DamageVulnerability, ThePaletteHoldsDistinctEntriesOnly) {
  CDamageVulnerability v(kFull);
  v.SetEntry(4, {1.000001f, EVulnerabilityEffect::Normal, 0});  // within 1e-5: the same entry
  EXPECT_EQ(v.PaletteSize(), 1);
  v.SetEntry(5, {1.0f, EVulnerabilityEffect::Normal, 1});
  v.SetEntry(6, {1.0f, EVulnerabilityEffect::Reflect, 0});
  v.SetEntry(7, {0.5f, EVulnerabilityEffect::Normal, 0});
  EXPECT_EQ(v.PaletteSize(), 4);
  v.SetChargedEntry(4, kImmune);  // outside 0..3: ignored
  v.SetComboEntry(-1, kImmune);
  v.SetEntry(21, kImmune);
  EXPECT_EQ(v.PaletteSize(), 4);
  // Growing past eight entries keeps every index.
  for (int i = 0; i < 12; ++i) v.SetEntry(i, {0.01f * float(i + 1), EVulnerabilityEffect::Normal, 0});
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(v.Entry(i).factor, 0.01f * float(i + 1)) << i;
}

TEST_F(DamageVulnerability, ScriptEntriesStandInTheirOwnOrder) {
  SVulnerabilityEntry entries[CDamageVulnerability::kScriptEntryCount];
  for (int i = 0; i < CDamageVulnerability::kScriptEntryCount; ++i) {
    entries[i] = {100.0f, EVulnerabilityEffect::Normal, 0};
  }
  EXPECT_EQ(CDamageVulnerability::FromScriptEntries(entries).PaletteSize(), 1);
  // Position in the record -> what it sets: 0, 1, 2, 3, 7, 8, 9, 4, 5, 6, 10..18, charged 0..3,
  // combo 0..3, 19, 20.
  for (int i = 0; i < CDamageVulnerability::kScriptEntryCount; ++i) entries[i] = {float(i), EVulnerabilityEffect::Normal, 0};
  const CDamageVulnerability v = CDamageVulnerability::FromScriptEntries(entries);
  const int normalAt[21] = {0, 1, 2, 3, 7, 8, 9, 4, 5, 6, 10, 11, 12, 13, 14, 15, 16, 17, 18, 27, 28};
  for (int type = 0; type < 21; ++type) EXPECT_FLOAT_EQ(v.Entry(type).factor, normalAt[type] / 100.0f) << type;
  for (int beam = 0; beam < 4; ++beam) {
    EXPECT_FLOAT_EQ(v.ChargedEntry(beam).factor, (19 + beam) / 100.0f);
    EXPECT_FLOAT_EQ(v.ComboEntry(beam).factor, (23 + beam) / 100.0f);
  }
}

TEST_F(DamageVulnerability, QueriesByWeaponMode) {
  CDamageVulnerability v(kFull);
  v.SetChargedEntry(0, kImmune);
  v.SetEntry(5, kDeflect);
  v.SetEntry(6, {0.4f, EVulnerabilityEffect::Normal, 1});
  struct SCase {
    const char* name;
    CWeaponMode mode;
    bool area;
    bool hurt;
    bool affected;
    float factor;
  };
  const SCase cases[] = {
      {"normal power", Mode(0), false, true, true, 1.0f},
      {"charged power, immune charged entry", Mode(0, true), false, false, false, 0.0f},
      {"bypass", Mode(0, true, false, true), false, true, true, 1.0f},
      {"type 21", Mode(21), false, false, false, 0.0f},
      {"deflect", Mode(5), false, false, true, 1.0f},
      {"area damage ignored", Mode(6), true, false, true, 0.4f},
      {"direct hit of the same entry", Mode(6), false, true, true, 0.4f},
      {"charged bit above the beams", Mode(9, true), false, true, true, 1.0f},
  };
  for (const SCase& c : cases) {
    EXPECT_EQ(v.IsHurtBy(c.mode, c.area), c.hurt) << c.name;
    EXPECT_EQ(v.IsAffected(c.mode), c.affected) << c.name;
    EXPECT_FLOAT_EQ(v.GetVulnerability(c.mode).factor, c.factor) << c.name;
  }
  const CDamageInfo deflected = Hit(Mode(5), 10.0f, 0.0f, 3.0f);
  EXPECT_EQ(v.DamageUnlessDeflected(deflected), 0.0f);
  EXPECT_EQ(v.KnockBackUnlessDeflected(deflected, 0.0f), 0.0f);
  EXPECT_EQ(v.CalculateDamage(deflected), 10.0f);
  // Knock-back: full within the radius' fall-off above factor 0.5, doubled at or below it.
  EXPECT_FLOAT_EQ(v.CalculateKnockBack(Hit(Mode(0), 1, 10.0f, 4.0f), 5.0f), 2.0f);
  EXPECT_FLOAT_EQ(v.CalculateKnockBack(Hit(Mode(6), 1, 10.0f, 4.0f), 5.0f), 4.0f);
  EXPECT_FLOAT_EQ(v.CalculateKnockBack(Hit(Mode(0, true), 1, 10.0f, 4.0f), 5.0f), 0.0f);
  CDamageInfo wanted = Hit(Mode(6), 0.0f);
  v.SetDamageForResult(wanted, 2.0f);
  EXPECT_FLOAT_EQ(wanted.damage, 5.0f);
}

TEST_F(DamageVulnerability, BeamLocksAndCopies) {
  CDamageVulnerability v(kImmune);
  EXPECT_FALSE(v.IsBeamLocked());  // no beam hurts
  v.SetEntry(2, kFull);
  EXPECT_TRUE(v.IsBeamLocked());
  const CDamageVulnerability open = CDamageVulnerability::CopyWithAllBeamsNormal(v);
  EXPECT_FALSE(open.IsBeamLocked());  // all four hurt
  EXPECT_TRUE(open.IsHurtBy(Mode(1, true), false));
  EXPECT_FALSE(open.IsHurtBy(Mode(1, false, true), false));  // combo entries untouched
  const CDamageVulnerability body = CDamageVulnerability::CopyForCollisionActor(open);
  EXPECT_FALSE(body.IsHurtBy(Mode(0), true));
  EXPECT_TRUE(body.IsHurtBy(Mode(0), false));
}

TEST_F(DamageVulnerability, FivePresetsBuiltOnce) {
  ClearBuiltinVulnerabilities();
  EXPECT_EQ(BuiltinPreset(0), nullptr);
  CreateBuiltinVulnerabilities();
  const CDamageVulnerability* first = BuiltinPreset(0);
  CreateBuiltinVulnerabilities();
  EXPECT_EQ(BuiltinPreset(0), first);
  EXPECT_TRUE(BuiltinPreset(0)->IsHurtBy(Mode(3), false));
  EXPECT_FALSE(BuiltinPreset(1)->IsHurtBy(Mode(3), false));
  EXPECT_TRUE(BuiltinPreset(1)->IsHurtBy(Mode(3, false, false, true), false));  // bypass
  EXPECT_EQ(BuiltinPreset(2)->GetEffect(Mode(0)), EVulnerabilityEffect::PassThrough);
  EXPECT_EQ(BuiltinPreset(3)->GetEffect(Mode(0)), EVulnerabilityEffect::Reflect);
  EXPECT_FALSE(BuiltinPreset(4)->IsHurtBy(Mode(4), true));
  EXPECT_EQ(BuiltinPreset(5), nullptr);
  ClearBuiltinVulnerabilities();
}

TEST_F(DamageInfo, BuiltFromScriptAndTweakRecords) {
  const CDamageInfo unseen = MakeDamageInfo({19, 4.0f, 2.0f, 1.0f});
  EXPECT_TRUE(unseen.mode.IsBypass());
  EXPECT_EQ(unseen.areaDamage, 4.0f);
  EXPECT_EQ(unseen.ids[2], -1);
  EXPECT_FALSE(MakeDamageInfo({18, 1, 1, 1}).mode.IsBypass());
  const CDamageInfo both = CDamageInfo::FromTweak(0x10002, 1, 2, 3, 4, true, true, false, true);
  EXPECT_EQ(both.mode.bits, 2u | CWeaponMode::kCharged);  // combo only when not charged
  EXPECT_EQ(both.flags, CDamageInfo::kAreaHit);
  const CDamageInfo combo = CDamageInfo::FromTweak(1, 1, 2, 3, 4, false, true, true, false);
  EXPECT_EQ(combo.mode.bits, 1u | CWeaponMode::kCombo);
  EXPECT_EQ(CDamageInfo::ScaledForTimeStep(combo, 1.0f / 60.0f).damage, 1.0f);
  EXPECT_EQ(CDamageInfo::ScaledForTimeStep(combo, 0.0f).damage, 0.0f);
  EXPECT_EQ(CDamageInfo::ScaledForTimeStep(both, 0.0f).flags, CDamageInfo::kIgnoresImmuneTimer | CDamageInfo::kAreaHit);
  EXPECT_EQ(CDamageInfo::WithPlayerDamageBoost(combo, true).knockBackPower, 8.0f);
  EXPECT_EQ(DamageMessageForWeaponType(8), 0x4443414Eu);  // 'DCAN'
  EXPECT_EQ(DamageMessageForWeaponType(20), 0u);
  EXPECT_EQ(DamageMessageForWeaponType(99), 0u);
}

TEST_F(HealthInfo, SourcesAndFlags) {
  CHealthInfo health(50.0f, 2.0f);
  EXPECT_EQ(health.initialHealth, 50.0f);
  EXPECT_EQ(health.sourceA.modeBits, 0xFFFFu);
  health.SetSourceA(Mode(3, true), 7, 8, true, true);
  health.SetSourceB(Mode(4), 9, 10, false);
  EXPECT_EQ(health.sourceA.modeBits, 3u | CWeaponMode::kCharged);
  EXPECT_EQ(health.sourceB.instigator, 9);
  EXPECT_EQ(health.flags, 1);  // bit 0 kept, bit 1 cleared by source B
}

}  // namespace
