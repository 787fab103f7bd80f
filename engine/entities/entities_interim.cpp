#include "engine/entities/entities_interim.hpp"

CStateManager::CStateManager() : mCameraManager(std::make_unique<CCameraManager>()) {}
CStateManager::~CStateManager() = default;

CEntity* CStateManager::GetObjectById(TUniqueId id) const {
  if (id == kInvalidUniqueId) return nullptr;
  CEntity* e = mSlots[id & 0x7FF].get();
  return (e != nullptr && e->GetUniqueId() == id) ? e : nullptr;
}

std::vector<TUniqueId> CStateManager::LookupIdsForEditorId(TEditorId editorId) const {
  std::vector<TUniqueId> ids;
  auto range = mEditorIds.equal_range(editorId);
  for (auto it = range.first; it != range.second; ++it) ids.push_back(it->second);
  return ids;
}

CEntity* CStateManager::AddObject(std::unique_ptr<CEntity> entity) {
  CEntity* e = entity.get();
  mEditorIds.emplace(e->GetEditorId(), e->GetUniqueId());
  mSlots[e->GetUniqueId() & 0x7FF] = std::move(entity);
  return e;
}

CTransform4f CModelData::SegmentLocatorTransformScaled(std::uint8_t segment) const {
  auto it = mSegmentLocators.find(segment);
  if (segment == 255 || it == mSegmentLocators.end()) return CTransform4f();
  CTransform4f t = it->second;
  t.m[0][3] *= mScale.x;
  t.m[1][3] *= mScale.y;
  t.m[2][3] *= mScale.z;
  return t;
}

bool CStateManager::TestSegmentAgainstWorld(const CVector3f& from, const CVector3f& to, const CMaterialFilter& filter,
                                            TUniqueId excluded) const {
  return mSegmentTest ? mSegmentTest(from, to, filter, excluded, mSegmentTestUser) : true;
}
