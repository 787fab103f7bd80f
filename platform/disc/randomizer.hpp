#pragma once
// The item randomizer at run time: one state per process, started lazily on the first query
// (environment, generation on request, the seed file), the questions the pickup loader and the
// pickup's touch handler ask, the two plain-text logs and the HUD-memo suppression.
#include <cstdint>
#include <memory>
#include <string>

namespace PortRandomizer {

struct WorldGraph;

bool IsActive();
bool IsDumpMode();
const char* SeedName();
std::uint32_t CheckCount();
// "rando: dump mode", "rando: <seed>, <n> checks" or "rando: off"; valid until the next call.
const char* StatusLine();

bool ApplyToPickup(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, std::int32_t& item,
                   std::int32_t& capacity, std::int32_t& amount);
bool LookupItemAndCapacity(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, std::int32_t& item,
                           std::int32_t& capacity);
bool PickupMessage(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, std::int32_t item,
                   std::string& message);
void RecordCheck(std::uint32_t world, std::uint32_t area, std::uint32_t editorId, std::int32_t item);
void SuppressHudMemo(std::uint16_t slot);
bool TakeSuppressedHudMemo(std::uint16_t slot);

std::string UserFolder();
std::string SeedFilePath();
std::string LocationsLogPath();
bool GenerateFromOverlay(const char* name, std::string& message);

// Reads the seed file into the state; throws ParseError on a malformed file.
void LoadSeedFile();
// Generates a seed over the world the randomizer was given and writes it to the path.
bool GenerateSeedFile(const std::string& name, const std::string& path);
// The world logic the generator works on. The world and pickup tables do not ship with this
// build: until a world is given here, generation writes nothing.
void SetGenerationWorld(std::shared_ptr<const WorldGraph> world);

// Forgets the state so that the next query starts again (tests only).
void ResetRandomizerForTest();

}  // namespace PortRandomizer
