#include "gx/resident_lists.hpp"

#include <vector>

#include "gfx/byte_buffer.hpp"
#include "gfx/staging.hpp"
#include "gx/command_processor.hpp"
#include "gx/draw_diagnostics.hpp"
#include "gx/draw_recording.hpp"
#include "gx/draw_submission.hpp"
#include "gx/gx_types.hpp"
#include "gx/processor_state.hpp"
#include "gx/vertex_size.hpp"
#include "log.hpp"

namespace ruvive::gx {

namespace {

constexpr LogModule kFifoLog{"ruvive::gx::fifo"};
constexpr uint32_t kMaxBatchVertices = 65535;

void pad4(gfx::ByteBuffer& buffer) {
  if (buffer.size() % 4 != 0) buffer.append_zeroed(4 - buffer.size() % 4);
}

void interpret(const gfx::ResidentEntry& entry, uint32_t length) {
  command_processor::process(entry.bytes->data(), length,
                             entry.kitRecorded ? StreamSource::RecordedList : StreamSource::DisplayList);
}

}  // namespace

uint32_t resident_index_count(uint8_t primitive, uint32_t n) {
  switch (primitive) {
    case GX_QUADS: return n % 4 != 0 || n < 4 ? 0 : n / 4 * 6;
    case GX_TRIANGLES: return n % 3 != 0 || n < 3 ? 0 : n;
    case GX_TRIANGLESTRIP:
    case GX_TRIANGLEFAN: return n < 3 ? 0 : 3 * n - 6;
    default: return 0;
  }
}

void prepare_resident_batches(gfx::ResidentEntry& entry) {
  const std::vector<uint8_t>& list = *entry.bytes;
  gfx::ByteBuffer vertices, indices;
  std::vector<gfx::ResidentBatch> batches;
  uint32_t sizes[8] = {};
  const size_t end = list.size();
  size_t p = 0;
  while (p < end) {
    const uint8_t b = list[p];
    if (b == 0) {
      ++p;
      continue;
    }
    if (b < 0x80 || end - p < 3) return;
    const uint8_t primitive = b & 0xF8;
    const uint32_t format = b & 7;
    const uint32_t count = uint32_t(list[p + 1]) << 8 | list[p + 2];
    const uint32_t index_count = resident_index_count(primitive, count);
    if (index_count == 0 || index_count > 65535) return;
    if (sizes[format] == 0) sizes[format] = vertex_size(format);
    const uint32_t size = sizes[format];
    if (size == 0) return;
    const uint64_t bytes = uint64_t(count) * size;
    if (end - p - 3 < bytes) return;
    const auto at = uint32_t(p + 3);
    if (batches.empty() || batches.back().format != format ||
        uint32_t(batches.back().vertexCount) + count > kMaxBatchVertices) {
      pad4(vertices);
      pad4(indices);
      gfx::ResidentBatch batch;
      batch.format = format;
      batch.vertexOffset = uint32_t(vertices.size());
      batch.indexOffset = uint32_t(indices.size());
      batch.listOffset = at;
      batch.contiguous = 1;
      batches.push_back(batch);
    }
    gfx::ResidentBatch& batch = batches.back();
    if (uint64_t{batch.listOffset} + batch.vertexBytes != at) batch.contiguous = 0;
    vertices.append(list.data() + at, bytes);
    batch.indexCount += append_indices(indices, primitive, batch.vertexCount, count);
    batch.vertexCount = uint16_t(batch.vertexCount + count);
    batch.vertexBytes += uint32_t(bytes);
    p = at + bytes;
  }
  if (batches.empty()) return;
  if (!gfx::make_display_list_resident(entry, {vertices.data(), size_t(vertices.size())},
                                       {indices.data(), size_t(indices.size())})) {
    return;
  }
  std::copy(std::begin(sizes), std::end(sizes), std::begin(entry.arrayIdentities));
  entry.recordedDraws = std::move(batches);
}

void call_resident_display_list(uint64_t address, uint32_t length) {
  gfx::ResidentEntry* entry = gfx::find_resident(address);
  if (entry == nullptr || entry->bytes == nullptr || entry->bytes->size() < length) {
    kFifoLog.error("GX_RUVIVE_RESIDENT_CALL_DL: {} is not retained with {} bytes", address, length);
    return;
  }
  ProcessorState& s = g_processorState;
  if (s.deindexVertices) {
    interpret(*entry, length);
    return;
  }
  if (!entry->recordedDraws.empty()) {
    for (uint32_t format = 0; format < 8; ++format) {
      if (entry->arrayIdentities[format] != 0 && entry->arrayIdentities[format] != vertex_size(format)) {
        gfx::release_display_list_ranges(*entry);
        break;
      }
    }
  }
  if (entry->recordedDraws.empty() && !entry->displayListAttempted) {
    entry->displayListAttempted = true;
    prepare_resident_batches(*entry);
  }
  if (entry->recordedDraws.empty()) {
    interpret(*entry, length);
    return;
  }
  // Resident batches are storage-layout draws, whatever the last cached surface was.
  if (s.nativeDraw) {
    s.nativeDraw = 0;
    s.dirty |= DirtyPipeline;
  }
  for (const gfx::ResidentBatch& batch : entry->recordedDraws) {
    const uint32_t size = vertex_size(batch.format);
    const uint8_t* bytes = batch.contiguous ? entry->bytes->data() + batch.listOffset : nullptr;
    if (check_vertex_arrays(bytes, batch.format, GX_TRIANGLES, batch.vertexCount, size)) continue;
    record_draw(GX_TRIANGLES, batch.format, batch.vertexCount,
                gfx::make_range(uint64_t{entry->vertices.offset} + batch.vertexOffset, batch.vertexBytes),
                gfx::make_range(uint64_t{entry->indices.offset} + batch.indexOffset, uint64_t{batch.indexCount} * 2),
                batch.indexCount, 0);
  }
  g_drawState.preparedFormat = 8;
}

}  // namespace ruvive::gx
