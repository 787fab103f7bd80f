#include "engine/tweaks/tweak_access.hpp"

#include <cstring>

#include "engine/foundation/game_allocator.hpp"
#include "engine/graphics/cgfx.hpp"
#include "log.hpp"
#include "os/os_stubs.hpp"
#include "platform/disc_kind.hpp"

namespace {
constexpr ruvive::LogModule kLog{"tweaks"};

// One zeroed player record that both player cells point at until publishing; main thread only.
CTweakTWPL* g_placeholderPlayer = nullptr;

// The field of restraint r (1..7) is stored at position r, except 5 and 6 which are stored
// swapped; any other restraint reads the default at position 0.
constexpr int kRestraintPosition[8] = {0, 1, 2, 3, 4, 6, 5, 7};

template <typename Struct, std::size_t N>
float ByRestraint(const Struct& s, float Struct::* const (&members)[N], int run, std::int32_t restraint) {
  const int position = restraint >= 1 && restraint <= 7 ? kRestraintPosition[restraint] : 0;
  return s.*members[run * 8 + position];
}

int ModeIndex(std::int32_t mode) { return mode == 1 ? 1 : mode == 2 ? 2 : 0; }

CDamageInfo FromTweakDamage(const STweakDamageInfo& d, bool charged, bool comboed, bool flag0, bool flag1) {
  return CDamageInfo::FromTweak(d.m4D577910, d.mF3EC8748, d.m37B6DF3D, d.m0F598739, d.m56F98C49, charged, comboed,
                                flag0, flag1);
}

bool OnCompilationDisc() { return IsTessaryDiscKind(GetRunningGameKind()); }
}  // namespace

void CallTweakLoadHook(CMemoryInStream& in) {
  if (!gTweakHook || !gTweakHook->Load) {
    kLog.error("tuning file: the tweak module is not linked; nothing loaded");
    return;
  }
  gTweakHook->Load(in);
}

void CallTweakPostLoadHook() {
  if (!gTweakHook || !gTweakHook->PostLoad) {
    kLog.error("tuning values: the tweak module is not linked; nothing published");
    return;
  }
  gTweakHook->PostLoad();
}

void CallTweakFreeHook() {
  if (!gTweakHook || !gTweakHook->Free) {
    kLog.error("tuning values: the tweak module is not linked; nothing freed");
    return;
  }
  gTweakHook->Free();
}

void EnsureControlTweakCells() {
  if (gTweakTWPL && gTweakTWP2) return;
  if (!g_placeholderPlayer) {
    // Raw zeroed storage of the record's size: the readers see zeros, not the defaults.
    void* storage = GameNew(static_cast<std::int32_t>(sizeof(CTweakTWPL)));
    if (!storage) return;
    std::memset(storage, 0, sizeof(CTweakTWPL));
    g_placeholderPlayer = static_cast<CTweakTWPL*>(storage);
  }
  delete gTweakTWPL;
  delete gTweakTWP2;
  gTweakTWPL = new CTweakCell<CTweakTWPL>{g_placeholderPlayer};
  gTweakTWP2 = new CTweakCell<CTweakTWPL>{g_placeholderPlayer};
}

CTweakCell<CTweakTWPL>* ControlTweakCell() { return gTweakTWPL; }
CTweakCell<CTweakTWPL>* SecondControlTweakCell() { return gTweakTWP2; }

CTweakCell<CTweakTWPL>* PlayerTweakForControlScheme(std::int32_t controlScheme) {
  return controlScheme == 1 ? gTweakTWP2 : gTweakTWPL;
}

CTweakCell<CTweakTWPC>* ControlsTweakForControlScheme(std::int32_t controlScheme) {
  return controlScheme == 1 ? gTweakTWC2 : gTweakTWPC;
}

void SelectGunTweakForPlayerCount(std::int32_t playerCount) {
  gTweakTWPGAlias = playerCount < 2 ? gTweakTWPG : gTweakTWPM;
}

