#pragma once
// The engine's disc files and the requests that stand for one read in flight: reads from the
// disc through the DVD emulation, copies from ARAM for files staged there, and the staging of
// whole "aram:" files into ARAM, one file after another, in two 64 KiB buffers.
#include <cstdint>
#include <memory>
#include <string>

struct DVDFileRecord;

// The engine's debug switches for disc and ARAM traffic (ZK2_DEBUG_DVD, ZK2_DEBUG_ARAM).
bool DebugDvdEnabled();
bool DebugAramEnabled();

class CDvdRequest {
 public:
  virtual ~CDvdRequest() = default;
  virtual void WaitForCompletion() = 0;
  virtual bool IsComplete() = 0;
  virtual void RequestCancel() = 0;
  // 1 disc, 0 ARAM.
  virtual std::int32_t MediaKind() const = 0;
};

// One disc read. A read that ends in an error completes with its buffer zero-filled and one
// "[dvd]" line, so nothing waits on it for ever.
class CRealDvdRequest final : public CDvdRequest {
 public:
  CRealDvdRequest(const std::string& name, void* buffer, std::uint32_t roundedLength);
  ~CRealDvdRequest() override;
  void WaitForCompletion() override;
  bool IsComplete() override;
  void RequestCancel() override;
  std::int32_t MediaKind() const override { return 1; }
  DVDFileRecord& Record() { return *record_; }
  bool Failed() const { return failed_; }
  // Disc reads issued since start (for tests and benchmarks).
  static std::uint64_t ReadsIssued();
  static void NoteReadIssued();

 private:
  std::unique_ptr<DVDFileRecord> record_;
  std::string name_;
  void* buffer_;
  std::uint32_t length_;
  bool failed_ = false;
};

class CARAMDvdRequest final : public CDvdRequest {
 public:
  explicit CARAMDvdRequest(std::int32_t transfer) : transfer_(transfer) {}
  void WaitForCompletion() override;
  bool IsComplete() override;
  void RequestCancel() override {}
  std::int32_t MediaKind() const override { return 0; }

 private:
  std::int32_t transfer_;
};

struct SDvdStaging;

class CDvdFile {
 public:
  explicit CDvdFile(const char* name);
  ~CDvdFile();
  CDvdFile(const CDvdFile&) = delete;
  CDvdFile& operator=(const CDvdFile&) = delete;

  static bool FileExists(const char* path);

  void Seek(std::int32_t offset, int mode);
  std::unique_ptr<CDvdRequest> AsyncSeekRead(void* buffer, std::uint32_t length, int mode, std::int32_t offset);
  std::unique_ptr<CDvdRequest> AsyncRead(void* buffer, std::uint32_t length) { return AsyncSeekRead(buffer, length, 1, 0); }
  void SyncSeekRead(void* buffer, std::uint32_t length, int mode, std::int32_t offset);

  // Advances the staging of a file that lives in ARAM; true once it is done (and at once for a
  // file that is not staged).
  bool IsARAMFileLoaded();

  const std::string& GetName() const { return name_; }
  std::int32_t GetEntry() const { return entry_; }
  std::int32_t Length() const { return length_; }
  std::int32_t Position() const { return position_; }
  bool IsStaged() const { return staged_; }
  bool HasStagingRecord() const { return staging_ != nullptr; }
  std::uint32_t AramAddress() const { return aram_; }
  // The name without its "aram:" prefix.
  static const char* DiscPath(const char* name);

 private:
  friend struct SDvdStaging;
  void TryARAMFile();
  void StartARAMFileLoad();
  void StageNextChunk();
  void FinishARAMStaging();
  void StopStaging(const char* why);
  void WaitForStaging();

  std::int32_t entry_ = -1;
  std::uint32_t aram_;
  bool staged_ = false;
  bool stagingDone_ = false;
  std::unique_ptr<SDvdStaging> staging_;
  std::int32_t position_ = 0;
  std::int32_t length_ = -1;
  std::string name_;
  std::string lastAramLine_;
};
