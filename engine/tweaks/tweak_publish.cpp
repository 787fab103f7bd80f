#include "engine/tweaks/tweak_set.hpp"

#include <bit>
#include <cstring>
#include <utility>

#include "engine/foundation/object_pool.hpp"
#include "engine/gui/map_screen_box_interim.hpp"
#include "engine/mainflow/engine_startup_interim.hpp"
#include "engine/foundation/res_factory.hpp"
#include "engine/player/camera_bob_interim.hpp"
#include "log.hpp"

namespace {
constexpr ruvive::LogModule kLog{"tweaks"};

template <typename Cell>
void Replace(Cell*& global, Cell* fresh) {
  Cell* old = std::exchange(global, fresh);
  delete old;
}

template <typename Record>
CTweakCell<Record>* NewCell(const Record& record) {
  return new CTweakCell<Record>{&record};
}

std::uint32_t ResourceIdByName(const rstl::string& name) {
  CResFactory* factory = GameGlobals().factory.get();
  const SObjectTag* tag = factory ? factory->GetResourceIdByName(name.c_str()) : nullptr;
  return tag ? tag->id : kUnresolvedTweakResourceId;
}

void CopyCameraBob(const CTweakTWCB& bob) {
  const float first[kCameraBobFirstCount] = {bob.mE2A0B6F1, bob.m29FC6554, bob.m149D7339, bob.mA27BB5A7,
                                             bob.mE3580B2B, bob.mB05DADE7, bob.m6DC5D440, bob.mD16539A7};
  const float second[kCameraBobSecondCount] = {bob.mADBB0A42, bob.mE7F8F11B, bob.m01985EFA,
                                               bob.mEF19BA33, bob.m7F59BE96, bob.m38A82AC1};
  std::memcpy(CameraBobFirstSettings(), first, sizeof first);
  std::memcpy(CameraBobSecondSettings(), second, sizeof second);
}

void BuildMapScreenBox(const CTweakTWAM& map) {
  const float a = map.m18B2F423.m271B644E;
  const float b = map.m18B2F423.mF5479260;
  const float c2 = 2.0f * map.m18B2F423.m15564D32;
  const float near = -0.2f * a;
  const CVector3f corners[kMapScreenBoxCorners] = {{-a, -b, 0.0f},   {-a, -b, c2},   {-a, b, 0.0f},   {-a, b, c2},
                                                   {near, -b, 0.0f}, {near, -b, c2}, {near, b, 0.0f}, {near, b, c2}};
  for (int i = 0; i < kMapScreenBoxCorners; ++i) MapScreenBoxVertices()[i] = corners[i];
}

// The hook table; gTweakHook points at it while the module is linked.
STweakHooks g_hooks;
}  // namespace

CTweakCell<CTweakTWAM>* gTweakTWAM = nullptr;
CTweakCell<CTweakTWBL>* gTweakTWBL = nullptr;
CTweakCell<CTweakTWGM>* gTweakTWGM = nullptr;
CTweakCell<CTweakTWGU>* gTweakTWGU = nullptr;
CTweakCell<CTweakTWGC>* gTweakTWGC = nullptr;
CTweakTWPACell* gTweakTWPA = nullptr;
CTweakCell<CTweakTWPL>* gTweakTWP2 = nullptr;
CTweakCell<CTweakTWPL>* gTweakTWPL = nullptr;
CTweakCell<CTweakTWPC>* gTweakTWC2 = nullptr;
CTweakCell<CTweakTWPC>* gTweakTWPC = nullptr;
CTweakGunView* gTweakTWPM = nullptr;
CTweakGunView* gTweakTWPG = nullptr;
CTweakResView* gTweakTWPR = nullptr;
CTweakCell<CTweakTWSS>* gTweakTWSS = nullptr;
CTweakCell<CTweakTWTG>* gTweakTWTG = nullptr;
CTweakGunView* gTweakTWPGAlias = nullptr;
STweakHooks* gTweakHook = nullptr;

namespace {
void ReleaseCells() {
  Replace(gTweakTWAM, static_cast<CTweakCell<CTweakTWAM>*>(nullptr));
  Replace(gTweakTWBL, static_cast<CTweakCell<CTweakTWBL>*>(nullptr));
  Replace(gTweakTWGM, static_cast<CTweakCell<CTweakTWGM>*>(nullptr));
  Replace(gTweakTWGU, static_cast<CTweakCell<CTweakTWGU>*>(nullptr));
  Replace(gTweakTWGC, static_cast<CTweakCell<CTweakTWGC>*>(nullptr));
  Replace(gTweakTWPA, static_cast<CTweakTWPACell*>(nullptr));
  Replace(gTweakTWP2, static_cast<CTweakCell<CTweakTWPL>*>(nullptr));
  Replace(gTweakTWPL, static_cast<CTweakCell<CTweakTWPL>*>(nullptr));
  Replace(gTweakTWC2, static_cast<CTweakCell<CTweakTWPC>*>(nullptr));
  Replace(gTweakTWPC, static_cast<CTweakCell<CTweakTWPC>*>(nullptr));
  Replace(gTweakTWPM, static_cast<CTweakGunView*>(nullptr));
  Replace(gTweakTWPG, static_cast<CTweakGunView*>(nullptr));
  Replace(gTweakTWPR, static_cast<CTweakResView*>(nullptr));
  Replace(gTweakTWSS, static_cast<CTweakCell<CTweakTWSS>*>(nullptr));
  Replace(gTweakTWTG, static_cast<CTweakCell<CTweakTWTG>*>(nullptr));
  gTweakTWPGAlias = nullptr;
}

// The owning globals release their cells at process exit; the set itself is left.
struct SCellRelease {
  ~SCellRelease() { ReleaseCells(); }
} g_cellRelease;

void EnsureTweakSet() {
  if (gTweakSet) return;
  kLog.warn("no tuning values were loaded; the built-in defaults are used");
  gTweakSet = new CTweakSet;
}
}  // namespace

