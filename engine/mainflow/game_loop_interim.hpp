#pragma once
// The game loop's entry in its least form: there is no game to run in this build yet. The loop
// runs kit frames with one game update each, so the automation harness can drive and end a run
// (ZK2_FRAMES, ZK2_EXIT_AT, ZK2_SHOT_AT); without a harness limit it ends after its first frame.
struct SEngineBootContext;
int RunGameLoopEntry(int argc, char* argv[], SEngineBootContext& context);
