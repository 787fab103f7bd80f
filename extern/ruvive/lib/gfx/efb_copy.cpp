#include "gfx/efb_copy.hpp"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "gfx/readback_slots.hpp"
#include "log.hpp"
#include "webgpu/gpu/gpu.hpp"

namespace ruvive::gfx::efb_copy {
namespace {

constexpr LogModule kLog{"ruvive::gfx::efb_copy"};

constexpr uint32_t kI8 = 1, kRGB565 = 4, kRGBA8 = 6, kA8 = 39, kR8 = 40, kG8 = 41, kB8 = 42;

struct Slot {
  webgpu::Ref<WGPUBuffer> buffer;
  uint64_t buffer_capacity = 0;
  uint64_t readback_size = 0;
  uint32_t row_pitch = 0;
  uint32_t texture_width = 0, texture_height = 0;
  uint8_t bgra = 0;
  uint8_t converted = 0;
  EfbReadbackRequest request{};
  uint8_t state = 0;  // 0 free, 1 copied, 2 mapping
  uint8_t mapped = 0;
};

// The slots, the slot to try next, the shared skip count and the logged-info flag: render worker
// and map callbacks, under g_mutex.
std::mutex g_mutex;
Slot g_slots[2];
uint32_t g_next = 0;
uint32_t g_skips = 0;
bool g_info_logged = false;
// Held while a delivery writes requester memory, and by the cancels, so that a cancel returns only
// once no delivery into the cancelled memory runs or can start. Taken before g_mutex.
std::mutex g_delivery_mutex;
std::atomic<uint64_t> g_deliveries{0};

void skip_warning(const std::string& text) {
  if (g_skips++ == 0) kLog.warn("{}", text);
}

bool in_range(uint64_t address, uintptr_t begin, size_t size) {
  return address >= begin && address - begin < size;
}

// The end of one slot's mapping: delivery on success, then the slot is free again. `host` stands
// in for the mapped buffer in tests.
void complete(uint32_t index, WGPUMapAsyncStatus status, const std::string& message, const uint8_t* host) {
  std::lock_guard delivering(g_delivery_mutex);
  std::unique_lock lock(g_mutex);
  Slot& slot = g_slots[index];
  if (slot.state != 2) return;
  if (status != WGPUMapAsyncStatus_Success) {
    slot.state = 0;
    if (status != WGPUMapAsyncStatus_CallbackCancelled && status != WGPUMapAsyncStatus_Aborted) {
      kLog.warn("EFB copy read-back mapping failed: {}", message);
    }
    return;
  }
  slot.mapped = host == nullptr;
  const auto* bytes = host != nullptr ? host
                                      : static_cast<const uint8_t*>(
                                            wgpuBufferGetConstMappedRange(slot.buffer, 0, size_t(slot.readback_size)));
  const EfbReadbackRequest request = slot.request;
  const MappedTexels texels{bytes, slot.row_pitch, slot.texture_width, slot.texture_height, slot.bgra != 0,
                             slot.converted != 0};
  lock.unlock();
  const int64_t alpha = deliver(request, texels);
  if (alpha >= 0) {
    const uint64_t n = g_deliveries.fetch_add(1) + 1;
    if (n == 1 || n % 64 == 0) {
      kLog.info("EFB copy read-back {}: {}x{} fmt={} from a {}x{} {} resolve target, {}/{} alpha non-zero", n,
                request.width, request.height, request.format, texels.width, texels.height,
                texels.bgra ? "BGRA8" : "RGBA8", alpha, uint64_t{request.width} * request.height);
    }
  }
  lock.lock();
  if (slot.mapped) wgpuBufferUnmap(slot.buffer);
  slot.mapped = 0;
  slot.state = 0;
}

void on_mapped(WGPUMapAsyncStatus status, WGPUStringView message, void* userdata1, void*) {
  complete(uint32_t(reinterpret_cast<uintptr_t>(userdata1)), status, webgpu::to_string(message), nullptr);
}

// The intensity the I8 formula gives one pixel: each channel's term as the float product the
// formula makes, summed in its order, clamped and rounded.
struct IntensityTerms {
  float r[256], g[256], b[256];
  IntensityTerms() {
    for (int v = 0; v < 256; ++v) {
      r[v] = v / 255.0f * 0.257f;
      g[v] = v / 255.0f * 0.504f;
      b[v] = v / 255.0f * 0.098f;
    }
  }
};
const IntensityTerms& intensity_terms() {
  static const IntensityTerms terms;
  return terms;
}
inline uint8_t intensity(const IntensityTerms& t, uint8_t R, uint8_t G, uint8_t B) {
  const float y = t.b[B] + (t.r[R] + t.g[G]) + 0.0627451f;
  return uint8_t(std::min(y, 1.0f) * 255.0f + 0.5f);
}

#if defined(__SSE2__)
inline uint32_t bit_count16(uint32_t v) {
  v = v - ((v >> 1) & 0x5555u);
  v = (v & 0x3333u) + ((v >> 2) & 0x3333u);
  v = (v + (v >> 4)) & 0x0F0Fu;
  return (v + (v >> 8)) & 0x1Fu;
}

// Four 32-bit lanes of bytes (0-255 each), sixteen of them packed into bytes.
inline __m128i pack_bytes(__m128i a, __m128i b, __m128i c, __m128i d) {
  return _mm_packus_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
}

enum class RowKind { Channel, Intensity, Rgb565 };

// Sixteen pixels a step; returns where the scalar tail starts and adds the alpha count.
template <RowKind kind>
uint32_t deliver_row_blocks(int channel, int r, int b, const uint8_t* row, uint8_t* dst, uint32_t W, int64_t& alpha) {
  const __m128i bytes = _mm_set1_epi32(0xFF);
  const __m128i zero = _mm_setzero_si128();
  const __m128i shiftC = _mm_cvtsi32_si128(8 * channel), shiftR = _mm_cvtsi32_si128(8 * r),
                shiftB = _mm_cvtsi32_si128(8 * b);
  const IntensityTerms& terms = intensity_terms();
  uint32_t j = 0;
  for (; j + 16 <= W; j += 16) {
    const auto* src = reinterpret_cast<const __m128i*>(row + 4 * j);
    const __m128i p0 = _mm_loadu_si128(src), p1 = _mm_loadu_si128(src + 1), p2 = _mm_loadu_si128(src + 2),
                  p3 = _mm_loadu_si128(src + 3);
    const auto transparent = [&](__m128i p) {
      return uint32_t(_mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(_mm_srli_epi32(p, 24), zero))));
    };
    alpha += 16 - bit_count16(transparent(p0) | transparent(p1) << 4 | transparent(p2) << 8 | transparent(p3) << 12);
    if constexpr (kind == RowKind::Channel) {
      const auto take = [&](__m128i p) { return _mm_and_si128(_mm_srl_epi32(p, shiftC), bytes); };
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), pack_bytes(take(p0), take(p1), take(p2), take(p3)));
    } else if constexpr (kind == RowKind::Rgb565) {
      const auto lo = [&](__m128i p) {
        const __m128i R = _mm_and_si128(_mm_srl_epi32(p, shiftR), bytes);
        const __m128i G = _mm_and_si128(_mm_srli_epi32(p, 8), bytes);
        return _mm_or_si128(_mm_and_si128(R, _mm_set1_epi32(0xF8)), _mm_srli_epi32(G, 5));
      };
      const auto hi = [&](__m128i p) {
        const __m128i G = _mm_and_si128(_mm_srli_epi32(p, 8), bytes);
        const __m128i B = _mm_and_si128(_mm_srl_epi32(p, shiftB), bytes);
        return _mm_or_si128(_mm_and_si128(_mm_slli_epi32(G, 3), _mm_set1_epi32(0xE0)), _mm_srli_epi32(B, 3));
      };
      const __m128i l = pack_bytes(lo(p0), lo(p1), lo(p2), lo(p3));
      const __m128i h = pack_bytes(hi(p0), hi(p1), hi(p2), hi(p3));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * j), _mm_unpacklo_epi8(l, h));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + 2 * j + 16), _mm_unpackhi_epi8(l, h));
    } else {
      // 255 x the formula is 16.5000005 + (257 R + 504 G + 98 B) / 1000 before truncation; the
      // integer sum S is exact in floats, and so is floor((S + 16500.5) / 1000) except where S
      // ends in 500, where the float sum may fall either side: those pixels take the formula.
      uint32_t ties = 0;
      const __m128i weights = r == 0 ? _mm_setr_epi16(257, 504, 98, 0, 257, 504, 98, 0)
                                     : _mm_setr_epi16(98, 504, 257, 0, 98, 504, 257, 0);
      const auto level = [&](__m128i p, int k) {
        // Per pixel (R 257 + G 504, B 98 + A 0) from 16-bit pairs, then the pairs added.
        const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(p, zero), weights);
        const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(p, zero), weights);
        const __m128 a = _mm_castsi128_ps(lo), c = _mm_castsi128_ps(hi);
        const __m128i sum = _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(a, c, _MM_SHUFFLE(2, 0, 2, 0))),
                                          _mm_castps_si128(_mm_shuffle_ps(a, c, _MM_SHUFFLE(3, 1, 3, 1))));
        const __m128 S = _mm_cvtepi32_ps(sum);
        const __m128 x = _mm_mul_ps(_mm_add_ps(S, _mm_set1_ps(16500.5f)), _mm_set1_ps(0.001f));
        const __m128i y = _mm_cvttps_epi32(x);
        // S ending in 500 leaves x 0.0005 above a whole number; 499 and 501 leave 0.9995 and 0.0015.
        const __m128 above = _mm_sub_ps(x, _mm_cvtepi32_ps(y));
        ties |= uint32_t(_mm_movemask_ps(_mm_cmplt_ps(above, _mm_set1_ps(0.001f)))) << (4 * k);
        return y;
      };
      const __m128i y0 = level(p0, 0), y1 = level(p1, 1), y2 = level(p2, 2), y3 = level(p3, 3);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + j), pack_bytes(y0, y1, y2, y3));
      while (ties != 0) {
        const uint32_t k = uint32_t(__builtin_ctz(ties));
        ties &= ties - 1;
        const uint8_t* q = row + 4 * (j + k);
        dst[j + k] = intensity(terms, q[r], q[1], q[b]);
      }
    }
  }
  return j;
}
#endif