STweakBeamEntry MakeTweakBeamEntry(const STweakBeamInfo& beam) {
  const STweakDamageInfo& normal = beam.mFAA71E25.m8AC4278A;
  const STweakDamageInfo& charged = beam.mFAA71E25.mC9AC01D2;
  STweakBeamEntry entry;
  entry.value = beam.m102E085F;
  entry.normal = CDamageInfo::FromTweak(normal.m4D577910, normal.mF3EC8748, normal.m37B6DF3D, normal.m0F598739,
                                        normal.m56F98C49, false, false, false, false);
  entry.charged = CDamageInfo::FromTweak(charged.m4D577910, charged.mF3EC8748, charged.m37B6DF3D,
                                         charged.m0F598739, charged.m56F98C49, true, false, false, false);
  return entry;
}

CTweakGunView::CTweakGunView(const CTweakTWPG& gun) : record(&gun) {
  const STweakBeamInfo* beams[kBeamCount] = {&gun.m83D758AB.m1F6C1A6B, &gun.m83D758AB.mC50F608B,
                                             &gun.m83D758AB.mDE7A8255, &gun.m83D758AB.m74B9B983};
  for (const STweakBeamInfo* beam : beams) entries[count++] = MakeTweakBeamEntry(*beam);
}

CTweakResView::CTweakResView(const CTweakTWPR& resources) : record(&resources) {
  const auto& first = resources.m357741E0;
  for (int i = 0; i < 4; ++i) FirstIds[i] = ResourceIdByName(first.*kTweakTWPR_357741E0Members[i]);
  SingleId = ResourceIdByName(first.*kTweakTWPR_357741E0Members[8]);
  for (int i = 0; i < 4; ++i) SecondIds[i] = ResourceIdByName(first.*kTweakTWPR_357741E0Members[4 + i]);
  const auto& lists = resources.m0D5E02A0;
  for (int i = 0; i < 9; ++i) ListA.push_back(ResourceIdByName(lists.*kTweakTWPR_0D5E02A0Members[i]));
  for (int i = 0; i < 9; ++i) ListB.push_back(ResourceIdByName(lists.*kTweakTWPR_0D5E02A0Members[9 + i]));
  for (int i = 0; i < 14; ++i) Pairs[i / 2].push_back(ResourceIdByName(lists.*kTweakTWPR_0D5E02A0Members[18 + i]));
  const auto& groups = resources.m279852BA;
  GroupIds[0] = ResourceIdByName(groups.mD48E4124);
  for (int i = 0; i < 4; ++i) GroupIds[1 + i] = ResourceIdByName(groups.m01E12C84.*kTweakResNamesMembers[i]);
  for (int i = 0; i < 4; ++i) SecondGroupIds[i] = ResourceIdByName(groups.mF24B055D.*kTweakResNamesMembers[i]);
  for (int i = 0; i < 4; ++i) PartIds[i] = ResourceIdByName(resources.m5E630608.*kTweakResNamesMembers[i]);
  GrappleId = ResourceIdByName(rstl::string(kGrappleResourceName));
  FloatBits = std::bit_cast<std::uint32_t>(resources.m36AD9D19);
  const CMayaSpline* splines[5] = {&groups.mA342C3A6, &groups.m15B6840D, &groups.m23FB0E93, &groups.m564262F0,
                                   &groups.m9183A262};
  for (int i = 0; i < 5; ++i) Splines[i] = *splines[i];
}

void PublishTweaks() {
  EnsureTweakSet();
  const CTweakSet& set = *gTweakSet;
  Replace(gTweakTWAM, NewCell(set.mTWAM));
  Replace(gTweakTWBL, NewCell(set.mTWBL));
  Replace(gTweakTWGM, NewCell(set.mTWGM));
  Replace(gTweakTWGU, NewCell(set.mTWGU));
  Replace(gTweakTWGC, NewCell(set.mTWGC));
  Replace(gTweakTWPA, new CTweakTWPACell{&set.mTWPA, {}});
  Replace(gTweakTWP2, NewCell(set.mTWP2));
  Replace(gTweakTWPL, NewCell(set.mTWPL));
  Replace(gTweakTWC2, NewCell(set.mTWC2));
  Replace(gTweakTWPC, NewCell(set.mTWPC));
  Replace(gTweakTWPM, new CTweakGunView(set.mTWPM));
  Replace(gTweakTWPG, new CTweakGunView(set.mTWPG));
  Replace(gTweakTWPR, new CTweakResView(set.mTWPR));
  Replace(gTweakTWSS, NewCell(set.mTWSS));
  Replace(gTweakTWTG, NewCell(set.mTWTG));
  gTweakTWPGAlias = gTweakTWPG;
  CopyCameraBob(set.mTWCB);
  BuildMapScreenBox(set.mTWAM);
}

void FreeTweaks() {
  delete std::exchange(gTweakSet, nullptr);
  ReleaseCells();
}

void RegisterTweakCallbacks() {
  g_hooks.Load = &LoadTweaks;
  g_hooks.PostLoad = &PublishTweaks;
  g_hooks.Free = &FreeTweaks;
  gTweakHook = &g_hooks;
}

void TweaksModuleProlog() { RegisterTweakCallbacks(); }
void TweaksModuleEpilog() { gTweakHook = nullptr; }
