#include "gfx/file_services.hpp"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_iostream.h>
#include <SDL3/SDL_properties.h>
#include <SDL3/SDL_stdinc.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>
#include <system_error>
#include <vector>

namespace fs = std::filesystem;

namespace ruvive {
namespace {

std::atomic<bool> g_config_writes_suspended{false};
std::atomic<uint64_t> g_temporary_counter{0};

constexpr int kTemporaryAttempts = 32;

// Makes what was written to the stream durable before the rename publishes it.
bool sync_stream(SDL_IOStream* stream, const fs::path& path) {
  const SDL_PropertiesID props = SDL_GetIOProperties(stream);
  if (auto* file = static_cast<std::FILE*>(SDL_GetPointerProperty(props, SDL_PROP_IOSTREAM_STDIO_FILE_POINTER, nullptr))) {
    return std::fflush(file) == 0 && fsync(fileno(file)) == 0;
  }
  const Sint64 fd = SDL_GetNumberProperty(props, SDL_PROP_IOSTREAM_FILE_DESCRIPTOR_NUMBER, -1);
  if (fd >= 0) return fsync(static_cast<int>(fd)) == 0;
  // A stream that does not show its descriptor: any descriptor of the same file syncs its data.
  const int other = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (other < 0) return false;
  const bool ok = fsync(other) == 0;
  ::close(other);
  return ok;
}

// Makes a rename inside the folder durable.
void sync_folder(const fs::path& folder) {
  const int fd = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  fsync(fd);
  ::close(fd);
}

fs::path parent_folder(const fs::path& path) {
  return path.has_relative_path() ? path.parent_path() : fs::path{};
}

}  // namespace

bool copy_stream(SDL_IOStream* source, SDL_IOStream* destination) {
  std::vector<uint8_t> buffer(65536);
  for (;;) {
    const size_t n = SDL_ReadIO(source, buffer.data(), buffer.size());
    if (n == 0) break;
    if (!write_exact(destination, buffer.data(), n)) return false;
  }
  return SDL_GetIOStatus(source) == SDL_IO_STATUS_EOF;
}

FileBytes read_file(const fs::path& path, uint64_t limit) {
  FileBytes result;
  SDL_IOStream* stream = open_io(path, "rb");
  if (stream == nullptr) return result;
  try {
    const Sint64 size = SDL_GetIOSize(stream);
    if (size < 0) {
      // SDL's error is set.
    } else if (uint64_t(size) > limit) {
      SDL_SetError("File is too large: %lld bytes", static_cast<long long>(size));
    } else if (size == 0) {
      result.ok = true;
    } else {
      result.bytes.assign(size_t(size), 0);
      result.ok = read_exact(stream, result.bytes.data(), result.bytes.size());
      if (!result.ok) std::vector<uint8_t>().swap(result.bytes);
    }
  } catch (const std::exception& e) {
    std::vector<uint8_t>().swap(result.bytes);
    result.ok = false;
    SDL_SetError("Failed to read file: %s", e.what());
  }
  close_io(stream);
  return result;
}

bool write_file(const fs::path& path, const void* bytes, size_t count) {
  try {
    if (!ruvive::create_directory(parent_folder(path))) return false;
    SDL_IOStream* stream = open_io(path, "wb");
    if (stream == nullptr) return false;
    if (!write_exact(stream, bytes, count)) {
      const std::string error = SDL_GetError();
      SDL_CloseIO(stream);
      return SDL_SetError("%s", error.c_str());
    }
    return SDL_CloseIO(stream);
  } catch (const std::exception& e) {
    return SDL_SetError("Failed to write file: %s", e.what());
  }
}

bool write_file_atomic(const fs::path& destination, const void* bytes, size_t count) {
  AtomicFileWriter writer;
  if (!writer.open(destination, AtomicFileWriter::kFresh)) return false;
  if (!write_exact(writer.stream(), bytes, count)) return false;
  return writer.commit();
}

std::string path_to_utf8(const fs::path& path) {
  const std::u8string text = path.u8string();
  return std::string(reinterpret_cast<const char*>(text.data()), text.size());
}

fs::path path_from_utf8(std::string_view utf8) {
  return fs::path(std::u8string(reinterpret_cast<const char8_t*>(utf8.data()), utf8.size()));
}

SDL_IOStream* open_io(const fs::path& path, const char* mode) { return SDL_IOFromFile(path_to_utf8(path).c_str(), mode); }

void close_io(SDL_IOStream* stream) {
  if (stream != nullptr) SDL_CloseIO(stream);
}

bool read_exact(SDL_IOStream* stream, void* buffer, size_t count) {
  if (stream == nullptr) return SDL_InvalidParamError("stream");
  if (count == 0) return true;
  if (buffer == nullptr) return SDL_InvalidParamError("dst");
  auto* out = static_cast<uint8_t*>(buffer);
  size_t done = 0;
  while (done < count) {
    const size_t n = SDL_ReadIO(stream, out + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done == count;
}

bool write_exact(SDL_IOStream* stream, const void* bytes, size_t count) {
  if (stream == nullptr) return SDL_InvalidParamError("stream");
  if (count == 0) return true;
  if (bytes == nullptr) return SDL_InvalidParamError("src");
  const auto* in = static_cast<const uint8_t*>(bytes);
  size_t done = 0;
  while (done < count) {
    const size_t n = SDL_WriteIO(stream, in + done, count - done);
    if (n == 0) break;
    done += n;
  }
  return done == count;
}

bool read_exact_at(SDL_IOStream* stream, uint64_t offset, void* buffer, size_t count) {
  if (offset > uint64_t(INT64_MAX)) return SDL_SetError("Read offset is too large");
  if (stream == nullptr) return SDL_InvalidParamError("stream");
  if (SDL_SeekIO(stream, Sint64(offset), SDL_IO_SEEK_SET) != Sint64(offset)) return false;
  return read_exact(stream, buffer, count);
}

bool write_exact_at(SDL_IOStream* stream, uint64_t offset, const void* bytes, size_t count) {
  if (offset > uint64_t(INT64_MAX)) return SDL_SetError("Write offset is too large");
  if (stream == nullptr) return SDL_InvalidParamError("stream");
  if (SDL_SeekIO(stream, Sint64(offset), SDL_IO_SEEK_SET) != Sint64(offset)) return false;
  return write_exact(stream, bytes, count);
}

bool create_directory(const fs::path& path) {
  if (path.empty()) return true;
  std::error_code ec;
  fs::create_directories(path, ec);
  if (fs::is_directory(path, ec)) return true;
  return SDL_SetError("Failed to create %s: %s", path_to_utf8(path).c_str(), ec ? ec.message().c_str() : "not a folder");
}

bool AtomicFileWriter::open(const fs::path& destination, int mode) {
  abort();
  if (!ruvive::create_directory(parent_folder(destination))) return false;
  const std::string target = path_to_utf8(destination);

  // A fresh name claimed exclusively, so two writers never share a temporary file.
  fs::path temporary;
  for (int attempt = 0; attempt < kTemporaryAttempts && temporary.empty(); ++attempt) {
    const uint64_t n = (uint64_t(SDL_rand_bits()) << 32) ^ g_temporary_counter.fetch_add(1);
    const fs::path candidate = path_from_utf8(target + ".tmp-" + std::to_string(n));
    if (std::FILE* claimed = std::fopen(candidate.c_str(), "wbx")) {
      std::fclose(claimed);
      temporary = candidate;
    } else if (attempt + 1 == kTemporaryAttempts) {
      SDL_SetError("Failed to open atomic file: %s", std::strerror(errno));
    }
  }
  if (temporary.empty()) return false;
  std::error_code ignored;
  SDL_IOStream* stream = open_io(temporary, "r+b");
  if (stream == nullptr) {
    fs::remove(temporary, ignored);
    return false;
  }

  if (mode != kFresh) {
    std::error_code ec;
    const fs::file_status status = fs::status(destination, ec);
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) {
      close_io(stream);
      fs::remove(temporary, ignored);
      return SDL_SetError("Failed to inspect destination: %s", ec.message().c_str());
    }
    const bool exists = !ec && fs::exists(status);
    if (mode == kCopy || exists) {
      SDL_IOStream* source = open_io(destination, "rb");
      const bool copied = source != nullptr && copy_stream(source, stream) && SDL_SeekIO(stream, 0, SDL_IO_SEEK_SET) == 0;
      const std::string error = SDL_GetError();
      close_io(source);
      if (!copied) {
        close_io(stream);
        fs::remove(temporary, ignored);
        return SDL_SetError("%s", error.c_str());
      }
    }
  }
  stream_ = stream;
  destination_ = destination;
  temporary_ = temporary;
  return true;
}

bool AtomicFileWriter::commit() {
  if (stream_ == nullptr) return SDL_SetError("Atomic file writer is not open");
  std::string error;
  if (!SDL_FlushIO(stream_)) {
    error = SDL_GetError();
  } else if (!sync_stream(stream_, temporary_)) {
    error = std::string("Failed to write atomic file: ") + std::strerror(errno);
  }
  const bool closed = SDL_CloseIO(stream_);
  stream_ = nullptr;
  if (error.empty() && !closed) error = SDL_GetError();
  if (error.empty()) {
    std::error_code ec;
    fs::rename(temporary_, destination_, ec);
    if (!ec) {
      sync_folder(parent_folder(destination_));
      temporary_.clear();
      destination_.clear();
      return true;
    }
    error = "Failed to replace " + path_to_utf8(destination_) + ": " + ec.message();
  }
  abort();
  return SDL_SetError("%s", error.c_str());
}

void AtomicFileWriter::abort() {
  close_io(stream_);
  stream_ = nullptr;
  if (!temporary_.empty()) {
    std::error_code ignored;
    fs::remove(temporary_, ignored);
  }
  temporary_.clear();
  destination_.clear();
}

void suspend_config_writes_now() { g_config_writes_suspended.store(true); }
bool config_writes_suspended() { return g_config_writes_suspended.load(); }
void resume_config_writes_for_testing() { g_config_writes_suspended.store(false); }

}  // namespace ruvive
