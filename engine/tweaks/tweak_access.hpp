#pragma once
// Reaching the tweak values: the engine-side hook calls, the placeholder player cells, the choice
// of a record pair's cell, and the accessors that choose, convert or build. Each accessor takes
// the record's cell (for the gun and resource records, the view) and reads through it once.
#include <cstdint>

#include "engine/foundation/vector_math.hpp"
#include "engine/tweaks/tweak_set.hpp"

class CMemoryInStream;

// Calls through gTweakHook; with no table registered they log and return.
void CallTweakLoadHook(CMemoryInStream& in);
void CallTweakPostLoadHook();
void CallTweakFreeHook();

// When gTweakTWPL or gTweakTWP2 holds no cell, both get a new cell over one zeroed player record,
// so that player values read zeros until the tweaks are published.
void EnsureControlTweakCells();
// The two player-record cells: TWPL's and TWP2's.
CTweakCell<CTweakTWPL>* ControlTweakCell();
CTweakCell<CTweakTWPL>* SecondControlTweakCell();

// Control scheme 1 selects the second record of the player and control pairs.
CTweakCell<CTweakTWPL>* PlayerTweakForControlScheme(std::int32_t controlScheme);
CTweakCell<CTweakTWPC>* ControlsTweakForControlScheme(std::int32_t controlScheme);
// Points gTweakTWPGAlias at TWPG's view for fewer than two players, at TWPM's otherwise.
void SelectGunTweakForPlayerCount(std::int32_t playerCount);

// Unit conversions applied on every read.
inline constexpr float kTweakDegreesToRadians = 0.0174532924f;
inline float TweakRadians(float degrees) { return degrees * kTweakDegreesToRadians; }
struct CTweakAngle {
  float radians = 0.0f;
};
inline CTweakAngle TweakAngle(float degrees) { return {degrees * kTweakDegreesToRadians}; }
// Degrees times 1/360, then times 2 pi (or -2 pi).
inline float TweakTurnAngle(float degrees) { return degrees * 0.00277777785f * 6.28318548f; }
inline float TweakNegativeTurnAngle(float degrees) { return degrees * 0.00277777785f * -6.28318548f; }

// ---- Morph ball (TWBL) ----
using TwblCell = CTweakCell<CTweakTWBL>;
// The ball camera's seven angles, in member order 0..6, in radians.
float GetBallCameraAngle(const TwblCell* cell, std::int32_t which);
CTweakAngle GetBallTurnAngle(const TwblCell* cell);   // 0x0DEF1FFB / 0xCA8EDEAB
CTweakAngle GetBoostAngle(const TwblCell* cell);      // 0x4B1C7B7D / 0x3D03D8A6
float GetBallNegatedValue(const TwblCell* cell, std::int32_t which);  // the four negated values
// The four surface-restraint tables of ball movement (table 0..3).
float GetBallMovementByRestraint(const TwblCell* cell, std::int32_t table, std::int32_t restraint);
// Constants by restraint: 2 gives 1000, 4..7 give 2000, anything else 10000.
float GetBallRestraintConstant(const TwblCell* cell, std::int32_t restraint);
// The two kind-selected triples (triple 0 or 1).
float GetBallValueByMode(const TwblCell* cell, std::int32_t triple, std::int32_t mode);
CDamageInfo GetBallDamage(const TwblCell* cell, std::int32_t which);  // the four damage structures

// ---- Player (TWPL / TWP2) ----
using TwplCell = CTweakCell<CTweakTWPL>;
// The sixteen degree values in the order they are listed for conversion, in radians.
float GetPlayerAngle(const TwplCell* cell, std::int32_t which);
// The six surface-restraint tables of movement (table 0..5).
float GetPlayerMovementByRestraint(const TwplCell* cell, std::int32_t table, std::int32_t restraint);
// The three kind-selected orbit triples (triple 0..2).
float GetOrbitValueByMode(const TwplCell* cell, std::int32_t triple, std::int32_t mode);
// The screen-scaled orbit boxes: size 0..5 (first width, first height, second width, second
// height, third width, third height), argument a 0 or 1.
std::int32_t GetOrbitScreenSize(const TwplCell* cell, std::int32_t size, std::int32_t a);
// 0x243AE038 / 0x111E9DEC times 0.65, truncated.
// The same with the disc kind and viewport size given.
std::int32_t OrbitScreenSizeFor(const TwplCell* cell, std::int32_t size, std::int32_t a, bool compilationDisc,
                                float viewportWidth, float viewportHeight);
std::int32_t GetReducedOrbitHeight(const TwplCell* cell);
CDamageInfo GetPlayerDamageInfo(const TwplCell* cell);
float GetBallRadius(const TwplCell* cell);

