#include "platform/memory_pressure.hpp"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>
#include <thread>

#include "gfx/pipeline_cache.hpp"
#include "gfx/texture_memory.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kSecondNs = 1000000000;
constexpr std::int64_t kPipelineCheckNs = 5 * kSecondNs;
constexpr std::int64_t kTrimRepeatNs = 29999999999;
constexpr std::int64_t kLineRepeatNs = 30 * kSecondNs;

std::mutex gMutex;
MemoryPressureThresholds gThresholds;

std::int64_t MiB(std::int64_t kib) { return kib < 0 ? -1 : kib >> 10; }

std::string ReadWholeFile(const char* path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The value of "Key:   123 kB" lines; -1 when the key is missing.
std::int64_t FieldKiB(const std::string& text, const char* key) {
  const std::string wanted = std::string(key) + ":";
  std::size_t pos = 0;
  while (pos < text.size()) {
    const std::size_t end = text.find('\n', pos);
    const std::size_t lineEnd = end == std::string::npos ? text.size() : end;
    if (text.compare(pos, wanted.size(), wanted) == 0) {
      const char* p = text.c_str() + pos + wanted.size();
      char* stop = nullptr;
      const long long v = std::strtoll(p, &stop, 10);
      return stop == p ? -1 : static_cast<std::int64_t>(v);
    }
    pos = lineEnd + 1;
  }
  return -1;
}

template <typename... Args>
std::string Format(std::size_t limit, const char* format, Args... args) {
  char buffer[512];
  std::snprintf(buffer, sizeof(buffer) < limit + 1 ? sizeof(buffer) : limit + 1, format, args...);
  return buffer;
}

void PrintLine(const std::string& line) { std::fputs(line.c_str(), stderr); }

MemoryPressureMonitor& GlobalMonitor() {
  static MemoryPressureMonitor monitor(MemoryPressureHooks{
      ReadProcessMemory,
      ReadSystemMemory,
      KitMemoryFigures,
      // The texture cache's pressure input arrives with the texture-replacement code.
      nullptr,
      RequestPipelineTrim,
      PrintLine,
  });
  return monitor;
}

std::int64_t SteadyNowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

void SetPipelineTrimThresholds(int trimMiB, int severeMiB) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gThresholds.pipelineTrimMiB = trimMiB;
    gThresholds.pipelineTrimSevereMiB = severeMiB;
  }
  GlobalMonitor().SetPipelineThresholds(trimMiB, severeMiB);
}

void SetTexturePressureThresholds(int pressureMiB, int severeMiB) {
  {
    std::lock_guard<std::mutex> lock(gMutex);
    gThresholds.texturePressureMiB = pressureMiB;
    gThresholds.texturePressureSevereMiB = severeMiB;
  }
  GlobalMonitor().SetTextureThresholds(pressureMiB, severeMiB);
}

MemoryPressureThresholds GetMemoryPressureThresholds() {
  std::lock_guard<std::mutex> lock(gMutex);
  return gThresholds;
}

ProcessMemory ParseProcessStatus(const std::string& text) {
  ProcessMemory m;
  m.workingSetKiB = FieldKiB(text, "VmRSS");
  const std::int64_t anon = FieldKiB(text, "RssAnon");
  const std::int64_t swapped = FieldKiB(text, "VmSwap");
  if (anon >= 0) m.privateKiB = anon + (swapped > 0 ? swapped : 0);
  return m;
}

SystemMemory ParseMeminfo(const std::string& text, bool strictOvercommit) {
  SystemMemory m;
  m.totalPhysicalKiB = FieldKiB(text, "MemTotal");
  m.availablePhysicalKiB = FieldKiB(text, "MemAvailable");
  m.swapTotalKiB = FieldKiB(text, "SwapTotal");
  m.swapFreeKiB = FieldKiB(text, "SwapFree");
  if (strictOvercommit) {
    const std::int64_t limit = FieldKiB(text, "CommitLimit");
    const std::int64_t committed = FieldKiB(text, "Committed_AS");
    if (limit >= 0 && committed >= 0) {
      m.totalCommitKiB = limit;
      m.availableCommitKiB = limit > committed ? limit - committed : 0;
    }
  }
  return m;
}

