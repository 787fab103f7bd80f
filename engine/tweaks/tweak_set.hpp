#pragma once
// The tweak set: the sixteen records read from the tuning-data file (NTWK), its loading, the
// dispatch of file chunks to records, publishing through one global cell per record, freeing,
// and the hook table through which the engine calls the three operations.
#include <cstdint>

#include "engine/entities/damage_records.hpp"
#include "engine/tweaks/tweak_records.hpp"

class CMemoryInStream;

struct CTweakSet {
  CTweakTWAM mTWAM;
  CTweakTWBL mTWBL;
  CTweakTWCB mTWCB;
  CTweakTWGM mTWGM;
  CTweakTWGU mTWGU;
  CTweakTWGC mTWGC;
  CTweakTWPA mTWPA;
  CTweakTWPL mTWPL;
  CTweakTWPL mTWP2;
  CTweakTWPC mTWPC;
  CTweakTWPC mTWC2;
  CTweakTWPG mTWPG;
  CTweakTWPG mTWPM;
  CTweakTWPR mTWPR;
  CTweakTWSS mTWSS;
  CTweakTWTG mTWTG;
};

// A published cell: the address of its record inside the tweak set.
template <typename Record>
struct CTweakCell {
  const Record* record = nullptr;
};

struct CTweakTWPACell {
  const CTweakTWPA* record = nullptr;
  rstl::string strings[3];
};

// One beam of the gun view: the beam's float, its normal-shot and charged-shot damage.
struct STweakBeamEntry {
  float value = 0.0f;
  CDamageInfo normal;
  CDamageInfo charged;
};

// The published form of a gun record: its first four beams turned into damage infos.
struct CTweakGunView {
  static constexpr int kBeamCount = 4;
  const CTweakTWPG* record = nullptr;
  std::int32_t count = 0;
  STweakBeamEntry entries[kBeamCount];

  explicit CTweakGunView(const CTweakTWPG& gun);
};

STweakBeamEntry MakeTweakBeamEntry(const STweakBeamInfo& beam);

template <int N>
struct STweakIdList {
  std::int32_t count = 0;
  std::uint32_t ids[N] = {};
  void push_back(std::uint32_t id) {
    if (count < N) ids[count++] = id;
  }
};

// The published form of the resource record: names resolved to resource ids, one float's bits
// and copies of the five splines.
struct CTweakResView {
  std::uint32_t FirstIds[4] = {};
  std::uint32_t SingleId = 0;
  std::uint32_t SecondIds[4] = {};
  STweakIdList<9> ListA;
  STweakIdList<9> ListB;
  STweakIdList<2> Pairs[7];
  std::uint32_t GroupIds[5] = {};
  std::uint32_t SecondGroupIds[4] = {};
  std::uint32_t PartIds[4] = {};
  std::uint32_t GrappleId = 0;
  std::uint32_t FloatBits = 0;
  CMayaSpline Splines[5];
  const CTweakTWPR* record = nullptr;

  explicit CTweakResView(const CTweakTWPR& resources);
};

// The id stored for a name that neither a loaded pak nor the built-in resources hold.
inline constexpr std::uint32_t kUnresolvedTweakResourceId = 0xFFFFFFFFu;
// The name looked up for the view's grapple id; no tweak property names it.
inline constexpr const char* kGrappleResourceName = "CinematicGrapple";

// Main thread only: built at start-up, then only read.
extern CTweakSet* gTweakSet;
extern CTweakCell<CTweakTWAM>* gTweakTWAM;
extern CTweakCell<CTweakTWBL>* gTweakTWBL;
extern CTweakCell<CTweakTWGM>* gTweakTWGM;
extern CTweakCell<CTweakTWGU>* gTweakTWGU;
extern CTweakCell<CTweakTWGC>* gTweakTWGC;
extern CTweakTWPACell* gTweakTWPA;
extern CTweakCell<CTweakTWPL>* gTweakTWP2;
extern CTweakCell<CTweakTWPL>* gTweakTWPL;
extern CTweakCell<CTweakTWPC>* gTweakTWC2;
extern CTweakCell<CTweakTWPC>* gTweakTWPC;
extern CTweakGunView* gTweakTWPM;
extern CTweakGunView* gTweakTWPG;
extern CTweakResView* gTweakTWPR;
extern CTweakCell<CTweakTWSS>* gTweakTWSS;
extern CTweakCell<CTweakTWTG>* gTweakTWTG;
// The gun view in use: the cell of gTweakTWPG or gTweakTWPM; owns nothing.
extern CTweakGunView* gTweakTWPGAlias;

// Builds a new tweak set from a whole NTWK file and makes it current. A file with a bad magic or
// version, when no set exists yet, leaves the default set current (logged).
void LoadTweaks(CMemoryInStream& in);
// Runs the loader of the record that `chunkId` names on the current set; an unknown id does nothing.
void DispatchTweakChunk(std::uint32_t chunkId, CMemoryInStream& in);
// Fills the published globals from the current set (the default set when none was loaded) and
// runs the derived steps.
void PublishTweaks();
// Destroys the set and every published cell; every global null.
void FreeTweaks();

struct STweakHooks {
  void (*Load)(CMemoryInStream& in) = nullptr;
  void (*PostLoad)() = nullptr;
  void (*Free)() = nullptr;
};
// Points at the one hook table while the "Tweaks" module is linked; null otherwise.
extern STweakHooks* gTweakHook;
void RegisterTweakCallbacks();