// ---- Morph ball ----

float GetBallCameraAngle(const TwblCell* cell, std::int32_t which) {
  const auto& c = cell->record->m7AAC09B9;
  const float degrees[7] = {c.m8AE409FC, c.mAE74C22F, c.m14DE6D39, c.m50FC4ACB, c.m31BD251E, c.mE9735BA1, c.m4BA944BB};
  return TweakRadians(degrees[which >= 0 && which < 7 ? which : 0]);
}

CTweakAngle GetBallTurnAngle(const TwblCell* cell) { return TweakAngle(cell->record->m0DEF1FFB.mCA8EDEAB); }
CTweakAngle GetBoostAngle(const TwblCell* cell) { return TweakAngle(cell->record->m4B1C7B7D.m3D03D8A6); }

float GetBallNegatedValue(const TwblCell* cell, std::int32_t which) {
  const auto& r = *cell->record;
  const float values[4] = {r.m0DEF1FFB.mD83E5EEC, r.m0DEF1FFB.m9C905747, r.m4B1C7B7D.m7EAB4BAB,
                           r.m4B1C7B7D.m38F84011};
  return -values[which >= 0 && which < 4 ? which : 0];
}

float GetBallMovementByRestraint(const TwblCell* cell, std::int32_t table, std::int32_t restraint) {
  // The first three runs of eight lead the structure; the fourth starts at 0xB06AC970.
  const auto& m = cell->record->m0DEF1FFB;
  if (table == 3) {
    float STweakTWBL_0DEF1FFB::* const run[8] = {
        &STweakTWBL_0DEF1FFB::mB06AC970, &STweakTWBL_0DEF1FFB::mBB3C2629, &STweakTWBL_0DEF1FFB::mD27A50F1,
        &STweakTWBL_0DEF1FFB::m60520222, &STweakTWBL_0DEF1FFB::m0DFF9B92, &STweakTWBL_0DEF1FFB::mBBAF8577,
        &STweakTWBL_0DEF1FFB::m50F2A114, &STweakTWBL_0DEF1FFB::m5B3C4299};
    return ByRestraint(m, run, 0, restraint);
  }
  return ByRestraint(m, kTweakTWBL_0DEF1FFBMembers, table >= 0 && table < 3 ? table : 0, restraint);
}

float GetBallRestraintConstant(const TwblCell*, std::int32_t restraint) {
  if (restraint == 2) return 1000.0f;
  if (restraint >= 4 && restraint <= 7) return 2000.0f;
  return 10000.0f;
}

float GetBallValueByMode(const TwblCell* cell, std::int32_t triple, std::int32_t mode) {
  const auto& s = cell->record->mCB4EA3BF;
  const float values[2][3] = {{s.mEF7A8E16, s.m69EEFCB8, s.m5E85C303}, {s.m890D4AE5, s.m0F99384B, s.mC4C5EBEE}};
  return values[triple == 1 ? 1 : 0][ModeIndex(mode)];
}

CDamageInfo GetBallDamage(const TwblCell* cell, std::int32_t which) {
  const auto& r = *cell->record;
  const STweakDamageInfo* damage[4] = {&r.mCB4EA3BF.m17E38E7E, &r.m5FB9E808.mD51D8D71, &r.m4B1C7B7D.mB372ECAB,
                                       &r.mBB5FC8A4.mCCCCEF24};
  return FromTweakDamage(*damage[which >= 0 && which < 4 ? which : 0], false, false, false, false);
}

// ---- Player ----

