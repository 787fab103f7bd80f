#pragma once
// Savestate services the start-up, the shutdown and the main flow call, in their least form.
void ReleaseSavestateState();
// True while a savestate load waits to be applied; no savestates exist in this build.
bool IsSaveStateRestorePending();

// The resume snapshot at quit (`harnessEnded`: the harness ended the run). No game state can be
// captured yet: with quick resume on, says that nothing was written and keeps the last snapshot.
void WriteResumeSnapshotOnQuit(bool harnessEnded);
// The resume snapshot's flushes when the program goes to the background or is ended by the
// system; no snapshot is prepared in this build, so there is nothing to write.
void FlushResumeSnapshot();
void FlushResumeSnapshotAndClose();

// Asks for a mods reload at the main flow's next tick (console `reloadmods`, the overlay).
void RequestModsReload();
// True while a mods reload is requested or under way.
bool IsModsReloadPending();
// The main flow's tick: carries out a requested mods reload through the pak reload and reports it.
void RunRequestedModsReload();

// A pending savestate resume's world asset id and area (none unless ZK2_WORLD or ZK2_TELEPORT is
// set). No savestates exist in this build: only a target set through SetQuickResumeTarget.
bool GetQuickResumeTarget(unsigned& world, unsigned& area);
void SetQuickResumeTarget(bool pending, unsigned world, unsigned area);
