#pragma once

// The two audio output switches of the overlay's audio page and the VR menu: the streamed audio
// (music and movies) and the sound library's effects. Neither is saved; every run starts on.
// Main thread.

bool IsStreamedAudioOn();
void SetStreamedAudioOn(bool on);
bool IsMusyXAudioOn();
void SetMusyXAudioOn(bool on);
