// The GX side of text layout: drawing a buffer straight onto the screen.
#include <string>

#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/text_layout.hpp"

void CTextInstructionBuffer::DrawToScreen() {
  const SViewport& viewport = CGfx::GetViewport();
  const SProjectionParams projection = CGfx::SaveProjection();
  const CTransform4f model = CGfx::GetModelTransform();
  const CTransform4f camera = CGfx::GetCameraTransform();
  const std::uint32_t culling = CGfx::GetFaceCulling();
  // Pixels with y downward: x to the right, the list's y along the flipped third axis.
  CGfx::SetProjectionParams(0.0f, float(viewport.width), 0.0f, -float(viewport.height), -4096.0f, 4096.0f);
  CGfx::SetIdentityCamera();
  CGfx::SetModelTransform(CTransform4f::Scale(1.0f, 1.0f, -1.0f));
  CGfx::SetBlending(1, 4, 5, 0);
  CGfx::SetDepthState(true, 7, false);
  CGfx::SetFaceCulling(0);
  CGfx::SetAlphaTest(7, 0, 0, 7, 0);
  CTextDrawList list;
  BuildDrawList(list);
  list.Draw(CColor(255, 255, 255, 255), 0.0f);
  CGfx::SetFaceCulling(culling);
  CGfx::SetModelTransform(model);
  CGfx::SetCameraTransform(camera);
  CGfx::RestoreProjection(projection);
}

void DrawScreenText(const char* text, std::int32_t x, std::int32_t y, const CToken& font) {
  const SViewport& viewport = CGfx::GetViewport();
  CTextInstructionBuffer buffer;
  buffer.BuildStyle().wrap = 1;
  buffer.AddBlock(x, y, viewport.width - x, viewport.height - y, false, ETextFlow::Horizontal, ETextJustify::Left,
                  ETextVJustify::Center);
  buffer.AddFont(font);
  std::u16string wide;
  for (const char* p = text; *p; ++p) wide.push_back(char16_t(static_cast<unsigned char>(*p)));
  buffer.AppendPlainText(wide.data(), std::int32_t(wide.size()));
  buffer.EndBlock();
  buffer.DrawToScreen();
}
