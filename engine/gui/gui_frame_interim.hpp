#pragma once
// GUI frames and widgets in their least form, until the GUI lands: a frame built from an FRME
// resource holds named widgets and perhaps a camera, reports whether its dependencies are loaded,
// updates and draws its widgets. The frame factory is registered by whoever can build frames.
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "engine/foundation/object_pool.hpp"

class CGuiWidget {
 public:
  explicit CGuiWidget(std::string name = {}) : mName(std::move(name)) {}
  const std::string& Name() const { return mName; }
  // The local translation's x and z (the widget's place on a flat frame).
  float LocalX() const { return mLocalX; }
  float LocalZ() const { return mLocalZ; }
  void SetLocalTranslation(float x, float z) {
    mLocalX = x;
    mLocalZ = z;
  }
  bool IsVisible() const { return mVisible; }
  void SetVisible(bool visible) { mVisible = visible; }
  // Colour as r, g, b, a.
  const std::uint8_t* Color() const { return mColor; }
  void SetColor(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    mColor[0] = r, mColor[1] = g, mColor[2] = b, mColor[3] = a;
  }
  float UpdatedTime() const { return mUpdatedTime; }
  void Update(float dt) { mUpdatedTime += dt; }

 private:
  std::string mName;
  float mLocalX = 0.0f;
  float mLocalZ = 0.0f;
  bool mVisible = true;
  std::uint8_t mColor[4] = {255, 255, 255, 255};
  float mUpdatedTime = 0.0f;
};

class CGuiFrame {
 public:
  bool HasCamera() const { return mHasCamera; }
  void SetHasCamera(bool camera) { mHasCamera = camera; }
  CGuiWidget* FindWidget(const char* name);
  CGuiWidget& AddWidget(const std::string& name);
  bool AllDependenciesLoaded() const { return mDependenciesLoaded; }
  void SetDependenciesLoaded(bool loaded) { mDependenciesLoaded = loaded; }
  void UpdateWidgets(float dt);
  // Draws every visible widget with the alpha; the draws are counted (nothing reaches GX yet).
  void DrawAll(float alpha);
  int DrawCount() const { return mDraws; }
  float LastDrawAlpha() const { return mLastAlpha; }

 private:
  bool mHasCamera = true;
  bool mDependenciesLoaded = true;
  std::map<std::string, std::unique_ptr<CGuiWidget>> mWidgets;
  int mDraws = 0;
  float mLastAlpha = 0.0f;
};

// The frame a loaded FRME token holds, or null while it is not loaded or holds something else.
CGuiFrame* GuiFrameOf(CToken& token);
