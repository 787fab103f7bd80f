#pragma once
// Where resources lie: the open paks, the lookup of a tag's pak and entry, and the reads. Small
// resources that follow each other in a pak are fetched with one disc read and shared; a tag in
// no loaded pak is logged and served as zeros.
#include <cstdint>
#include <list>
#include <memory>
#include <unordered_map>
#include <vector>

#include "engine/foundation/dvd_requests.hpp"
#include "engine/foundation/pak_file.hpp"
#include "engine/foundation/streams.hpp"

class CResourceLoader;

inline constexpr std::uint32_t kMissingResourceBytes = 0x8000;

// One shared read of a resource and its read-ahead.
struct SReadBlock {
  std::unique_ptr<std::uint8_t, void (*)(std::uint8_t*)> buffer{nullptr, nullptr};
  CDvdFile* file = nullptr;
  std::uint32_t offset = 0;
  std::uint32_t size = 0;
  std::uint32_t useAndCancelled = 0;  // use count in bits 0-15, cancelled in bit 16
  std::unique_ptr<CDvdRequest> request;
  CResourceLoader* loader = nullptr;

  std::uint32_t Uses() const { return useAndCancelled & 0xFFFF; }
  bool Cancelled() const { return (useAndCancelled & 0x10000) != 0; }
};

class CBufferedDvdRequest final : public CDvdRequest {
 public:
  // A read of its own (request and data owned; either may be null).
  CBufferedDvdRequest(std::unique_ptr<CDvdRequest> request, std::uint8_t* ownedData);
  // A share of a read block; the data point into the block at the resource.
  CBufferedDvdRequest(SReadBlock* block, std::uint32_t offsetInBlock);
  ~CBufferedDvdRequest() override;
  void WaitForCompletion() override;
  bool IsComplete() override;
  void RequestCancel() override;
  std::int32_t MediaKind() const override { return mediaKind_; }

  std::uint8_t* Data() const { return data_; }
  bool OwnsData() const { return ownsData_; }
  // Hands over the owned data (the request keeps pointing at them until it goes).
  std::uint8_t* TakeData() {
    ownsData_ = false;
    return data_;
  }
  SReadBlock* Block() const { return block_; }

 private:
  void ReleaseBlock();
  CDvdRequest* Request() const { return block_ ? block_->request.get() : request_.get(); }

  SReadBlock* block_ = nullptr;
  std::unique_ptr<CDvdRequest> request_;
  bool ownsData_ = false;
  std::uint8_t* data_ = nullptr;
  std::int32_t mediaKind_ = 1;
};

class CPortMissingDvdRequest final : public CDvdRequest {
 public:
  void WaitForCompletion() override {}
  bool IsComplete() override { return true; }
  void RequestCancel() override {}
  std::int32_t MediaKind() const override { return 1; }
};

// Buffers of the resource reads: 32-byte aligned, from the game heap.
std::uint8_t* AllocResourceBuffer(std::uint32_t size);
void FreeResourceBuffer(std::uint8_t* buffer);
std::uint8_t* MakeMissingResourceBuffer();
void ReportMissingResource(const SObjectTag& tag, const char* operation);
// Forgets the last miss (tests start from a clean slate).
void ResetMissingResourceReport();
// Told of every miss that is logged (tests watch for unexpected ones).
using MissingResourceObserver = void (*)(const SObjectTag& tag, const char* operation, void* user);
void SetMissingResourceObserver(MissingResourceObserver observer, void* user);

class CResourceLoader {
 public:
  CResourceLoader() = default;
  ~CResourceLoader();
  CResourceLoader(const CResourceLoader&) = delete;
  CResourceLoader& operator=(const CResourceLoader&) = delete;

  void AddPakFile(const char* name, bool keepIdList, bool tableMayLiveInARAM);
  void PumpPakLoads();
  bool IsIdle() const { return loading_.empty(); }
  void RemovePakFile(const char* name);
  void ReloadAllPaks(void (*callback)(void* user), void* user);
  std::size_t GetPakCount() const { return aramPaks_.size() + discPaks_.size(); }
  CPakFile* GetPak(std::size_t index) const;
  // The paks still loading, in the order they were added.
  std::size_t GetLoadingCount() const { return loading_.size(); }
  CPakFile* GetLoadingPak(std::size_t index) const;
  const SObjectTag* GetNamedResource(const char* name) const;
  std::vector<SPakNamedResource> ListNamedResources() const;

  CPakFile* FindPakForId(std::uint32_t id);
  CPakFile* FindPakPreferBehind(const SObjectTag& tag);
  bool ResourceExists(const SObjectTag& tag);
  std::uint32_t GetResourceTypeById(std::uint32_t id);
  std::uint32_t GetResourceSize(const SObjectTag& tag);
  std::uint32_t GetResourceOffset(const SObjectTag& tag);
  bool IsResourceCompressed(const SObjectTag& tag);

  std::unique_ptr<CBufferedDvdRequest> LoadResourceAsync(const SObjectTag& tag);
  std::unique_ptr<CDvdRequest> LoadResourceAsync(const SObjectTag& tag, void* buffer);
  std::unique_ptr<CDvdRequest> LoadResourcePartAsync(const SObjectTag& tag, std::uint32_t offset, std::uint32_t length,
                                                     void* buffer);
  std::unique_ptr<CInputStream> LoadNewResourceSync(const SObjectTag& tag, void* buffer = nullptr);
  // A new buffer of the rounded size holding the resource; null (size 0) for a tag in no pak.
  std::uint8_t* ReadResourceSync(const SObjectTag& tag, std::uint32_t* size);
  std::unique_ptr<CInputStream> LoadResourceFromBuffer(const SObjectTag& tag, void* buffer);

  void ReleaseBlock(SReadBlock* block);
  std::size_t ReadBlockCount() const { return blocks_.size(); }
  bool PreferBehind() const { return preferBehind_; }

 private:
  using PakList = std::list<std::unique_ptr<CPakFile>>;
  const SPakEntry* Lookup(std::uint32_t id, CPakFile** pak);
  void ForgetLookup();
  void Loaded(PakList& list, std::unique_ptr<CPakFile> pak);
  void Forget(CPakFile* pak);
  static std::unique_ptr<CInputStream> StreamOver(const SPakEntry& entry, std::uint8_t* data, bool owned);

  std::list<std::unique_ptr<SReadBlock>> blocks_;
  PakList aramPaks_;
  PakList discPaks_;
  PakList loading_;
  CPakFile* currentDiscPak_ = nullptr;
  std::uint32_t lastId_ = 0xFFFFFFFFu;
  const SPakEntry* lastEntry_ = nullptr;
  CPakFile* lastPak_ = nullptr;
  bool preferBehind_ = false;
  // The one loaded pak that holds each id with the index of its first copy, or no pak when
  // several hold it (those lookups ask the paks in list order).
  struct SHolder {
    CPakFile* pak;
    std::uint32_t index;
  };
  std::unordered_map<std::uint32_t, SHolder> holders_;
};
