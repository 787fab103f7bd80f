#include "gx/command_interpreter_interim.hpp"

#include "gx/gx_command_stream.hpp"
#include "log.hpp"

namespace ruvive::gx {
namespace {

constexpr LogModule kLog{"ruvive::gx"};

uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }

void need(uint32_t bytes, uint32_t offset, uint32_t size) {
  if (size - offset < bytes) kLog.fatal("Reader overrun: need {} bytes at offset {}, have {}", bytes, offset, size - offset);
}

}  // namespace

uint64_t interpret_commands(const uint8_t* data, uint32_t size) {
  uint32_t at = 0;
  while (at < size) {
    const uint8_t opcode = data[at] & GX_OPCODE_MASK;
    uint32_t length = 0;
    switch (opcode) {
      case GX_CMD_NOP:
      case GX_CMD_INVL_VC:
        length = 1;
        break;
      case GX_CMD_LOAD_CP_REG:
        length = 6;
        break;
      case GX_CMD_LOAD_XF_REG:
        need(5, at, size);
        length = 5 + 4 * ((be32(data + at + 1) >> 16) + 1);
        break;
      case GX_CMD_LOAD_INDX_A:
      case GX_CMD_LOAD_INDX_B:
      case GX_CMD_LOAD_INDX_C:
      case GX_CMD_LOAD_INDX_D:
        length = 5;
        break;
      case GX_CMD_CALL_DL:
        length = 9;
        break;
      case GX_CMD_LOAD_BP_REG & GX_OPCODE_MASK: {
        need(5, at, size);
        at += 5;
        if (data[at - 4] == reg::BP_DRAW_DONE) return uint64_t{1} << 32 | at;
        continue;
      }
      default:
        // Draws and the port's own commands carry variable payloads: the rest of the range.
        return size;
    }
    need(length, at, size);
    at += length;
  }
  return size;
}

void reset_command_processor() {}

void command_processor_end_frame() {}

}  // namespace ruvive::gx
