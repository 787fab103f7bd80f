#pragma once

// Stand-in for the kit's scaled monotonic clock: until the pipeline-cache side provides pause
// and rate scaling, it is the raw monotonic clock in nanoseconds.

#include <cstdint>

namespace ruvive {
int64_t kit_clock_now();
}
