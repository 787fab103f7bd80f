#include "gfx/file_services_interim.hpp"

#include <SDL3/SDL_error.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <system_error>

namespace ruvive {
namespace {
std::atomic<bool> g_config_writes_suspended{false};
std::atomic<uint32_t> g_temporary_counter{0};
}  // namespace

bool AtomicFileWriter::open(const std::filesystem::path& destination) {
  close();
  std::error_code ec;
  const auto status = std::filesystem::status(destination, ec);
  if ((ec && ec != std::errc::no_such_file_or_directory) || std::filesystem::is_directory(status)) {
    SDL_SetError("Failed to inspect destination: %s",
                 ec ? ec.message().c_str() : "the destination is a folder");
    return false;
  }
  destination_ = destination;
  temporary_ = destination;
  temporary_ += "." + std::to_string(getpid()) + "." + std::to_string(g_temporary_counter.fetch_add(1)) + ".tmp";
  file_ = std::fopen(temporary_.c_str(), "wb+x");
  if (file_ == nullptr) {
    SDL_SetError("Failed to open atomic file: %s", std::strerror(errno));
    return false;
  }
  return true;
}

bool AtomicFileWriter::commit() {
  if (file_ == nullptr) {
    SDL_SetError("Atomic file writer is not open");
    return false;
  }
  const bool flushed = std::fflush(file_) == 0 && fsync(fileno(file_)) == 0;
  const int saved_errno = errno;
  std::fclose(file_);
  file_ = nullptr;
  if (!flushed) {
    SDL_SetError("Failed to write atomic file: %s", std::strerror(saved_errno));
    std::remove(temporary_.c_str());
    return false;
  }
  std::error_code ec;
  std::filesystem::rename(temporary_, destination_, ec);
  if (ec) {
    SDL_SetError("Failed to replace %s: %s", destination_.c_str(), ec.message().c_str());
    std::remove(temporary_.c_str());
    return false;
  }
  return true;
}

void AtomicFileWriter::close() {
  if (file_ != nullptr) {
    std::fclose(file_);
    file_ = nullptr;
    std::remove(temporary_.c_str());
  }
}

bool write_exact(std::FILE* stream, const void* bytes, size_t count) {
  return stream != nullptr && std::fwrite(bytes, 1, count, stream) == count;
}

std::FILE* open_for_reading(const std::filesystem::path& path) { return std::fopen(path.c_str(), "rb"); }

bool read_exact(std::FILE* stream, void* buffer, size_t count) {
  return stream != nullptr && std::fread(buffer, 1, count, stream) == count;
}

std::string path_to_utf8(const std::filesystem::path& path) {
  const auto text = path.u8string();
  return std::string(text.begin(), text.end());
}

void suspend_config_writes_now() { g_config_writes_suspended.store(true); }
bool config_writes_suspended() { return g_config_writes_suspended.load(); }

}  // namespace ruvive
