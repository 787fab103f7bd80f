// Launcher benchmark: saving ten edits into a 300-line settings file against a plain write and
// rename of the same bytes, and the disc check against one open and a read of the same size.
// Both sides flush the file to the disk before the rename, as the launcher's save does.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#include "launcher/files/disc_check.hpp"
#include "launcher/settings/settings_values.hpp"
#include "platform/settings.hpp"
#include "tests/fixtures/disc_image_writer.hpp"
#include "tests/fixtures/temp_folder.hpp"

namespace {

using namespace SkyharrowLauncher;
using Clock = std::chrono::steady_clock;

double Seconds(int rounds, const std::function<void()>& work) {
  work();  // warm
  const auto start = Clock::now();
  for (int i = 0; i < rounds; ++i) work();
  return std::chrono::duration<double>(Clock::now() - start).count() / rounds;
}

std::string SettingsText() {
  std::string text = "# Zorvani Kavel 2 native port settings\n";
  for (int i = 0; i < 200; ++i) text += "general_key_" + std::to_string(i) + "=" + std::to_string(i * 7) + "\n";
  text += "# VR (Skyharrow)\n";
  int lines = 202;
  for (const SettingSpec& spec : SettingSpecs()) {
    if (lines++ >= 300) break;
    text += std::string(spec.key) + "=" + spec.defaultText + "\n";
  }
  return text;
}

}  // namespace

int main() {
  fixtures::TempFolder folder;
  const std::string path = folder.write("settings.cfg", SettingsText());
  const char* edited[] = {"vsync", "msaa", "aniso", "fullscreen", "render_scale", "vr_world_scale",
                          "vr_render_scale", "vr_enabled", "vr_foveation", "vr_lean_back_degrees"};
  // The window's SaveSettings: the store holds ten edits; the file is read afresh, the changed
  // keys are set, the file is replaced and the edits are marked saved.
  SettingsValues values;
  {
    SettingsFile base;
    base.Load(path);
    values.LoadFrom(base);
  }
  int flip = 0;
  const double save = Seconds(300, [&] {
    ++flip;
    for (const char* key : edited) values.SetValue(key, flip % 2 ? "1" : "0");
    SettingsFile file;
    file.Load(path);
    values.ApplyTo(file);
    std::string error;
    if (!file.Save(path, error)) std::fprintf(stderr, "save failed: %s\n", error.c_str());
    values.MarkSaved();
  });
  const std::string bytes = fixtures::TempFolder::read(path);
  const std::string plainPath = folder.path() + "plain.cfg";
  const double plain = Seconds(300, [&] {
    const std::string temp = plainPath + ".tmp";
    std::FILE* f = std::fopen(temp.c_str(), "wb");
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    FlushToDisk(f);
    std::fclose(f);
    std::rename(temp.c_str(), plainPath.c_str());
  });
  std::printf("SaveSettings, 10 edits into a 300-line file: %.1f us; plain write and rename: %.1f us; ratio %.2fx (goal <= 3x)\n",
              save * 1e6, plain * 1e6, save / plain);

  fixtures::DiscLayout layout;
  layout.files = {{"/a.bin", fixtures::Bytes(100000, 3)}};
  const std::string image = folder.path() + "game.iso";
  fixtures::write_file(image, fixtures::build_disc(layout).image);
  const double check = Seconds(3000, [&] {
    if (CheckDiscImage(image).status != DiscStatus::Ok) std::fprintf(stderr, "unexpected verdict\n");
  });
  std::string buffer(kDiscCheckReadSize, '\0');
  const double read = Seconds(3000, [&] {
    std::FILE* f = std::fopen(image.c_str(), "rb");
    if (std::fread(buffer.data(), 1, buffer.size(), f) != buffer.size()) std::fprintf(stderr, "short read\n");
    std::fclose(f);
  });
  std::printf("CheckDiscImage: %.2f us; one open and 32,776-byte read: %.2f us; ratio %.2fx (goal <= 1.5x)\n", check * 1e6,
              read * 1e6, check / read);
  return 0;
}