// ---- Gun (TWPG / TWPM) ----
float GetGunAngle(const CTweakGunView* view);  // 0x6B6BDC47 / 0x0448573F
CVector3f GetGunPosition(const CTweakGunView* view);        // from 0x87882CB0
CVector3f GetGunHolsterPosition(const CTweakGunView* view);  // a copy of 0x255007AD / 0x66B1D066
// Index 0..3 of the four weapon damage structures of 0x83D758AB.
CDamageInfo GetWeaponDamage(const CTweakGunView* view, std::int32_t which);
CDamageInfo GetComboDamage(const CTweakGunView* view);       // 0xAAEBB73E / 0x8AACFC27
CDamageInfo GetComboBeamDamage(const CTweakGunView* view, std::int32_t which);  // which 0 or 1
CDamageInfo GetChargedComboDamage(const CTweakGunView* view, std::int32_t beam);
// Entry i of the view's beam table; an index outside 0..3 gives entry 0.
const STweakBeamEntry& GetBeamEntry(const CTweakGunView* view, std::int32_t beam);
STweakBeamEntry GetFifthBeamEntry(const CTweakGunView* view);
// The three camera shakes read by the gun (which 0..2).
const SLdrCameraShakerData& GetGunCameraShake(const CTweakGunView* view, std::int32_t which);

// ---- Controls (TWPC / TWC2) ----
using TwpcCell = CTweakCell<CTweakTWPC>;
// The default input of control function 1..75; 0 for any other function.
std::int32_t GetDefaultControlForFunction(const TwpcCell* cell, std::int32_t function);
// The function map read through gTweakTWPC, or `fallback` while it is unpublished.
std::int32_t GetPublishedDefaultControl(std::int32_t function, std::int32_t fallback);

// ---- Resource view (TWPR) ----
std::uint32_t GetGroupId(const CTweakResView* view, std::int32_t index);
std::uint32_t GetSecondGroupId(const CTweakResView* view, std::int32_t index);
std::uint32_t GetPartId(const CTweakResView* view, std::int32_t index);
std::uint32_t GetGrappleId(const CTweakResView* view);

// ---- GUI (TWGU) ----
using TwguCell = CTweakCell<CTweakTWGU>;
float GetScanDuration(const TwguCell* cell, std::int32_t important);
const CColor& GetLockOnColour(const TwguCell* cell, std::int32_t player);
float GetHudSidewaysOffset(float x);  // 0xDAADF917
float GetHudVerticalOffset(float x);  // 0xE3D55457
float GetHudScale(float x);           // 0xDD39F60A
float GetHudFirstSpacing(float x);    // 0x4FF930A5
float GetHudSecondSpacing(float x);   // 0x1C106DF3
float GetHudSummedValue(const TwguCell* cell);
std::int32_t GetEchoFogMode(const TwguCell* cell);
void GetDarkVisorRect(const TwguCell* cell, std::int32_t* left, std::int32_t* top, std::int32_t* right,
                      std::int32_t* bottom);
rstl::string GetCreditsText(const TwguCell* cell, std::int32_t which);     // which 0 or 1
rstl::string GetCompletionText(const TwguCell* cell, std::int32_t which);  // which 0..2

// ---- GUI colours (TWGC) ----
using TwgcCell = CTweakCell<CTweakTWGC>;
const STweakHudTint* GetHudTint(const TwgcCell* cell, std::int32_t variant);
const CColor& GetHudTintFirst(const STweakHudTint* tint);
const CColor& GetHudTintSecond(const STweakHudTint* tint);

// ---- Targeting reticle (TWTG) ----
using TwtgCell = CTweakCell<CTweakTWTG>;
float GetReticleSetAngle(const TwtgCell* cell, std::int32_t set, std::int32_t k);
float GetReticleAngle(const TwtgCell* cell, std::int32_t index);
float GetReticleTurnAngle(const TwtgCell* cell, std::int32_t which);  // 0..2, then 3 the negative one

// ---- Map screen (TWAM) ----
using TwamCell = CTweakCell<CTweakTWAM>;
CColor GetDoorColour(const TwamCell* cell, std::int32_t type);
CVector2f GetMapFirstPair(const TwamCell* cell);
CVector2f GetMapSecondPair(const TwamCell* cell);

// ---- Game (TWGM) ----
using TwgmCell = CTweakCell<CTweakTWGM>;
// The four five-element arrays; an index outside 0..4 gives element 0.
std::int32_t GetDeathmatchScoreLimit(const TwgmCell* cell, std::int32_t index);
float GetDeathmatchTimeLimit(const TwgmCell* cell, std::int32_t index);
std::int32_t GetCoinPointLimit(const TwgmCell* cell, std::int32_t index);
float GetCoinTimeLimit(const TwgmCell* cell, std::int32_t index);
rstl::string GetGamePakName(const TwgmCell* cell);
float GetHardModeDamageDealtFactor(const TwgmCell* cell);
std::int32_t GetPickupTotal(const TwgmCell* cell);

// ---- Slide show (TWSS) ----
using TwssCell = CTweakCell<CTweakTWSS>;
rstl::string GetSlideShowPakName(const TwssCell* cell);
rstl::string GetSlideShowFrameName(const TwssCell* cell);
rstl::string GetSlideShowResourceName(const TwssCell* cell);
float GetGalleryLevelStep(const TwssCell* cell);
