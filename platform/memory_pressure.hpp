#pragma once
// How much memory the process, the system and the GPU have: a memory line at start-up and then
// at most every 30 s while the numbers move, the texture-cache and pipeline-cache pressure checks
// once a second from the input frame, and a one-time report of what the user and cache folders
// hold on disk. Sizes are KiB (-1 unknown) and printed in MiB.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The thresholds the start-up hands over (in MiB of headroom).
struct MemoryPressureThresholds {
  int pipelineTrimMiB = 1024;
  int pipelineTrimSevereMiB = 512;
  int texturePressureMiB = 1024;
  int texturePressureSevereMiB = 512;
};

void SetPipelineTrimThresholds(int trimMiB, int severeMiB);
void SetTexturePressureThresholds(int pressureMiB, int severeMiB);
MemoryPressureThresholds GetMemoryPressureThresholds();

struct ProcessMemory {
  std::int64_t workingSetKiB = -1;  // resident set
  std::int64_t privateKiB = -1;     // anonymous resident plus swapped out
};

struct SystemMemory {
  std::int64_t totalPhysicalKiB = -1;
  std::int64_t availablePhysicalKiB = -1;
  // Commit figures, known only under strict overcommit accounting, where the commit limit is
  // enforced; with the kernel's heuristic overcommit the committed total says nothing about what
  // may still be allocated.
  std::int64_t totalCommitKiB = -1;
  std::int64_t availableCommitKiB = -1;
  std::int64_t swapTotalKiB = -1;
  std::int64_t swapFreeKiB = -1;
  std::int64_t gpuBudgetKiB = -1;
  std::int64_t gpuUsageKiB = -1;
};

// Readers of /proc/self/status and /proc/meminfo (the parsers take the files' text).
ProcessMemory ParseProcessStatus(const std::string& text);
SystemMemory ParseMeminfo(const std::string& text, bool strictOvercommit);
ProcessMemory ReadProcessMemory();
SystemMemory ReadSystemMemory();

// min(available physical, available commit), then no more than the GPU's free budget.
std::int64_t MemoryHeadroomKiB(const SystemMemory& system);
// "port: memory: ..." with the line end; kitFigures is appended (may be empty).
std::string FormatMemoryLine(const ProcessMemory& process, const SystemMemory& system, const std::string& kitFigures);
// The kit's texture and graphics-library figures for the memory line.
std::string KitMemoryFigures();

// One memory line without the kit's figures.
void LogMemoryAtStartup();
// Once per frame from the input frame; acts at most once a second.
void MemoryPressureTick(std::int64_t nowNs);

// The pressure checks with their readers and services given, so they can run on made-up figures.
struct MemoryPressureHooks {
  std::function<ProcessMemory()> readProcess;
  std::function<SystemMemory()> readSystem;
  std::function<std::string()> kitFigures;
  std::function<void(std::int64_t headroom, std::int64_t moderate, std::int64_t severe)> setTexturePressure;
  std::function<void(std::uint32_t frames)> requestPipelineTrim;
  std::function<void(const std::string& line)> print;
};

class MemoryPressureMonitor {
 public:
  explicit MemoryPressureMonitor(MemoryPressureHooks hooks) : hooks_(std::move(hooks)) {}
  // Thresholds in MiB; values below 1 become 0.
  void SetTextureThresholds(int moderateMiB, int severeMiB);
  void SetPipelineThresholds(int moderateMiB, int severeMiB);
  void Tick(std::int64_t nowNs);
  // Notes the line printed at start-up, which the periodic line compares with.
  void NoteLine(std::int64_t nowNs, const ProcessMemory& process, const SystemMemory& system);

 private:
  void TexturePressure(std::int64_t headroom);
  void PipelinePressure(std::int64_t nowNs, std::int64_t headroom);

  MemoryPressureHooks hooks_;
  std::int64_t textureModerateKiB_ = 0, textureSevereKiB_ = 0;
  std::int64_t pipelineModerateKiB_ = 0, pipelineSevereKiB_ = 0;
  int textureLevel_ = 0;
  int pipelineLevel_ = 0;
  bool ticked_ = false;
  std::int64_t lastTick_ = 0;
  bool pipelineChecked_ = false;
  std::int64_t lastPipelineCheck_ = 0;
  std::int64_t lastTrim_ = 0;
  bool lineShown_ = false;
  std::int64_t lastLine_ = 0;
  std::int64_t lastLineWorkingSet_ = 0;
  std::int64_t lastLineAvailable_ = 0;
};

// The storage report's lines for the folders (empty strings skipped), "port: storage: ..." each
// with its line end; StartStorageReport prints them from a detached thread.
std::vector<std::string> StorageReportLines(const std::vector<std::string>& folders);
void StartStorageReport(std::vector<std::string> folders);
