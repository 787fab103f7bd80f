#pragma once
// Stand-ins for the entity system's types, until the entities and state manager land: object
// ids, script connections, entities, physics actors, the camera manager's cinematic flag and the
// state manager's object lookups.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "engine/foundation/vector_math.hpp"

using TUniqueId = std::uint16_t;  // 11-bit slot, 5-bit version
using TEditorId = std::uint32_t;
using TAreaId = std::int32_t;
using FourCC = std::uint32_t;

constexpr TUniqueId kInvalidUniqueId = 0xFFFF;
constexpr FourCC kNoConnectionState = 0xFFFFFFFFu;  // a message sent directly, not by a connection

constexpr FourCC MakeFourCC(const char (&s)[5]) {
  return (static_cast<FourCC>(static_cast<unsigned char>(s[0])) << 24) |
         (static_cast<FourCC>(static_cast<unsigned char>(s[1])) << 16) |
         (static_cast<FourCC>(static_cast<unsigned char>(s[2])) << 8) | static_cast<unsigned char>(s[3]);
}

struct SConnection {
  FourCC state;
  FourCC message;
  TEditorId target;
};

class CEntity {
 public:
  CEntity(TUniqueId id, TEditorId editorId) : mUniqueId(id), mEditorId(editorId) {}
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

class CActor : public CEntity {
 public:
  using CEntity::CEntity;
};

class CPhysicsActor : public CActor {
 public:
  using CActor::CActor;
  TAreaId mAreaId = -1;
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

 private:
  bool mCinematic = false;
};

// The record a script message handler receives.
struct ScriptMessageRecord {
  TUniqueId sender = kInvalidUniqueId;
  TUniqueId target = kInvalidUniqueId;
  FourCC message = 0;
  FourCC connectionState = kNoConnectionState;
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

  // Takes an entity in under its own id and editor id.
  CEntity* AddObject(std::unique_ptr<CEntity> entity);

 private:
  std::array<std::unique_ptr<CEntity>, 2048> mSlots;
  std::multimap<TEditorId, TUniqueId> mEditorIds;
  std::unique_ptr<CCameraManager> mCameraManager;
  std::uint32_t mUpdateTick = 0;
};
