#pragma once
// Stand-in for the online services' settings side: the rich-presence client switch, the update
// check request and the speedrun timer link. Opens no socket: the clients are state records
// that later work connects.
#include <string>

// Records the discord value; on, with no client thread yet, marks the client started.
void StartDiscordPresence(bool on);
bool DiscordPresenceRunning();
// Asks the update-check service for one check when it runs and none is under way.
void RequestUpdateCheck();
int UpdateChecksRequested();

void SetLiveSplitEnabled(bool on);
void SetLiveSplitSplitUpgrades(bool on);
void SetLiveSplitAddress(const std::string& address);
// ZK2_LIVESPLIT / ZK2_LIVESPLIT_SPLIT_UPGRADES as flags over the stored values.
bool LiveSplitEnabled();
bool LiveSplitSplitUpgrades();
// A non-empty ZK2_LIVESPLIT_ADDR, else the stored address.
std::string LiveSplitAddress();

// The timer client as last applied: whether it runs, and how often it was (re)started.
struct TimerClientState {
  bool running = false;
  std::string address;
  bool splitUpgrades = true;
  int starts = 0;
};
TimerClientState TimerClient();

// Tests only.
void ResetOnlineSettingsForTest();
