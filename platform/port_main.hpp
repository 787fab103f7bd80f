#pragma once

// The game program's main function: picks the run mode, brings the port, the kit and the VR
// runtime up in order, mounts the disc, runs the game and tears everything down. Returns the
// process exit code.
int PortMain(int argc, char* argv[]);