// One output row whose source pixels lie one to one in the mapped row (the copy has the
// request's width). Returns the number of pixels with non-zero alpha.
int64_t deliver_row_direct(uint32_t format, bool converted, int r, int b, const uint8_t* row, uint8_t* dst,
                           uint32_t W) {
  const IntensityTerms& terms = intensity_terms();
  int64_t alpha = 0;
  uint32_t j = 0;
  const bool formula = format == kI8 && !converted;
  const int channel = format == kI8 ? r : format == kA8 ? 3 : format == kR8 ? r : format == kG8 ? 1 : b;
#if defined(__SSE2__)
  if (format == kRGB565) {
    j = deliver_row_blocks<RowKind::Rgb565>(channel, r, b, row, dst, W, alpha);
  } else if (formula) {
    j = deliver_row_blocks<RowKind::Intensity>(channel, r, b, row, dst, W, alpha);
  } else {
    j = deliver_row_blocks<RowKind::Channel>(channel, r, b, row, dst, W, alpha);
  }
#endif
  for (; j < W; ++j) {
    const uint8_t* q = row + 4 * j;
    alpha += q[3] != 0;
    if (format == kRGB565) {
      const uint8_t R = q[r], G = q[1], B = q[b];
      dst[2 * j] = uint8_t((R & 0xF8) | (G >> 5));
      dst[2 * j + 1] = uint8_t(((G >> 2) << 5 | (B >> 3)) & 0xFF);
    } else if (formula) {
      dst[j] = intensity(terms, q[r], q[1], q[b]);
    } else {
      dst[j] = q[channel];
    }
  }
  return alpha;
}

}  // namespace

