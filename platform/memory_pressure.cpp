#include "platform/memory_pressure.hpp"

#include <mutex>

namespace {
std::mutex gMutex;
MemoryPressureThresholds gThresholds;
}  // namespace

void SetPipelineTrimThresholds(int trimMiB, int severeMiB) {
  std::lock_guard<std::mutex> lock(gMutex);
  gThresholds.pipelineTrimMiB = trimMiB;
  gThresholds.pipelineTrimSevereMiB = severeMiB;
}

void SetTexturePressureThresholds(int pressureMiB, int severeMiB) {
  std::lock_guard<std::mutex> lock(gMutex);
  gThresholds.texturePressureMiB = pressureMiB;
  gThresholds.texturePressureSevereMiB = severeMiB;
}

MemoryPressureThresholds GetMemoryPressureThresholds() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gThresholds;
}
