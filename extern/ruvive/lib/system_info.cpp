#include "system_info.hpp"

#include <SDL3/SDL_thread.h>
#include <pthread.h>
#include <sched.h>
#include <sys/utsname.h>

#include <algorithm>
#include <fstream>
#include <mutex>
#include <sstream>
#include <system_error>

#include "log.hpp"

namespace ruvive {
namespace {

constexpr LogModule kLog{"ruvive::system_info"};
constexpr size_t kSystemThreadNameBytes = 15;

std::string trim(const std::string& text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  if (first == std::string::npos) {
    return {};
  }
  const auto last = text.find_last_not_of(" \t\r\n");
  return text.substr(first, last - first + 1);
}

std::optional<std::string> read_first_line(const std::filesystem::path& path) {
  std::ifstream in(path);
  std::string line;
  if (!in || !std::getline(in, line)) {
    return std::nullopt;
  }
  return trim(line);
}

std::optional<uint32_t> read_hex(const std::filesystem::path& path) {
  const auto text = read_first_line(path);
  if (!text) {
    return std::nullopt;
  }
  try {
    return static_cast<uint32_t>(std::stoul(*text, nullptr, 16));
  } catch (...) {
    return std::nullopt;
  }
}

std::vector<int> current_affinity() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> cpus;
  if (pthread_getaffinity_np(pthread_self(), sizeof(set), &set) != 0) {
    return cpus;
  }
  for (int i = 0; i < CPU_SETSIZE; ++i) {
    if (CPU_ISSET(i, &set)) {
      cpus.push_back(i);
    }
  }
  return cpus;
}

bool pin_current_thread(const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) {
    if (cpu >= 0 && cpu < CPU_SETSIZE) {
      CPU_SET(cpu, &set);
    }
  }
  return CPU_COUNT(&set) > 0 && pthread_setaffinity_np(pthread_self(), sizeof(set), &set) == 0;
}

struct PinState {
  std::mutex mutex;
  bool computed = false;
  std::vector<int> pin_set;  // empty: no pinning
};

PinState& pin_state() {
  static PinState state;
  return state;
}

}  // namespace

void set_thread_properties(const ThreadProperties& properties) {
  if (!properties.name.empty()) {
    const std::string system_name = system_info::system_thread_name(properties.name);
    pthread_setname_np(pthread_self(), system_name.c_str());
    if (system_name != properties.name) {
      kLog.info("Thread '{}' runs as '{}' (the system keeps {} bytes of a name)", properties.name, system_name,
                kSystemThreadNameBytes);
    }
  }
  const SDL_ThreadPriority priority = properties.priority == kThreadPriorityLow    ? SDL_THREAD_PRIORITY_LOW
                                      : properties.priority == kThreadPriorityHigh ? SDL_THREAD_PRIORITY_HIGH
                                                                                   : SDL_THREAD_PRIORITY_NORMAL;
  SDL_SetCurrentThreadPriority(priority);
  if (!properties.pin_to_cache) {
    return;
  }
  PinState& state = pin_state();
  std::lock_guard lock(state.mutex);
  if (!state.computed) {
    state.computed = true;
    const int cpu = sched_getcpu();
    std::vector<int> set;
    if (cpu >= 0) {
      set = system_info::cache_sharing_set("/sys/devices/system/cpu", cpu, current_affinity());
    }
    if (!set.empty() && pin_current_thread(set)) {
      state.pin_set = std::move(set);
    }
  } else if (!state.pin_set.empty()) {
    pin_current_thread(state.pin_set);
  }
}

namespace system_info {

std::string system_thread_name(const std::string& name) {
  if (name.size() <= kSystemThreadNameBytes) {
    return name;
  }
  size_t cut = kSystemThreadNameBytes;
  // Step back over UTF-8 continuation bytes so no character is split.
  while (cut > 0 && (static_cast<unsigned char>(name[cut]) & 0xC0) == 0x80) {
    --cut;
  }
  return name.substr(0, cut);
}

std::optional<std::string> cpu_model(const std::filesystem::path& cpuinfo) {
  std::ifstream in(cpuinfo);
  if (!in) {
    return std::nullopt;
  }
  std::string model;
  std::string line;
  while (std::getline(in, line)) {
    const auto colon = line.find(':');
    if (colon != std::string::npos && trim(line.substr(0, colon)) == "model name") {
      model = trim(line.substr(colon + 1));
    }
  }
  return model;
}

std::optional<uint64_t> total_memory_bytes(const std::filesystem::path& meminfo) {
  std::ifstream in(meminfo);
  std::string key;
  uint64_t value = 0;
  std::string unit;
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    if (fields >> key >> value && key == "MemTotal:") {
      fields >> unit;
      return unit == "kB" ? value * 1024 : value;
    }
  }
  return std::nullopt;
}