ProcessMemory ReadProcessMemory() { return ParseProcessStatus(ReadWholeFile("/proc/self/status")); }

SystemMemory ReadSystemMemory() {
  const std::string overcommit = ReadWholeFile("/proc/sys/vm/overcommit_memory");
  SystemMemory m = ParseMeminfo(ReadWholeFile("/proc/meminfo"), !overcommit.empty() && overcommit[0] == '2');
  std::uint64_t budget = 0, usage = 0;
  if (ruvive::webgpu::query_gpu_memory(&budget, &usage)) {
    m.gpuBudgetKiB = static_cast<std::int64_t>(budget >> 10);
    m.gpuUsageKiB = static_cast<std::int64_t>(usage >> 10);
  }
  return m;
}

std::int64_t MemoryHeadroomKiB(const SystemMemory& s) {
  std::int64_t headroom = -1;
  for (const std::int64_t v : {s.availablePhysicalKiB, s.availableCommitKiB}) {
    if (v >= 0 && (headroom < 0 || v < headroom)) headroom = v;
  }
  if (s.gpuBudgetKiB >= 0 && s.gpuUsageKiB >= 0) {
    const std::int64_t gpuFree = s.gpuBudgetKiB > s.gpuUsageKiB ? s.gpuBudgetKiB - s.gpuUsageKiB : 0;
    if (headroom < 0 || headroom > gpuFree) headroom = gpuFree;
  }
  return headroom;
}

std::string KitMemoryFigures() {
  KitTextureStatsRecord t;
  KitTextureStats(t);
  std::string text = Format(319, ", textures %u (%llu MiB), targets %u (%llu MiB), lighting %u (%llu MiB)", t.textures,
                            static_cast<unsigned long long>(t.textureBytes >> 20), t.targets,
                            static_cast<unsigned long long>(t.targetBytes >> 20), t.lighting,
                            static_cast<unsigned long long>(t.lightingBytes >> 20));
  DawnMemoryRecord d;
  if (text.size() < 320 && DawnMemoryStats(d)) {
    text += Format(319 - text.size(), ", dawn %llu MiB (textures %llu, buffers %llu, allocated %llu)",
                   static_cast<unsigned long long>(d.total >> 20), static_cast<unsigned long long>(d.textures >> 20),
                   static_cast<unsigned long long>(d.buffers >> 20),
                   static_cast<unsigned long long>(d.allocated >> 20));
  }
  return text;
}

std::string FormatMemoryLine(const ProcessMemory& p, const SystemMemory& s, const std::string& kitFigures) {
  std::string system;
  if (s.totalCommitKiB >= 0) {
    system = Format(159, ", commit %lld of %lld MiB available (process %lld)",
                    static_cast<long long>(MiB(s.availableCommitKiB)), static_cast<long long>(MiB(s.totalCommitKiB)),
                    static_cast<long long>(MiB(p.privateKiB)));
  } else if (s.swapTotalKiB >= 0) {
    system = Format(159, ", swap %lld of %lld MiB free (process private %lld)",
                    static_cast<long long>(MiB(s.swapFreeKiB)), static_cast<long long>(MiB(s.swapTotalKiB)),
                    static_cast<long long>(MiB(p.privateKiB)));
  }
  if (s.gpuBudgetKiB >= 0 && system.size() < 160) {
    system += Format(159 - system.size(), ", gpu %lld of %lld MiB budget used",
                     static_cast<long long>(MiB(s.gpuUsageKiB)), static_cast<long long>(MiB(s.gpuBudgetKiB)));
  }
  return "port: memory: process " + std::to_string(MiB(p.workingSetKiB)) + " MiB, system " +
         std::to_string(MiB(s.availablePhysicalKiB)) + " of " + std::to_string(MiB(s.totalPhysicalKiB)) +
         " MiB available" + system + kitFigures + "\n";
}