float GetPlayerAngle(const TwplCell* cell, std::int32_t which) {
  const auto& r = *cell->record;
  const float degrees[16] = {r.m56A720C8.m79F8EF93, r.m56A720C8.m34304E98, r.m56A720C8.mBA27556F,
                             r.m56A720C8.mD7D7828E, r.m56A720C8.m2C1DA0EC, r.m243AE038.mE60BBBBB,
                             r.m243AE038.m914977B4, r.m243AE038.mEE0C7156, r.m243AE038.mC6960BE2,
                             r.m30412440.mFE98B8E9, r.m30412440.m5B98A3BD, r.m42A17438.m38DD0B85,
                             r.m42A17438.m1157883E, r.mD6155D4B.mBA5EB7F5, r.mD6155D4B.m97B14DC6,
                             r.mD6155D4B.mC8E8344A};
  return TweakRadians(degrees[which >= 0 && which < 16 ? which : 0]);
}

float GetPlayerMovementByRestraint(const TwplCell* cell, std::int32_t table, std::int32_t restraint) {
  using S = STweakTWPL_82CF4CF1;
  // The six runs of eight lead the structure, in this order: 0x18D0B2DA, 0xCD4EE9FC, 0xD4A25028,
  // 0x34B2C148, 0x4B6EB6CA, 0xFFD4A030.
  static float S::* const kRuns[48] = {
      &S::m18D0B2DA, &S::m84F61AC5, &S::mEDB06C1D, &S::m56F9F2AF, &S::mD05B643F, &S::m122CE118, &S::mF848DABE,
      &S::m68AC6028, &S::mCD4EE9FC, &S::m3C461DB2, &S::m55006B6A, &S::m8421E909, &S::m2E41A61D, &S::mDCF5B580,
      &S::m2DD68198, &S::m1A946073, &S::mD4A25028, &S::m2B5CB136, &S::m421AC7EE, &S::m0586137D, &S::mAECE038B,
      &S::m3637E815, &S::m343A384C, &S::m0CAF4624, &S::m34B2C148, &S::mB917AE8A, &S::mD051D852, &S::m48D462B4,
      &S::m6BB67D81, &S::mF4725CAD, &S::mD42AA92C, &S::m319526DB, &S::m4B6EB6CA, &S::mC107F3DB, &S::mA8418503,
      &S::m4B1D5CCF, &S::mDDCC44CD, &S::mE8662D92, &S::mABF6DEAE, &S::m3C3F9884, &S::mFFD4A030, &S::m59DFBCB9,
      &S::m3099CA61, &S::m16C1FDDB, &S::m6C648931, &S::m4B42F5A9, &S::m1F4CC854, &S::mB3408173};
  return ByRestraint(cell->record->m82CF4CF1, kRuns, table >= 0 && table < 6 ? table : 0, restraint);
}

float GetOrbitValueByMode(const TwplCell* cell, std::int32_t triple, std::int32_t mode) {
  const auto& s = cell->record->m243AE038;
  const float values[3][3] = {{s.m68738246, s.m495CAFF1, s.m31072813},
                              {s.m991180EF, s.mD2FB0FED, s.mF0E68DAB},
                              {s.m398A391B, s.m18A514AC, s.m60FE934E}};
  return values[triple >= 0 && triple < 3 ? triple : 0][ModeIndex(mode)];
}

std::int32_t OrbitScreenSizeFor(const TwplCell* cell, std::int32_t size, std::int32_t a, bool compilationDisc,
                                float viewportWidth, float viewportHeight) {
  const auto& s = cell->record->m243AE038;
  // {field for a = 1, field otherwise, scaled by the height, reduced}.
  struct SRow {
    std::int32_t one;
    std::int32_t other;
    bool height;
    bool reduced;
  };
  const SRow rows[6] = {{s.m44989F30, s.m40AE584E, false, true},  {s.mA6A7F710, s.m111E9DEC, true, true},
                        {s.mEC529A5E, s.m58EE9D03, false, false}, {s.m54EEFD3B, s.mE052FA66, true, false},
                        {s.m73EBDCE2, s.mC452B61E, false, false}, {s.mCB57BB87, s.m7CEED17B, true, false}};
  const SRow& row = rows[size >= 0 && size < 6 ? size : 0];
  std::int32_t value = a == 1 ? row.one : row.other;
  if (row.reduced && a == 0 && compilationDisc) value = static_cast<std::int32_t>(static_cast<float>(value) * 0.65f);
  const float scale = row.height ? viewportHeight / 448.0f : viewportWidth / 640.0f;
  return static_cast<std::int32_t>(static_cast<float>(value) * scale);
}

