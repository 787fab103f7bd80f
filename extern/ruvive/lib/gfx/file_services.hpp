// The kit's file services: UTF-8 paths, SDL IO streams opened by path, exact reads and writes
// (also at an offset), whole-file reads and writes, folder creation, the atomic file writer (a
// temporary sibling file that is synced and replaces the destination on commit) and the switch
// that stops the kit's configuration writes. Failures are a false or empty result with SDL's error
// text set.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

struct SDL_IOStream;

namespace ruvive {

std::string path_to_utf8(const std::filesystem::path& path);
std::filesystem::path path_from_utf8(std::string_view utf8);

// An SDL IO stream on the file, or null (SDL's error set).
SDL_IOStream* open_io(const std::filesystem::path& path, const char* mode);
void close_io(SDL_IOStream* stream);

bool read_exact(SDL_IOStream* stream, void* buffer, size_t count);
bool write_exact(SDL_IOStream* stream, const void* bytes, size_t count);
// Seek from the start, then read or write exactly; offsets above the signed 64-bit range fail with
// "Read offset is too large" / "Write offset is too large".
bool read_exact_at(SDL_IOStream* stream, uint64_t offset, void* buffer, size_t count);
bool write_exact_at(SDL_IOStream* stream, uint64_t offset, const void* bytes, size_t count);

// Creates the folder and its missing parents; true when the folder exists afterwards.
bool create_directory(const std::filesystem::path& path);

// Whole-file reads refuse files above this size (the kit reads no file near it).
inline constexpr uint64_t kReadFileLimit = uint64_t{1} << 30;
struct FileBytes {
  std::vector<uint8_t> bytes;
  bool ok = false;
};
// The whole file; a missing, unreadable or oversized file (above `limit`) is a failure.
FileBytes read_file(const std::filesystem::path& path, uint64_t limit = kReadFileLimit);
// Creates the parent folder, then writes the file (not atomically).
bool write_file(const std::filesystem::path& path, const void* bytes, size_t count);
// Copies the rest of the source into the destination; true only when the source reached its end.
bool copy_stream(SDL_IOStream* source, SDL_IOStream* destination);

class AtomicFileWriter {
 public:
  enum Mode : int {
    kFresh = 0,         // start from an empty file
    kCopyIfExists = 1,  // start from a copy of the destination when it exists
    kCopy = 2,          // start from a copy of the destination, which must exist
  };

  AtomicFileWriter() = default;
  AtomicFileWriter(const AtomicFileWriter&) = delete;
  AtomicFileWriter& operator=(const AtomicFileWriter&) = delete;
  ~AtomicFileWriter() { abort(); }

  // Creates the destination's folder and a new temporary file beside it ("<destination>.tmp-<n>").
  // False, with the writer closed, when that fails or the destination cannot be inspected.
  bool open(const std::filesystem::path& destination, int mode = kFresh);
  bool is_open() const { return stream_ != nullptr; }
  SDL_IOStream* stream() const { return stream_; }
  // Flushes the temporary file to the disk and renames it over the destination. On failure the
  // destination stays as it was and the temporary file is removed.
  bool commit();
  // Closes and removes an uncommitted temporary file.
  void abort();

 private:
  SDL_IOStream* stream_ = nullptr;
  std::filesystem::path destination_;
  std::filesystem::path temporary_;
};

// The bytes replace the destination whole, or the destination stays as it was.
bool write_file_atomic(const std::filesystem::path& destination, const void* bytes, size_t count);

// After this the keyboard-bindings, controller-mapping and controller-ports writers stop writing
// for the rest of the run.
void suspend_config_writes_now();
bool config_writes_suspended();
// Lifts the suspension again (tests only).
void resume_config_writes_for_testing();

}  // namespace ruvive
