#pragma once

// Minimal stand-in for the kit's file services: SDL file streams opened by path, exact reads and
// writes, whole-file helpers, folder creation, the suspension of configuration writes, and the
// atomic file writer that replaces a file only when all of its new contents are in place.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct SDL_IOStream;

namespace ruvive {

std::filesystem::path utf8_to_path(std::string_view utf8);
std::string path_to_utf8(const std::filesystem::path& path);

SDL_IOStream* open_file(const std::filesystem::path& path, const char* mode);
void close_file(SDL_IOStream* stream);
bool read_exact(SDL_IOStream* stream, void* buffer, size_t length);
bool write_exact(SDL_IOStream* stream, const void* buffer, size_t length);
bool read_at(SDL_IOStream* stream, int64_t offset, void* buffer, size_t length);
bool write_at(SDL_IOStream* stream, int64_t offset, const void* buffer, size_t length);

bool create_folders(const std::filesystem::path& path);
std::optional<std::vector<uint8_t>> read_whole_file(const std::filesystem::path& path);
bool write_whole_file(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
bool write_file_atomically(const std::filesystem::path& path, const void* bytes, size_t length);

void suspend_config_writes();
bool config_writes_suspended();
// Lifts the suspension again (the overlay's configuration reset ends with a restart).
void resume_config_writes();

class AtomicFileWriter {
 public:
  enum Mode : int {
    kFresh = 0,          // start from an empty file
    kCopyIfExists = 1,   // start from a copy of the destination when it exists
    kCopy = 2,           // start from a copy of the destination
  };

  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter() { abandon(); }

  // Creates the destination's folder and the temporary file beside it. False (with the SDL error
  // set) when the writer could not open.
  bool open(const std::filesystem::path& destination, int mode);
  bool is_open() const { return stream_ != nullptr; }
  SDL_IOStream* stream() const { return stream_; }
  // Moves the temporary file over the destination; on failure the destination stays as it was.
  bool commit();
  // Closes and removes the temporary file when the writer is still open.
  void abandon();

 private:
  SDL_IOStream* stream_ = nullptr;
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
};

}  // namespace ruvive