std::int32_t GetOrbitScreenSize(const TwplCell* cell, std::int32_t size, std::int32_t a) {
  const SViewport& viewport = CGfx::GetViewport();
  return OrbitScreenSizeFor(cell, size, a, OnCompilationDisc(), float(viewport.width), float(viewport.height));
}

std::int32_t GetReducedOrbitHeight(const TwplCell* cell) {
  return static_cast<std::int32_t>(static_cast<float>(cell->record->m243AE038.m111E9DEC) * 0.65f);
}

CDamageInfo GetPlayerDamageInfo(const TwplCell* cell) { return MakeDamageInfo(cell->record->mDFD08EBA.mF9BF59A2); }
float GetBallRadius(const TwplCell* cell) { return cell->record->mC4D32AE5.m0E2F537F; }

// ---- Gun ----

float GetGunAngle(const CTweakGunView* view) { return TweakRadians(view->record->m6B6BDC47.m0448573F); }

CVector3f GetGunPosition(const CTweakGunView* view) {
  const auto& s = view->record->m87882CB0;
  return {s.mA1677D4E, s.m6A3BAEEB, s.mECAFDC45};
}

CVector3f GetGunHolsterPosition(const CTweakGunView* view) { return view->record->m255007AD.m66B1D066; }

CDamageInfo GetWeaponDamage(const CTweakGunView* view, std::int32_t which) {
  const auto& s = view->record->m83D758AB;
  const STweakDamageInfo* damage[4] = {&s.m059DCE11, &s.m58F00B0A, &s.m6173AD96, &s.mDCC0C6FB};
  return FromTweakDamage(*damage[which >= 0 && which < 4 ? which : 0], false, false, false, false);
}

CDamageInfo GetComboDamage(const CTweakGunView* view) {
  return FromTweakDamage(view->record->mAAEBB73E.m8AACFC27, false, true, true, false);
}

CDamageInfo GetComboBeamDamage(const CTweakGunView* view, std::int32_t which) {
  const auto& s = view->record->mAAEBB73E;
  return FromTweakDamage(which == 1 ? s.mABFA93E9 : s.mA054FF1C, false, true, true, true);
}

CDamageInfo GetChargedComboDamage(const CTweakGunView* view, std::int32_t beam) {
  const auto& s = view->record->m888C8775;
  const STweakDamageInfo& damage = beam == 1 ? s.m19468F2A : beam == 2 ? s.m48AC6DD8 : beam == 3 ? s.mC1C315FF
                                                                                                 : s.mC713ACF9;
  return FromTweakDamage(damage, false, true, false, false);
}

const STweakBeamEntry& GetBeamEntry(const CTweakGunView* view, std::int32_t beam) {
  return view->entries[beam >= 0 && beam < view->count ? beam : 0];
}

STweakBeamEntry GetFifthBeamEntry(const CTweakGunView* view) {
  return MakeTweakBeamEntry(view->record->m83D758AB.mDD5F2E3D);
}

const SLdrCameraShakerData& GetGunCameraShake(const CTweakGunView* view, std::int32_t which) {
  const auto& r = *view->record;
  return which == 1 ? r.m26196738 : which == 2 ? r.m12F14C5A : r.mFFDB4BB7;
}

// ---- Controls ----

std::int32_t GetDefaultControlForFunction(const TwpcCell* cell, std::int32_t function) {
  constexpr std::int32_t kFunctions = std::size(kTweakTWPC_3C34DFEDMembers);
  if (function < 1 || function > kFunctions) return 0;
  return cell->record->m3C34DFED.*kTweakTWPC_3C34DFEDMembers[function - 1];
}