void LogMemoryAtStartup() {
  const ProcessMemory p = ReadProcessMemory();
  const SystemMemory s = ReadSystemMemory();
  PrintLine(FormatMemoryLine(p, s, ""));
  GlobalMonitor().NoteLine(SteadyNowNs(), p, s);
}

void MemoryPressureTick(std::int64_t nowNs) { GlobalMonitor().Tick(nowNs); }

void MemoryPressureMonitor::SetTextureThresholds(int moderateMiB, int severeMiB) {
  textureModerateKiB_ = moderateMiB < 1 ? 0 : static_cast<std::int64_t>(moderateMiB) << 10;
  textureSevereKiB_ = severeMiB < 1 ? 0 : static_cast<std::int64_t>(severeMiB) << 10;
}

void MemoryPressureMonitor::SetPipelineThresholds(int moderateMiB, int severeMiB) {
  pipelineModerateKiB_ = moderateMiB < 1 ? 0 : static_cast<std::int64_t>(moderateMiB) << 10;
  pipelineSevereKiB_ = severeMiB < 1 ? 0 : static_cast<std::int64_t>(severeMiB) << 10;
}

void MemoryPressureMonitor::NoteLine(std::int64_t nowNs, const ProcessMemory& p, const SystemMemory& s) {
  lineShown_ = true;
  lastLine_ = nowNs;
  lastLineWorkingSet_ = p.workingSetKiB;
  lastLineAvailable_ = s.availablePhysicalKiB;
}

void MemoryPressureMonitor::Tick(std::int64_t nowNs) {
  if (ticked_ && nowNs - lastTick_ < kSecondNs) return;
  ticked_ = true;
  lastTick_ = nowNs;
  const ProcessMemory p = hooks_.readProcess ? hooks_.readProcess() : ProcessMemory{};
  const SystemMemory s = hooks_.readSystem ? hooks_.readSystem() : SystemMemory{};
  const std::int64_t headroom = MemoryHeadroomKiB(s);
  TexturePressure(headroom);
  PipelinePressure(nowNs, headroom);

  const bool recent = lineShown_ && nowNs - lastLine_ < kLineRepeatNs;
  const bool workingSetSteady = std::llabs(p.workingSetKiB - lastLineWorkingSet_) <= 65535;
  const bool availableSteady = std::llabs(s.availablePhysicalKiB - lastLineAvailable_) < 131072;
  if (recent && workingSetSteady && availableSteady) return;
  NoteLine(nowNs, p, s);
  if (hooks_.print) hooks_.print(FormatMemoryLine(p, s, hooks_.kitFigures ? hooks_.kitFigures() : std::string()));
}

void MemoryPressureMonitor::TexturePressure(std::int64_t headroom) {
  if (headroom < 0 || (textureModerateKiB_ <= 0 && textureSevereKiB_ <= 0)) return;
  if (hooks_.setTexturePressure) {
    hooks_.setTexturePressure(headroom << 10, textureModerateKiB_ << 10, textureSevereKiB_ << 10);
  }
  const int level = headroom < textureSevereKiB_ ? 2 : headroom < textureModerateKiB_ ? 1 : 0;
  if (level == textureLevel_) return;
  textureLevel_ = level;
  static const char* const kNames[] = {"off", "moderate", "severe"};
  if (hooks_.print) {
    hooks_.print(Format(511, "port: memory pressure: textures %s, %lld MiB headroom (moderate under %lld, severe under %lld)\n",
                        kNames[level], static_cast<long long>(MiB(headroom)),
                        static_cast<long long>(MiB(textureModerateKiB_)), static_cast<long long>(MiB(textureSevereKiB_))));
  }
}

