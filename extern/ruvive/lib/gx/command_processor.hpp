// The GX command processor: interprets the command stream (gx_command_stream.hpp) one command at
// a time through a bounds-checked reader, decodes BP, CP and XF register loads and the port's
// subcommands into g_processorState, and hands draws to draw submission. Runs on the FIFO
// processor thread; display lists run on the same thread through nested calls.
#pragma once

#include <cstdint>
#include <string>

#include "log.hpp"

#include "gx/processor_state.hpp"
#include "gx/reader.hpp"

namespace ruvive::gx {

// Where the bytes being interpreted came from. Game display lists (read from the disc or the mods
// folder) are data: commands that carry host addresses or hand over heap vectors are refused in
// them, so crafted data cannot make the processor read, write or free arbitrary memory. Lists the
// kit recorded itself through the GX API run like the FIFO.
enum class StreamSource : uint8_t { Fifo, DisplayList, RecordedList };

namespace command_processor {

// Bit 32 of a process result: the run stopped right after a draw-done register load.
constexpr uint64_t kStoppedAtDrawDone = uint64_t{1} << 32;

// Interprets [data, data + size) from its start. Bits 0-31 of the result: bytes consumed; bit 32:
// stopped right after a BP load of register 0x45. A size of 0 returns 0.
uint64_t process(const uint8_t* data, uint32_t size, StreamSource source = StreamSource::Fifo);

// The source of the run in progress on this thread (Fifo outside any run).
StreamSource current_source();

void write_bp(uint32_t word);
void write_cp(uint8_t reg, uint32_t value);
void load_xf(uint16_t address, const uint8_t* words, uint32_t count);
void write_xf_memory(uint32_t address, const uint8_t* words, uint32_t count, bool swap);
bool store_xf_register(uint32_t reg, uint32_t value);
// Reads one port subcommand and its payload (the reader stands after the 0x50 byte). False when
// the subcommand was refused inside a display list: the caller abandons the rest of that list.
bool handle_ruvive_command(Reader& reader);
// Logs that a game display list carried a refused subcommand: at once, then at most once a
// second with the number of lists refused since the last line.
void refuse_in_display_list(uint16_t subcommand);

// Thrown out of a game display list that cannot be read on; the run of that list catches it and
// ends there.
struct AbandonedDisplayList {};

// A malformed command: a truncated one, an unknown command byte, an indexed load outside its
// array, an impossible draw. In a game display list (data read from the disc or a mod) the list is
// abandoned with an error line, rate-limited as refusals are, and the frame goes on. The FIFO and
// lists the kit recorded are the kit's own bytes: there the process ends with `message`.
[[noreturn]] void malformed_stream(const LogModule& module, const std::string& message);
// Reports refusals not yet logged (frame end), when the last line is a second old or `now` is set;
// after a report `now`, the next refusal is logged at once.
void report_refused_lists(bool now = false);
uint32_t decode_pixel_format(uint32_t control, uint32_t constantAlpha);
void recompute_fog_a();

// Frame-end reset of the frame-scoped fields; main thread, after the FIFO drained.
void reset_for_frame();

}  // namespace command_processor

// Entry points of the FIFO thread (the contract above: low 32 bits consumed, bits 32-39 = 1 after
// a draw-done register write).
uint64_t interpret_commands(const uint8_t* data, uint32_t size);
// Resets every piece of interpreter state to its start-up value.
void reset_command_processor();
// Per-frame reset after the frame's final publish.
void command_processor_end_frame();

// The de-index request taken over at frame end (set from any thread).
void request_deindex_vertices(bool on);

// Frame statistics of the processor: ticks per command class and load counts, counted while frame
// statistics are on. `take_processor_stats` reads and clears them.
struct ProcessorStats {
  uint64_t xfTicks, xfLoads, bpTicks, bpLoads, cpTicks, portTicks;
};
ProcessorStats take_processor_stats();

}  // namespace ruvive::gx
