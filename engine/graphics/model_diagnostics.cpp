#include "engine/graphics/model_diagnostics.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "engine/foundation/pak_file.hpp"
#include "engine/foundation/resource_loader.hpp"
#include "engine/graphics/big_endian_bytes.hpp"
#include "engine/graphics/cgfx.hpp"
#include "engine/graphics/material.hpp"
#include "engine/graphics/model_flags.hpp"
#include "engine/graphics/surface_header.hpp"
#include "engine/graphics/zeth_model.hpp"

namespace {

struct SModelReport {
  std::string name;
  std::uint32_t resourceId = 0;
  bool hasId = false;
  bool nameResolved = false;
  bool printed = false;
  bool checked = false;
  bool bad = false;
  std::string text;
  double lastDraw = -1e9;
  std::int32_t draws = 0;
  std::int32_t mismatches = 0;
  std::int32_t poseBones = -1;
  std::int32_t badBone = -1;
};

// The registry and all output are guarded by g_mutex; the switches are read once, unlocked.
std::mutex g_mutex;
std::unordered_map<const CZethModel*, SModelReport> g_reports;
SDiagnosticsSwitches g_switches;
bool g_switchesRead = false;
CResourceLoader* g_loader = nullptr;

const char* LevelName(EDiagnosticsLevel level) {
  return level == EDiagnosticsLevel::Off ? "off" : level == EDiagnosticsLevel::Bad ? "bad" : "all";
}

EDiagnosticsLevel ParseLevel(const char* value) {
  if (!value || !*value || std::strcmp(value, "0") == 0) return EDiagnosticsLevel::Off;
  return std::strcmp(value, "bad") == 0 ? EDiagnosticsLevel::Bad : EDiagnosticsLevel::All;
}

const SDiagnosticsSwitches& Switches() {
  if (!g_switchesRead) {
    g_switches = ReadDiagnosticsSwitches(std::getenv("ZK2_DEBUG_DRAW"), std::getenv("ZK2_DEBUG_DRAW_EVERY"),
                                         std::getenv("ZK2_DEBUG_MODEL_BOUNDS"));
    g_switchesRead = true;
    if (g_switches.draw != EDiagnosticsLevel::Off || g_switches.bounds != EDiagnosticsLevel::Off)
      std::fprintf(stderr, "[draw] diagnostics on: draw=%s every=%.2fs bounds=%s\n", LevelName(g_switches.draw),
                   g_switches.every, LevelName(g_switches.bounds));
  }
  return g_switches;
}

bool AnyOn() {
  const SDiagnosticsSwitches& s = Switches();
  return s.draw != EDiagnosticsLevel::Off || s.bounds != EDiagnosticsLevel::Off;
}

std::string DefaultName(const CZethModel* model) {
  char name[64];
  std::snprintf(name, sizeof name, "zeth@%p#%d", static_cast<const void*>(model), model->ModelIndex());
  return name;
}

SModelReport& ReportFor(const CZethModel* model) {
  auto found = g_reports.find(model);
  if (found != g_reports.end()) return found->second;
  SModelReport& report = g_reports[model];
  report.name = DefaultName(model);
  return report;
}

// The pak name of a resource id, at most 48 characters.
std::string PakName(std::uint32_t id) {
  if (!g_loader) return {};
  for (std::size_t i = 0; i < g_loader->GetPakCount(); ++i) {
    const CPakFile* pak = g_loader->GetPak(i);
    if (!pak) continue;
    for (const SPakNamedResource& named : pak->NamedResources())
      if (named.tag.id == id) return named.name.substr(0, 48);
  }
  return {};
}

void ResolveName(SModelReport& report) {
  if (report.nameResolved || !report.hasId) return;
  report.nameResolved = true;
  const std::string name = PakName(report.resourceId);
  if (!name.empty()) report.name += " " + name;
}

void PrintReport(SModelReport& report) {
  const SDiagnosticsSwitches& s = Switches();
  if (s.bounds == EDiagnosticsLevel::Off || report.printed || !report.checked) return;
  if (s.bounds == EDiagnosticsLevel::Bad && !report.bad) return;
  report.printed = true;
  ResolveName(report);
  std::fprintf(stderr, "[model] %s %s\n", report.name.c_str(), report.text.c_str());
}

void RunCheck(const CZethModel* model, SModelReport& report) {
  const SModelCheck check = CheckModel(*model);
  report.text = check.text;
  report.bad = check.bad;
  report.checked = true;
}

double NowSeconds() {
  using namespace std::chrono;
  return duration<double>(steady_clock::now().time_since_epoch()).count();
}

struct SIndexUse {
  std::uint32_t largest = 0;
  std::uint32_t bad = 0;
  void Note(std::uint32_t index, std::uint32_t limit) {
    if (index > largest) largest = index;
    if (index >= limit) ++bad;
  }
};

}  // namespace

