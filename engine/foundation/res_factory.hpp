#pragma once
// The resource factory: turns tags into objects through per-type factory functions, either at
// once or through a queue of pending loads that the game loop pumps within a time budget each
// frame (compressed bodies are decoded a chunk at a time). Also the dependency groups.
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <vector>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/resource_loader.hpp"

using FactoryFunc = std::unique_ptr<IObj> (*)(const SObjectTag& tag, CInputStream& in, const CVParamTransfer& parameter);
// The bytes are handed over (game heap); the object keeps them.
using MemoryFactoryFunc = std::unique_ptr<IObj> (*)(const SObjectTag& tag, std::uint8_t* data, std::uint32_t size,
                                                     const CVParamTransfer& parameter);

struct SLoadingData {
  SObjectTag tag;
  std::unique_ptr<CBufferedDvdRequest> request;
  IObj** target = nullptr;
  std::uint8_t* data = nullptr;
  bool ownsData = false;
  std::uint8_t* decompressed = nullptr;
  std::uint32_t cursor = 0;    // next chunk, after the 4-byte size word
  std::uint32_t produced = 0;  // bytes decoded so far
  std::uint32_t size = 0;
  bool compressed = false;
  CVParamTransfer parameter;

  SLoadingData() = default;
  // A moved-from load owns nothing.
  SLoadingData(SLoadingData&& other) noexcept;
  SLoadingData& operator=(SLoadingData&&) = delete;
  ~SLoadingData();
};

class CResFactory final : public IFactory {
 public:
  CResFactory() = default;
  ~CResFactory() override;

  std::unique_ptr<IObj> Build(const SObjectTag& tag, const CVParamTransfer& parameter) override;
  void BuildAsync(const SObjectTag& tag, const CVParamTransfer& parameter, IObj** target) override;
  void CancelBuild(const SObjectTag& tag) override;
  bool CanBuild(const SObjectTag& tag) override { return loader_.ResourceExists(tag); }
  const SObjectTag* GetResourceIdByName(const char* name) override;

  void AddFactory(std::uint32_t type, FactoryFunc function) { streamFactories_.emplace(type, function); }
  void AddMemoryFactory(std::uint32_t type, MemoryFactoryFunc function) { memoryFactories_.emplace(type, function); }
  bool HasMemoryFactory(std::uint32_t type) const { return memoryFactories_.count(type) != 0; }
  bool HasFactory(std::uint32_t type) const { return streamFactories_.count(type) != 0; }

  void PumpPendingLoads(std::int64_t budgetMicroseconds, bool keepWaiting);
  std::unique_ptr<IObj> BuildFromMemory(const SObjectTag& tag, std::uint8_t* data, bool ownsData, std::uint32_t size,
                                        bool compressed, const CVParamTransfer& parameter);

  CResourceLoader& GetLoader() { return loader_; }
  std::size_t PendingCount() const { return pending_.size(); }
  std::size_t CancelledCount() const { return cancelled_.size(); }
  const std::list<SLoadingData>& Pending() const { return pending_; }

  // The engine clock in microseconds (OS ticks / 40); tests put their own clock in.
  using Clock = std::int64_t (*)();
  static void SetClock(Clock clock);
  static std::int64_t NowMicroseconds();

 private:
  bool PumpLoad(std::list<SLoadingData>::iterator load, std::int64_t timeLeft);
  bool DecompressPending(SLoadingData& load, std::int64_t timeLeft);
  void Finish(std::list<SLoadingData>::iterator load);

  CResourceLoader loader_;
  std::map<std::uint32_t, FactoryFunc> streamFactories_;
  std::map<std::uint32_t, MemoryFactoryFunc> memoryFactories_;
  std::list<SLoadingData> pending_;
  std::map<SObjectTag, std::list<SLoadingData>::iterator> index_;
  std::list<SLoadingData> cancelled_;
};

class CDependencyGroup {
 public:
  std::vector<SObjectTag> tags;
  std::uint32_t CountType(std::uint32_t type) const;
};
void ReadDependencyList(CInputStream& in, std::vector<SObjectTag>& tags);
std::unique_ptr<IObj> DependencyGroupFactory(const SObjectTag& tag, CInputStream& in, const CVParamTransfer& parameter);

class CDependencyTokens {
 public:
  CDependencyTokens(const CToken& group, IObjectStore& store);
  void Lock();
  void Unlock();
  bool IsLocked() const { return locks_ != 0; }
  bool IsLoaded();
  const std::vector<CToken>& Tokens() const { return tokens_; }

 private:
  CToken group_;
  std::vector<CToken> tokens_;
  std::int32_t locks_ = 0;
  bool allLoaded_ = false;
};
