#pragma once
// Option accessors and setters over the settings record, their environment overrides
// (ZK2_<KEY>), the per-port options of controller ports two to four, and the run-time cells
// (cheats and debug toggles) that live beside the options but are never saved.
//
// An accessor loads the settings once, returns the console game's own value for the options
// that "original_experience" governs while it is on, lets ZK2_<KEY> replace the stored value
// for this run, and checks the result. A setter normalises, stores and saves at once.
#include <array>
#include <cstdint>

// ---- Environment readers (getenv on every call) ---------------------------------------------

// Unset: the fallback. Empty, "0", and "false", "no", "off" in any case: false. Anything else true.
bool EnvFlag(const char* name, bool fallback);
// strtol base 10 over the whole text (leading white space and a sign allowed); else the fallback.
std::int32_t EnvInt(const char* name, std::int32_t fallback);
// As EnvInt; a value outside min..max gives the fallback (not clamped).
std::int32_t EnvIntInRange(const char* name, std::int32_t fallback, std::int32_t min, std::int32_t max);
// strtof over the whole text, finite and within min..max; else the fallback.
float EnvFloatInRange(const char* name, float fallback, float min, float max);
// "%f,%f,%f" with nothing after the third number, each finite, then clamped to low..1.
bool EnvFloatTriple(const char* name, float out[3], float low);
// "show" 0, "skip" 1, "off" 2, else EnvIntInRange(name, fallback, 0, 2).
std::int32_t EnvShowSkipChoice(const char* name, std::int32_t fallback);
inline bool OptionFlag(const char* name, bool stored) { return EnvFlag(name, stored); }

// ---- Loading and saving ---------------------------------------------------------------------

void EnsureOptionsLoaded();
void CommitOptionChange();
void ApplyAudioBoost();
// Saves the settings when changed, then asks SDL to quit.
void SaveSettingsAndQuit();
bool IsUiCapturingInput();

// ---- Game rules and cheats ------------------------------------------------------------------

bool OptionOriginalExperience();
void SetOptionOriginalExperience(bool on);
bool OptionSkipCinematics();
void SetOptionSkipCinematics(bool on);
std::int32_t OptionSeamlessPickups();  // 0 off, 1 on, 2 repeats only
void SetOptionSeamlessPickups(std::int32_t value);
bool OptionUnlockHardMode();
void SetOptionUnlockHardMode(bool on);
bool OptionUnlockGalleries();
void SetOptionUnlockGalleries(bool on);
bool OptionUnlockBeamDoors();
void SetOptionUnlockBeamDoors(bool on);
bool OptionStackBeams();
void SetOptionStackBeams(bool on);
bool OptionStackBeamsSkipDark();
void SetOptionStackBeamsSkipDark(bool on);
float OptionDamageTaken();
void SetOptionDamageTaken(float value);
float OptionDamageDealt();
void SetOptionDamageDealt(float value);
bool OptionFastMorph();
void SetOptionFastMorph(bool on);
bool OptionInfiniteBeamAmmo();
bool OptionDarkWorldLightMusic();
std::int32_t OptionComboBeamCost();
void SetOptionComboBeamCost(std::int32_t value);
std::int32_t OptionComboMissileCost();
void SetOptionComboMissileCost(std::int32_t value);
std::int32_t OptionBeamAmmoPerExpansion();
void SetOptionBeamAmmoPerExpansion(std::int32_t value);
std::int32_t OptionScanSpeed();
void SetOptionScanSpeed(std::int32_t value);
std::int32_t OptionBeamSwitchSpeed();
void SetOptionBeamSwitchSpeed(std::int32_t value);
bool OptionWalkSpeedEnabled();
void SetOptionWalkSpeedEnabled(bool on);
std::int32_t OptionWalkSpeed();
void SetOptionWalkSpeed(std::int32_t value);
std::int32_t OptionElevatorRide();  // 0 original, 1 fast, 2 skip
void SetOptionElevatorRide(std::int32_t value);
std::int32_t OptionRotatingRooms();  // 0 original, 1 fast
void SetOptionRotatingRooms(std::int32_t value);
std::int32_t OptionPortalTransition();  // 0 original, 1 fast, 2 skip
void SetOptionPortalTransition(std::int32_t value);
float OptionHintDelay();  // seconds

// ---- Controls ---------------------------------------------------------------------------------