SDiagnosticsSwitches ReadDiagnosticsSwitches(const char* draw, const char* every, const char* bounds) {
  SDiagnosticsSwitches s;
  s.draw = ParseLevel(draw);
  s.bounds = ParseLevel(bounds);
  if (every && *every) {
    char* end = nullptr;
    const double value = std::strtod(every, &end);
    if (end != every && value > 0 && std::isfinite(value)) s.every = value;
  }
  return s;
}

void SetDiagnosticsSwitchesForTest(const SDiagnosticsSwitches& switches) {
  std::lock_guard lock(g_mutex);
  g_switches = switches;
  g_switchesRead = true;
  g_reports.clear();
}

bool DrawDiagnosticsOn() { return Switches().draw != EDiagnosticsLevel::Off; }

void SetDiagnosticsResourceLoader(CResourceLoader* loader) {
  std::lock_guard lock(g_mutex);
  g_loader = loader;
}

std::uint32_t CheckTransform(const float m[3][4], float lengths[3]) {
  std::uint32_t bits = 0;
  for (int r = 0; r < 3; ++r)
    for (int c = 0; c < 4; ++c)
      if (!std::isfinite(m[r][c])) bits |= 1;
  for (int c = 0; c < 3; ++c) {
    const float len = std::sqrt(m[0][c] * m[0][c] + m[1][c] * m[1][c] + m[2][c] * m[2][c]);
    if (lengths) lengths[c] = len;
    if (!(len >= 0.001f && len <= 1000.0f)) bits |= 2;
  }
  for (int r = 0; r < 3; ++r)
    if (std::fabs(m[r][3]) > 100000.0f) bits |= 4;
  return bits;
}

