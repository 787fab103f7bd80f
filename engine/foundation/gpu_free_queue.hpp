#pragma once
// Deferred freeing of memory that recorded GPU commands may still read: kind 1 is freed at the
// second flip of the frame lists after it was queued, other kinds at the next flip.
void EnableGpuDeferredFree();
void DisableGpuDeferredFree();
void FlushGpuFreeQueue();
void FlipGpuFreeLists();
void FreeAfterGpu(int kind, void* pointer);
