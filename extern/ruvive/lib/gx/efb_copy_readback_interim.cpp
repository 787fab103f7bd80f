#include "gx/efb_copy_readback_interim.hpp"

#include <atomic>

namespace {
std::atomic<std::uint32_t> gRequests{0};
}  // namespace

void GXRuviveRequestEfbCopyReadback(void*, std::uint32_t*, std::uint32_t) { gRequests.fetch_add(1); }

std::uint32_t GXRuviveEfbCopyReadbackRequestCount() { return gRequests.load(); }
