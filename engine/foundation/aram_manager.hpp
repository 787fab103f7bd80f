#pragma once
// The engine's share of the auxiliary memory: two pools of fixed-size blocks handed out first
// fit, and copies between main memory and ARAM tracked by id so that callers can poll, wait for
// or forget a copy without holding on to any object.
#include <cstdint>
#include <list>
#include <vector>

struct ARQueueRequest;

class CARAMManager {
 public:
  static constexpr std::uint32_t InvalidAddress() { return 0xFFFFFFFFu; }
  static constexpr bool IsValidAddress(std::uint32_t address) { return address != InvalidAddress(); }

  // Pool 1 takes byteSize in blocks of blockSizeA; pool 0 the rest of ARAM (less what start-up
  // reserved) in blocks of blockSizeB.
  static void Initialize(std::uint32_t blockSizeA, std::uint32_t byteSize, std::uint32_t blockSizeB);
  static void Shutdown();
  static bool IsInitialized();

  static std::uint32_t Alloc(std::uint32_t size, int pool);
  static bool Free(std::uint32_t address, int pool);

  static std::int32_t DMAToARAM(const void* source, std::uint32_t aramDestination, std::uint32_t length, bool priority);
  static std::int32_t DMAFromARAM(std::uint32_t aramSource, void* destination, std::uint32_t length, bool priority);
  static bool CheckDMA(std::int32_t id);
  static void WaitForDMA(std::int32_t id);
  static bool IsDMADone(std::int32_t id);
  static void CollectFinishedDMA();
  static void WaitForAllDMA();

  struct SPoolStats {
    std::uint32_t base = 0;
    std::uint32_t blockSize = 0;
    std::uint32_t blockCount = 0;
    std::uint32_t inUse = 0;
    std::uint32_t peak = 0;
  };
  static SPoolStats PoolStats(int pool);
  static std::size_t PendingTransfers();
  // For tests: the id the next transfer gets; holding back the completions keeps transfers in
  // flight (waits still deliver them).
  static void SetNextTransferIdForTests(std::int32_t id);
  static void HoldCompletionsForTests(bool hold);
};
