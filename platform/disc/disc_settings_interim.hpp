#pragma once
// Stand-in for the disc-copy thread's join until the disc image replacement lands.

// Joins the disc-copy thread when one was started (none is started yet).
void JoinDiscCopyThread();
