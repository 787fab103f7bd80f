#pragma once
// One model drawn as a flexible strip: its vertices fall into three bands along the model's X
// axis, each drawn with its own position matrix, for up to three instances from one build (the
// display lists are rewritten once to carry a matrix index per vertex). Main thread only.
#include <cstdint>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/transform.hpp"
#include "engine/graphics/model_flags.hpp"

class CModel;

class CBandedModel {
 public:
  CBandedModel(const CToken& model, float a, float b, const CVector3f& offset0, const CVector3f& offset1,
               const CVector3f& offset2);
  ~CBandedModel();
  CBandedModel(const CBandedModel&) = delete;
  CBandedModel& operator=(const CBandedModel&) = delete;

  void BeginDraw(const CModelFlags& flags);
  void LoadInstanceMatrices(int instance, const CTransform4f& m0, const CTransform4f& m1, const CTransform4f& m2);
  void DrawInstance(int instance);
  void EndDraw();

  const float* Positions() const { return positions_; }
  std::uint32_t PositionCount() const { return positionCount_; }
  const std::uint8_t* InstanceList(int instance) const { return lists_[instance]; }
  std::uint32_t ListSize() const { return listSize_; }

 private:
  CToken token_;
  CModel* model_ = nullptr;
  float* positions_ = nullptr;
  std::uint32_t positionCount_ = 0;
  std::uint8_t* lists_[3] = {};
  std::uint32_t listSize_ = 0;
};
