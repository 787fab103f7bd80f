#include "gfx/file_io_interim.hpp"

#include <atomic>
#include <cstdio>
#include <random>
#include <system_error>

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <fmt/format.h>

namespace fs = std::filesystem;

namespace ruvive {
namespace {

std::atomic<bool> g_config_writes_suspended{false};

std::string unique_suffix() {
  static std::atomic<uint64_t> counter{0};
  static const uint64_t seed = std::random_device{}() | (uint64_t(std::random_device{}()) << 32);
  return fmt::format(".tmp-{:x}", seed ^ (++counter * 0x9E3779B97F4A7C15ull));
}

}  // namespace

fs::path utf8_to_path(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

std::string path_to_utf8(const fs::path& path) {
  std::u8string s = path.u8string();
  return std::string(reinterpret_cast<const char*>(s.data()), s.size());
}

SDL_IOStream* open_file(const fs::path& path, const char* mode) {
  return SDL_IOFromFile(path_to_utf8(path).c_str(), mode);
}

void close_file(SDL_IOStream* stream) {
  if (stream) SDL_CloseIO(stream);
}

bool read_exact(SDL_IOStream* stream, void* buffer, size_t length) {
  if (length == 0) return true;
  return stream && SDL_ReadIO(stream, buffer, length) == length;
}

bool write_exact(SDL_IOStream* stream, const void* buffer, size_t length) {
  if (length == 0) return true;
  return stream && SDL_WriteIO(stream, buffer, length) == length;
}

bool read_at(SDL_IOStream* stream, int64_t offset, void* buffer, size_t length) {
  if (offset < 0) return SDL_SetError("Read offset is too large");
  if (!stream || SDL_SeekIO(stream, offset, SDL_IO_SEEK_SET) != offset) return false;
  return read_exact(stream, buffer, length);
}

bool write_at(SDL_IOStream* stream, int64_t offset, const void* buffer, size_t length) {
  if (offset < 0) return SDL_SetError("Write offset is too large");
  if (!stream || SDL_SeekIO(stream, offset, SDL_IO_SEEK_SET) != offset) return false;
  return write_exact(stream, buffer, length);
}

bool create_folders(const fs::path& path) {
  std::error_code ec;
  fs::create_directories(path, ec);
  return fs::is_directory(path, ec);
}

std::optional<std::vector<uint8_t>> read_whole_file(const fs::path& path) {
  SDL_IOStream* io = open_file(path, "rb");
  if (!io) return std::nullopt;
  Sint64 size = SDL_GetIOSize(io);
  std::optional<std::vector<uint8_t>> out;
  if (size >= 0) {
    std::vector<uint8_t> bytes(static_cast<size_t>(size));
    if (read_exact(io, bytes.data(), bytes.size())) out = std::move(bytes);
  }
  close_file(io);
  return out;
}

bool write_whole_file(const fs::path& path, const std::vector<uint8_t>& bytes) {
  if (path.has_parent_path()) create_folders(path.parent_path());
  SDL_IOStream* io = open_file(path, "wb");
  if (!io) return false;
  bool ok = write_exact(io, bytes.data(), bytes.size());
  return SDL_CloseIO(io) && ok;
}

bool write_file_atomically(const fs::path& path, const void* bytes, size_t length) {
  AtomicFileWriter writer;
  if (!writer.open(path, AtomicFileWriter::kFresh)) return false;
  if (!write_exact(writer.stream(), bytes, length)) return false;
  return writer.commit();
}

void suspend_config_writes() { g_config_writes_suspended = true; }
bool config_writes_suspended() { return g_config_writes_suspended; }
void resume_config_writes() { g_config_writes_suspended = false; }

bool AtomicFileWriter::open(const fs::path& destination, int mode) {
  abandon();
  std::error_code ec;
  fs::file_status status = fs::status(destination, ec);
  if (ec && ec != std::errc::no_such_file_or_directory) {
    return SDL_SetError("Failed to inspect destination: %s", ec.message().c_str());
  }
  const bool exists = fs::exists(status);
  if (mode == kCopy && !exists) return SDL_SetError("Failed to inspect destination: %s", "no such file");
  if (destination.has_parent_path() && !create_folders(destination.parent_path())) {
    return SDL_SetError("Failed to create folder for %s", path_to_utf8(destination).c_str());
  }
  // Claim a fresh name exclusively, so two writers never share a temporary file.
  fs::path temporary;
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path candidate = destination;
    candidate += unique_suffix();
    if (FILE* f = std::fopen(candidate.c_str(), "wbx")) {
      std::fclose(f);
      temporary = candidate;
      break;
    }
  }
  if (temporary.empty()) return SDL_SetError("Failed to create a temporary file beside %s", path_to_utf8(destination).c_str());
  if (mode != kFresh && exists) {
    fs::copy_file(destination, temporary, fs::copy_options::overwrite_existing, ec);
    if (ec) {
      fs::remove(temporary, ec);
      return SDL_SetError("Failed to copy %s: %s", path_to_utf8(destination).c_str(), ec.message().c_str());
    }
  }
  stream_ = open_file(temporary, "r+b");
  if (!stream_) {
    fs::remove(temporary, ec);
    return false;
  }
  destination_ = destination;
  temporary_ = temporary;
  return true;
}

bool AtomicFileWriter::commit() {
  if (!stream_) return SDL_SetError("Atomic file writer is not open");
  bool closed = SDL_CloseIO(stream_);
  stream_ = nullptr;
  std::error_code ec;
  if (!closed) {
    fs::remove(temporary_, ec);
    return false;
  }
  fs::rename(temporary_, destination_, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
    return SDL_SetError("Failed to replace %s: %s", path_to_utf8(destination_).c_str(), ec.message().c_str());
  }
  return true;
}

void AtomicFileWriter::abandon() {
  if (!stream_) return;
  SDL_CloseIO(stream_);
  stream_ = nullptr;
  std::error_code ec;
  fs::remove(temporary_, ec);
}

}  // namespace ruvive
