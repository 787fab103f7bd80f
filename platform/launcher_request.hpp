#pragma once
// The launcher's request to show the options: an "open_options.request" file beside the
// settings file. Polled once per frame, at most every 250 ms.
void PollLauncherRequest();
