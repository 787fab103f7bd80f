// libFuzzer target for the controls-file reader and writer. Any input must be taken or refused
// with a "line N: " error; an accepted text written back out must read back to the same bindings
// and the same text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "platform/input/controls_file.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  PortInput::UserBindings bindings;
  std::string error;
  if (!ParseControlsFile(text, bindings, error)) {
    if (!error.starts_with("line ")) std::abort();
    return 0;
  }
  const std::string once = SerializeUserBindings(bindings);
  PortInput::UserBindings again;
  if (!ParseControlsFile(once, again, error)) std::abort();
  if (!SameUserBindings(again, bindings)) std::abort();
  if (SerializeUserBindings(again) != once) std::abort();
  return 0;
}

// How tools/run-fuzzers.sh builds this target:
// fuzz-sources: platform/input/controls_reader.cpp platform/input/controls_writer.cpp
// fuzz-sources: platform/input/bind_rows.cpp platform/input/input_actions.cpp
