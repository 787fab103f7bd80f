#pragma once
// The emulated main-memory arena in its least form: one block of the configured size.
#include <cstdint>

void* OSGetArenaLow();
void* OSGetArenaHigh();
void* OSAllocFromArenaLow(std::uint32_t size, std::uint32_t alignment);
