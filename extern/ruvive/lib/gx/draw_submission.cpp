#include "gx/draw_submission.hpp"

#include <x86intrin.h>

#include <algorithm>
#include <cstring>

#include "gfx/frame_buffer_sizes.hpp"
#include "gfx/frame_recording.hpp"
#include "gfx/staging.hpp"
#include "gx/draw_diagnostics.hpp"
#include "gx/draw_recording.hpp"
#include "gx/gx_pipeline.hpp"
#include "gx/gx_types.hpp"
#include "gx/processor_state.hpp"
#include "gx/vertex_size.hpp"
#include "log.hpp"

namespace ruvive::gx {

namespace {

// De-indexes vertices, timing it while frame statistics are on.
void convert_counted(const VertexConversionPlan& plan, const uint8_t* vertices, uint32_t count, uint8_t* out) {
  if (!gfx::frame_stats_enabled()) {
    convert_vertices(plan, vertices, count, out);
    return;
  }
  const uint64_t started = __rdtsc();
  convert_vertices(plan, vertices, count, out);
  add_stat(g_drawFrameCounters.deindexTicks, __rdtsc() - started);
  add_stat(g_drawFrameCounters.deindexedVertices, count);
}

// Adds the time of one draw's handling to the vertex time while frame statistics are on.
struct VertexTimer {
  bool on = gfx::frame_stats_enabled();
  uint64_t started = on ? __rdtsc() : 0;
  ~VertexTimer() {
    if (on) add_stat(g_drawFrameCounters.vertexTicks, __rdtsc() - started);
  }
};


constexpr LogModule kFifoLog{"ruvive::gx::fifo"};
constexpr uint32_t kMaxJoinedVertices = 65535;
constexpr uint32_t kStripChunk = 32767;

gfx::ByteBuffer g_stripBuffer;
gfx::ByteBuffer g_deindexBuffer;
gfx::ByteBuffer g_indexBuffer;
uint64_t g_joined = 0;
uint64_t g_submitted = 0;
uint64_t g_submittedVertices = 0;

ProcessorState& S() { return g_processorState; }

uint32_t range_end(uint32_t offset, uint32_t length) { return offset + length; }

// Whether the next draw may join the last recorded one; `none` tells the statistics whether a
// draw to join existed at all.
GxDrawRecord* joinable_draw(uint8_t primitive, uint32_t count, bool changed, bool& none) {
  const ProcessorState& s = S();
  const DrawState& d = g_drawState;
  none = true;
  const uint8_t dirty = s.deindexVertices ? uint8_t(s.dirty & ~DirtyStorage) : s.dirty;
  if (dirty != 0 || s.shadowModeTwo || d.depthPassSkip || s.shadowCasterLayer >= 0 || primitive == GX_LINESTRIP ||
      changed) {
    return nullptr;
  }
  auto* last = reinterpret_cast<GxDrawRecord*>(gfx::last_gx_draw());
  if (last == nullptr || gfx::current_vertex_window() == nullptr || gfx::current_index_window() == nullptr) {
    return nullptr;
  }
  none = false;
  if (last->dstAlpha != s.dstAlpha || last->geometryCache != 0) return nullptr;
  if (primitive_kind(primitive) == 0 && last->instanceCount != 1) return nullptr;
  uint32_t pnmtx;
  std::memcpy(&pnmtx, last->immediate + 4, 4);
  if (pnmtx != s.currentMatrix) return nullptr;
  const gfx::FrameBufferSizes& sizes = *gfx::frame_buffer_sizes();
  if (sizes.residentVertices != 0 || sizes.residentIndices != 0) return nullptr;
  if (range_end(last->vertexOffset, last->vertexLength) != gfx::staging_end(0)) return nullptr;
  if (last->indexLength != 0 && range_end(last->indexOffset, last->indexLength) != gfx::staging_end(2)) return nullptr;
  if (last->vertexCount + count > kMaxJoinedVertices) return nullptr;
  if (primitive == GX_TRIANGLES) {
    if (count % 3 != 0 || (last->vertexCount % 3 != 0 && last->indexLength == 0)) return nullptr;
  } else if (primitive == GX_LINES) {
    if (last->vertexCount % 2 != 0 || count % 2 != 0) return nullptr;
  }
  return last;
}

// Appends one draw's vertices (and indices) to the last draw; false when the staging cannot take
// them (the caller then makes a new draw).
bool join_once(GxDrawRecord& last, uint8_t primitive, uint32_t count, const uint8_t* vertices, uint32_t length,
               const VertexConversionPlan* plan) {
  const uint32_t kind = primitive_kind(primitive);
  const uint32_t bytes = plan != nullptr ? count * plan->outputStride : length;
  const uint32_t index_bytes = kind != 0 ? 0 : (index_count(primitive, count + last.vertexCount)) * 2 + 4;
  if (!gfx::staging_fits(0, (uint64_t(bytes) + 3) & ~3ull) ||
      (index_bytes != 0 && !gfx::staging_fits(2, (uint64_t(index_bytes) + 3) & ~3ull))) {
    return false;
  }
  const uint8_t* source = vertices;
  if (plan != nullptr) {
    g_deindexBuffer.reset();
    convert_counted(*plan, vertices, count, g_deindexBuffer.append_uninitialized(bytes));
    source = g_deindexBuffer.data();
  }
  if (gfx::range_offset(gfx::push_verts(source, bytes, 0)) == 0xFFFFFFFFu) return false;
  last.vertexLength += bytes;
  if (kind == 1) last.instanceCount += count / 2;
  if (kind == 3) last.instanceCount += count;
  if (kind == 0) {
    if (last.indexLength == 0 && primitive != GX_TRIANGLES) {
      g_indexBuffer.reset();
      const uint32_t n = append_indices(g_indexBuffer, GX_TRIANGLES, 0, last.vertexCount);
      const uint64_t range = gfx::push_indices(g_indexBuffer.data(), g_indexBuffer.size(), 4);
      if (gfx::range_offset(range) == 0xFFFFFFFFu) return false;
      last.indexOffset = gfx::range_offset(range);
      last.indexLength = gfx::range_size(range);
      last.indexCount = n;
    }
    if (last.indexLength != 0) {
      g_indexBuffer.reset();
      const uint32_t n = append_indices(g_indexBuffer, primitive, last.vertexCount, count);
      const uint64_t range = gfx::push_indices(g_indexBuffer.data(), g_indexBuffer.size(), 0);
      if (gfx::range_offset(range) == 0xFFFFFFFFu) return false;
      last.indexLength += gfx::range_size(range);
      last.indexCount += n;
    }
  }
  last.vertexCount += count;
  ++g_joined;
  gfx::count_merged_draw();
  if (gfx::frame_stats_enabled()) add_stat(g_drawFrameCounters.mergedDraws, 1);
  return true;
}

void new_draw(uint8_t primitive, uint8_t format, uint16_t count, const uint8_t* vertices, uint32_t length,
              const VertexConversionPlan* plan) {
  uint64_t vertex_range = 0;
  if (!push_draw_vertices(vertex_range, plan, vertices, length, count)) return;
  uint64_t index_range = 0;
  uint32_t indices = 0;
  if (!push_draw_indices(primitive, count, index_range, indices)) return;
  record_draw(primitive, format, count, vertex_range, index_range, indices, 0);
}

void line_strip(uint8_t format, uint16_t count, uint32_t size, const uint8_t* vertices) {
  for (uint32_t t = 0; t + 1 < count;) {
    const uint32_t segments = std::min<uint32_t>(count - 1 - t, kStripChunk);
    g_stripBuffer.reset();
    uint8_t* out = g_stripBuffer.append_uninitialized(uint64_t(segments) * 2 * size);
    for (uint32_t j = 0; j < segments; ++j) {
      std::memcpy(out + uint64_t(j) * 2 * size, vertices + uint64_t(t + j) * size, 2 * size);
    }
    // The buffer is reused by the nested call only after it has been consumed.
    gfx::ByteBuffer chunk = std::move(g_stripBuffer);
    Reader reader(chunk.data(), uint32_t(chunk.size()));
    handle_draw(0, GX_LINES, format, uint16_t(2 * segments), reader);
    g_stripBuffer = std::move(chunk);
    t += segments;
  }
}

}  // namespace

uint32_t index_count(uint8_t primitive, uint32_t count) {
  const uint32_t n = count & 0xFFFF;
  switch (primitive) {
    case GX_QUADS: return n / 4 * 6;
    case GX_TRIANGLES: return n / 3 * 3;
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN: return n < 3 ? 0 : 3 * n - 6;
    case GX_LINES:
    case GX_LINESTRIP:
    case GX_POINTS: return 6;
    default:
      log_last_draw();
      kFifoLog.fatal("unsupported primitive type {}", primitive);
  }
}

void write_indices(uint16_t* out, uint8_t primitive, uint32_t base, uint32_t count) {
  const auto b = [base](uint32_t i) { return uint16_t(base + i); };
  switch (primitive) {
    case GX_QUADS:
      for (uint32_t q = 0; q + 4 <= count; q += 4) {
        const uint16_t quad[6] = {b(q), b(q + 1), b(q + 2), b(q + 2), b(q + 3), b(q)};
        std::memcpy(out, quad, sizeof quad);
        out += 6;
      }
      return;
    case GX_TRIANGLES:
      for (uint32_t i = 0; i < count / 3 * 3; ++i) *out++ = b(i);
      return;
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN:
      if (count < 3) return;
      *out++ = b(0);
      *out++ = b(1);
      *out++ = b(2);
      for (uint32_t i = 3; i < count; ++i) {
        if (primitive == GX_TRIANGLEFAN) {
          *out++ = b(0);
          *out++ = b(i - 1);
        } else if (i % 2 == 0) {
          *out++ = b(i - 2);
          *out++ = b(i - 1);
        } else {
          *out++ = b(i - 1);
          *out++ = b(i - 2);
        }
        *out++ = b(i);
      }
      return;
    default: {
      static constexpr uint16_t kQuad[6] = {0, 1, 3, 3, 2, 0};
      std::memcpy(out, kQuad, sizeof kQuad);
      return;
    }
  }
}

uint16_t* append_index_space(gfx::ByteBuffer& buffer, uint32_t count, bool align, uint64_t* offset) {
  if (align && buffer.size() % 4 != 0) buffer.append_zeroed(4 - buffer.size() % 4);
  if (offset != nullptr) *offset = buffer.size();
  return reinterpret_cast<uint16_t*>(buffer.append_uninitialized(uint64_t(count) * 2));
}

uint32_t append_indices(gfx::ByteBuffer& buffer, uint8_t primitive, uint32_t base, uint32_t count) {
  const uint32_t n = index_count(primitive, count);
  if (n == 0) return 0;
  write_indices(append_index_space(buffer, n, false, nullptr), primitive, base, count);
  return n;
}

bool push_draw_vertices(uint64_t& range, const VertexConversionPlan* plan, const uint8_t* data, uint32_t length,
                        uint32_t count) {
  if (plan != nullptr && plan->active) {
    g_deindexBuffer.reset();
    const uint64_t bytes = uint64_t(count) * plan->outputStride;
    convert_counted(*plan, data, count, g_deindexBuffer.append_uninitialized(bytes));
    range = gfx::push_verts(g_deindexBuffer.data(), bytes, 4);
  } else {
    range = gfx::push_verts(data, length, 4);
  }
  if (gfx::range_offset(range) != 0xFFFFFFFFu) return true;
  note_staging_full();
  return false;
}

bool push_draw_indices(uint8_t primitive, uint32_t count, uint64_t& range, uint32_t& indices) {
  range = 0;
  indices = 0;
  if (primitive == GX_TRIANGLES) return true;
  g_indexBuffer.reset();
  indices = append_indices(g_indexBuffer, primitive, 0, count);
  range = gfx::push_indices(g_indexBuffer.data(), g_indexBuffer.size(), 4);
  if (gfx::range_offset(range) != 0xFFFFFFFFu) return true;
  note_staging_full();
  return false;
}

void handle_draw(uint8_t opcode, uint8_t primitive, uint8_t format, uint16_t count, Reader& reader) {
  ProcessorState& s = S();
  DrawState& d = g_drawState;
  const VertexTimer timer;
  if (s.nativeDraw) {
    s.nativeDraw = 0;
    s.dirty |= DirtyPipeline;
  }
  ++g_submitted;
  g_submittedVertices += count;
  const uint32_t size = vertex_size(format);
  note_draw(primitive, format, count, size);
  const uint32_t length = uint32_t(count) * size;
  if (reader.remaining() < length) report_vertex_overrun(length, reader);
  const uint8_t* vertices = reader.data + reader.pos;
  if (!gfx::frame_recording_active()) {
    reader.skip(length);
    return;
  }
  if (check_vertex_arrays(vertices, format, primitive, count, size)) {
    reader.skip(length);
    return;
  }
  if (primitive == GX_LINESTRIP) {
    reader.skip(length);
    line_strip(format, count, size, vertices);
    return;
  }
  if (primitive != GX_LINES && primitive != GX_POINTS && count < (primitive == GX_QUADS ? 4u : 3u)) {
    reader.skip(length);
    return;
  }
  const VertexConversionPlan* plan = nullptr;
  if (s.deindexVertices) {
    build_conversion_plan(format);
    if (g_conversionPlan.active) plan = &g_conversionPlan;
  }
  if (s.dirty != 0 || int32_t(format) != d.preparedFormat) refresh_pipeline_state(primitive, format);
  const bool changed = int32_t(format) != d.preparedFormat || primitive_kind(primitive) != d.lastKind;
  bool none = true;
  GxDrawRecord* last = joinable_draw(primitive, count, changed, none);
  if (last == nullptr) {
    count_join_failure(changed, none);
    reader.skip(length);
    new_draw(primitive, format, count, vertices, length, plan);
    return;
  }
  s.dirty &= uint8_t(~DirtyStorage);
  uint32_t n = count;
  for (;;) {
    const uint8_t* at = reader.data + reader.pos;
    const uint32_t bytes = n * size;
    reader.skip(bytes);
    if (!join_once(*last, primitive, n, at, bytes, plan)) {
      new_draw(primitive, format, uint16_t(n), at, bytes, plan);
      return;
    }
    if (opcode == 0 || reader.remaining() < 3 || reader.data[reader.pos] != opcode) return;
    const uint32_t next = uint32_t(reader.data[reader.pos + 1]) << 8 | reader.data[reader.pos + 2];
    if (next == 0 || last->vertexCount + next > kMaxJoinedVertices || reader.remaining() - 3 < next * size) return;
    if ((primitive == GX_LINES && next % 2 != 0) || (primitive == GX_TRIANGLES && next % 3 != 0)) return;
    reader.skip(3);
    note_draw(primitive, format, next, size);
    n = next;
  }
}

uint64_t joined_draws() { return g_joined; }
uint64_t submitted_draws() { return g_submitted; }
uint64_t submitted_vertices() { return g_submittedVertices; }

}  // namespace ruvive::gx
