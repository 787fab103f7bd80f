#include "gfx/gpu_selftest.hpp"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <mutex>

#include "fifo.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/gx_wgsl.hpp"
#include "gfx/readback_slots.hpp"
#include "gfx/registries.hpp"
#include "gfx/textures.hpp"
#include "gx/copy_textures.hpp"
#include "gx/gx.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx {
namespace {

constexpr LogModule kLog{"ruvive::gfx::selftest"};
constexpr uint64_t kStaleRunNs = 10'000'000'000ull;
constexpr uint32_t kTfRgba8 = 6;
constexpr size_t kSummaryMax = 159;
constexpr uint32_t kOrderLead = 0, kClearCopy = 11;

using webgpu::Ref;

uint64_t now_ns() {
  return uint64_t(std::chrono::duration_cast<std::chrono::nanoseconds>(
                      std::chrono::steady_clock::now().time_since_epoch())
                      .count());
}

struct State {
  std::mutex mutex;
  bool pending = false;
  uint64_t start = 0;
  selftest::RunResults results;
  std::array<SelfTestImage, kSelfTestCases> expected{};
  std::array<TextureHandle, kSelfTestCases> copies;
  Ref<WGPUBuffer> buffer;
  bool quiet = false;
  std::string summary;
  uint64_t taskType = 0;
};

State& S() {
  static State state;
  return state;
}

// The fixed addresses standing for the cases' copies.
alignas(32) uint8_t g_copyAddresses[kSelfTestCases][32];

void release_run(State& s) {
  s.buffer = nullptr;
  for (auto& copy : s.copies) copy.reset();
  s.pending = false;
}

void log_line(const SelfTestLine& line) { kLog.log(line.level, "{}", line.text); }

// Report, with the mutex held.
void report(State& s) {
  if (!s.quiet) {
    std::string summary;
    for (const SelfTestLine& line : selftest::report_lines(s.results, double(now_ns() - s.start) / 1e6, &summary)) {
      log_line(line);
    }
    s.summary = summary.substr(0, kSummaryMax);
  }
  release_run(s);
}

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  WGPUBuffer buffer = static_cast<WGPUBuffer>(userdata1);
  if (!s.pending || s.buffer.get() != buffer) {
    wgpuBufferRelease(buffer);  // an abandoned run's buffer
    return;
  }
  wgpuBufferRelease(buffer);  // the run's own reference keeps it alive until the report
  if (status == WGPUMapAsyncStatus_Success) {
    const size_t size = size_t(kSelfTestCases + 1) * kSelfTestSlotBytes;
    const auto* data = static_cast<const uint8_t*>(wgpuBufferGetConstMappedRange(buffer, 0, size));
    std::array<WGPUTextureFormat, kSelfTestCases> formats{};
    for (uint32_t i = 0; i < kSelfTestCases; ++i) {
      formats[i] = s.copies[i] ? s.copies[i]->format : WGPUTextureFormat_Undefined;
    }
    if (data != nullptr) {
      selftest::evaluate(data, size, formats, s.expected, s.results);
    } else {
      selftest::fail_all(s.results, "readback failed");
    }
    wgpuBufferUnmap(buffer);
  } else {
    kLog.warn("gpu selftest: readback mapping failed {}: {}", map_status_name(status), webgpu::to_string(message));
    selftest::fail_all(s.results, "readback failed");
  }
  report(s);
}

Ref<WGPUBuffer> make_buffer(const char* label, WGPUBufferUsage usage, uint64_t size) {
  WGPUBufferDescriptor descriptor{};
  descriptor.label = {label, WGPU_STRLEN};
  descriptor.usage = usage;
  descriptor.size = size;
  descriptor.mappedAtCreation = true;
  return Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
}

void copy_to_slot(WGPUCommandEncoder encoder, WGPUTexture texture, WGPUBuffer buffer, uint32_t slot) {
  WGPUTexelCopyTextureInfo source{};
  source.texture = texture;
  source.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo destination{};
  destination.buffer = buffer;
  destination.layout = {uint64_t(slot) * kSelfTestSlotBytes, kSelfTestRowBytes, kSelfTestSize};
  const WGPUExtent3D extent{kSelfTestSize, kSelfTestSize, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &extent);
}

