#pragma once
// Stand-ins for the entity system's types, until the entities and state manager land: object
// ids, script connections, entities, physics actors, the camera manager's cinematic flag and the
// state manager's object lookups.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/foundation/basics.hpp"
#include "engine/foundation/geometry.hpp"
#include "engine/foundation/transform.hpp"
#include "engine/foundation/vector_math.hpp"

class CMaterialFilter;
class CStateManager;

using TUniqueId = std::uint16_t;  // 11-bit slot, 5-bit version
using TEditorId = std::uint32_t;
using TAreaId = std::int32_t;
using FourCCCode = std::uint32_t;

constexpr TUniqueId kInvalidUniqueId = 0xFFFF;
constexpr FourCCCode kNoConnectionState = 0xFFFFFFFFu;  // a message sent directly, not by a connection

constexpr FourCCCode MakeFourCC(const char (&s)[5]) {
  return (static_cast<FourCCCode>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<FourCCCode>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<FourCCCode>(static_cast<unsigned char>(s[2])) << 8) | static_cast<unsigned char>(s[3]);
}

struct SConnection {
  FourCCCode state;
  FourCCCode message;
  TEditorId target;
};

class CEntity {
 public:
  CEntity(TUniqueId id, TEditorId editorId) : mUniqueId(id), mEditorId(editorId) {}
  bool mActive = true;  // bit 0 of the entity's status word
  virtual ~CEntity() = default;
  TUniqueId GetUniqueId() const { return mUniqueId; }
  TEditorId GetEditorId() const { return mEditorId; }
  const std::vector<SConnection>& GetConnectionList() const { return mConnections; }
  std::vector<SConnection>& ConnectionList() { return mConnections; }

 private:
  TUniqueId mUniqueId;
  TEditorId mEditorId;
  std::vector<SConnection> mConnections;
};

// A model's skeleton as far as actors use it: segment locators by segment id, scaled by the
// model's scale. Segment 255 names no segment (identity).
class CModelData {
 public:
  CTransform4f SegmentLocatorTransformScaled(std::uint8_t segment) const;
  CVector3f mScale{1.0f, 1.0f, 1.0f};
  std::map<std::uint8_t, CTransform4f> mSegmentLocators;
};

class CActor : public CEntity {
 public:
  using CEntity::CEntity;
  const CTransform4f& GetTransform() const { return mTransform; }
  const CModelData& GetModelData() const { return mModelData; }
  CVector3f AimPointPosition(const CStateManager&, float) const { return mAimPoint; }

  CTransform4f mTransform;
  CModelData mModelData;
  CVector3f mAimPoint;
};

template <typename T>
T* TEntityCast(CEntity* entity) {
  return dynamic_cast<T*>(entity);
}

class CPhysicsActor : public CActor {
 public:
  using CActor::CActor;
  // The world collision box.
  CAABox GetBoundingBox() const { return mCollisionBox; }
  TAreaId mAreaId = -1;
  CAABox mCollisionBox;
  bool mSolid = false;     // the actor's collision box also serves as its touch bounds
  bool mIsPlayer = false;  // the player's own actor
  CVector3f mPosition;
  CVector3f mVelocity;
  CVector3f mImpulse;
  // The player's movement state and morph ball state (0 for other actors).
  std::int32_t mMovementState = 0;
  std::int32_t mMorphBallState = 0;
};

class CCameraManager {
 public:
  bool CinematicCameraActive() const { return mCinematic; }
  void SetCinematicCameraActive(bool active) { mCinematic = active; }
  bool IsFirstPersonCameraCurrent() const { return mFirstPerson; }
  void SetFirstPersonCameraCurrent(bool current) { mFirstPerson = current; }

 private:
  bool mCinematic = false;
  bool mFirstPerson = true;
};

// The player's inventory and suit state as far as the HUD's selectors read it.
class CPlayerState {
 public:
  bool HasItem(int item) const { return item >= 0 && item < 64 && (mItems >> item) & 1; }
  void SetItem(int item, bool has) {
    if (item < 0 || item >= 64) return;
    mItems = has ? mItems | (std::uint64_t{1} << item) : mItems & ~(std::uint64_t{1} << item);
  }
  std::int32_t mCurrentBeam = 0;
  std::int32_t mCurrentVisor = 0;
  std::int32_t mTransitioningVisor = 0;  // the second visor field: the visor being switched to
  float mHealthLike = 1.0f;               // the float the selectors require above 0

 private:
  std::uint64_t mItems = 0;
};

