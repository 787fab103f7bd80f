#pragma once
// The least form of the skinned model that swarm drawing asks for: the model, its skin rules (the
// vertex count and the bone groups, each the number of consecutive vertices one bone moves) and
// the current pose's bone transforms.
#include <cstdint>
#include <vector>

#include "engine/foundation/transform.hpp"

class CModel;

struct CSkinRules {
  std::uint32_t vertexCount = 0;
  std::vector<std::uint32_t> boneGroups;
};

struct SPoseBuffer {
  std::vector<CTransform4f> bones;
  bool rigid = true;
};

class CSkinnedModel {
 public:
  CSkinnedModel(CModel& model, CSkinRules rules) : model_(model), rules_(std::move(rules)) {}
  CModel& GetModel() const { return model_; }
  const CSkinRules& GetSkinRules() const { return rules_; }
  void GetPoseBuffer(SPoseBuffer& out) const { out = pose_; }
  // The current pose (the animation code sets it).
  void SetPose(const SPoseBuffer& pose) { pose_ = pose; }

 private:
  CModel& model_;
  CSkinRules rules_;
  SPoseBuffer pose_;
};