SModelCheck CheckModel(const CZethModel& constModel) {
  auto& model = const_cast<CZethModel&>(constModel);
  const SModelArrays& a = model.Arrays();
  const std::uint32_t positions = a.positionsSize / 12;
  const std::uint32_t normals = a.normalsSize / (model.HasShortNormals() ? 6 : 12);
  const std::uint32_t colors = a.colorsSize / 4;
  const std::uint32_t texCoords = a.texCoordsSize / 8;
  const std::uint32_t texCoords16 = a.texCoords16 ? a.texCoords16Size / 4 : 0;
  static const char* const kNames[11] = {"pos", "nrm", "c0", "c1", "t0", "t1", "t2", "t3", "t4", "t5", "t6"};
  SIndexUse uses[11];
  SIndexUse t0Short;
  std::uint32_t prims = 0, verts = 0, formats = 0, nonFinite = 0;
  std::uint32_t matrixMin = 0xFFFFFFFF, matrixMax = 0;
  bool matrixRead = false, matrixBad = false, positionRead = false;
  CAABox computed({INFINITY, INFINITY, INFINITY}, {-INFINITY, -INFINITY, -INFINITY});
  std::string error;
  char line[160];
  const auto& surfaces = model.Surfaces();
  for (std::size_t si = 0; si < surfaces.size(); ++si) {
    const CZethSurface& surface = *surfaces[si];
    const int s = int(si);
    SMaterialRecord material;
    model.GetMaterial(surface.MaterialIndex(), material);
    const std::uint32_t desc = material.vertexDescriptor;
    std::uint32_t size[21] = {};
    std::uint32_t vertexSize = 0;
    bool direct = false;
    for (std::uint32_t attr = 0; attr < 8; ++attr) size[attr] = (desc >> (24 + attr)) & 1;
    for (std::uint32_t attr = 9; attr <= 20; ++attr) {
      const std::uint32_t kind = (desc >> (2 * attr - 18)) & 3;
      if (kind == 1) direct = true;
      size[attr] = kind == 2 ? 1 : kind == 3 ? 2 : 0;
    }
    for (std::uint32_t attr = 0; attr <= 20; ++attr) vertexSize += size[attr];
    if (direct || vertexSize == 0) {
      if (error.empty()) {
        std::snprintf(line, sizeof line, "s%d desc=0x%08x %s", s, desc, direct ? "has a direct attr" : "is empty");
        error = line;
      }
      continue;
    }
    const std::uint8_t* list = surface.DisplayList();
    const std::uint32_t listSize = surface.DisplayListSize();
    const bool shortT0 = (material.flags & 0x2000) != 0;
    std::uint32_t pos = 0;
    while (pos < listSize) {
      const std::uint8_t b = list[pos];
      if (b == 0) {
        ++pos;
        continue;
      }
      if (!IsPrimitiveCommand(b)) {
        std::snprintf(line, sizeof line, "s%d badcmd 0x%02x at %u/%u desc=0x%08x", s, b, pos, listSize, desc);
        if (error.empty()) error = line;
        break;
      }
      if (listSize - pos < 3) {
        std::snprintf(line, sizeof line, "s%d truncated at %u/%u", s, pos, listSize);
        if (error.empty()) error = line;
        break;
      }
      const std::uint32_t count = std::uint32_t(list[pos + 1]) << 8 | list[pos + 2];
      const std::uint32_t after = pos + 3;
      if (std::uint64_t(count) * vertexSize > listSize - after) {
        std::snprintf(line, sizeof line, "s%d overrun %u*%u at %u/%u desc=0x%08x", s, count, vertexSize, after,
                      listSize, desc);
        if (error.empty()) error = line;
        break;
      }
      ++prims;
      verts += count;
      formats |= 1u << (b & 7);
      const std::uint8_t* v = list + after;
      for (std::uint32_t i = 0; i < count; ++i) {
        const std::uint8_t* p = v;
        for (std::uint32_t attr = 0; attr <= 20; ++attr) {
          if (!size[attr]) continue;
          const std::uint32_t index = size[attr] == 2 ? std::uint32_t(p[0] << 8 | p[1]) : p[0];
          p += size[attr];
          if (attr == 0) {
            matrixRead = true;
            matrixMin = std::min(matrixMin, index);
            matrixMax = std::max(matrixMax, index);
            if (index % 3 != 0 || index > 29) matrixBad = true;
          } else if (attr == 9) {
            uses[0].Note(index, positions);
            if (index < positions) {
              const std::uint8_t* at = static_cast<const std::uint8_t*>(a.positions) + 12 * index;
              const CVector3f point{LoadBeF32(at), LoadBeF32(at + 4), LoadBeF32(at + 8)};
              if (std::isfinite(point.x) && std::isfinite(point.y) && std::isfinite(point.z)) {
                computed.ExpandToInclude(point);
                positionRead = true;
              } else {
                ++nonFinite;
              }
            }
          } else if (attr == 10) {
            uses[1].Note(index, normals);
          } else if (attr == 11) {
            uses[2].Note(index, colors);
          } else if (attr == 12) {
            uses[3].Note(index, 0);
          } else if (attr == 13 && shortT0) {
            t0Short.Note(index, texCoords16);
          } else if (attr >= 13 && attr <= 19) {
            uses[4 + attr - 13].Note(index, texCoords);
          }
        }
        v += vertexSize;
      }
      pos = after + count * vertexSize;
    }
  }
  const CAABox& header = model.Bounds();
  const float hb[6] = {header.min.x, header.min.y, header.min.z, header.max.x, header.max.y, header.max.z};
  bool invalid = false, allZero = true;
  for (int axis = 0; axis < 3; ++axis)
    if (!std::isfinite(hb[axis]) || !std::isfinite(hb[axis + 3]) || hb[axis] > hb[axis + 3]) invalid = true;
  for (float f : hb)
    if (f != 0.0f) allZero = false;
  float out = 0.0f;
  if (positionRead && !invalid && !allZero) {
    const float diagonal = std::max((header.max - header.min).Magnitude(), 0.001f);
    const float exceed[6] = {header.min.x - computed.min.x, header.min.y - computed.min.y,
                             header.min.z - computed.min.z, computed.max.x - header.max.x,
                             computed.max.y - header.max.y, computed.max.z - header.max.z};
    for (float e : exceed) out = std::max(out, e / diagonal);
  }
  std::string oob;
  bool anyOob = false;
  const std::uint32_t limits[11] = {positions, normals, colors, 0, texCoords, texCoords, texCoords,
                                    texCoords, texCoords, texCoords, texCoords};
  for (int i = 0; i < 11; ++i) {
    if (!uses[i].bad) continue;
    std::snprintf(line, sizeof line, "%s%s:%u>=%u(x%u)", oob.empty() ? "" : ",", kNames[i], uses[i].largest, limits[i],
                  uses[i].bad);
    oob += line;
    anyOob = true;
  }
  if (t0Short.bad) {
    std::snprintf(line, sizeof line, "%st0p:%u>=%u(x%u)", oob.empty() ? "" : ",", t0Short.largest, texCoords16,
                  t0Short.bad);
    oob += line;
    anyOob = true;
  }
  if (oob.empty()) oob = "none";
  std::string matrix = "none";
  if (matrixRead) {
    std::snprintf(line, sizeof line, "%u..%u%s", matrixMin, matrixMax, matrixBad ? "(BAD)" : "");
    matrix = line;
  }
  SModelCheck result;
  const bool mismatch = out > 0.05f;
  result.bad = mismatch || nonFinite || (invalid && !allZero) || anyOob || matrixBad || !error.empty();
  const char* verdict = mismatch ? "MISMATCH" : result.bad ? "BAD" : "OK";
  const std::string dl = error.empty() ? "ok" : error;
  const int surfaceCount = int(surfaces.size());
  char text[1024];
  if (positionRead) {
    std::snprintf(text, sizeof text,
                  "header=(%.4g,%.4g,%.4g)-(%.4g,%.4g,%.4g) computed=(%.4g,%.4g,%.4g)-(%.4g,%.4g,%.4g) out=%.1f%% "
                  "surf=%d prims=%u verts=%u arrays=%u/%u/%u/%u/p%u pnmtx=%s fmt=0x%02x nonfinite=%u oob=%s dl=%s => %s",
                  hb[0], hb[1], hb[2], hb[3], hb[4], hb[5], computed.min.x, computed.min.y, computed.min.z,
                  computed.max.x, computed.max.y, computed.max.z, out * 100.0f, surfaceCount, prims, verts, positions,
                  normals, colors, texCoords, texCoords16, matrix.c_str(), formats, nonFinite, oob.c_str(), dl.c_str(),
                  verdict);
  } else {
    std::snprintf(text, sizeof text,
                  "header=(%.4g,%.4g,%.4g)-(%.4g,%.4g,%.4g) computed=none surf=%d prims=%u verts=%u "
                  "arrays=%u/%u/%u/%u/p%u nonfinite=%u oob=%s dl=%s => %s",
                  hb[0], hb[1], hb[2], hb[3], hb[4], hb[5], surfaceCount, prims, verts, positions, normals, colors,
                  texCoords, texCoords16, nonFinite, oob.c_str(), dl.c_str(), result.bad ? "BAD" : "OK");
  }
  result.text = text;
  return result;
}