bool OptionSpringBall();
void SetOptionSpringBall(bool on);
bool OptionSpringBallFlick();
void SetOptionSpringBallFlick(bool on);
float OptionSpringBallFlickRate();
bool OptionLockonToggle();
void SetOptionLockonToggle(bool on);
bool OptionAimLockOn();
void SetOptionAimLockOn(bool on);
bool OptionScanShoot();
void SetOptionScanShoot(bool on);
bool OptionSpiderToggle();
void SetOptionSpiderToggle(bool on);
bool OptionStickyCharge();
void SetOptionStickyCharge(bool on);
bool OptionRapidCharge();
void SetOptionRapidCharge(bool on);
bool OptionAutoAim();
void SetOptionAutoAim(bool on);
bool OptionLockOnFreeAim();
bool OptionPointerAim();
void SetOptionPointerAim(bool on);
std::int32_t OptionPointerAimBox();
std::int32_t OptionPointerAimTurn();
bool OptionPointerMenus();
void SetOptionPointerMenus(bool on);
bool OptionMenuExit();
void SetOptionMenuExit(bool on);
bool OptionMenuStandardButtons();
void SetOptionMenuStandardButtons(bool on);
bool OptionMinimapTap();
void SetOptionMinimapTap(bool on);
bool OptionGyroAim();
void SetOptionGyroAim(bool on);
std::int32_t OptionGyroSource();
std::int32_t OptionGyroSpace();
std::int32_t OptionGyroAutoCalibrate();
float OptionGyroSmoothing();
float OptionGyroTightening();
float OptionGyroCursorAngle();
std::int32_t OptionGyroMode();
float OptionGyroSensitivity();
bool OptionGyroCursorCamera();
bool OptionGyroSplit();
float OptionGyroSensitivityY();
bool OptionHandOnCannon();
bool OptionResetAimBoth();
bool OptionTessaryRadialSelectors();
// Stores without saving; off also disables and closes the radial selector.
void SetTessaryRadialSelectorsValue(bool on);
bool OptionBallCam();
std::int32_t OptionBallCamSpeed();

// ---- Map and menus ----------------------------------------------------------------------------

std::int32_t OptionMapPickups();  // 0 off, 1 rooms, 2 all
void SetOptionMapPickups(std::int32_t value);
bool OptionMapPickupKinds();
void SetOptionMapPickupKinds(bool on);
bool OptionRevealMap();
void SetOptionRevealMap(bool on);
bool OptionMapSwapFingers();
void SetOptionMapSwapFingers(bool on);
bool OptionMapInvertX();
void SetOptionMapInvertX(bool on);
bool OptionMapInvertY();
void SetOptionMapInvertY(bool on);
bool OptionIgtTimer();
void SetOptionIgtTimer(bool on);
std::int32_t OptionLanguage();
void SetOptionLanguage(std::int32_t value);
// The prompt family name, or null for automatic.
const char* OptionPromptGlyphs();
bool OptionQuickResume();
void SetOptionQuickResume(bool on);
bool OptionCardBackup();
void SetOptionCardBackup(bool on);
bool OptionLogFile();
void SetOptionLogFile(bool on);
bool PointerMenusEnabled();
void SetPointerMenus(bool on);
bool MapFingersSwapped();
void SetMapFingersSwapped(bool on);

// ---- HUD, crosshair and visors ------------------------------------------------------------------

bool OptionNoHelmet();
bool OptionNoVisorFx();
bool OptionCinemaBars();
bool OptionSecondaryCrosshairs();
bool OptionBallBars();
bool OptionVisorCrosshair(int visor);
bool OptionDarkVisorFull();
std::int32_t OptionDarkVisorStatic();
// kind 0 echo, 1 dark, any other scan; -1 means the game's own opacity.
std::int32_t OptionHudOpacity(int kind);
void SetOptionHudOpacity(int kind, std::int32_t value);
std::int32_t OptionHudScale();
void SetOptionHudScale(std::int32_t value);
bool OptionHudWide();
void SetOptionHudWide(bool on);
std::int32_t OptionHudSpreadMax();  // 0 "16:9", 1 "21:9", 2 "full"
void SetOptionHudSpreadMax(std::int32_t value);
const char* HudSpreadName(std::int32_t value);
std::int32_t OptionScanSpread();
void SetOptionScanSpread(std::int32_t value);
bool OptionAimCrosshair();
void SetOptionAimCrosshair(bool on);
std::int32_t OptionCrosshairStyle();  // 0 classic, 1 ostravel, 2 orbitrex
void SetOptionCrosshairStyle(std::int32_t value);
std::int32_t OptionCrosshairSize();
void SetOptionCrosshairSize(std::int32_t value);
std::int32_t OptionCrosshairOpacity();
void SetOptionCrosshairOpacity(std::int32_t value);
// True when a custom colour is on; then `out` receives it (else `out` is untouched).
bool OptionCrosshairCustomColor(float out[3]);
void SetOptionCrosshairColor(float r, float g, float b);
void ClearOptionCrosshairColor();
float OptionFov();
void SetOptionFov(float value);
bool OptionGunFollowsFov();
void SetOptionGunFollowsFov(bool on);
float OptionGunFov();
void SetOptionGunFov(float value);
void OptionGunOffset(float out[3]);
void SetOptionGunOffset(const std::array<float, 3>& xyz);

// ---- Video and system ----------------------------------------------------------------------------

