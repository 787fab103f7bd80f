// File services of the kit's file layer: an atomic file writer (a temporary file that replaces the
// destination on commit), reading helpers, and the switch that stops configuration writes.
#pragma once

#include <cstdio>
#include <filesystem>
#include <string>

namespace ruvive {

// Errors are reported through SDL_SetError, so callers print SDL_GetError().
class AtomicFileWriter {
 public:
  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter() { close(); }

  bool open(const std::filesystem::path& destination);
  std::FILE* stream() const { return file_; }
  bool commit();
  // Discards an uncommitted temporary file.
  void close();

 private:
  std::FILE* file_ = nullptr;
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
};

bool write_exact(std::FILE* stream, const void* bytes, size_t count);
std::FILE* open_for_reading(const std::filesystem::path& path);
bool read_exact(std::FILE* stream, void* buffer, size_t count);
std::string path_to_utf8(const std::filesystem::path& path);

// After this, the keyboard-bindings, controller-mapping and controller-ports writers stop writing
// for the rest of the run.
void suspend_config_writes_now();
bool config_writes_suspended();

}  // namespace ruvive
