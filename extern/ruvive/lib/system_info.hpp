// Machine description for the log, and the common set-up of the kit's long-lived threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace ruvive {

inline constexpr uint32_t kThreadPriorityLow = 0;
inline constexpr uint32_t kThreadPriorityNormal = 1;
inline constexpr uint32_t kThreadPriorityHigh = 2;

struct ThreadProperties {
  std::string name;  // UTF-8; empty keeps the system's
  uint32_t priority = kThreadPriorityNormal;  // 0 low, 2 high, anything else normal
  bool pin_to_cache = false;
};

// Called by a thread on itself, first thing. The system name is cut to the 15 bytes Linux allows
// (at a character boundary); the full name then goes to the log.
void set_thread_properties(const ThreadProperties& properties);

namespace system_info {

void log_system_info();

// The single readings, with their sources as parameters so they can be read from prepared trees.
std::optional<std::string> cpu_model(const std::filesystem::path& cpuinfo);
std::optional<uint64_t> total_memory_bytes(const std::filesystem::path& meminfo);
std::vector<std::string> gpu_descriptions(const std::filesystem::path& drm_class);
std::string os_description(const std::filesystem::path& os_release);

// The processors that share the highest-level data or unified cache with `cpu`, narrowed to
// `allowed` (empty = no narrowing). Empty when the cache tree cannot be read.
std::vector<int> cache_sharing_set(const std::filesystem::path& cpu_root, int cpu, const std::vector<int>& allowed);
std::vector<int> parse_cpu_list(const std::string& text);

// The 15-byte system form of a thread name, cut at a UTF-8 character boundary.
std::string system_thread_name(const std::string& name);

}  // namespace system_info
}  // namespace ruvive
