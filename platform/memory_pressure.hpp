#pragma once
// The memory-pressure thresholds the start-up hands over (in MiB of available memory).
struct MemoryPressureThresholds {
  int pipelineTrimMiB = 1024;
  int pipelineTrimSevereMiB = 512;
  int texturePressureMiB = 1024;
  int texturePressureSevereMiB = 512;
};

void SetPipelineTrimThresholds(int trimMiB, int severeMiB);
void SetTexturePressureThresholds(int pressureMiB, int severeMiB);
MemoryPressureThresholds GetMemoryPressureThresholds();
