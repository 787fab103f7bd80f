#pragma once
// Stand-in for the sound library's and the audio output's boost gains.

// Music and effects gains of the sound library; a value not above 0 becomes 1.0.
void SetMusicSfxBoost(float musicGain, float effectsGain);
// The audio output's effects gain; a value not above 0 becomes 1.0.
void SetAudioOutputBoost(float effectsGain);

float MusicBoostGain();
float SfxBoostGain();
float AudioOutputBoostGain();