void encode_readback(const EncoderContext& context, WGPUCommandEncoder encoder, const void*, uint32_t, void*) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (!s.pending || context.device == nullptr) return;
  const uint32_t n = kSelfTestCases;
  const uint64_t size = uint64_t(n + 1) * kSelfTestSlotBytes;
  s.buffer = make_buffer("GPU self-test readback", WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst, size);
  if (!s.buffer) return;
  if (void* mapped = wgpuBufferGetMappedRange(s.buffer, 0, size_t(size))) std::memset(mapped, kSelfTestFill, size);
  wgpuBufferUnmap(s.buffer);

  Ref<WGPUBuffer> pattern = make_buffer("GPU self-test readback pattern", WGPUBufferUsage_CopySrc, kSelfTestSlotBytes);
  if (!pattern) return;
  if (auto* mapped = static_cast<uint8_t*>(wgpuBufferGetMappedRange(pattern, 0, kSelfTestSlotBytes))) {
    selftest::write_pattern(mapped);
  }
  wgpuBufferUnmap(pattern);
  WGPUTextureDescriptor td{};
  td.label = {"GPU self-test readback texture", WGPU_STRLEN};
  td.usage = WGPUTextureUsage_CopySrc | WGPUTextureUsage_CopyDst;
  td.dimension = WGPUTextureDimension_2D;
  td.size = {kSelfTestSize, kSelfTestSize, 1};
  td.format = WGPUTextureFormat_RGBA8Unorm;
  td.mipLevelCount = 1;
  td.sampleCount = 1;
  Ref<WGPUTexture> texture = Ref<WGPUTexture>::adopt(wgpuDeviceCreateTexture(context.device, &td));
  WGPUTexelCopyBufferInfo from{};
  from.buffer = pattern;
  from.layout = {0, kSelfTestRowBytes, kSelfTestSize};
  WGPUTexelCopyTextureInfo to{};
  to.texture = texture;
  to.aspect = WGPUTextureAspect_All;
  const WGPUExtent3D extent{kSelfTestSize, kSelfTestSize, 1};
  wgpuCommandEncoderCopyBufferToTexture(encoder, &from, &to, &extent);
  copy_to_slot(encoder, texture, s.buffer, n);

  for (uint32_t i = 0; i < n; ++i) {
    const TextureHandle& copy = s.copies[i];
    if (!copy || !copy->texture || copy->size.width < kSelfTestSize || copy->size.height < kSelfTestSize) continue;
    copy_to_slot(encoder, copy->texture, s.buffer, i);
  }
}

void after_submit(const EncoderContext&, const void*, uint32_t, void*) {
  WGPUBuffer buffer = nullptr;
  {
    State& s = S();
    std::lock_guard lock(s.mutex);
    if (!s.pending || !s.buffer) return;
    buffer = s.buffer.get();
    wgpuBufferAddRef(buffer);  // held by the mapping until its completion
  }
  WGPUBufferMapCallbackInfo info{};
  info.mode = WGPUCallbackMode_AllowSpontaneous;
  info.callback = on_mapped;
  info.userdata1 = buffer;
  wgpuBufferMapAsync(buffer, WGPUMapMode_Read, 0, size_t(kSelfTestCases + 1) * kSelfTestSlotBytes, info);
}

uint64_t task_type(State& s) {
  if (s.taskType != 0 && find_encoder_task_type(s.taskType).found) return s.taskType;
  EncoderTaskTypeInfo info;
  info.name = "GPU self-test readback";
  info.callback = encode_readback;
  info.afterSubmit = after_submit;
  s.taskType = register_encoder_task_type(info);
  return s.taskType;
}

struct SavedGxState {
  float projection[7];
  float viewport[6];
  uint32_t scissor[4];
  uint32_t cull;
};

}  // namespace

