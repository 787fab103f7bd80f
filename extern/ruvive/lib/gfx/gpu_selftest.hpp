// The GPU self-test: sixteen small GX scenes, each drawn into its own 32 x 32 offscreen pass and
// copied out of the EFB, read back together with a known pattern that checks the read-back
// itself, compared with their expected images (2 per channel) and reported as PASS/FAIL lines,
// a draw-order verdict, a diagnosis and a one-line summary.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "webgpu/wgpu_decls.h"

namespace ruvive::gfx {

inline constexpr uint32_t kSelfTestSize = 32;
inline constexpr uint32_t kSelfTestCases = 16;
inline constexpr uint32_t kSelfTestSlotBytes = 8192;
inline constexpr uint32_t kSelfTestRowBytes = 256;
inline constexpr uint8_t kSelfTestFill = 0xA5;

// 32 x 32 values 0xRRGGBB, row-major.
using SelfTestImage = std::array<uint32_t, kSelfTestSize * kSelfTestSize>;

struct SelfTestCase {
  const char* name;
  void (*draw)();
  void (*expected)(SelfTestImage& image);
};

struct SelfTestCheck {
  std::string name;
  bool passed = false;
  std::string message;  // empty when passed
  double milliseconds = 0;
};

// One line of the report: level 1 info or 2 warning.
struct SelfTestLine {
  int32_t level;
  std::string text;
};

// The cases in table order (0 order-lead ... 15 signed-spot-light).
std::span<const SelfTestCase> gpu_selftest_cases();
// The state every case starts from (viewport, projection, culling, blending, depth, one unlit
// channel, one stage passing the rasterised colour, vertex format 0).
void gpu_selftest_common_state();
// Fills [x0, x1) x [y0, y1) of an image, x clipped to the image.
void gpu_selftest_fill(SelfTestImage& image, int x0, int y0, int x1, int y1, uint32_t value);

// Records one run into the current frame (main thread); true when the run and its read-back
// task were recorded. Quiet runs log nothing.
bool run_gpu_selftest(bool quiet);
// A run is waiting for its read-back.
bool gpu_selftest_running();
// Copies the last logged run's summary into the buffer (cut to fit, terminated) when both are
// given; returns the summary's full length.
size_t gpu_selftest_summary(char* buffer, size_t size);
// Gfx shutdown: a pending run is dropped with its buffer and copies; a late mapping is ignored.
void drop_gpu_selftest_run();

namespace selftest {

// The quadrant pattern as RGBA bytes in a slot of 32 rows of 256 bytes.
void write_pattern(uint8_t* slot);
// Compares a slot (rows of 256 bytes, 4 bytes a pixel, RGBA or BGRA order) with an expected
// image; empty when every pixel is within 2 per channel, else the failure message.
std::string compare_slot(const uint8_t* slot, const SelfTestImage& expected, bool bgra);

// What one run gathered, evaluated from the read-back bytes.
struct RunResults {
  std::array<SelfTestCheck, kSelfTestCases> cases;
  SelfTestCheck readback{"readback", false, {}, 0};
  bool readbackDone = false;
};

// Evaluates the read-back buffer ((n + 1) slots) into the results: the pattern slot into the
// read-back check, each case's slot against its expected image. `formats[i]` is the format of
// case i's copy, Undefined when no copy texture was found.
void evaluate(const uint8_t* data, size_t size, std::span<const WGPUTextureFormat> formats,
              std::span<const SelfTestImage> expected, RunResults& results);
// Marks every result failed with the message.
void fail_all(RunResults& results, const std::string& message);

// The order verdict from the cases' passed flags.
const char* order_verdict(const std::array<bool, kSelfTestCases>& passed);
// The diagnosis; empty when none. `info` is set for the every-check-passed text.
std::string diagnosis(const RunResults& results, bool* info);
// The report lines (without the summary line's prefix), and the summary text.
std::vector<SelfTestLine> report_lines(const RunResults& results, double elapsed_ms, std::string* summary);

}  // namespace selftest
}  // namespace ruvive::gfx

// The port's names for the same run: `logBackend` 0 gives a logged run, 1 a quiet one.
bool RunGpuSelfTest(int logBackend);
bool GpuSelfTestBusy();
