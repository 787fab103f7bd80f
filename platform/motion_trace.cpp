#include "platform/motion_trace.hpp"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cxxabi.h>
#include <string>
#include <typeinfo>

namespace {

constexpr int kMaxDumps = 20;
constexpr double kDumpSpacing = 2.0;

struct Trace {
  MotionSample ring[kMotionRingSize];
  int next = 0;
  int valid = 0;
  float lastEnd[3] = {};
  bool lastEndValid = false;
  const CStateManager* mgr = nullptr;
  const CPhysicsActor* actor = nullptr;
  std::uint32_t lastTick = 0;
  bool pendingWarp = false;
  std::string pendingNote;
  int dumps = 0;
  bool dumped = false;
  double lastDump = 0.0;
  double (*now)() = nullptr;
};

Trace& T() {
  static Trace t;
  return t;
}

double SteadySeconds() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

float Distance(const float a[3], const float b[3]) {
  const float dx = a[0] - b[0], dy = a[1] - b[1], dz = a[2] - b[2];
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

void Copy(float out[3], const CVector3f& v) {
  out[0] = v.x;
  out[1] = v.y;
  out[2] = v.z;
}

const char* BranchName(std::int32_t branch) {
  switch (branch) {
    case 1: return "groundNew";
    case 2: return "ball";
    case 3: return "air";
    default: return "none";
  }
}

// The class name as written in the source ("CPlayer"), from the run-time type information.
std::string ClassName(const CEntity& e) {
  const char* mangled = typeid(e).name();
  int status = 0;
  char* plain = abi::__cxa_demangle(mangled, nullptr, nullptr, &status);
  std::string name = (status == 0 && plain != nullptr) ? plain : mangled;
  std::free(plain);
  return name;
}

void PrintSample(const MotionSample& s) {
  std::printf(
      "[motion]  t=%u a=%d br=%s ms=%d mb=%d col=%d p=(%.2f %.2f %.2f)->(%.2f %.2f %.2f) "
      "v=(%.1f %.1f %.1f)->(%.1f %.1f %.1f) imp=(%.1f %.1f %.1f) gap=%.2f%s%s%s%s\n",
      s.tick, s.area, BranchName(s.branch), s.movementState, s.morphBallState, s.colliders, s.posBefore[0],
      s.posBefore[1], s.posBefore[2], s.posAfter[0], s.posAfter[1], s.posAfter[2], s.velBefore[0], s.velBefore[1],
      s.velBefore[2], s.velAfter[0], s.velAfter[1], s.velAfter[2], s.impulse[0], s.impulse[1], s.impulse[2], s.gap,
      s.warped ? " warp" : "", s.cinematic ? " cine" : "", s.note[0] != '\0' ? " kb=" : "", s.note);
}

}  // namespace

void MotionSampleBegin(MotionSample& sample, const CStateManager& mgr, const CPhysicsActor* actor,
                       std::span<const TUniqueId> nearList) {
  sample = MotionSample{};
  if (actor == nullptr) return;
  Trace& t = T();
  const std::uint32_t tick = mgr.GetUpdateTick();
  if (&mgr != t.mgr || actor != t.actor || tick < t.lastTick) {
    t.next = 0;
    t.valid = 0;
    t.lastEndValid = false;
    t.mgr = &mgr;
    t.actor = actor;
    t.pendingWarp = false;
  }
  t.lastTick = tick;

  sample.actor = actor;
  sample.tick = tick;
  sample.area = actor->mAreaId;
  sample.movementState = actor->mMovementState;
  sample.morphBallState = actor->mMorphBallState;
  Copy(sample.posBefore, actor->mPosition);
  Copy(sample.velBefore, actor->mVelocity);
  Copy(sample.impulse, actor->mImpulse);
  for (TUniqueId id : nearList) sample.colliders += id != actor->GetUniqueId();
  const CCameraManager* cameras = mgr.GetCameraManager();
  sample.cinematic = cameras != nullptr && cameras->CinematicCameraActive();
  sample.warped = t.pendingWarp;
  t.pendingWarp = false;
  sample.gap = t.lastEndValid ? Distance(sample.posBefore, t.lastEnd) : 0.0f;
  std::memcpy(sample.note, t.pendingNote.c_str(), t.pendingNote.size() + 1);
  t.pendingNote.clear();
}

void MotionSampleEnd(MotionSample& sample) {
  if (sample.actor == nullptr) return;
  Trace& t = T();
  Copy(sample.posAfter, sample.actor->mPosition);
  Copy(sample.velAfter, sample.actor->mVelocity);

  t.ring[t.next] = sample;
  t.next = (t.next + 1) % kMotionRingSize;
  if (t.valid < kMotionRingSize) ++t.valid;
  std::memcpy(t.lastEnd, sample.posAfter, sizeof t.lastEnd);
  t.lastEndValid = true;

  const float moved = Distance(sample.posAfter, sample.posBefore);
  const float zero[3] = {0, 0, 0};
  const float speed = Distance(sample.velAfter, zero);
  if (sample.warped) return;
  const char* reason = nullptr;
  if (sample.gap > 2.0f) {
    reason = "out-of-mover jump";
  } else if (moved > 2.0f) {
    reason = "moved too far in one tick";
  } else if (speed > 60.0f) {
    reason = "too fast";
  } else {
    return;
  }

  const double now = t.now != nullptr ? t.now() : SteadySeconds();
  if (t.dumps >= kMaxDumps || (t.dumped && now - t.lastDump < kDumpSpacing)) return;
  ++t.dumps;
  t.dumped = true;
  t.lastDump = now;
  std::printf("[motion] %s: tick %u moved %.2f units, speed %.1f, gap %.2f (dump %d/%d, last %d ticks)\n", reason,
              sample.tick, moved, speed, sample.gap, t.dumps, kMaxDumps, t.valid);
  for (int i = 0; i < t.valid; ++i) PrintSample(t.ring[(t.next - t.valid + i + kMotionRingSize) % kMotionRingSize]);
  std::fflush(stdout);
}

void NoteMotionImpulse(const CStateManager& mgr, TUniqueId sourceId, const float direction[3], float power) {
  const CEntity* source = mgr.GetObjectById(sourceId);
  const std::string name = source != nullptr ? ClassName(*source) : "?";
  const int slot = source != nullptr ? (sourceId & 0x7FF) : -1;
  char entry[256];
  std::snprintf(entry, sizeof entry, "%s#%d(dir %.2f %.2f %.2f pow %.0f)", name.c_str(), slot, direction[0],
                direction[1], direction[2], power);
  entry[kMotionNoteMax] = '\0';
  std::string& note = T().pendingNote;
  if (note.size() >= static_cast<std::size_t>(kMotionNoteMax)) return;
  if (!note.empty()) note += '+';
  note += entry;
  if (note.size() > static_cast<std::size_t>(kMotionNoteMax)) note.resize(kMotionNoteMax);
}

void MarkMotionWarp() { T().pendingWarp = true; }

void ResetMotionTrace(double (*nowSeconds)()) {
  T() = Trace{};
  T().now = nowSeconds;
}