std::vector<std::string> gpu_descriptions(const std::filesystem::path& drm_class) {
  std::vector<std::filesystem::path> cards;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(drm_class, ec)) {
    const std::string name = entry.path().filename().string();
    // card0, card1, ...; connectors (card0-HDMI-A-1) and render nodes are skipped.
    if (name.size() > 4 && name.rfind("card", 0) == 0 &&
        std::all_of(name.begin() + 4, name.end(), [](char c) { return c >= '0' && c <= '9'; })) {
      cards.push_back(entry.path());
    }
  }
  std::sort(cards.begin(), cards.end());
  std::vector<std::string> lines;
  for (const auto& card : cards) {
    const auto vendor = read_hex(card / "device" / "vendor");
    const auto device = read_hex(card / "device" / "device");
    std::string driver;
    std::error_code link_ec;
    const auto target = std::filesystem::read_symlink(card / "device" / "driver", link_ec);
    if (!link_ec) {
      driver = target.filename().string();
    }
    std::string text = vendor && device ? fmt::format("{:04x}:{:04x}", *vendor, *device) : card.filename().string();
    if (!driver.empty()) {
      text += " (" + driver + ")";
    }
    lines.push_back(std::move(text));
  }
  return lines;
}

std::string os_description(const std::filesystem::path& os_release) {
  std::string pretty;
  std::ifstream in(os_release);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) {
      pretty = line.substr(12);
      if (pretty.size() >= 2 && (pretty.front() == '"' || pretty.front() == '\'') && pretty.back() == pretty.front()) {
        pretty = pretty.substr(1, pretty.size() - 2);
      }
    }
  }
  utsname names{};
  if (uname(&names) != 0) {
    return pretty;
  }
  std::string kernel = fmt::format("{} {} {}", names.sysname, names.release, names.version);
  return pretty.empty() ? kernel : pretty + ", " + kernel;
}

std::vector<int> parse_cpu_list(const std::string& text) {
  std::vector<int> cpus;
  std::stringstream in(trim(text));
  std::string item;
  while (std::getline(in, item, ',')) {
    item = trim(item);
    if (item.empty()) {
      continue;
    }
    try {
      const auto dash = item.find('-');
      const int first = std::stoi(item.substr(0, dash));
      const int last = dash == std::string::npos ? first : std::stoi(item.substr(dash + 1));
      for (int cpu = first; cpu <= last && cpu - first < 4096; ++cpu) {
        cpus.push_back(cpu);
      }
    } catch (...) {
      return {};
    }
  }
  return cpus;
}

std::vector<int> cache_sharing_set(const std::filesystem::path& cpu_root, int cpu, const std::vector<int>& allowed) {
  const auto cache_dir = cpu_root / ("cpu" + std::to_string(cpu)) / "cache";
  int best_level = -1;
  std::vector<int> best;
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator(cache_dir, ec)) {
    if (entry.path().filename().string().rfind("index", 0) != 0) {
      continue;
    }
    const auto type = read_first_line(entry.path() / "type");
    const auto level_text = read_first_line(entry.path() / "level");
    const auto shared = read_first_line(entry.path() / "shared_cpu_list");
    if (!type || !level_text || !shared || (*type != "Unified" && *type != "Data")) {
      continue;
    }
    int level = 0;
    try {
      level = std::stoi(*level_text);
    } catch (...) {
      continue;
    }
    std::vector<int> set = parse_cpu_list(*shared);
    if (std::find(set.begin(), set.end(), cpu) == set.end()) {
      continue;
    }
    if (!allowed.empty()) {
      std::erase_if(set, [&](int c) { return std::find(allowed.begin(), allowed.end(), c) == allowed.end(); });
    }
    if (!set.empty() && level > best_level) {
      best_level = level;
      best = std::move(set);
    }
  }
  return best;
}

void log_system_info() {
  const auto model = cpu_model("/proc/cpuinfo");
  if (!model) {
    kLog.error("Unable to read /proc/cpuinfo");
  }
  kLog.info("CPU model: {}", model ? *model : std::string("Unknown"));
  const auto memory = total_memory_bytes("/proc/meminfo");
  if (!memory) {
    kLog.error("Unable to read /proc/meminfo");
  }
  kLog.info("Memory: {} MiB", memory.value_or(0) / 1048576);
  utsname names{};
  const bool named = uname(&names) == 0;
  kLog.info("Architecture: {}", named ? names.machine : "Unknown");
  const std::string os = os_description("/etc/os-release");
  if (os.empty()) {
    kLog.error("uname failed");
  }
  kLog.info("OS: {}", os.empty() ? std::string("Unknown") : os);
  for (const std::string& gpu : gpu_descriptions("/sys/class/drm")) {
    kLog.info("Detected GPU: {}", gpu);
  }
}

}  // namespace system_info
}  // namespace ruvive