bool run_gpu_selftest(bool quiet) {
  State& s = S();
  {
    std::lock_guard lock(s.mutex);
    if (s.pending) {
      if (now_ns() - s.start < kStaleRunNs) return false;
      kLog.warn("gpu selftest: previous run never returned its readback; starting over");
      release_run(s);
    }
  }
  if (!webgpu::gpu_device) return false;
  const uint64_t type = task_type(s);
  // The cases draw into passes of the frame being recorded; without one nothing can be drawn.
  gx::fifo::publish();
  if (!pass_recording_active() || is_offscreen_active()) {
    std::lock_guard lock(s.mutex);
    s.results = {};
    for (uint32_t i = 0; i < kSelfTestCases; ++i) s.results.cases[i].name = gpu_selftest_cases()[i].name;
    s.quiet = quiet;
    s.start = now_ns();
    selftest::fail_all(s.results, "no active render pass");
    report(s);
    return false;
  }
  const uint64_t start = now_ns();
  if (!quiet) {
    kLog.info("gpu selftest: backend {}, adapter \"{}\", clamped storage loads {}",
              webgpu::backend_name(webgpu::gpu_backend_type), webgpu::to_string(webgpu::gpu_adapter_info.device),
              detect_storage_clamp() ? "active" : "off");
  }
  SavedGxState saved{};
  GXGetProjectionMatrix(saved.projection);
  GXGetViewportRect(saved.viewport);
  GXGetScissorRect(&saved.scissor[0], &saved.scissor[1], &saved.scissor[2], &saved.scissor[3]);
  GXGetCullMode(&saved.cull);

  selftest::RunResults results;
  std::array<SelfTestImage, kSelfTestCases> expected{};
  GXRuviveSetSelfTestMode(true);
  const std::span<const SelfTestCase> cases = gpu_selftest_cases();
  for (uint32_t i = 0; i < kSelfTestCases; ++i) {
    const auto begin = std::chrono::steady_clock::now();
    GXRuviveBeginOffscreen(kSelfTestSize, kSelfTestSize);
    gpu_selftest_common_state();
    cases[i].draw();
    GXSetTextureCopySource(0, 0, kSelfTestSize, kSelfTestSize);
    GXSetTextureCopyTarget(kSelfTestSize, kSelfTestSize, kTfRgba8, false);
    GXCopyToTexture(g_copyAddresses[i], false);
    GXRuviveEndOffscreen();
    results.cases[i].name = cases[i].name;
    results.cases[i].milliseconds =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begin).count();
    cases[i].expected(expected[i]);
  }
  gx::fifo::publish();
  std::array<TextureHandle, kSelfTestCases> copies;
  for (uint32_t i = 0; i < kSelfTestCases; ++i) {
    copies[i] = gx::find_copy_texture(reinterpret_cast<uintptr_t>(g_copyAddresses[i]), kSelfTestSize, kSelfTestSize);
  }
  GXSetProjectionValues(saved.projection);
  GXSetViewportRect(saved.viewport[0], saved.viewport[1], saved.viewport[2], saved.viewport[3], saved.viewport[4],
                    saved.viewport[5]);
  GXSetScissorRect(saved.scissor[0], saved.scissor[1], saved.scissor[2], saved.scissor[3]);
  GXSetCullFaces(saved.cull);
  {
    std::lock_guard lock(s.mutex);
    s.results = std::move(results);
    s.expected = expected;
    s.copies = std::move(copies);
    s.results.readback = {"readback", false, {}, 0};
    s.results.readbackDone = false;
    s.quiet = quiet;
    s.start = start;
    s.pending = true;
  }
  const uint8_t zero = 0;
  const bool queued = push_encoder_task(type, &zero, 1);
  if (!queued) {
    std::lock_guard lock(s.mutex);
    selftest::fail_all(s.results, "no active render pass");
    report(s);
  }
  GXRuviveSetSelfTestMode(false);
  return queued;
}

void drop_gpu_selftest_run() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  release_run(s);
}

bool gpu_selftest_running() {
  State& s = S();
  std::lock_guard lock(s.mutex);
  return s.pending;
}

size_t gpu_selftest_summary(char* buffer, size_t size) {
  State& s = S();
  std::lock_guard lock(s.mutex);
  if (buffer != nullptr && size != 0) {
    const size_t n = std::min(size - 1, s.summary.size());
    std::memcpy(buffer, s.summary.data(), n);
    buffer[n] = '\0';
  }
  return s.summary.size();
}

