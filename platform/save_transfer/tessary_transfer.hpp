#pragma once
// Progress between the card and the compilation's "save.bin": the export of the card's newest
// slot, the import of the selected compilation file into the card's newest save, and the mirror
// that keeps the two in step by their modification times.

#include <string>
#include <vector>

#include <cstdint>

// The card's save files, newest last write first; files whose time cannot be read come last.
std::vector<std::string> ListCardSaveFilesNewestFirst();

bool ExportCardToTessarySave(const std::string& path, std::string& message);
// The export's work over "save.bin" bytes, touching no file.
bool BuildTessarySaveWithCardSlot(const std::vector<uint8_t>& bin, std::vector<uint8_t>& out,
                                  std::string& description, std::string& error);
bool ImportTessarySaveIntoCard(const std::string& path, std::string& message);

// The emulator's "save.bin" when card sharing and the mirror are both on; else empty.
std::string TessarySavePathIfMirroring();
// At most once every 0.5 s; true only when an import has just rewritten the card.
bool MirrorTessarySave(bool import_allowed);
// Tests only: the mirror's throttle (and, unless kept, its failure times) back to their start.
void ResetTessaryMirrorForTest(bool keep_failure_times = false);