class CPlayerGun {
 public:
  bool CanSwitchBeams() const { return mCanSwitch; }
  std::int32_t CurrentBeam() const { return mCurrentBeam; }
  bool mCanSwitch = true;
  std::int32_t mCurrentBeam = 0;
};

class CPlayer {
 public:
  bool IsUsingTurret() const { return mUsingTurret; }
  const CPlayerGun* GetPlayerGunConst() const { return mGun.get(); }
  CPlayerState& PlayerState() { return mState; }
  CCameraManager* CameraManager() const { return mCameraManager; }

  bool mUsingTurret = false;
  std::uint32_t mBlockingFlag = 0;  // the player's flag the selectors require 0
  std::unique_ptr<CPlayerGun> mGun = std::make_unique<CPlayerGun>();
  CPlayerState mState;
  CCameraManager* mCameraManager = nullptr;
};

// The record a script message handler receives.
struct ScriptMessageRecord {
  TUniqueId sender = kInvalidUniqueId;
  TUniqueId target = kInvalidUniqueId;
  FourCCCode message = 0;
  FourCCCode connectionState = kNoConnectionState;
};

class CStateManager {
 public:
  CStateManager();
  ~CStateManager();

  // The entity with that id; null when the slot is empty or holds another version.
  CEntity* GetObjectById(TUniqueId id) const;
  // The ids registered for a script editor id, in map order.
  std::vector<TUniqueId> LookupIdsForEditorId(TEditorId editorId) const;
  std::uint32_t GetUpdateTick() const { return mUpdateTick; }
  void SetUpdateTick(std::uint32_t tick) { mUpdateTick = tick; }
  CCameraManager* GetCameraManager() const { return mCameraManager.get(); }
  CRandom16* GetActiveRandom() { return &mRandom; }
  CPlayer* GetPlayer() const { return mPlayer.get(); }
  void SetPlayer(std::unique_ptr<CPlayer> player) { mPlayer = std::move(player); }
  bool IsMultiplayerGame() const { return mMultiplayer; }
  void SetMultiplayerGame(bool multiplayer) { mMultiplayer = multiplayer; }
  // The state manager's flag the HUD selectors require 0.
  std::uint32_t mSelectorBlockingFlag = 0;

  // Whether the segment is free of the world and of actors passing the filter, `excluded` left
  // out. No world is loaded in this build: every segment is free unless a test answers.
  bool TestSegmentAgainstWorld(const CVector3f& from, const CVector3f& to, const CMaterialFilter& filter,
                               TUniqueId excluded) const;
  using SegmentTest = bool (*)(const CVector3f& from, const CVector3f& to, const CMaterialFilter& filter,
                               TUniqueId excluded, void* user);
  void SetSegmentTest(SegmentTest test, void* user) {
    mSegmentTest = test;
    mSegmentTestUser = user;
  }

  // Takes an entity in under its own id and editor id.
  CEntity* AddObject(std::unique_ptr<CEntity> entity);

 private:
  std::array<std::unique_ptr<CEntity>, 2048> mSlots;
  std::multimap<TEditorId, TUniqueId> mEditorIds;
  std::unique_ptr<CCameraManager> mCameraManager;
  std::uint32_t mUpdateTick = 0;
  CRandom16 mRandom;
  std::unique_ptr<CPlayer> mPlayer;
  bool mMultiplayer = false;
  SegmentTest mSegmentTest = nullptr;
  void* mSegmentTestUser = nullptr;
};

class COBBTree;

// An area's object list: entries linked by index from the first (-1 ends the list).
class CObjectList {
 public:
  struct SEntry {
    CEntity* entity = nullptr;
    std::int16_t next = -1;
  };
  CEntity* GetObjectByIndex(std::int32_t index) const {
    return index >= 0 && std::size_t(index) < mEntries.size() ? mEntries[std::size_t(index)].entity : nullptr;
  }
  std::int32_t FirstIndex() const { return mFirst; }
  std::int32_t NextIndex(std::int32_t index) const {
    return index >= 0 && std::size_t(index) < mEntries.size() ? mEntries[std::size_t(index)].next : -1;
  }
  std::vector<SEntry> mEntries;
  std::int16_t mFirst = -1;
};

// An area's data built after it loaded: its collision tree and its object list.
struct CGameAreaPostConstructed {
  const COBBTree* mCollision = nullptr;
  const CObjectList* mObjects = nullptr;
};

class CGameArea {
 public:
  static constexpr std::int32_t kLoaded = 16;
  std::int32_t mState = 0;
  const CGameAreaPostConstructed* mPostConstructed = nullptr;  // null until built
};
