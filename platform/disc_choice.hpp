#pragma once
// Finding the player's disc image: the command line, ZK2_DISC or the remembered image, an image
// beside the executable, and at last the system's open-file dialog.
#include <string>

struct SDL_Window;
struct SDL_DialogFileFilter;

struct DiscChoice {
  std::string path;        // empty: none was found or picked
  bool explicitly = false; // from the command line or ZK2_DISC
  bool remember = false;   // picked in the file dialog
};

bool HasDiscImageExtension(const std::string& path);
std::string ChooseDiscImagePath(int argc, char* argv[], const char* fallback, const std::string& folder);
std::string RememberedOrEnvDiscImage();
// The window that dialogs attach to, or null when no dialog may be shown.
SDL_Window* DiscDialogsAllowed();
std::string AskForDiscImage();
std::string ShowDiscFileDialog();
// Opens the system's open-file dialog for a disc image over `window`, with two filters (the
// image kinds, then all files); `done` gets the picked paths.
void OpenDiscImageFileDialog(SDL_Window* window, const SDL_DialogFileFilter* filters,
                             void (*done)(void* user, const char* const* paths, int filter));
bool ShowDiscMessage(const std::string& message, const std::string& path, bool offerPick, const char* title,
                     const char* pickLabel);
void PrintDiscUsage(const char* argv0);

// The whole choice as the start-up runs it; an empty path means start-up ends.
DiscChoice ChooseDiscImage(int argc, char* argv[]);
