#include "engine/gui/gui_frame_interim.hpp"

CGuiWidget* CGuiFrame::FindWidget(const char* name) {
  auto it = mWidgets.find(name);
  return it == mWidgets.end() ? nullptr : it->second.get();
}

CGuiWidget& CGuiFrame::AddWidget(const std::string& name) {
  auto& slot = mWidgets[name];
  if (!slot) slot = std::make_unique<CGuiWidget>(name);
  return *slot;
}

void CGuiFrame::UpdateWidgets(float dt) {
  for (auto& [name, widget] : mWidgets) widget->Update(dt);
}

void CGuiFrame::DrawAll(float alpha) {
  ++mDraws;
  mLastAlpha = alpha;
}

CGuiFrame* GuiFrameOf(CToken& token) {
  if (token.IsNull() || !token.IsLoaded()) return nullptr;
  return token.GetObjAs<CGuiFrame>();
}
