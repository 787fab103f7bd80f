#include "platform/disc/item_catalogue.hpp"

#include <cstring>

namespace PortRandomizer {
namespace {

const char* const kItemNames[kItemCount] = {
    "PowerBeam", "DarkBeam", "LightBeam", "AnnihilatorBeam", "SuperMissile", "Darkburst", "Sunburst", "SonicBoom",
    "CombatVisor", "ScanVisor", "DarkVisor", "EchoVisor", "ZazizSuit", "DarkSuit", "LightSuit", "MorphBall",
    "BoostBall", "SpiderBall", "MorphBallBombs", "DarkBomb", "LightBomb", "AnnihilatorBomb", "ChargeBeam",
    "GrappleBeam", "SpaceJumpBoots", "GravityBoost", "SeekerLauncher", "ScrewAttack", "TranslatorUpgrade_TempETM",
    "TempleKey1", "TempleKey2", "TempleKey3", "SarkhKey1", "SarkhKey2", "SarkhKey3", "MorvaneKey1", "MorvaneKey2",
    "MorvaneKey3", "HiveKey1", "HiveKey2", "HiveKey3", "HealthRefill", "EnergyTanks", "Powerbomb", "Missile",
    "DarkAmmo", "LightAmmo", "ItemPercentage", "Multiplayer_NumPlayersJoined", "Multiplayer_NumPlayersInOptionsMenu",
    "MiscCounter3", "Multiplayer_Archenemy", "SwitchWeaponPower", "SwitchWeaponDark", "SwitchWeaponLight",
    "SwitchWeaponAnnihilator", "MultiChargeUpgrade", "Invisibility", "DoubleDamage", "Invincibility",
    "MiscCounter1a", "MiscCounter2a", "MiscCounter3a", "MiscCounter4a", "FragCount", "DiedCount", "ArchenemyCount",
    "PersistentCounter1", "PersistentCounter2", "PersistentCounter3", "PersistentCounter4", "PersistentCounter5",
    "PersistentCounter6", "PersistentCounter7", "PersistentCounter8", "SwitchVisorCombat", "SwitchVisorScan",
    "SwitchVisorDark", "SwitchVisorEcho", "CoinAmplifier", "CoinCounter", "UnlimitedMissiles", "UnlimitedBeamAmmo",
    "DarkShield", "LightShield", "AbsorbAttack", "DeathBall", "ScanVirus", "VisorStatic", "BeamWeaponsDisabled",
    "MissileWeaponsDisabled", "Unknown_91", "DisableBall", "DisableSpaceJump", "ActivateMorphballBoost",
    "HackedEffect", "CannonBall", "VioletTranslator", "AmberTranslator", "EmeraldTranslator", "CobaltTranslator",
    "TempleKey4", "TempleKey5", "TempleKey6", "TempleKey7", "TempleKey8", "TempleKey9", "EnergyTransferModule",
    "ChargeCombo",
};

const char* FixedDisplayName(std::int32_t item) {
  switch (item) {
    case 18: return "Morph Ball Bomb";
    case 28: case 107: return "Energy Transfer Module";
    case 29: case 30: case 31: case 101: case 102: case 103: case 104: case 105: case 106: return "Sky Shrine Key";
    case 32: case 33: case 34: return "Dark Sarkh Key";
    case 35: case 36: case 37: return "Dark Morvane Key";
    case 38: case 39: case 40: return "Umbrak Hive Key";
    case 42: return "Energy Tank";
    case 43: return "Power Bomb Expansion";
    case 44: return "Missile Expansion";
    case 45: case 46: return "Beam Ammo Expansion";
    case 73: return "Missile Launcher";
    default: return nullptr;
  }
}

char LowerAscii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

const char* ItemName(std::int32_t item) { return item >= 0 && item < kItemCount ? kItemNames[item] : "Unknown"; }

std::int32_t ItemIdByName(const char* name) {
  if (!name || !*name) return -1;
  const std::size_t length = std::strlen(name);
  for (std::int32_t id = 0; id < kItemCount; ++id) {
    const char* candidate = kItemNames[id];
    if (std::strlen(candidate) != length) continue;
    std::size_t i = 0;
    while (i < length && LowerAscii(candidate[i]) == LowerAscii(name[i])) ++i;
    if (i == length) return id;
  }
  return -1;
}

std::string ItemDisplayName(std::int32_t item) {
  if (const char* fixed = FixedDisplayName(item)) return fixed;
  std::string words;
  for (const char* p = ItemName(item); *p; ++p) {
    if (*p == '_') {
      words += ' ';
    } else {
      if (*p >= 'A' && *p <= 'Z' && !words.empty() && words.back() != ' ') words += ' ';
      words += *p;
    }
  }
  return words;
}

}  // namespace PortRandomizer
