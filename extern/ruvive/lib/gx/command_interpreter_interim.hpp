// Stand-in for the GX command processor that the FIFO processor thread calls: it walks whole
// commands and reports the draw-done marker, but records nothing.
#pragma once

#include <cstdint>

namespace ruvive::gx {

// Interprets whole commands at the start of [data, data + size). Low 32 bits: bytes consumed;
// bits 32-39: 1 when it stopped right after a draw-done register write. Fatal when a command is
// cut off at the end of the range.
uint64_t interpret_commands(const uint8_t* data, uint32_t size);
// Resets every piece of interpreter state to its start-up value.
void reset_command_processor();
// Per-frame reset of the interpreter's transient state.
void command_processor_end_frame();

}  // namespace ruvive::gx
