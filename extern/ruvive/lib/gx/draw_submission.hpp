// Draw submission: every draw command the processor decodes becomes a draw of the current frame.
// Line strips are rewritten as line lists, a draw joins the draw recorded just before it when
// nothing relevant changed (runs of identical commands are absorbed by peeking at the stream),
// and otherwise its vertex bytes and a 16-bit index list are staged and handed to the recorder.
// Runs on the FIFO processor thread.
#pragma once

#include <cstdint>

#include "gfx/byte_buffer.hpp"
#include "gx/reader.hpp"
#include "gx/vertex_conversion.hpp"

namespace ruvive::gx {

// The opcode byte is the command's first byte from a stream, 0 for internal calls; the reader
// stands at the first vertex byte and is left behind the last one consumed.
void handle_draw(uint8_t opcode, uint8_t primitive, uint8_t format, uint16_t count, Reader& reader);

// 16-bit indices a draw of `count` vertices needs (fatal for a primitive with no index pattern).
uint32_t index_count(uint8_t primitive, uint32_t count);
// Writes index_count(primitive, count) indices for vertices starting at `base`.
void write_indices(uint16_t* destination, uint8_t primitive, uint32_t base, uint32_t count);
// Room for `count` indices at the end of `buffer`, zero-padded to 4 bytes first when `align`.
uint16_t* append_index_space(gfx::ByteBuffer& buffer, uint32_t count, bool align, uint64_t* offset);
uint32_t append_indices(gfx::ByteBuffer& buffer, uint8_t primitive, uint32_t base, uint32_t count);

// Stages a new draw's vertices (converted through `plan` when it is active); false when the
// staging is full (counted for the frame's report).
bool push_draw_vertices(uint64_t& range, const VertexConversionPlan* plan, const uint8_t* data, uint32_t length,
                        uint32_t count);
// Stages the index list of a new draw (none for plain triangles); false when the staging is full.
bool push_draw_indices(uint8_t primitive, uint32_t count, uint64_t& range, uint32_t& indices);

// Draws that joined an earlier one, and draw commands handled, since start (for tests and the
// benchmark).
uint64_t joined_draws();
uint64_t submitted_draws();
uint64_t submitted_vertices();

}  // namespace ruvive::gx