uint32_t bytes_per_texel(uint32_t gxFormat) {
  switch (gxFormat) {
    case kI8: case kA8: case kR8: case kG8: case kB8:
      return 1;
    case kRGB565:
      return 2;
    default:
      return 0;
  }
}

bool can_read_back(uint32_t gxFormat) { return bytes_per_texel(gxFormat) != 0; }

int64_t deliver(const EfbReadbackRequest& request, const MappedTexels& texels) {
  const uint32_t bpt = bytes_per_texel(request.format);
  if (request.destination == 0 || request.sequence == 0 || request.width == 0 || request.height == 0 || bpt == 0 ||
      texels.bytes == nullptr || texels.width == 0 || texels.height == 0) {
    return -1;
  }
  auto* out = reinterpret_cast<uint8_t*>(uintptr_t(request.destination));
  std::atomic_ref<uint32_t> counter(*reinterpret_cast<uint32_t*>(uintptr_t(request.sequence)));
  const uint32_t c = counter.load(std::memory_order_relaxed);
  counter.store(c + 1, std::memory_order_release);
  std::atomic_thread_fence(std::memory_order_release);
  const uint32_t W = request.width, H = request.height, TW = texels.width, TH = texels.height;
  const int r = texels.bgra ? 2 : 0, b = texels.bgra ? 0 : 2;
  if (TW == W) {
    int64_t alpha = 0;
    for (uint32_t i = 0; i < H; ++i) {
      const uint32_t sy = uint32_t(std::min<uint64_t>((2 * uint64_t{i} + 1) * TH / (2 * uint64_t{H}), TH - 1));
      alpha += deliver_row_direct(request.format, texels.converted, r, b, texels.bytes + size_t(sy) * texels.row_pitch,
                                  out + size_t(i) * W * bpt, W);
    }
    counter.store(c + 2, std::memory_order_release);
    return alpha;
  }
  // Byte offset of each output column's source pixel within a row.
  std::vector<uint32_t> columns(W);
  for (uint32_t j = 0; j < W; ++j) {
    columns[j] = uint32_t(std::min<uint64_t>((2 * uint64_t{j} + 1) * TW / (2 * uint64_t{W}), TW - 1)) * 4;
  }
  const IntensityTerms& terms = intensity_terms();
  int64_t alpha = 0;
  for (uint32_t i = 0; i < H; ++i) {
    const uint32_t sy = uint32_t(std::min<uint64_t>((2 * uint64_t{i} + 1) * TH / (2 * uint64_t{H}), TH - 1));
    const uint8_t* row = texels.bytes + size_t(sy) * texels.row_pitch;
    uint8_t* dst = out + size_t(i) * W * bpt;
    switch (request.format) {
      case kI8:
        for (uint32_t j = 0; j < W; ++j) {
          const uint8_t* p = row + columns[j];
          alpha += p[3] != 0;
          if (texels.converted) {  // the conversion pass wrote the intensity already
            dst[j] = p[r];
            continue;
          }
          dst[j] = intensity(terms, p[r], p[1], p[b]);
        }
        break;
      case kRGB565:
        for (uint32_t j = 0; j < W; ++j) {
          const uint8_t* p = row + columns[j];
          alpha += p[3] != 0;
          const uint8_t R = p[r], G = p[1], B = p[b];
          dst[2 * j] = uint8_t((R & 0xF8) | (G >> 5));
          dst[2 * j + 1] = uint8_t(((G >> 2) << 5 | (B >> 3)) & 0xFF);
        }
        break;
      default: {
        const int channel = request.format == kA8 ? 3 : request.format == kR8 ? r : request.format == kG8 ? 1 : b;
        for (uint32_t j = 0; j < W; ++j) {
          const uint8_t* p = row + columns[j];
          alpha += p[3] != 0;
          dst[j] = p[channel];
        }
        break;
      }
    }
  }
  counter.store(c + 2, std::memory_order_release);
  return alpha;
}

