#pragma once
// The game loop's entry in its least form: there is no game to run in this build yet.
struct EngineOsContext;
int RunGameLoopEntry(int argc, char* argv[], EngineOsContext& context);