namespace selftest {

void write_pattern(uint8_t* slot) {
  std::memset(slot, 0, kSelfTestSlotBytes);
  for (uint32_t y = 0; y < kSelfTestSize; ++y) {
    for (uint32_t x = 0; x < kSelfTestSize; ++x) {
      uint8_t* p = slot + y * kSelfTestRowBytes + x * 4;
      const bool right = x >= 16, bottom = y >= 16;
      p[0] = right == bottom ? 255 : 0;  // red top left, white bottom right
      p[1] = right ? 255 : 0;
      p[2] = bottom ? 255 : 0;
      p[3] = 255;
    }
  }
}

std::string compare_slot(const uint8_t* slot, const SelfTestImage& expected, bool bgra) {
  uint32_t wrong = 0, neverWritten = 0;
  int firstX = -1, firstY = -1;
  uint32_t firstColour = 0, firstAlpha = 0;
  for (uint32_t y = 0; y < kSelfTestSize; ++y) {
    for (uint32_t x = 0; x < kSelfTestSize; ++x) {
      const uint8_t* p = slot + y * kSelfTestRowBytes + x * 4;
      const uint32_t r = bgra ? p[2] : p[0], g = p[1], b = bgra ? p[0] : p[2];
      const uint32_t want = expected[y * kSelfTestSize + x];
      const auto off = [](uint32_t a, uint32_t e) { return (a > e ? a - e : e - a) > 2; };
      if (!off(r, want >> 16 & 255) && !off(g, want >> 8 & 255) && !off(b, want & 255)) continue;
      if (wrong++ == 0) {
        firstX = int(x);
        firstY = int(y);
        firstColour = r << 16 | g << 8 | b;
        firstAlpha = p[3];
      }
      if (p[0] == kSelfTestFill && p[1] == kSelfTestFill && p[2] == kSelfTestFill && p[3] == kSelfTestFill) {
        ++neverWritten;
      }
    }
  }
  if (wrong == 0) return {};
  constexpr uint32_t kPixels = kSelfTestSize * kSelfTestSize;
  if (neverWritten == kPixels) return "nothing was copied back: every pixel still holds the readback buffer's fill";
  std::string message = fmt::format("pixel {},{} got {:06X} alpha {:02X} want {:06X}, {}/{} pixels wrong", firstX,
                                    firstY, firstColour, firstAlpha, expected[firstY * kSelfTestSize + firstX], wrong,
                                    kPixels);
  if (neverWritten != 0) message += fmt::format(", {} never written", neverWritten);
  return message;
}

void evaluate(const uint8_t* data, size_t size, std::span<const WGPUTextureFormat> formats,
              std::span<const SelfTestImage> expected, RunResults& results) {
  results.readbackDone = true;
  const uint32_t n = uint32_t(formats.size());
  if (size < size_t(n + 1) * kSelfTestSlotBytes || expected.size() < n) {
    fail_all(results, "readback failed");
    return;
  }
  SelfTestImage quadrants{};
  gpu_selftest_fill(quadrants, 0, 0, 16, 16, 0xFF0000);
  gpu_selftest_fill(quadrants, 16, 0, 32, 16, 0x00FF00);
  gpu_selftest_fill(quadrants, 0, 16, 16, 32, 0x0000FF);
  gpu_selftest_fill(quadrants, 16, 16, 32, 32, 0xFFFFFF);
  results.readback.message = compare_slot(data + size_t(n) * kSelfTestSlotBytes, quadrants, false);
  results.readback.passed = results.readback.message.empty();
  results.readback.milliseconds = 0;
  for (uint32_t i = 0; i < n && i < kSelfTestCases; ++i) {
    SelfTestCheck& check = results.cases[i];
    const WGPUTextureFormat format = formats[i];
    if (format == WGPUTextureFormat_Undefined) {
      check.passed = false;
      check.message = "no copy texture";
      continue;
    }
    const bool bgra = format == WGPUTextureFormat_BGRA8Unorm || format == WGPUTextureFormat_BGRA8UnormSrgb;
    if (!bgra && format != WGPUTextureFormat_RGBA8Unorm && format != WGPUTextureFormat_RGBA8UnormSrgb) {
      check.passed = false;
      check.message = fmt::format("unsupported copy format {}", webgpu::texture_format_name(format));
      continue;
    }
    check.message = compare_slot(data + size_t(i) * kSelfTestSlotBytes, expected[i], bgra);
    check.passed = check.message.empty();
  }
}

void fail_all(RunResults& results, const std::string& message) {
  results.readback.passed = false;
  results.readback.message = message;
  for (SelfTestCheck& check : results.cases) {
    check.passed = false;
    check.message = message;
  }
}

const char* order_verdict(const std::array<bool, kSelfTestCases>& passed) {
  if (!passed[kOrderLead]) return "order-lead fails (first pass of a run draws nothing)";
  const uint32_t early[3] = {1, 2, 3}, late[3] = {12, 13, 14};
  bool allLate = true, allEarly = true;
  for (int k = 0; k < 3; ++k) {
    if (passed[late[k]] && !passed[early[k]]) return "early vertex cases fail, late repeats pass (draw-order dependent)";
    allLate = allLate && passed[late[k]];
    allEarly = allEarly && passed[early[k]];
  }
  if (allLate) return "consistent";
  if (allEarly) return "early vertex cases pass, late repeats fail (draw-order dependent)";
  return "vertex cases fail early and late (not order dependent)";
}

std::string diagnosis(const RunResults& results, bool* info) {
  if (info) *info = false;
  if (!results.readbackDone) return {};
  if (!results.readback.passed) {
    return "reading textures back fails on this device, so the case results say nothing about drawing";
  }
  if (!results.cases[kClearCopy].passed) return "EFB copies fail even with no draw in them (readback works)";
  bool all = true, other = false;
  for (uint32_t i = 0; i < kSelfTestCases; ++i) {
    all = all && results.cases[i].passed;
    if (i != kClearCopy && results.cases[i].passed) other = true;
  }
  if (all) {
    if (info) *info = true;
    return "every check passed: offscreen drawing, EFB copies and readback work, so a fault still on screen is in "
           "presenting the frame (swapchain) or in something these cases don't draw";
  }
  if (!other) return "draws do not reach the framebuffer (readback and EFB copies work)";
  return {};
}

std::vector<SelfTestLine> report_lines(const RunResults& results, double elapsed_ms, std::string* summary) {
  std::vector<SelfTestLine> lines;
  const auto result_line = [&lines](const SelfTestCheck& c) {
    if (c.passed) {
      lines.push_back({kLogInfo, fmt::format("gpu selftest: {}: PASS ({:.1f} ms)", c.name, c.milliseconds)});
    } else {
      lines.push_back({kLogWarning, fmt::format("gpu selftest: {}: FAIL ({}) ({:.1f} ms)", c.name, c.message,
                                                c.milliseconds)});
    }
  };
  result_line(results.readback);
  std::array<bool, kSelfTestCases> passed{};
  uint32_t passedCount = results.readback.passed ? 1 : 0;
  for (uint32_t i = 0; i < kSelfTestCases; ++i) {
    result_line(results.cases[i]);
    passed[i] = results.cases[i].passed;
    passedCount += passed[i] ? 1 : 0;
  }
  if (results.readbackDone) {
    lines.push_back({kLogInfo, fmt::format("gpu selftest: order check: {}", order_verdict(passed))});
  }
  bool info = false;
  const std::string diagnosed = diagnosis(results, &info);
  if (!diagnosed.empty()) {
    lines.push_back({info ? kLogInfo : kLogWarning, fmt::format("gpu selftest: diagnosis: {}", diagnosed)});
  }
  const bool readbackBroken = results.readbackDone && !results.readback.passed;
  std::string text = fmt::format("{}/{} passed{} ({} ms)", passedCount, kSelfTestCases + 1,
                                 readbackBroken ? ", readback broken" : "", std::llround(elapsed_ms));
  lines.push_back({kLogInfo, "gpu selftest: " + text});
  if (summary) *summary = std::move(text);
  return lines;
}

}  // namespace selftest
}  // namespace ruvive::gfx

bool RunGpuSelfTest(int logBackend) { return ruvive::gfx::run_gpu_selftest(logBackend != 0); }
bool GpuSelfTestBusy() { return ruvive::gfx::gpu_selftest_running(); }