std::int32_t OptionMsaa();
void SetOptionMsaa(std::int32_t value);
std::int32_t OptionAniso();
void SetOptionAniso(std::int32_t value);
std::int32_t OptionUiScale();
void SetOptionUiScale(std::int32_t value);
bool OptionVsync();
void SetOptionVsync(bool on);
bool OptionFullscreen();
void SetOptionFullscreen(bool on);
bool OptionFrameLimit();
void SetOptionFrameLimit(bool on);
bool OptionSmoothFrames();
void SetOptionSmoothFrames(bool on);
bool OptionPoseInterpolation();
void SetOptionPoseInterpolation(bool on);
bool OptionParticleInterpolation();
void SetOptionParticleInterpolation(bool on);
bool OptionLookInterpolation();
void SetOptionLookInterpolation(bool on);
std::int32_t OptionAspect();  // 0 "4:3", 1 "16:9", 2 "window"
void SetOptionAspect(std::int32_t value);
const char* AspectName(std::int32_t value);
float OptionRenderScale();
void SetOptionRenderScale(float value);
bool OptionShowShaderCompilation();
bool OptionShowMenuHint();
bool OptionPerPixelLighting();
bool OptionDynamicRes();
std::int32_t OptionDynamicResTarget();
float OptionDynamicResMin();
std::int32_t OptionUpscaleSharpen();  // 0 off, 1 dynamic, 2 always
std::int32_t OptionUpscaleSharpenAmount();
std::int32_t OptionFpsCap();
std::int32_t OptionMusicBoost();
void SetOptionMusicBoost(std::int32_t value);
std::int32_t OptionSfxBoost();
void SetOptionSfxBoost(std::int32_t value);
bool OptionOpengles();
// The stored graphics settings, read raw (no environment).
std::int32_t GraphicsBackendSetting();
bool LowPowerGpuSetting();
std::int32_t StorageClampSetting();
std::uint32_t DriverWorkaroundsSetting();

// ---- Accessors without a settings key -------------------------------------------------------------

std::int32_t OptionBootLogos();
std::int32_t OptionWorldName();
bool OptionSavestateHotkeys();
bool OptionSavestateRoomState();

// ---- Per-port options (port 1 to 3 = controller ports two to four) --------------------------------

struct PortOptionCell;
// The cell when 1 <= port <= 3, 0 <= slot <= 9 and it is set; else null. (The type is named
// `struct PortOptionCell` where this function is visible.)
struct PortOptionCell* PortOptionCell(int port, int slot);
bool HasPortOption(int port, int slot);
void SetPortOption(int port, int slot, float value);
void ClearPortOption(int port, int slot);
void ClearPortOptions(int port);
bool LockOnToggleForPort(int port);
bool StickyChargeForPort(int port);
bool RapidChargeForPort(int port);
bool AutoAimForPort(int port);
bool LockOnFreeAimForPort(int port);
bool GyroAimForPort(int port);
bool GyroSplitForPort(int port);
std::int32_t GyroModeForPort(int port);
float GyroSensitivityForPort(int port);
float GyroSensitivityYForPort(int port);

// ---- Run-time cells (never saved) ---------------------------------------------------------------

bool GodModeEnabled();
void SetGodMode(bool on);
// Bits: 1 missiles, 2 power bombs, 4 dark beam ammunition, 8 light beam ammunition.
std::uint32_t InfiniteAmmoBitForItem(std::int32_t kind);
bool IsInfiniteAmmo(std::uint32_t mask);
void SetInfiniteAmmoBits(std::uint32_t mask, bool on);
bool NoDarkVeylDamageEnabled();
void SetNoDarkVeylDamage(bool on);
bool MoonJumpActive();
void SetMoonJumpMode(std::uint8_t mode);
float BoostSpeedFactor();
float BoostTimeFactor();
void SetBoostFactors(float speed, float time);
bool BoostAirActive();
void SetBoostAirMode(std::uint8_t mode);
bool BoostSteerActive();
void SetBoostSteerMode(std::uint8_t mode);
bool IsHudScaleDrawActive();
void SetHudScaleDrawActive(bool on);
void RequestHint();
bool TakeHintRequest();
bool PresentTOverride(float& out);
void SetPresentT(float x);
bool SimulationHeld();
void SetSimulationHeld(bool on);
void AddStepTicks(std::uint32_t n);
bool TakeStepTick();
void ShowSkipPrompt();
void HideSkipPrompt();
bool IsSkipPromptVisible();
float SkipPromptAlpha();
void ConfirmSkipPrompt();
bool TakeSkipConfirmation();
void MarkRoomRotation(std::uint32_t tick);
bool RoomRotatedRecently(std::uint32_t tick);
void PublishGameTime(double seconds);
void ClearGameTime();
bool PublishedGameTime(double& seconds);
void RequestReturnToTitle();
bool TakeReturnToTitleRequest();

// Tests only: forgets the one-time load and resets the run-time cells.
void ResetOptionsForTest();
// Tests only: replaces the nanosecond clock of the skip prompt; null restores SDL's.
void SetOptionsClockForTest(std::uint64_t (*nowNs)());