void read_back(WGPUCommandEncoder encoder, WGPUTexture copyTarget, const EfbReadbackRequest& request,
               bool converted) {
  if (request.destination == 0 || request.sequence == 0 || request.width == 0 || request.height == 0) return;
  const uint64_t needed = uint64_t{request.width} * request.height * bytes_per_texel(request.format);
  std::unique_lock lock(g_mutex);
  if (needed == 0 || request.capacity < needed) {
    skip_warning(fmt::format(
        "EFB copy read-back skipped: {}x{} fmt={} needs {} bytes of staging, the caller offers {}", request.width,
        request.height, request.format, needed, request.capacity));
    return;
  }
  if (copyTarget == nullptr || encoder == nullptr) return;
  uint32_t index = g_next;
  if (g_slots[index].state != 0) index ^= 1;
  if (g_slots[index].state != 0) return;
  g_next = index ^ 1;
  Slot& slot = g_slots[index];
  const uint32_t tw = wgpuTextureGetWidth(copyTarget), th = wgpuTextureGetHeight(copyTarget);
  if (tw == 0 || th == 0) return;
  const WGPUTextureFormat format = wgpuTextureGetFormat(copyTarget);
  if (format != WGPUTextureFormat_RGBA8Unorm && format != WGPUTextureFormat_BGRA8Unorm) {
    skip_warning(fmt::format("EFB copy read-back skipped: the resolve target is {} and only RGBA8/BGRA8 copies are read",
                             webgpu::texture_format_name(format)));
    return;
  }
  const uint32_t pitch = (tw * 4 + 255) & ~255u;
  const uint64_t size = uint64_t{pitch} * th;
  if (!slot.buffer || slot.buffer_capacity < size) {
    slot.buffer = {};
    slot.buffer_capacity = 0;
    WGPUBufferDescriptor descriptor{};
    descriptor.label = {"EFB Copy Readback Buffer", WGPU_STRLEN};
    descriptor.usage = WGPUBufferUsage_MapRead | WGPUBufferUsage_CopyDst;
    descriptor.size = size;
    slot.buffer = webgpu::Ref<WGPUBuffer>::adopt(wgpuDeviceCreateBuffer(webgpu::gpu_device, &descriptor));
    // A buffer that could not be made leaves the slot free; the read-back is skipped.
    if (!slot.buffer) {
      skip_warning(fmt::format("EFB copy read-back skipped: no {}-byte read-back buffer could be made", size));
      return;
    }
    slot.buffer_capacity = size;
  }
  slot.row_pitch = pitch;
  slot.readback_size = size;
  slot.texture_width = tw;
  slot.texture_height = th;
  slot.bgra = format == WGPUTextureFormat_BGRA8Unorm;
  slot.converted = converted;
  slot.state = 1;
  slot.request = request;
  slot.mapped = 0;
  if (!g_info_logged) {
    g_info_logged = true;
    kLog.info("EFB copy read-back: {}x{} fmt={} of a {}x{} {} resolve target (to main memory)", request.width,
              request.height, request.format, tw, th, webgpu::texture_format_name(format));
  }
  const webgpu::Ref<WGPUBuffer> buffer = slot.buffer;
  lock.unlock();
  wgpuCommandEncoderPushDebugGroup(encoder, {"EFB copy read-back", WGPU_STRLEN});
  WGPUTexelCopyTextureInfo source{};
  source.texture = copyTarget;
  source.aspect = WGPUTextureAspect_All;
  WGPUTexelCopyBufferInfo destination{};
  destination.buffer = buffer;
  destination.layout = {0, pitch, th};
  const WGPUExtent3D extent{tw, th, 1};
  wgpuCommandEncoderCopyTextureToBuffer(encoder, &source, &destination, &extent);
  wgpuCommandEncoderPopDebugGroup(encoder);
}