std::int32_t GetPublishedDefaultControl(std::int32_t function, std::int32_t fallback) {
  return gTweakTWPC ? GetDefaultControlForFunction(gTweakTWPC, function) : fallback;
}

// ---- Resource view ----

namespace {
std::uint32_t ResourceSlot(std::int32_t index) {
  const auto a = static_cast<std::uint32_t>(index);
  return a < 4 ? a : 0;
}
}  // namespace

std::uint32_t GetGroupId(const CTweakResView* view, std::int32_t index) { return view->GroupIds[1 + ResourceSlot(index)]; }
std::uint32_t GetSecondGroupId(const CTweakResView* view, std::int32_t index) {
  return view->SecondGroupIds[ResourceSlot(index)];
}
std::uint32_t GetPartId(const CTweakResView* view, std::int32_t index) { return view->PartIds[ResourceSlot(index)]; }
std::uint32_t GetGrappleId(const CTweakResView* view) { return view->GrappleId; }

// ---- GUI ----

float GetScanDuration(const TwguCell* cell, std::int32_t important) {
  const auto& s = cell->record->m80B13E60;
  return important == 0 ? s.mEA8B1D10 : s.mB1338BEB;
}

const CColor& GetLockOnColour(const TwguCell* cell, std::int32_t player) {
  const auto& s = cell->record->mD45F7663;
  switch (player) {
    case 0: return s.m19C5F88B;
    case 1: return s.mD84B274B;
    case 2: return s.m41A9414A;
    case 3: return s.m80279E8A;
    default: return CColor::Green();
  }
}

float GetHudSidewaysOffset(float x) { return x * 0.015f + 0.2f; }
float GetHudVerticalOffset(float x) { return x * 0.005f - 0.05f; }
float GetHudScale(float x) { return x * 0.05f + 1.0f; }
float GetHudFirstSpacing(float x) { return x * 0.007f + 0.02f; }
float GetHudSecondSpacing(float x) { return x * 0.007f + 0.02f; }

float GetHudSummedValue(const TwguCell* cell) {
  const auto& s = cell->record->mD45F7663;
  return s.mEB6A7F2A + s.mD05EB27A;
}

std::int32_t GetEchoFogMode(const TwguCell* cell) {
  switch (cell->record->m2B698E45.mF316C617) {
    case 1: return 2;
    case 2: return 4;
    case 3: return 5;
    default: return 0;
  }
}

void GetDarkVisorRect(const TwguCell* cell, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                      std::int32_t* bottom) {
  const auto& s = cell->record->m102AA38D;
  if (left) *left = s.mAA8047A0;
  if (top) *top = s.mFC913090;
  if (right) *right = s.m2773FBB3;
  if (bottom) *bottom = s.mD275CEEE;
}

rstl::string GetCreditsText(const TwguCell* cell, std::int32_t which) {
  const auto& s = cell->record->m77393416;
  return which == 1 ? s.m2BCD300D : s.m81FC78C2;
}

rstl::string GetCompletionText(const TwguCell* cell, std::int32_t which) {
  const auto& s = cell->record->m02149892;
  return which == 1 ? s.m5E7F85C7 : which == 2 ? s.m0A0D69D0 : s.m81FC78C2;
}

// ---- GUI colours ----

const STweakHudTint* GetHudTint(const TwgcCell* cell, std::int32_t variant) {
  const auto& r = *cell->record;
  switch (variant) {
    case 1: return &r.m62E0A08F;
    case 2: return &r.m80BECD6E;
    case 3: return &r.m7DE4B297;
    case 4: return &r.mC0181762;
    default: return &r.m67C70055;
  }
}

const CColor& GetHudTintFirst(const STweakHudTint* tint) { return tint->m59148173; }
const CColor& GetHudTintSecond(const STweakHudTint* tint) { return tint->m9DA5D1D7; }

// ---- Targeting reticle ----

