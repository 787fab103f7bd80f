// The GPU self-test's judgement without a device: pixel comparison of read-back slots (tolerance,
// first wrong pixel, never-written pixels, BGRA order), evaluation of a whole read-back buffer,
// the order verdict, the diagnosis and the report lines with the summary.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "gfx/gpu_selftest.hpp"
#include "tests/extern/ruvive/lib/kit_test_support.hpp"

namespace ruvive::gfx {
namespace {

using selftest::RunResults;

constexpr uint32_t kSlots = kSelfTestCases + 1;

SelfTestImage image_of(uint32_t value) {
  SelfTestImage image{};
  image.fill(value);
  return image;
}

// A slot holding the image in RGBA or BGRA byte order, alpha 255.
std::vector<uint8_t> slot_of(const SelfTestImage& image, bool bgra) {
  std::vector<uint8_t> slot(kSelfTestSlotBytes, kSelfTestFill);
  for (uint32_t y = 0; y < kSelfTestSize; ++y) {
    for (uint32_t x = 0; x < kSelfTestSize; ++x) {
      const uint32_t v = image[y * kSelfTestSize + x];
      uint8_t* p = slot.data() + y * kSelfTestRowBytes + x * 4;
      p[0] = uint8_t(bgra ? v : v >> 16);
      p[1] = uint8_t(v >> 8);
      p[2] = uint8_t(bgra ? v >> 16 : v);
      p[3] = 255;
    }
  }
  return slot;
}

uint8_t* pixel(std::vector<uint8_t>& slot, uint32_t x, uint32_t y) { return slot.data() + y * kSelfTestRowBytes + x * 4; }

TEST(GpuSelfTestCompare, SlotsAgainstExpectedImages) {
  const SelfTestImage grey = image_of(0x808080);
  struct Row {
    const char* name;
    void (*edit)(std::vector<uint8_t>&);
    bool bgra;
    std::string message;
  };
  const Row rows[] = {
      {"exact", [](std::vector<uint8_t>&) {}, false, ""},
      {"off by 2 in every channel", [](std::vector<uint8_t>& s) {
         uint8_t* p = pixel(s, 5, 5);
         p[0] = 0x82;
         p[1] = 0x7E;
         p[2] = 0x82;
       }, false, ""},
      {"off by 3 in one channel", [](std::vector<uint8_t>& s) { pixel(s, 7, 2)[1] = 0x83; }, false,
       "pixel 7,2 got 808380 alpha FF want 808080, 1/1024 pixels wrong"},
      {"three wrong, first in row order", [](std::vector<uint8_t>& s) {
         pixel(s, 30, 9)[0] = 0;
         pixel(s, 3, 4)[2] = 0x10;  // row 4 comes before row 9
         pixel(s, 31, 31)[1] = 0xFF;
       }, false, "pixel 3,4 got 808010 alpha FF want 808080, 3/1024 pixels wrong"},
      {"alpha is not compared", [](std::vector<uint8_t>& s) { pixel(s, 0, 0)[3] = 0; }, false, ""},
      {"some never written", [](std::vector<uint8_t>& s) {
         for (uint32_t x = 0; x < 4; ++x) std::memset(pixel(s, x, 31), kSelfTestFill, 4);
       }, false, "pixel 0,31 got A5A5A5 alpha A5 want 808080, 4/1024 pixels wrong, 4 never written"},
      {"nothing written", [](std::vector<uint8_t>& s) { std::memset(s.data(), kSelfTestFill, s.size()); }, false,
       "nothing was copied back: every pixel still holds the readback buffer's fill"},
  };
  for (const Row& row : rows) {
    std::vector<uint8_t> slot = slot_of(grey, row.bgra);
    row.edit(slot);
    EXPECT_EQ(selftest::compare_slot(slot.data(), grey, row.bgra), row.message) << row.name;
  }

  // Byte order: a BGRA copy passes when read as BGRA, and only then.
  SelfTestImage red = image_of(0x000000);
  gpu_selftest_fill(red, 0, 0, 16, 32, 0xFF2010);
  const std::vector<uint8_t> bgra = slot_of(red, true);
  EXPECT_EQ(selftest::compare_slot(bgra.data(), red, true), "");
  EXPECT_EQ(selftest::compare_slot(bgra.data(), red, false),
            "pixel 0,0 got 1020FF alpha FF want FF2010, 512/1024 pixels wrong");
}

// A whole buffer: the pattern slot and sixteen case slots.
struct Buffer {
  std::vector<uint8_t> bytes = std::vector<uint8_t>(size_t(kSlots) * kSelfTestSlotBytes, kSelfTestFill);
  std::array<SelfTestImage, kSelfTestCases> expected{};
  std::array<WGPUTextureFormat, kSelfTestCases> formats{};
  Buffer() {
    selftest::write_pattern(slot(kSelfTestCases));
    for (uint32_t i = 0; i < kSelfTestCases; ++i) {
      expected[i] = image_of(0x102030 * (i + 1) & 0xFFFFFF);
      put(i, expected[i], false);
      formats[i] = WGPUTextureFormat_RGBA8Unorm;
    }
  }
  uint8_t* slot(uint32_t i) { return bytes.data() + size_t(i) * kSelfTestSlotBytes; }
  void put(uint32_t i, const SelfTestImage& image, bool bgra) {
    const std::vector<uint8_t> s = slot_of(image, bgra);
    std::memcpy(slot(i), s.data(), s.size());
  }
  RunResults evaluate() {
    RunResults results;
    for (uint32_t i = 0; i < kSelfTestCases; ++i) results.cases[i].name = gpu_selftest_cases()[i].name;
    selftest::evaluate(bytes.data(), bytes.size(), formats, expected, results);
    return results;
  }
};

TEST(GpuSelfTestEvaluate, ReadBackBufferIntoResults) {
  Buffer good;
  RunResults all = good.evaluate();
  EXPECT_TRUE(all.readbackDone);
  EXPECT_TRUE(all.readback.passed) << all.readback.message;
  for (const auto& c : all.cases) EXPECT_TRUE(c.passed) << c.name << ": " << c.message;

  Buffer mixed;
  mixed.formats[1] = WGPUTextureFormat_Undefined;  // no copy texture found
  mixed.formats[2] = WGPUTextureFormat_RGBA16Float;
  mixed.formats[3] = WGPUTextureFormat_BGRA8Unorm;  // right in BGRA order
  mixed.put(3, mixed.expected[3], true);
  mixed.formats[4] = WGPUTextureFormat_BGRA8UnormSrgb;  // wrong: RGBA bytes in a BGRA copy
  std::memset(mixed.slot(5), kSelfTestFill, kSelfTestSlotBytes);  // a 16 x 16 copy is never copied
  const RunResults r = mixed.evaluate();
  EXPECT_EQ(r.cases[1].message, "no copy texture");
  EXPECT_EQ(r.cases[2].message, "unsupported copy format RGBA16Float");
  EXPECT_TRUE(r.cases[3].passed) << r.cases[3].message;
  EXPECT_FALSE(r.cases[4].passed);
  EXPECT_EQ(r.cases[5].message, "nothing was copied back: every pixel still holds the readback buffer's fill");
  EXPECT_TRUE(r.cases[6].passed);

  // A broken pattern round trip fails the read-back check, whatever the cases say.
  Buffer broken;
  std::memset(broken.slot(kSelfTestCases) + 20 * kSelfTestRowBytes, 0, 4);  // pixel (0, 20) of the pattern
  const RunResults b = broken.evaluate();
  EXPECT_FALSE(b.readback.passed);
  EXPECT_EQ(b.readback.message, "pixel 0,20 got 000000 alpha 00 want 0000FF, 1/1024 pixels wrong");
}

std::array<bool, kSelfTestCases> flags(std::initializer_list<uint32_t> failing) {
  std::array<bool, kSelfTestCases> passed;
  passed.fill(true);
  for (uint32_t i : failing) passed[i] = false;
  return passed;
}

TEST(GpuSelfTestVerdicts, OrderVerdictsAndDiagnoses) {
  struct Row {
    std::initializer_list<uint32_t> failing;
    const char* verdict;
  };
  const Row rows[] = {
      {{}, "consistent"},
      {{0}, "order-lead fails (first pass of a run draws nothing)"},
      {{2}, "early vertex cases fail, late repeats pass (draw-order dependent)"},
      {{13}, "early vertex cases pass, late repeats fail (draw-order dependent)"},
      {{1, 12}, "vertex cases fail early and late (not order dependent)"},
      {{1, 13}, "early vertex cases fail, late repeats pass (draw-order dependent)"},
      {{3, 14}, "vertex cases fail early and late (not order dependent)"},
      {{5, 7, 9}, "consistent"},
  };
  for (const Row& row : rows) EXPECT_STREQ(selftest::order_verdict(flags(row.failing)), row.verdict);

  const auto results = [](bool done, bool readback, std::array<bool, kSelfTestCases> passed) {
    RunResults r;
    r.readbackDone = done;
    r.readback.passed = readback;
    for (uint32_t i = 0; i < kSelfTestCases; ++i) r.cases[i].passed = passed[i];
    return r;
  };
  std::array<bool, kSelfTestCases> onlyClear{};
  onlyClear[11] = true;
  struct Diagnosis {
    RunResults r;
    std::string text;
    bool info;
  };
  const Diagnosis diagnoses[] = {
      {results(false, true, flags({})), "", false},
      {results(true, false, flags({})),
       "reading textures back fails on this device, so the case results say nothing about drawing", false},
      {results(true, true, flags({11})), "EFB copies fail even with no draw in them (readback works)", false},
      {results(true, true, flags({})),
       "every check passed: offscreen drawing, EFB copies and readback work, so a fault still on screen is in "
       "presenting the frame (swapchain) or in something these cases don't draw",
       true},
      {results(true, true, onlyClear), "draws do not reach the framebuffer (readback and EFB copies work)", false},
      {results(true, true, flags({6})), "", false},
  };
  for (const Diagnosis& d : diagnoses) {
    bool info = !d.info;
    EXPECT_EQ(selftest::diagnosis(d.r, &info), d.text);
    EXPECT_EQ(info, d.info) << d.text;
  }
}

TEST(GpuSelfTestReport, LinesAndSummary) {
  Buffer good;
  RunResults all = good.evaluate();
  std::string summary;
  std::vector<SelfTestLine> lines = selftest::report_lines(all, 41.6, &summary);
  ASSERT_EQ(lines.size(), 17u + 3u);
  EXPECT_EQ(lines[0].text, "gpu selftest: readback: PASS (0.0 ms)");
  int passes = 0;
  for (const auto& l : lines) passes += l.text.find(": PASS (") != std::string::npos ? 1 : 0;
  EXPECT_EQ(passes, 17);
  EXPECT_EQ(lines[17].text, "gpu selftest: order check: consistent");
  EXPECT_EQ(lines[18].level, kLogInfo);
  EXPECT_EQ(lines[18].text.rfind("gpu selftest: diagnosis: every check passed", 0), 0u);
  EXPECT_EQ(summary, "17/17 passed (42 ms)");
  EXPECT_EQ(lines[19].text, "gpu selftest: 17/17 passed (42 ms)");

  // Only the clear copy works: order verdict rule 1, the draws diagnosis at warning level.
  RunResults clearOnly = all;
  for (uint32_t i = 0; i < kSelfTestCases; ++i) {
    if (i == 11) continue;
    clearOnly.cases[i].passed = false;
    clearOnly.cases[i].message = "pixel 0,0 got 000000 alpha FF want 0AC85A, 1024/1024 pixels wrong";
    clearOnly.cases[i].milliseconds = 1.25;
  }
  lines = selftest::report_lines(clearOnly, 3.0, &summary);
  EXPECT_EQ(lines[1].level, kLogWarning);
  EXPECT_EQ(lines[1].text,
            "gpu selftest: order-lead: FAIL (pixel 0,0 got 000000 alpha FF want 0AC85A, 1024/1024 pixels wrong) "
            "(1.2 ms)");
  EXPECT_EQ(lines[17].text, "gpu selftest: order check: order-lead fails (first pass of a run draws nothing)");
  EXPECT_EQ(lines[18].level, kLogWarning);
  EXPECT_EQ(lines[18].text,
            "gpu selftest: diagnosis: draws do not reach the framebuffer (readback and EFB copies work)");
  EXPECT_EQ(summary, "2/17 passed (3 ms)");

  // A broken read-back while the cases pass.
  RunResults broken = all;
  broken.readback.passed = false;
  broken.readback.message = "pixel 0,0 got 000000 alpha 00 want FF0000, 1024/1024 pixels wrong";
  selftest::report_lines(broken, 7.4, &summary);
  EXPECT_EQ(summary, "16/17 passed, readback broken (7 ms)");

  // A failed mapping: every result fails, no order line and no diagnosis.
  RunResults failed = all;
  failed.readbackDone = false;
  selftest::fail_all(failed, "readback failed");
  lines = selftest::report_lines(failed, 1.0, &summary);
  ASSERT_EQ(lines.size(), 18u);
  EXPECT_NE(lines[5].text.find("FAIL (readback failed)"), std::string::npos);
  EXPECT_EQ(summary, "0/17 passed (1 ms)");
}

TEST(GpuSelfTestRun, WithoutADeviceNothingRunsOrLogs) {
  ruvive::testing::LogCapture capture;
  EXPECT_FALSE(run_gpu_selftest(false));
  EXPECT_FALSE(RunGpuSelfTest(0));
  EXPECT_FALSE(gpu_selftest_running());
  EXPECT_FALSE(GpuSelfTestBusy());
  EXPECT_EQ(capture.lines().size(), 0u) << capture.all();
  char small[4] = {'x', 'x', 'x', 'x'};
  EXPECT_EQ(gpu_selftest_summary(small, sizeof small), gpu_selftest_summary(nullptr, 0));
  EXPECT_EQ(small[std::min<size_t>(3, gpu_selftest_summary(nullptr, 0))], '\0');
}

TEST(GpuSelfTestCases, TableOrderAndExpectedImages) {
  const auto cases = gpu_selftest_cases();
  ASSERT_EQ(cases.size(), kSelfTestCases);
  const char* names[] = {"order-lead",          "direct-vertices",         "indexed8-pos-color",
                         "indexed16-pos",       "tev-konst-register",      "tev-3-stage",
                         "texture-rgba8",       "texture-ia8-i8-cmpr",     "blend-alpha-compare",
                         "depth-both-orders",   "efb-copy-sampled",        "efb-clear-copy",
                         "direct-vertices-late", "indexed8-pos-color-late", "indexed16-pos-late",
                         "signed-spot-light"};
  for (uint32_t i = 0; i < kSelfTestCases; ++i) EXPECT_STREQ(cases[i].name, names[i]);
  // Repeats expect what their originals expect.
  for (const auto& [a, b] : {std::pair{0, 4}, {12, 1}, {13, 2}, {14, 3}}) {
    SelfTestImage x{}, y{};
    cases[a].expected(x);
    cases[b].expected(y);
    EXPECT_EQ(x, y) << cases[a].name;
  }
  SelfTestImage spot{};
  cases[15].expected(spot);
  EXPECT_EQ(spot[0], 0x000000u);
  EXPECT_EQ(spot[31], 0xFFFFFFu);
  EXPECT_EQ(spot[16 * 32], 0x404040u);
  EXPECT_EQ(spot[31 * 32 + 31], 0x404040u);
  SelfTestImage rgba8{};
  cases[6].expected(rgba8);
  EXPECT_EQ(rgba8[31 * 32 + 31], uint32_t(195) << 16 | 196 << 8 | 240);  // block (3, 3)
}

}  // namespace
}  // namespace ruvive::gfx