void RegisterModelDiagnostics(CZethModel* model) {
  if (!model || !AnyOn()) return;
  std::lock_guard lock(g_mutex);
  SModelReport& report = g_reports[model];
  report = SModelReport{};
  report.name = DefaultName(model);
  RunCheck(model, report);
}

void UnregisterModelDiagnostics(CZethModel* model) {
  if (!AnyOn()) return;
  std::lock_guard lock(g_mutex);
  g_reports.erase(model);
}

void NameModelResource(CZethModel* model, std::uint32_t resourceId) {
  if (!model || !AnyOn()) return;
  std::lock_guard lock(g_mutex);
  SModelReport& report = ReportFor(model);
  char name[32];
  std::snprintf(name, sizeof name, "CMDL 0x%08X", resourceId);
  report.name = name;
  report.resourceId = resourceId;
  report.hasId = true;
  report.nameResolved = false;
  if (!report.checked) RunCheck(model, report);
  PrintReport(report);
}

void NameAreaModel(CZethModel* model, std::int32_t area, std::int32_t worldModel) {
  if (!model || !AnyOn()) return;
  std::lock_guard lock(g_mutex);
  char name[48];
  std::snprintf(name, sizeof name, "area%d/world%d", area, worldModel);
  ReportFor(model).name = name;
}