float GetReticleSetAngle(const TwtgCell* cell, std::int32_t set, std::int32_t k) {
  const auto& r = *cell->record;
  const STweakReticleAngles& angles = set == 1 ? r.m92E98613 : set == 2 ? r.m64833842 : set == 3 ? r.m8DFD6E3C
                                                                                                  : r.m23FF4BE4;
  return angles.*kTweakReticleAnglesMembers[k >= 1 && k <= 8 ? k : 0];
}

float GetReticleAngle(const TwtgCell* cell, std::int32_t index) {
  const auto& s = cell->record->mBC5A41B2;
  return index == 1 ? s.mA118E250 : index == 2 ? s.mDB1AC8EE : index == 3 ? s.mECD100F8 : s.mD032C2A1;
}

float GetReticleTurnAngle(const TwtgCell* cell, std::int32_t which) {
  const auto& r = *cell->record;
  switch (which) {
    case 1: return TweakTurnAngle(r.mD20ECC07.m631200E2);
    case 2: return TweakTurnAngle(r.mD20ECC07.mFAF066E3);
    case 3: return TweakNegativeTurnAngle(r.mBC5A41B2.m2C3D9E27);
    default: return TweakTurnAngle(r.mD20ECC07.mA29CDF22);
  }
}

// ---- Map screen ----

CColor GetDoorColour(const TwamCell* cell, std::int32_t type) {
  const auto& s = cell->record->mC5368863;
  switch (type) {
    case 1: return s.m9620D4A0;
    case 2: return s.m4E1A9A8D;
    case 3: return s.m070F36F9;
    case 4: return s.mFADA14B6;
    case 5: return s.m172241DC;
    case 6: return s.m518BCCDC;
    case 7: return s.m2853FA91;
    default: return s.mB36AA9B7;
  }
}

CVector2f GetMapFirstPair(const TwamCell* cell) {
  const auto& s = cell->record->m18B2F423;
  return {s.m23F59057, s.mAD3D5A3F};
}

CVector2f GetMapSecondPair(const TwamCell* cell) {
  const auto& s = cell->record->m18B2F423;
  return {s.m9E4007B6, s.m7A8D3D46};
}

// ---- Game ----

namespace {
std::int32_t ArrayIndex(std::int32_t index) { return index >= 0 && index < 5 ? index : 0; }
}  // namespace

std::int32_t GetDeathmatchScoreLimit(const TwgmCell* cell, std::int32_t index) {
  return cell->record->m1D627808.*kTweakTWGM_1D627808Members[ArrayIndex(index)];
}
float GetDeathmatchTimeLimit(const TwgmCell* cell, std::int32_t index) {
  return cell->record->mB2E8828D.*kTweakTimeLimitsMembers[ArrayIndex(index)];
}
std::int32_t GetCoinPointLimit(const TwgmCell* cell, std::int32_t index) {
  return cell->record->m06AF87BD.*kTweakTWGM_06AF87BDMembers[ArrayIndex(index)];
}
float GetCoinTimeLimit(const TwgmCell* cell, std::int32_t index) {
  return cell->record->m1533EA4E.*kTweakTimeLimitsMembers[ArrayIndex(index)];
}
rstl::string GetGamePakName(const TwgmCell* cell) { return cell->record->m2BD13AB3; }
float GetHardModeDamageDealtFactor(const TwgmCell* cell) { return cell->record->mAE1831D9; }
std::int32_t GetPickupTotal(const TwgmCell* cell) { return cell->record->mD09F373B; }

// ---- Slide show ----

rstl::string GetSlideShowPakName(const TwssCell* cell) { return cell->record->m2BD13AB3; }
rstl::string GetSlideShowFrameName(const TwssCell* cell) { return cell->record->mFE31FBA0; }
rstl::string GetSlideShowResourceName(const TwssCell* cell) { return cell->record->mC0544BC1; }
float GetGalleryLevelStep(const TwssCell* cell) { return cell->record->mD398DAC2; }
