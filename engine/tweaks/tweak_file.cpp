#include <algorithm>
#include <utility>

#include "engine/foundation/object_pool.hpp"
#include "engine/foundation/streams.hpp"
#include "engine/tweaks/tweak_property_rows.hpp"
#include "engine/tweaks/tweak_set.hpp"
#include "log.hpp"

namespace {
constexpr ruvive::LogModule kLog{"tweaks"};

constexpr std::uint8_t kVersion = 1;
// Chunk head before the connections: id (4), size (2), instance id (4), connection count (2).
constexpr std::uint32_t kConnectionBytes = 12;
// After the connections: root structure id (4) and size (2).
constexpr std::uint32_t kRootHeadBytes = 6;

// Tells about a file that was cut or bad once per process; later loads stay quiet.
bool g_reportedBadFile = false;

void ReportBadFile(const char* what, std::uint32_t offset) {
  if (g_reportedBadFile) return;
  g_reportedBadFile = true;
  kLog.error("tuning file: {} at offset {}; the values read so far and the defaults are used", what, offset);
}
}  // namespace

CTweakSet* gTweakSet = nullptr;

void DispatchTweakChunk(std::uint32_t chunkId, CMemoryInStream& in) {
  CTweakSet& set = *gTweakSet;
  switch (chunkId) {
    case FourCC("TWAM"): LoadTweakStructure(set.mTWAM, in); break;
    case FourCC("TWBL"): LoadTweakStructure(set.mTWBL, in); break;
    case FourCC("TWC2"): LoadTweakStructure(set.mTWC2, in); break;
    case FourCC("TWCB"): LoadTweakStructure(set.mTWCB, in); break;
    case FourCC("TWGC"): LoadTweakStructure(set.mTWGC, in); break;
    case FourCC("TWGM"): LoadTweakStructure(set.mTWGM, in); break;
    case FourCC("TWGU"): LoadTweakStructure(set.mTWGU, in); break;
    case FourCC("TWP2"): LoadTweakStructure(set.mTWP2, in); break;
    case FourCC("TWPA"): LoadTweakStructure(set.mTWPA, in); break;
    case FourCC("TWPC"): LoadTweakStructure(set.mTWPC, in); break;
    case FourCC("TWPG"): LoadTweakStructure(set.mTWPG, in); break;
    case FourCC("TWPL"): LoadTweakStructure(set.mTWPL, in); break;
    case FourCC("TWPM"): LoadTweakStructure(set.mTWPM, in); break;
    case FourCC("TWPR"): LoadTweakStructure(set.mTWPR, in); break;
    case FourCC("TWSS"): LoadTweakStructure(set.mTWSS, in); break;
    case FourCC("TWTG"): LoadTweakStructure(set.mTWTG, in); break;
    default: break;
  }
}

namespace {
void ReadChunks(CMemoryInStream& in);
void KeepUsableDivisors(CTweakSet& set);
}  // namespace

void LoadTweaks(CMemoryInStream& in) {
  const std::uint32_t magic = in.ReadU32();
  const std::uint8_t version = in.ReadU8();
  if (in.Failed() || magic != FourCC("NTWK") || version != kVersion) {
    if (!gTweakSet) {
      ReportBadFile(in.Failed() ? "the header is cut" : "not a version 1 tuning file", 0);
      gTweakSet = new CTweakSet;
    }
    return;
  }
  delete std::exchange(gTweakSet, new CTweakSet);
  ReadChunks(in);
  KeepUsableDivisors(*gTweakSet);
}

namespace {
void ReadChunks(CMemoryInStream& in) {
  const std::uint32_t chunkCount = in.ReadU32();
  const std::uint8_t* data = in.Data();
  const std::uint32_t length = in.Length();
  for (std::uint32_t chunk = 0; chunk < chunkCount; ++chunk) {
    const std::uint32_t start = in.Position();
    const std::uint32_t id = in.ReadU32();
    const std::uint16_t size = in.ReadU16();
    const std::uint32_t end = in.Position() + size;
    if (in.Failed() || end > length) {
      ReportBadFile(in.Failed() ? "a chunk head is cut" : "a chunk runs past the end of the file", start);
      return;
    }
    // The chunk's own bytes, so that its loader never reads into the next chunk.
    const std::uint32_t body = in.Position();
    CMemoryInStream chunkIn(data + body, static_cast<std::int32_t>(size));
    chunkIn.Read(nullptr, 4);  // instance id
    const std::uint16_t connections = chunkIn.ReadU16();
    chunkIn.Read(nullptr, std::min<std::uint32_t>(connections * kConnectionBytes, chunkIn.Remaining()));
    chunkIn.Read(nullptr, std::min<std::uint32_t>(kRootHeadBytes, chunkIn.Remaining()));
    if (!chunkIn.Failed() && chunkIn.Remaining() > 0) DispatchTweakChunk(id, chunkIn);
    if (chunkIn.Failed()) ReportBadFile("a chunk's values are cut", start);
    in.Read(nullptr, size);
  }
}

// Two values divide: the pickup total and the gallery's scan step. A file that sets either to 0
// keeps the default.
void KeepUsableDivisors(CTweakSet& set) {
  const CTweakTWGM defaultsGame;
  if (set.mTWGM.mD09F373B == 0) {
    kLog.error("tuning file: the pickup total is 0; the default {} is kept", defaultsGame.mD09F373B);
    set.mTWGM.mD09F373B = defaultsGame.mD09F373B;
  }
  const CTweakTWSS defaultsSlides;
  if (set.mTWSS.mD398DAC2 == 0.0f) {
    kLog.error("tuning file: the gallery's scan step is 0; the default {} is kept", defaultsSlides.mD398DAC2);
    set.mTWSS.mD398DAC2 = defaultsSlides.mD398DAC2;
  }
}
}  // namespace

