#pragma once
// The settings file "settings.cfg": its grammar, the store that reads and writes it, the live
// reload of outside edits and the self-test. Values live in `PortSettings` (settings_record.hpp)
// or with the subsystem that owns them; the option accessors (options.hpp) read them.
#include <array>
#include <cstdint>
#include <cstdio>
#include <map>
#include <mutex>
#include <span>
#include <string>
#include <string_view>

struct SettingEntry;

// ---- File grammar -------------------------------------------------------------------------

// The longest line the reader takes, in bytes; a longer one is skipped (and logged once by
// ParseSettingsLines), the lines around it still apply.
inline constexpr std::size_t kSettingsLineLimit = 4096;

// Applies every setting line of a text through ApplySettingValue. Comments, blank lines, lines
// without "=" and lines with an empty key are skipped; key and value are trimmed.
void ParseSettingsLines(std::string_view text);
// Stores one key: the VR keys first, then the general table. False for an unknown key.
bool ApplySettingValue(std::string_view key, std::string_view value);
// The whole canonical file text: three header lines, the table rows, the VR section.
std::string SerializeSettings();
// The raw comparison form of a text: key -> value, untrimmed, the last of repeated keys wins.
std::map<std::string, std::string> ParseSettingsToMap(std::string_view text);
// As the reader sees a text: comments and blank lines skipped, keys and values trimmed.
std::map<std::string, std::string> ParseSettingsFileToMap(std::string_view text);

// Trims space, tab, "\r", "\n", vertical tab and form feed from both ends.
std::string_view TrimSettingText(std::string_view text);

bool ParseLooseBool(std::string_view text);
bool ParseSettingInt(std::string_view text, std::int32_t& out);
bool ParseSettingFloat(std::string_view text, float& out);
bool ParseSettingVec3(std::string_view text, std::array<float, 3>& out, float low);
bool ParseGraphicsBackendName(std::string_view text, std::int32_t& out);
// The leading number of a text, as the C library reads it; 0 when there is none.
float LeadingSettingFloat(std::string_view text);
std::int32_t LeadingSettingInt(std::string_view text);

// Written forms shared by the rows.
void WriteSettingByte(std::string& out, int value);
void WriteSettingInt(std::string& out, std::int64_t value);
void WriteSettingFloat(std::string& out, float value);
void WriteSettingVec3(std::string& out, const std::array<float, 3>& value);

// ---- Store ----------------------------------------------------------------------------------

// The recursive settings mutex. Taken by the load, the save, the reload and the readers of the
// remembered disc path and the game options text.
std::recursive_mutex& SettingsMutex();

void SetSettingsUserFolder(const std::string& userFolder);
std::string SettingsFilePath();
bool IsSettingsPathKnown();
bool ReadSettingsFileText(std::string& out);
void LoadSettingsFile();
// True on the thread that is applying the file inside LoadSettingsFile.
bool IsSettingsLoadInProgress();
bool MarkSettingsDirty();
bool IsSettingsDirty();
void SaveSettingsIfChanged();
void SuppressSettingsSaves();
bool WriteSettingsFileAtomic(const std::string& text);
// Pushes a file's bytes to the disk, so that a rename that makes it the real file never replaces
// the old one with content still in flight.
bool FlushToDisk(std::FILE* f);
std::string GetRememberedDiscPath();
void SetRememberedDiscPath(const std::string& path);
// The disc_path row: stores the path as the file names it, without marking a change.
void StoreRememberedDiscPathFromFile(std::string_view path);
void LogSettingChanges(std::string_view oldText, std::string_view newText);
void LogSettingsAndEnvironment();
std::string SettingEnvVarName(std::string_view key);
bool LogFileEnabled();

// ---- Live reload ----------------------------------------------------------------------------

void PollSettingsFile(bool force);
bool GetSettingsFileStamp(std::int64_t& time, std::uint64_t& size);
bool ApplyChangedSettingFromFile(std::string_view key, std::string_view value);

// ---- Self-test ------------------------------------------------------------------------------

// Round-trips every row through the canonical text. Fills the report (ending with the summary
// line) and returns true when at least one check failed. Runs in memory only, starts no service,
// and leaves every setting as it found it.
bool RunSettingsSelfTest(std::string& report);
// The same with the rows to sample handed in (the rest of the checks use the real table).
bool RunSettingsSelfTest(std::string& report, std::span<const SettingEntry> rows);

// ---- Side effects of setters -----------------------------------------------------------------

// While held, the setters behind the rows store values only: they start, restart or stop no
// service (timer client, rich presence, update checker), push nothing to the renderer, the sound
// output or the VR runtime, and close or reset no live game state. The self-test holds them.
bool SettingSideEffectsHeld();
class ScopedSettingSideEffectHold {
 public:
  ScopedSettingSideEffectHold();
  ~ScopedSettingSideEffectHold();
  ScopedSettingSideEffectHold(const ScopedSettingSideEffectHold&) = delete;
  ScopedSettingSideEffectHold& operator=(const ScopedSettingSideEffectHold&) = delete;
};

// ---- Test seams -----------------------------------------------------------------------------

// Forgets the store's state (path, loaded, suppressed, dirty, last text, stamp, poll time) and
// puts every setting back to its default. Tests only.
void ResetSettingsStoreForTest();
// Replaces how the temporary file is opened for writing (default: fopen "wb"); null restores it.
using SettingsOpenForWrite = std::FILE* (*)(const char* path);
void SetSettingsOpenForWriteForTest(SettingsOpenForWrite open);
// Replaces the millisecond tick source of the live reload; null restores SDL's.
using SettingsTickSource = std::uint64_t (*)();
void SetSettingsTickSourceForTest(SettingsTickSource ticks);
