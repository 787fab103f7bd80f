#include "platform/disc/virtual_file.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "dvd/dvd.hpp"

namespace PortMods {

namespace {

DiscSourceHandle* DvdOpen(const VirtualFile& file) {
  CommandDataBase* source = ruvive_dvd_open_entry(file.discEntry);
  if (!source) return nullptr;
  return new DiscSourceHandle{source, -1};
}

std::int64_t DvdRead(DiscSourceHandle* handle, std::uint64_t offset, void* buffer, std::uint64_t length) {
  auto* source = static_cast<CommandDataBase*>(handle->file);
  if (handle->offset != static_cast<std::int64_t>(offset)) {
    if (ruvive_dvd_seek_file(source, static_cast<std::int64_t>(offset), 0) != static_cast<std::int64_t>(offset)) {
      handle->offset = -1;
      return -1;
    }
    handle->offset = static_cast<std::int64_t>(offset);
  }
  std::uint64_t done = 0;
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (done < length) {
    const std::int64_t n = ruvive_dvd_read_file(source, out + done, static_cast<std::int64_t>(length - done));
    if (n < 1) break;
    done += static_cast<std::uint64_t>(n);
  }
  handle->offset += static_cast<std::int64_t>(done);
  return static_cast<std::int64_t>(done);
}

void DvdClose(DiscSourceHandle* handle) {
  ruvive_dvd_close_file(static_cast<CommandDataBase*>(handle->file));
  delete handle;
}

constexpr DiscSourceRoutines kDvdRoutines{DvdOpen, DvdRead, DvdClose};

}  // namespace

const DiscSourceRoutines& DvdDiscSourceRoutines() { return kDvdRoutines; }

int OpenHostFileNoFollow(const std::string& path) {
  int fd;
  do {
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

VirtualFileReader::VirtualFileReader(std::shared_ptr<const VirtualFile> file, const DiscSourceRoutines& routines)
    : file_(std::move(file)), routines_(routines) {}

VirtualFileReader::~VirtualFileReader() {
  if (disc_) routines_.close(disc_);
  if (hostFd_ >= 0) ::close(hostFd_);
}

std::int64_t VirtualFileReader::Seek(std::int64_t offset, int origin) {
  std::int64_t base;
  switch (origin) {
    case 0: base = 0; break;
    case 1: base = static_cast<std::int64_t>(position_); break;
    case 2: base = static_cast<std::int64_t>(file_->size); break;
    default: return -1;
  }
  std::int64_t result;
  if (__builtin_add_overflow(base, offset, &result) || result < 0) return -1;
  position_ = static_cast<std::uint64_t>(result);
  return result;
}

std::int64_t VirtualFileReader::Read(void* buffer, std::uint64_t length) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  const auto& segments = file_->segments;
  std::uint64_t count = 0;
  while (count < length) {
    if (position_ >= file_->size) return static_cast<std::int64_t>(count);
    auto it = std::upper_bound(segments.begin(), segments.end(), position_,
                               [](std::uint64_t pos, const VirtualFileSegment& s) { return pos < s.destOffset; });
    if (it == segments.begin()) return count ? static_cast<std::int64_t>(count) : -1;
    const VirtualFileSegment& segment = *(it - 1);
    const std::uint64_t within = position_ - segment.destOffset;
    if (within >= segment.length) return count ? static_cast<std::int64_t>(count) : -1;
    const std::uint64_t want = std::min(segment.length - within, length - count);
    const std::int64_t got = ReadSegment(segment, within, out + count, want);
    if (got < 0) return count ? static_cast<std::int64_t>(count) : -1;
    position_ += static_cast<std::uint64_t>(got);
    count += static_cast<std::uint64_t>(got);
    if (static_cast<std::uint64_t>(got) < want) return static_cast<std::int64_t>(count);
  }
  return static_cast<std::int64_t>(count);
}

std::int64_t VirtualFileReader::ReadSegment(const VirtualFileSegment& segment, std::uint64_t within,
                                            std::uint8_t* out, std::uint64_t length) {
  switch (segment.kind) {
    case Memory: {
      if (segment.bufferIndex >= file_->buffers.size()) return -1;
      const auto& bytes = file_->buffers[segment.bufferIndex];
      if (within > bytes.size() || bytes.size() - within < length) return -1;
      std::memcpy(out, bytes.data() + within, length);
      return static_cast<std::int64_t>(length);
    }
    case DiscEntry:
      if (!discOpened_) {
        discOpened_ = true;
        disc_ = routines_.open(*file_);
      }
      if (!disc_) return -1;
      return routines_.read(disc_, segment.sourceOffset + within, out, length);
    case HostFile:
      return ReadHost(segment, within, out, length);
    default:
      return -1;
  }
}

std::int64_t VirtualFileReader::ReadHost(const VirtualFileSegment& segment, std::uint64_t within, std::uint8_t* out,
                                         std::uint64_t length) {
  const std::uint64_t source = segment.sourceOffset + within;
  std::uint64_t done = 0;
  if (source < segment.hostSize) {
    const std::uint64_t want = std::min(segment.hostSize - source, length);
    if (hostFd_ < 0 || hostPath_ != segment.hostPath) {
      if (hostFd_ >= 0) ::close(hostFd_);
      hostFd_ = OpenHostFileNoFollow(segment.hostPath);
      hostPath_ = segment.hostPath;
    }
    while (hostFd_ >= 0 && done < want) {
      const ssize_t n = ::pread(hostFd_, out + done, want - done, static_cast<off_t>(source + done));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::uint64_t>(n);
    }
  }
  // Missing bytes of the PC file and everything past hostSize read as zeros.
  if (done < length) std::memset(out + done, 0, length - done);
  return static_cast<std::int64_t>(length);
}

void* ModsOverlayOpen(std::uint64_t userData, std::uint32_t) {
  const auto* slot = reinterpret_cast<const std::shared_ptr<const VirtualFile>*>(userData);
  return new VirtualFileReader(*slot);
}

void ModsOverlayClose(void* reader) { delete static_cast<VirtualFileReader*>(reader); }

std::int64_t ModsOverlayRead(void* reader, void* buffer, std::int64_t length) {
  if (length <= 0) return 0;
  return static_cast<VirtualFileReader*>(reader)->Read(buffer, static_cast<std::uint64_t>(length));
}

std::int64_t ModsOverlaySeek(void* reader, std::int64_t offset, int origin) {
  return static_cast<VirtualFileReader*>(reader)->Seek(offset, origin);
}

}  // namespace PortMods
