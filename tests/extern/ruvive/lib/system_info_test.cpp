#include <gtest/gtest.h>
#include <pthread.h>

#include <filesystem>
#include <fstream>
#include <thread>

#include "system_info.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::system_info {
namespace {

namespace fs = std::filesystem;

class SystemInfoTest : public ::testing::Test {
 protected:

  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }

  // One cache level of one processor.
  void cache(int cpu, int index, int level, const std::string& type, const std::string& shared) {
    const fs::path dir = fs::path("cpu") / ("cpu" + std::to_string(cpu)) / "cache" / ("index" + std::to_string(index));
    write(dir / "level", std::to_string(level) + "\n");
    write(dir / "type", type + "\n");
    write(dir / "shared_cpu_list", shared + "\n");
  }

  ruvive::testing::ScratchFolder scratch_{"kit_sysinfo"};
  const fs::path& root_ = scratch_.path();
};

TEST_F(SystemInfoTest, CpuModelIsTheLastModelNameRow) {
  write("cpuinfo",
        "processor\t: 0\nmodel name\t: First CPU @ 1.0GHz\nflags\t\t: fpu\n\nprocessor\t: 1\nmodel name\t: Second "
        "CPU\n");
  EXPECT_EQ(cpu_model(root_ / "cpuinfo"), "Second CPU");
  write("empty", "processor : 0\n");
  EXPECT_EQ(cpu_model(root_ / "empty"), "");
  EXPECT_EQ(cpu_model(root_ / "missing"), std::nullopt);
}

TEST_F(SystemInfoTest, TotalMemoryFromMeminfo) {
  write("meminfo", "MemTotal:       16318192 kB\nMemFree:         1000 kB\n");
  EXPECT_EQ(total_memory_bytes(root_ / "meminfo"), uint64_t{16318192} * 1024);
  EXPECT_EQ(total_memory_bytes(root_ / "missing"), std::nullopt);
}

TEST_F(SystemInfoTest, GpuLinesOnePerCardSkippingConnectors) {
  write("drm/card0/device/vendor", "0x1af4\n");
  write("drm/card0/device/device", "0x1050\n");
  write("drm/card0-Virtual-1/status", "connected\n");
  write("drm/card1/device/vendor", "0x10de\n");
  write("drm/card1/device/device", "0x2684\n");
  fs::create_directories(root_ / "drivers/nvidia");
  fs::create_directory_symlink(root_ / "drivers/nvidia", root_ / "drm/card1/device/driver");
  write("drm/renderD128/dev", "226:128\n");
  EXPECT_EQ(gpu_descriptions(root_ / "drm"), (std::vector<std::string>{"1af4:1050", "10de:2684 (nvidia)"}));
  EXPECT_TRUE(gpu_descriptions(root_ / "nothing").empty());
}

TEST_F(SystemInfoTest, OsTextUsesThePrettyName) {
  write("os-release", "NAME=\"Debian GNU/Linux\"\nPRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n");
  const std::string text = os_description(root_ / "os-release");
  EXPECT_EQ(text.rfind("Debian GNU/Linux 12 (bookworm), Linux ", 0), 0u) << text;
}

TEST_F(SystemInfoTest, CpuListsParse) {
  EXPECT_EQ(parse_cpu_list("0-3,8,10-11\n"), (std::vector<int>{0, 1, 2, 3, 8, 10, 11}));
  EXPECT_EQ(parse_cpu_list("5"), (std::vector<int>{5}));
  EXPECT_TRUE(parse_cpu_list("").empty());
  EXPECT_TRUE(parse_cpu_list("x-y").empty());
}

// Two L3 caches: processors 0-3 and 4-7. The set is the main thread's own cluster.
TEST_F(SystemInfoTest, CacheSetIsTheHighestSharedDataCacheOfTheProcessor) {
  for (int cpu = 0; cpu < 8; ++cpu) {
    cache(cpu, 0, 1, "Data", std::to_string(cpu));
    cache(cpu, 1, 1, "Instruction", std::to_string(cpu));
    cache(cpu, 2, 2, "Unified", std::to_string(cpu));
    cache(cpu, 3, 3, "Unified", cpu < 4 ? "0-3" : "4-7");
  }
  EXPECT_EQ(cache_sharing_set(root_ / "cpu", 5, {}), (std::vector<int>{4, 5, 6, 7}));
  EXPECT_EQ(cache_sharing_set(root_ / "cpu", 1, {}), (std::vector<int>{0, 1, 2, 3}));
  // A thread already restricted to some processors: the intersection.
  EXPECT_EQ(cache_sharing_set(root_ / "cpu", 5, {1, 5, 6}), (std::vector<int>{5, 6}));
  // No readable cache tree: no set.
  EXPECT_TRUE(cache_sharing_set(root_ / "none", 0, {}).empty());
}

TEST_F(SystemInfoTest, InstructionCachesDoNotCount) {
  cache(0, 0, 1, "Data", "0");
  cache(0, 1, 2, "Instruction", "0-7");
  EXPECT_EQ(cache_sharing_set(root_ / "cpu", 0, {}), (std::vector<int>{0}));
}

TEST(ThreadNameTest, SystemNamesAreCutAtFifteenBytesOnACharacterBoundary) {
  EXPECT_EQ(system_thread_name("Main thread"), "Main thread");
  EXPECT_EQ(system_thread_name("Ruvive render worker"), "Ruvive render w");
  EXPECT_EQ(system_thread_name("Ruvive FIFO processor"), "Ruvive FIFO pro");
  // "é" is two bytes at offsets 14 and 15: cut before it.
  EXPECT_EQ(system_thread_name("abcdefghijklmn\xC3\xA9xyz"), "abcdefghijklmn");
}

TEST(ThreadNameTest, ThreadPropertiesNameTheThreadAndLogTheFullName) {
  testing::LogCapture capture;
  std::string name;
  std::thread worker([&] {
    set_thread_properties({"Ruvive texture worker 3", kThreadPriorityNormal, false});
    char buffer[32] = {};
    pthread_getname_np(pthread_self(), buffer, sizeof(buffer));
    name = buffer;
  });
  worker.join();
  EXPECT_EQ(name, "Ruvive texture ");
  EXPECT_TRUE(capture.contains("Ruvive texture worker 3")) << capture.all();
}

}  // namespace
}  // namespace ruvive::system_info
