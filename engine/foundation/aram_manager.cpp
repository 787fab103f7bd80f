#include "engine/foundation/aram_manager.hpp"

#include <cstdio>

#include "aram/aram.hpp"
#include "engine/foundation/game_allocator.hpp"

namespace {

struct SPool : CARAMManager::SPoolStats {
  // 0 free, n > 0 the first block of an allocation of n, -1 a following block.
  std::vector<std::int32_t> blocks;
};

// A transfer in flight. The emulation's callback receives the record itself as its request.
struct STransfer {
  std::int32_t id = 0;
  bool done = false;
};

// Main thread only (the ARAM callbacks run on the thread that delivers them, which is this one).
struct SManager {
  SPool pools[2];
  std::list<STransfer> transfers;
  bool initialized = false;
  std::int32_t nextId = 0;
  std::int64_t reportedBytes = 0;
  bool holdCompletions = false;
} g_aram;

void Deliver() {
  if (!g_aram.holdCompletions) ARDeliverCompletions();
}

void TransferDone(ARQueueRequest* request) { reinterpret_cast<STransfer*>(request)->done = true; }

void Report() {
  std::int64_t bytes = 0;
  for (const SPool& pool : g_aram.pools) bytes += std::int64_t(pool.blocks.size()) * 4;
  if (bytes != g_aram.reportedBytes) GameHeapAdjustExternalBytes(std::int32_t(bytes - g_aram.reportedBytes));
  g_aram.reportedBytes = bytes;
}

void MakePool(SPool& pool, std::uint32_t blockSize, std::uint32_t blockCount) {
  pool = SPool{};
  pool.blockSize = blockSize;
  pool.blockCount = blockCount;
  const std::uint32_t bytes = blockSize * blockCount;
  pool.base = bytes != 0 ? ARAlloc(bytes) : 0;
  pool.blocks.assign(blockCount, 0);
}

std::int32_t Post(std::uint32_t direction, std::uintptr_t source, std::uintptr_t destination, std::uint32_t length,
                  bool priority) {
  STransfer& transfer = g_aram.transfers.emplace_back();
  transfer.id = g_aram.nextId;
  g_aram.nextId = g_aram.nextId == -2 ? 0 : g_aram.nextId + 1;
  ARTransfer(reinterpret_cast<ARQueueRequest*>(&transfer), std::uint32_t(transfer.id), direction, priority ? 1 : 0,
             source, destination, length, TransferDone);
  return transfer.id;
}

std::list<STransfer>::iterator Find(std::int32_t id) {
  for (auto it = g_aram.transfers.begin(); it != g_aram.transfers.end(); ++it)
    if (it->id == id) return it;
  return g_aram.transfers.end();
}

}  // namespace

void CARAMManager::Initialize(std::uint32_t blockSizeA, std::uint32_t byteSize, std::uint32_t blockSizeB) {
  if (!ARIsInitialized() || blockSizeA == 0 || blockSizeB == 0) {
    std::fprintf(stderr, "[aram] CARAMManager::Initialize: the ARAM emulation is not running; no ARAM pools\n");
    return;
  }
  // What ARAM has handed out so far (the reserved low area and start-up's own allocations).
  const std::uint32_t reserved = ARTotalSize() - ARFreeBytes();
  const std::uint32_t firstBytes = byteSize <= ARFreeBytes() ? byteSize : 0;
  MakePool(g_aram.pools[1], blockSizeA, firstBytes / blockSizeA);
  const std::uint32_t left = ARTotalSize() > byteSize + reserved ? ARTotalSize() - byteSize - reserved : 0;
  MakePool(g_aram.pools[0], blockSizeB, left / blockSizeB);
  g_aram.transfers.clear();
  g_aram.nextId = 0;
  g_aram.initialized = true;
  Report();
}

void CARAMManager::Shutdown() {
  WaitForAllDMA();
  // The pools were the last two ARAM allocations, pool 0 on top.
  for (int i = 0; i < 2; ++i)
    if (g_aram.pools[i].blockCount != 0 && ARIsInitialized()) ARFree(nullptr);
  for (SPool& pool : g_aram.pools) pool = SPool{};
  Report();
  g_aram.initialized = false;
}