void MemoryPressureMonitor::PipelinePressure(std::int64_t nowNs, std::int64_t headroom) {
  if (headroom < 0 || (pipelineModerateKiB_ <= 0 && pipelineSevereKiB_ <= 0)) return;
  if (pipelineChecked_ && nowNs - lastPipelineCheck_ < kPipelineCheckNs) return;
  pipelineChecked_ = true;
  lastPipelineCheck_ = nowNs;
  const bool belowSevere = headroom < pipelineSevereKiB_;
  if (headroom >= pipelineModerateKiB_ && !belowSevere) {
    pipelineLevel_ = 0;
    return;
  }
  const int level = belowSevere ? 2 : 1;
  if (pipelineLevel_ >= level && nowNs - lastTrim_ <= kTrimRepeatNs) return;
  pipelineLevel_ = level;
  lastTrim_ = nowNs;
  const std::uint32_t frames = level == 2 ? 16 : 3600;
  if (hooks_.print) {
    hooks_.print(Format(511, "port: memory pressure: %s, %lld MiB headroom (under %lld): trimming pipelines unused for %u frames\n",
                        level == 2 ? "severe" : "moderate", static_cast<long long>(MiB(headroom)),
                        static_cast<long long>(MiB(level == 2 ? pipelineSevereKiB_ : pipelineModerateKiB_)), frames));
  }
  if (hooks_.requestPipelineTrim) hooks_.requestPipelineTrim(frames);
}

namespace {

// True when every component of root is a leading component of path.
bool IsLeadingPart(const fs::path& root, const fs::path& path) {
  auto r = root.begin();
  auto p = path.begin();
  for (; r != root.end(); ++r, ++p) {
    if (p == path.end() || *r != *p) return false;
  }
  return true;
}

void SumFolder(const fs::path& folder, std::uint64_t& bytes, std::uint64_t& files) {
  std::error_code ec;
  fs::recursive_directory_iterator it(folder, fs::directory_options::skip_permission_denied, ec);
  if (ec) return;
  for (const fs::recursive_directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code sec;
    const fs::file_status st = it->symlink_status(sec);
    if (sec || fs::is_symlink(st) || fs::is_directory(st)) continue;  // links are not followed
    const std::uintmax_t size = it->file_size(sec);
    if (sec) continue;
    bytes += size;
    ++files;
  }
}

}  // namespace

std::vector<std::string> StorageReportLines(const std::vector<std::string>& folders) {
  std::vector<std::string> lines;
  std::vector<fs::path> roots;
  for (const std::string& folder : folders) {
    if (folder.empty()) continue;
    std::error_code ec;
    fs::path root = fs::weakly_canonical(fs::path(folder), ec);
    if (ec || root.empty()) continue;
    if (!root.has_filename()) root = root.parent_path();
    roots.push_back(root);
  }
  std::uint64_t total = 0;
  std::vector<fs::path> reported;
  for (const fs::path& root : roots) {
    bool covered = false;
    for (const fs::path& done : reported) covered = covered || IsLeadingPart(done, root);
    if (covered) continue;
    reported.push_back(root);
    std::error_code ec;
    fs::directory_iterator it(root, ec);
    if (ec) {
      lines.push_back("port: storage: cannot list " + root.string() + ": " + ec.message() + "\n");
      continue;
    }
    for (const fs::directory_iterator end; it != end; it.increment(ec)) {
      if (ec) break;
      std::uint64_t bytes = 0, files = 0;
      std::error_code sec;
      const fs::file_status st = it->symlink_status(sec);
      if (sec) {
      } else if (fs::is_directory(st)) {
        SumFolder(it->path(), bytes, files);
      } else {
        const std::uintmax_t size = fs::is_regular_file(st) ? it->file_size(sec) : 0;
        if (!sec) {
          bytes = size;
          files = 1;
        }
      }
      lines.push_back("port: storage: " + it->path().string() + " " + std::to_string(bytes >> 20) + " MiB (" +
                      std::to_string(files) + " files)\n");
      total += bytes;
    }
  }
  lines.push_back("port: storage: total " + std::to_string(total >> 20) + " MiB\n");
  return lines;
}

void StartStorageReport(std::vector<std::string> folders) {
  std::thread([folders = std::move(folders)] {
    try {
      for (const std::string& line : StorageReportLines(folders)) PrintLine(line);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "port: storage: report failed: %s\n", e.what());
    } catch (...) {
      std::fprintf(stderr, "port: storage: report failed\n");
    }
  }).detach();
}
