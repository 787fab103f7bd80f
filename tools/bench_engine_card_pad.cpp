// Benchmark of the engine's card save file and controller layer, each against the same work done
// bare in the same run:
//  - a save of 20,000 bytes (StartWrite to the last PumpWrite) against the same card calls
//    (one copy write, the status read and set, the result polls) made directly; goal 1.2x;
//  - the controller's Update with four input frames built against PADRead alone (thread CPU time);
//    goal 3x.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "card/card_api.hpp"
#include "engine/foundation/card_save_file.hpp"
#include "engine/foundation/controller.hpp"
#include "kit_config.hpp"
#include "pad/pad.hpp"
#include "tests/fixtures/game_heap.hpp"

namespace fs = std::filesystem;

namespace {

double SecondsSince(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The controller's ticks do no I/O: they are timed in the thread's CPU time, so that a loaded
// machine's preemption does not land on one side only.
double ThreadSeconds() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

ruvive::pad::KeyboardState NoKeys() { return {}; }
void NoBackup(const char*) {}

constexpr const char* kName = "BenchSave";
constexpr int kSaveBytes = 20000;

void FillPending(CCardSaveFile& file, const std::vector<std::uint8_t>& data) {
  file.PendingData().clear();
  for (std::uint8_t b : data) file.PendingData().push_back(b);
}

// StartWrite to the last PumpWrite, on data already pending.
bool EngineSave(CCardSaveFile& file) {
  if (file.StartWrite() != 0) return false;
  std::int32_t r = kCardBusy;
  while (r == kCardBusy) r = file.PumpWrite();
  return r == 0;
}

bool BareSave(CardFileInfo& info, std::vector<std::uint8_t>& copy, int k, int copySize) {
  bool ok = CARDWriteFile(&info, copy.data(), copySize, 8192 + k * copySize, nullptr) == 0;
  ok = ok && CARDLastResult(0) == 0;
  CardStatus status{};
  ok = ok && CARDGetStatus(0, info.file_number, &status) == 0;
  status.comment_address = 4;
  ok = ok && CARDSetStatus(0, info.file_number, &status, nullptr) == 0;
  ok = ok && CARDLastResult(0) == 0 && CARDLastResult(0) == 0;
  return ok;
}

}  // namespace

int main() {
  std::random_device rd;
  const fs::path dir = fs::temp_directory_path() / ("zk2-bench-engine-card-" + std::to_string(rd()));
  fs::create_directories(dir);
  const std::string folder = dir.string();
  ruvive::kit_config().userFolder = folder.c_str();
  ruvive_card_set_disc_game_code("GZKE");
  CARDSetCardKind(CARD_KIND_RAW_IMAGE);
  CARDInit("GZKE", "01");
  if (CARDAttachSync(0) != 0) {
    std::fprintf(stderr, "bench_engine_card_pad: the card did not mount\n");
    return 1;
  }
  fixtures::GameHeap heap(std::size_t{16} << 20);
  SetCardBackupHook(&NoBackup);
  std::vector<std::uint8_t> data(kSaveBytes);
  for (int i = 0; i < kSaveBytes; ++i) data[std::size_t(i)] = std::uint8_t(i * 13);

  double engineBest = 1e30, bareBest = 1e30;
  {
    CCardSaveFile create(0, kName);
    create.PendingData().resize(kSaveBytes);
    FillPending(create, data);
    if (create.Create() != 0 || !EngineSave(create)) {
      std::fprintf(stderr, "bench_engine_card_pad: creating the save failed\n");
      return 1;
    }
  }
  CCardSaveFile file(0, kName);
  CardFileInfo info{};
  if (file.Open() != 0 || CARDOpenFile(0, kName, &info) != 0) return 1;
  const int copySize = file.CopySize();
  std::vector<std::uint8_t> copy(std::size_t(copySize), 0);
  std::memcpy(copy.data() + 8, data.data(), data.size());
  constexpr int kRounds = 12;
  for (int round = 0; round < kRounds; ++round) {
    FillPending(file, data);
    auto start = std::chrono::steady_clock::now();
    if (!EngineSave(file)) return 1;
    engineBest = std::min(engineBest, SecondsSince(start));
    start = std::chrono::steady_clock::now();
    if (!BareSave(info, copy, round & 1, copySize)) return 1;
    bareBest = std::min(bareBest, SecondsSince(start));
  }
  CARDCloseFile(&info);
  std::printf("save of %d bytes: engine %.3f ms, bare card calls %.3f ms, ratio %.2fx (goal 1.2x)\n", kSaveBytes,
              engineBest * 1e3, bareBest * 1e3, engineBest / bareBest);

  ruvive::pad::set_keyboard_state_source(&NoKeys);
  PADInit();
  PadStatusRecord injected{};
  injected.buttons = PAD_BUTTON_A;
  injected.stick_x = 90;
  for (int port = 0; port < 4; ++port) {
    PADInjectStatus(port, &injected);
    PADSetInjectedStatusReplaces(port, true);
  }
  CCorvanaController controller;
  controller.Init();
  constexpr int kTicks = 200000;
  double padBest = 1e30, controllerBest = 1e30;
  float sink = 0;
  for (int round = 0; round < 5; ++round) {
    double start = ThreadSeconds();
    for (int i = 0; i < kTicks; ++i) {
      PadStatusRecord status[4];
      PADRead(status);
      sink += status[i & 3].stick_x;
    }
    padBest = std::min(padBest, ThreadSeconds() - start);
    start = ThreadSeconds();
    for (int i = 0; i < kTicks; ++i) {
      controller.Update();
      for (int port = 0; port < 4; ++port) {
        const SPadFrameInput in(port, 1.0f / 60, *controller.PortState(port), 1.0f, 1.0f);
        sink += in.axes[0];
      }
    }
    controllerBest = std::min(controllerBest, ThreadSeconds() - start);
  }
  std::printf("controller tick: Update + 4 input frames %.1f ns, PADRead alone %.1f ns, ratio %.2fx (goal 3x)%s\n",
              controllerBest * 1e9 / kTicks, padBest * 1e9 / kTicks, controllerBest / padBest, sink > 0 ? "" : " ");
  fs::remove_all(dir);
  return 0;
}
