#pragma once

// The console's auxiliary memory: one zero-filled block with a stack allocator, copies in place
// of DMA, and completion callbacks delivered by a pump the engine calls.

#include <cstdint>

struct ARQueueRequest;
using ARCallback = void (*)(ARQueueRequest* request);

uint32_t ARInit(uint32_t* stack, uint32_t slot_count);
uint32_t ARAlloc(uint32_t length);
uint32_t ARFree(uint32_t* out_length);
bool ARIsInitialized();
uint32_t ARTotalSize();
// Bytes not yet handed out by ARAlloc (0 before ARInit).
uint32_t ARFreeBytes();
uint8_t* ARBaseAddress();
uint8_t* ARPointerOfOffset(uint32_t offset);
// Direction 0: main memory (source pointer) to ARAM (destination offset); 1: the reverse.
void ARTransfer(ARQueueRequest* request, uint32_t owner, uint32_t direction, uint32_t priority, uintptr_t source,
                uintptr_t destination, uint32_t length, ARCallback callback);
void ARDeliverCompletions();
void ARQueueStartUp();
