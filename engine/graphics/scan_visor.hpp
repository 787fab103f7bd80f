#pragma once
// The scan visor's read-back of the frame's scan indices (the scan peek): requests rate-limited
// per size, the render worker's planes read under their sequence word (odd while it writes), and
// the reticle's mode, nearest or plain copy of the planes into the caller's grid. The state and
// the environment switches live for the process. Main thread only, but for the render worker's
// writes behind the sequence word.
#include <atomic>
#include <cstdint>
#include <utility>

// Set by the visor draw, read by the scan targeting (36 bytes).
struct SScanPeekParams {
  std::int32_t drawValues[2] = {0, 0};
  std::int32_t width = 0, height = 0;
  std::int32_t xOffset = 0, yOffset = 0;
  float centreX = 0.0f, centreY = 0.0f, radius = 0.0f;
};
static_assert(sizeof(SScanPeekParams) == 36);

enum class EScanPeekRead {
  Refused,  // bad arguments or no peek size known: outputs untouched
  Pending,  // a read-back is being written or none newer than the last one landed
  Read,     // the outputs hold the newest read-back
  Torn,     // the worker wrote during the copy: outputs untouched, counted
};

inline constexpr std::int32_t kScanPeekMaxCells = 65536;

// The scan palette: 4 x count RGB565 entries stored big-endian, entry j showing colour j / 4 of
// the RGBA8 colours.
void FillScanPalette(const std::uint8_t* colors, std::int32_t count, std::uint16_t* entries);

bool RequestScanPeek(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
EScanPeekRead ReadScanPeek(std::uint8_t* planeA, std::uint16_t* planeB, std::uint8_t* planeC, std::int32_t width,
                           std::int32_t height);
// (true, radius): 122, or narrower than 4:3, 122 x 3w / 4h.
std::pair<bool, float> ScanPeekRadius(std::int32_t viewportWidth, std::int32_t viewportHeight);
void SetScanPeekParams(const SScanPeekParams& params);
SScanPeekParams GetScanPeekParams();
void LogVisorSelection(std::int32_t current, std::int32_t selected, bool directMappingSeen);
// ZK2_DEBUG_SCAN is set (read once).
bool DebugScanEnabled();

// The planes and sequence word the render worker writes (tests stand in for the worker).
struct SScanPeekPlanes {
  std::uint8_t* a;
  std::uint16_t* b;
  std::uint8_t* c;
  std::atomic<std::uint32_t>* sequence;
};
SScanPeekPlanes ScanPeekPlanes();
std::uint32_t ScanPeekTornReads();
// Forgets every request and re-reads the environment switches.
void ResetScanPeekForTest();
