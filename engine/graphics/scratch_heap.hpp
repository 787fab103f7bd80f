#pragma once
// Per-draw GPU data: 32-byte blocks from a ring arena over one fixed block, each taken back only
// after the GPU has passed the draw-sync token issued after its use. Main thread only.
#include <cstdint>

void SetScratchHeap(void* block, std::uint32_t size);
void* ScratchAlloc(std::uint32_t size);
void IssueScratchToken();
void ReclaimScratch();

// Diagnostics and tests.
std::uint32_t ScratchPendingCount();
std::uint16_t ScratchNextToken();
std::uint32_t ScratchResyncCount();
// The tick clock the waits measure their deadline on (null: the OS tick count).
void SetScratchClockForTest(std::int64_t (*ticks)());
void ResetScratchHeapForTest();
