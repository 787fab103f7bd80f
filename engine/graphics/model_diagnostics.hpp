#pragma once
// Optional diagnostics of static models, switched on by the environment: a one-time check of each
// drawable model's display lists and vertex indices against its arrays and bounding box ("[model]"
// lines), a rate-limited "[draw]" line per drawn model, and zero-length animations. Nothing here
// changes what is drawn. Any thread (one mutex).
#include <cstdint>
#include <string>

#include "engine/foundation/geometry.hpp"
#include "engine/graphics/color.hpp"

class CZethModel;
class CZethSurface;
struct CModelFlags;

enum class EDiagnosticsLevel : std::uint8_t { Off, Bad, All };

struct SDiagnosticsSwitches {
  EDiagnosticsLevel draw = EDiagnosticsLevel::Off;
  EDiagnosticsLevel bounds = EDiagnosticsLevel::Off;
  double every = 1.0;
};
// Reads the three variables (once per process through the hooks; directly for tests).
SDiagnosticsSwitches ReadDiagnosticsSwitches(const char* draw, const char* every, const char* bounds);
// Replaces the switches (tests); the registry is emptied.
void SetDiagnosticsSwitchesForTest(const SDiagnosticsSwitches& switches);
bool DrawDiagnosticsOn();

class CResourceLoader;
// The loader whose paks name resources in the reports (the start-up sets it).
void SetDiagnosticsResourceLoader(CResourceLoader* loader);

void RegisterModelDiagnostics(CZethModel* model);
void UnregisterModelDiagnostics(CZethModel* model);
void NameModelResource(CZethModel* model, std::uint32_t resourceId);
void NameAreaModel(CZethModel* model, std::int32_t area, std::int32_t worldModel);
void NameGuiFrameModel(CZethModel* model, std::int32_t index);
void NotePose(CZethModel* model, const float (*bones)[3][4], std::int32_t count);
void CheckDraw(CZethModel* model, const CModelFlags* flags, const CZethSurface* surface);
void ReportZeroLengthAnimation(std::uint32_t resourceId, std::int32_t format, float duration);
void DebugDrawAABox(const CAABox& box, const CColor& color);
void DebugDrawSphere(const CVector3f& centre, float radius);

// The model check alone: the report text, and whether the model is bad.
struct SModelCheck {
  std::string text;
  bool bad = false;
};
SModelCheck CheckModel(const CZethModel& model);
// Bit 0 not finite, bit 1 a basis length outside 0.001-1000, bit 2 a translation past 100,000.
std::uint32_t CheckTransform(const float m[3][4], float lengths[3]);
