#pragma once
// Virtual files: a byte range stitched together from memory, a disc file and PC files, served
// to the DVD emulation as an overlay file through four callbacks. Nothing is copied when a file
// is built or opened except the small memory segments; bytes are fetched when they are read.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace PortMods {

enum SegmentKind : std::int32_t { Memory = 0, DiscEntry = 1, HostFile = 2 };

struct VirtualFileSegment {
  std::int32_t kind = Memory;
  std::uint64_t destOffset = 0;
  std::uint64_t length = 0;
  std::uint64_t bufferIndex = 0;   // Memory: which buffer holds the bytes (from its first byte)
  std::uint64_t sourceOffset = 0;  // DiscEntry, HostFile: where the segment begins in its source
  std::string hostPath;            // HostFile: the PC file, UTF-8
  std::uint64_t hostSize = 0;      // HostFile: bytes of the source at or past this read as zeros
};

// Immutable once published: readers on several threads share it.
struct VirtualFile {
  std::string name;  // disc path, "/" first
  std::int32_t discEntry = -1;
  std::uint64_t size = 0;
  std::vector<std::vector<std::uint8_t>> buffers;
  std::vector<VirtualFileSegment> segments;  // ascending, no gaps, covering 0..size
};

// An open disc file behind a reader's DiscEntry segments.
struct DiscSourceHandle {
  void* file = nullptr;
  std::int64_t offset = -1;  // current offset; -1 unknown
};

// How a reader reaches the disc image; tests put their own in.
struct DiscSourceRoutines {
  DiscSourceHandle* (*open)(const VirtualFile& file);
  std::int64_t (*read)(DiscSourceHandle* handle, std::uint64_t offset, void* buffer, std::uint64_t length);
  void (*close)(DiscSourceHandle* handle);
};
// The routines over the DVD emulation's direct disc-file access.
const DiscSourceRoutines& DvdDiscSourceRoutines();

// One open of a virtual file, used by one thread at a time.
class VirtualFileReader {
 public:
  explicit VirtualFileReader(std::shared_ptr<const VirtualFile> file,
                             const DiscSourceRoutines& routines = DvdDiscSourceRoutines());
  ~VirtualFileReader();
  VirtualFileReader(const VirtualFileReader&) = delete;
  VirtualFileReader& operator=(const VirtualFileReader&) = delete;

  // Origin 0 start, 1 current, 2 end. The new position, or -1 (position kept) for an unknown
  // origin or a negative result. Positions past the end are allowed.
  std::int64_t Seek(std::int64_t offset, int origin);
  // Bytes read from the position onwards; 0 at or past the end; -1 when nothing could be read.
  std::int64_t Read(void* buffer, std::uint64_t length);
  std::uint64_t position() const { return position_; }

 private:
  std::int64_t ReadSegment(const VirtualFileSegment& segment, std::uint64_t within, std::uint8_t* out,
                           std::uint64_t length);
  std::int64_t ReadHost(const VirtualFileSegment& segment, std::uint64_t within, std::uint8_t* out,
                        std::uint64_t length);

  std::shared_ptr<const VirtualFile> file_;
  const DiscSourceRoutines& routines_;
  std::uint64_t position_ = 0;
  DiscSourceHandle* disc_ = nullptr;
  bool discOpened_ = false;
  std::string hostPath_;
  int hostFd_ = -1;
};

// The overlay callbacks. The user data handed to open is the address of a
// std::shared_ptr<const VirtualFile> that outlives the overlay registration.
void* ModsOverlayOpen(std::uint64_t userData, std::uint32_t size);
void ModsOverlayClose(void* reader);
std::int64_t ModsOverlayRead(void* reader, void* buffer, std::int64_t length);
std::int64_t ModsOverlaySeek(void* reader, std::int64_t offset, int origin);

// Opens a PC file for reading without following a symbolic link at its last element; -1 on failure.
int OpenHostFileNoFollow(const std::string& path);

}  // namespace PortMods