bool CARAMManager::IsInitialized() { return g_aram.initialized; }

std::uint32_t CARAMManager::Alloc(std::uint32_t size, int poolIndex) {
  if (!g_aram.initialized) {
    std::fprintf(stderr, "CARAMManager::Alloc(%u) before CARAMManager::Initialize initialised the ARAM pools\n", size);
    return InvalidAddress();
  }
  SPool& pool = g_aram.pools[poolIndex == 1 ? 1 : 0];
  if (size == 0 || pool.blockCount == 0) return InvalidAddress();
  const std::uint32_t n = (size + pool.blockSize - 1) / pool.blockSize;
  std::uint32_t e = 0;
  while (e < pool.blockCount) {
    const std::int32_t w = pool.blocks[e];
    if (w != 0) {
      e += w > 0 ? std::uint32_t(w) : 1;
      continue;
    }
    if (n > pool.blockCount - e) return InvalidAddress();
    std::uint32_t k = 1;
    while (k < n && pool.blocks[e + k] == 0) ++k;
    if (k == n) {
      pool.blocks[e] = std::int32_t(n);
      for (std::uint32_t i = 1; i < n; ++i) pool.blocks[e + i] = -1;
      pool.inUse += n;
      if (pool.inUse > pool.peak) pool.peak = pool.inUse;
      return pool.base + e * pool.blockSize;
    }
    e += k;  // the window ended at an allocation: resume at it
  }
  return InvalidAddress();
}

bool CARAMManager::Free(std::uint32_t address, int poolIndex) {
  if (!g_aram.initialized || !IsValidAddress(address)) return false;
  SPool& pool = g_aram.pools[poolIndex == 1 ? 1 : 0];
  if (address < pool.base) return false;
  const std::uint32_t e = (address - pool.base) / pool.blockSize;
  if (e >= pool.blockCount || pool.blocks[e] <= 0) return false;
  const std::uint32_t n = std::uint32_t(pool.blocks[e]);
  pool.inUse -= n;
  for (std::uint32_t i = 0; i < n && e + i < pool.blockCount; ++i) pool.blocks[e + i] = 0;
  return true;
}

std::int32_t CARAMManager::DMAToARAM(const void* source, std::uint32_t aramDestination, std::uint32_t length,
                                     bool priority) {
  return Post(0, reinterpret_cast<std::uintptr_t>(source), aramDestination, length, priority);
}

std::int32_t CARAMManager::DMAFromARAM(std::uint32_t aramSource, void* destination, std::uint32_t length,
                                       bool priority) {
  return Post(1, aramSource, reinterpret_cast<std::uintptr_t>(destination), length, priority);
}

bool CARAMManager::CheckDMA(std::int32_t id) {
  Deliver();
  auto it = Find(id);
  if (it == g_aram.transfers.end()) return true;
  if (!it->done) return false;
  g_aram.transfers.erase(it);
  return true;
}

void CARAMManager::WaitForDMA(std::int32_t id) {
  auto it = Find(id);
  if (it == g_aram.transfers.end()) return;
  while (!it->done) ARDeliverCompletions();
  g_aram.transfers.erase(it);
}

bool CARAMManager::IsDMADone(std::int32_t id) {
  Deliver();
  auto it = Find(id);
  return it == g_aram.transfers.end() || it->done;
}

void CARAMManager::CollectFinishedDMA() {
  Deliver();
  g_aram.transfers.remove_if([](const STransfer& t) { return t.done; });
}

void CARAMManager::WaitForAllDMA() {
  while (!g_aram.transfers.empty()) {
    ARDeliverCompletions();
    CollectFinishedDMA();
  }
}

CARAMManager::SPoolStats CARAMManager::PoolStats(int poolIndex) {
  return g_aram.pools[poolIndex == 1 ? 1 : 0];
}

std::size_t CARAMManager::PendingTransfers() { return g_aram.transfers.size(); }

void CARAMManager::SetNextTransferIdForTests(std::int32_t id) { g_aram.nextId = id; }
void CARAMManager::HoldCompletionsForTests(bool hold) { g_aram.holdCompletions = hold; }