void map_pending() {
  map_recorded_slots(g_mutex, g_slots, &Slot::buffer, &Slot::readback_size, on_mapped,
                     [](uint32_t index) { return reinterpret_cast<void*>(uintptr_t(index)); });
}

void drop_pending() { cancel_range(nullptr, SIZE_MAX); }

void cancel_range(const void* begin, size_t size) {
  const auto start = reinterpret_cast<uintptr_t>(begin);
  std::lock_guard delivering(g_delivery_mutex);
  std::lock_guard lock(g_mutex);
  for (Slot& slot : g_slots) {
    if (slot.state == 0) continue;
    if (in_range(slot.request.destination, start, size) || in_range(slot.request.sequence, start, size)) {
      slot.request.destination = 0;
      slot.request.sequence = 0;
    }
  }
}

void shutdown() {
  drop_pending();
  // Releasing a buffer whose map is pending may call its callback at once: outside the lock.
  webgpu::Ref<WGPUBuffer> released[2];
  {
    std::lock_guard lock(g_mutex);
    for (uint32_t i = 0; i < 2; ++i) {
      released[i] = std::move(g_slots[i].buffer);
      g_slots[i] = Slot{};
      g_slots[i].request.format = kRGBA8;
    }
    g_next = 0;
    g_info_logged = false;
  }
}

uint32_t busy_slots() {
  std::lock_guard lock(g_mutex);
  return uint32_t(g_slots[0].state != 0) + uint32_t(g_slots[1].state != 0);
}

uint64_t deliveries() { return g_deliveries.load(); }

bool stage_for_test(const EfbReadbackRequest& request, const MappedTexels& texels) {
  std::lock_guard lock(g_mutex);
  for (Slot& slot : g_slots) {
    if (slot.state != 0) continue;
    slot.request = request;
    slot.row_pitch = texels.row_pitch;
    slot.texture_width = texels.width;
    slot.texture_height = texels.height;
    slot.bgra = texels.bgra;
    slot.converted = texels.converted;
    slot.state = 2;
    return true;
  }
  return false;
}

void complete_for_test(WGPUMapAsyncStatus status, const uint8_t* host) {
  for (uint32_t i = 0; i < 2; ++i) {
    complete(i, status, "test", host);
  }
}

}  // namespace ruvive::gfx::efb_copy