void NameGuiFrameModel(CZethModel* model, std::int32_t index) {
  if (!model || !AnyOn()) return;
  std::lock_guard lock(g_mutex);
  char name[48];
  std::snprintf(name, sizeof name, "guiframe%d@%p", index, static_cast<void*>(model));
  ReportFor(model).name = name;
}

void NotePose(CZethModel* model, const float (*bones)[3][4], std::int32_t count) {
  if (!model || !DrawDiagnosticsOn()) return;
  std::lock_guard lock(g_mutex);
  SModelReport& report = ReportFor(model);
  report.poseBones = count;
  for (std::int32_t i = 0; i < count; ++i)
    if (CheckTransform(bones[i], nullptr)) {
      report.badBone = i;
      break;
    }
}

void CheckDraw(CZethModel* model, const CModelFlags* flags, const CZethSurface* surface) {
  if (!model || !DrawDiagnosticsOn()) return;
  std::lock_guard lock(g_mutex);
  SModelReport& report = ReportFor(model);
  ++report.draws;
  if (surface && !CZethMaterial::IsSimpleMode()) {
    SMaterialRecord material;
    model->GetMaterial(surface->MaterialIndex(), material);
    const bool wantShort = (material.flags & 0x2000) != 0;
    if (wantShort != CZethModel::IsTexCoord0Short() || (wantShort && !model->Arrays().texCoords16))
      ++report.mismatches;
  }
  const double now = NowSeconds();
  if (now - report.lastDraw < Switches().every) return;
  if (!report.checked) RunCheck(model, report);
  PrintReport(report);
  float lengths[3] = {};
  const std::uint32_t modelBits = CheckTransform(CGfx::GetModelTransform().m, lengths);
  const std::uint32_t viewBits = CheckTransform(CGfx::GetViewMatrix(), nullptr);
  std::string findings;
  if (modelBits & 1) findings += "MTX ";
  if (viewBits & 1) findings += "VIEW ";
  if (modelBits & 2) findings += "SCALE ";
  if (modelBits & 4) findings += "FAR ";
  if (report.badBone >= 0) findings += "POSE ";
  if (report.bad) findings += "DL ";
  if (report.mismatches) findings += "UV(x" + std::to_string(report.mismatches) + ") ";
  if (!findings.empty()) findings.pop_back();
  char pose[48] = "";
  if (report.badBone >= 0) std::snprintf(pose, sizeof pose, " pose=BAD(bone %d/%d)", report.badBone, report.poseBones);
  else if (report.poseBones >= 0) std::snprintf(pose, sizeof pose, " pose=%d", report.poseBones);
  const std::int32_t draws = report.draws;
  report.draws = 0;
  report.lastDraw = now;
  report.badBone = -1;
  report.mismatches = 0;
  if (findings.empty() && Switches().draw == EDiagnosticsLevel::Bad) return;
  ResolveName(report);
  const CVector3f t = CGfx::GetModelTransform().Translation();
  const std::uint32_t word =
      flags ? (std::uint32_t(flags->blendMode) << 24 | std::uint32_t(flags->materialSet) << 16 | flags->flags) : 0;
  std::fprintf(stderr, "[draw] %s xf=(%.4g,%.4g,%.4g) scale=(%.4g,%.4g,%.4g) flags=0x%08x%s n=%d v=%s%s\n",
               report.name.c_str(), t.x, t.y, t.z, lengths[0], lengths[1], lengths[2], word, flags ? "" : "(flat)",
               draws, findings.empty() ? "ok" : findings.c_str(), pose);
}

void ReportZeroLengthAnimation(std::uint32_t resourceId, std::int32_t format, float duration) {
  if (Switches().bounds == EDiagnosticsLevel::Off) return;
  if (duration > 0 && std::isfinite(duration)) return;
  std::lock_guard lock(g_mutex);
  const std::string name = PakName(resourceId);
  std::fprintf(stderr, "[anim] ANIM 0x%08X%s%s format=%d duration=%g => ZERO-LENGTH\n", resourceId,
               name.empty() ? "" : " ", name.c_str(), format, double(duration));
}

void DebugDrawAABox(const CAABox&, const CColor&) {}
void DebugDrawSphere(const CVector3f&, float) {}
