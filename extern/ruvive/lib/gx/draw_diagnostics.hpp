// Checks and reports that catch and name bad draws: the optional bounds check of indexed vertex
// arrays, the report of a draw whose vertex bytes run past its stream, the warnings for a full
// staging buffer and for a texture coordinate reading a UV set the vertices lack, and the
// recent-draw history those reports print. Runs on the FIFO processor thread.
#pragma once

#include <cstdint>
#include <string>

#include "gx/pipeline_config.hpp"
#include "gx/processor_state.hpp"
#include "gx/reader.hpp"
#include "gx/shader_config.hpp"

namespace ruvive::gx {

// Appends a draw to the recent-draw ring and remembers it as the last draw.
void note_draw(uint8_t primitive, uint32_t format, uint32_t count, uint32_t size);
// A draw's vertex bytes run past its stream (the reader stands at the first vertex byte). In a
// game display list the rest of the list is abandoned with one error line; in the kit's own
// streams the history is logged and the process ends.
[[noreturn]] void report_vertex_overrun(uint32_t needed, const Reader& reader);
void log_last_draw();
void log_recent_draws();
// The recent-draw history as the report prints it (for tests).
std::string recent_draws_text();

// True when an indexed attribute of the draw reads past its array (the draw must be dropped).
// Checks nothing while the switch is off or without vertex bytes.
bool check_vertex_arrays(const uint8_t* vertices, uint32_t format, uint8_t primitive, uint32_t count, uint32_t size);
struct CheckedAttribute {
  uint32_t attribute;
  uint32_t offset;
  uint32_t elementSize;
  uint8_t indexSize;
};
uint32_t indexed_attributes(uint32_t format, CheckedAttribute (&out)[12]);
bool check_array_extent(uint32_t attribute, const AttributeArray& array, uint32_t stride, uint32_t max_index,
                        uint32_t element_size);
uint32_t attribute_element_size(uint32_t attribute, const AttributeFormat& format);
bool texcoord_in_use(uint32_t attribute);
bool extra_array_in_use(uint8_t primitive);

// True when the push failed; warns once per model.
bool report_full_staging(uint64_t range, const char* buffer);
// Warns once per draw identity and coordinate about a texture coordinate reading a missing UV set.
void check_uv_sets(const PipelineConfig& config, const ShaderUsage& usage);
// Whether the per-eye uniform blocks lie where the multiview shader expects them: the pass's
// multiview mode (0-2) when they do, 0 (single-view pipeline, one error line per process) when not.
// Mode 2 measures the distance between the two eyes' blocks, mode 1 the block's aligned length.
uint8_t check_multiview_uniform(uint8_t mode, uint32_t uniform_size, const uint32_t (&eye_uniforms)[2],
                                uint32_t uniform_length);

}  // namespace ruvive::gx
