// The Port Config tab: quick resume, the headset's main options, the display options and the
// buttons that open the installation's folders and files.
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>
#include <algorithm>

#include "launcher/settings/launcher_paths.hpp"
#include "launcher/settings/settings_values.hpp"
#include "launcher/ui/launcher_window.hpp"
#include "launcher/widgets/desktop.hpp"
#include "launcher/widgets/row_widgets.hpp"

namespace SkyharrowLauncher {
namespace {

QPushButton* Button(const QString& text, const char* name) {
  auto* button = new QPushButton(text);
  button->setObjectName(QString::fromLatin1(name));
  return button;
}

}  // namespace

void BuildPortConfigTab(TabContext& context, QTabWidget* tabs) {
  using Items = std::vector<std::pair<QString, QString>>;
  TabContext* ctx = &context;
  QVBoxLayout* layout = AddPage(tabs, QObject::tr("Port Config"));
  layout->addWidget(SectionHeading(QObject::tr("Port Config")));
  auto* intro = new QLabel(QObject::tr("The native port's own settings. In game, F1 opens the full port overlay."));
  intro->setObjectName(QStringLiteral("SkyharrowMuted"));
  intro->setWordWrap(true);
  layout->addWidget(intro);
  layout->addSpacing(8);
  QPushButton* options = Button(QObject::tr("Open Full Port Options (F1)..."), "openPortOptionsButton");
  options->setToolTip(QObject::tr(
      "Open the full F1 settings panel in the game's window; starts the game when it is not running."));
  layout->addWidget(options);
  context.Check(layout, QObject::tr("Quick resume"), "quick_resume",
                QObject::tr("Save your place when quitting and offer to resume it at the next launch. On by default."));

  layout->addWidget(SectionHeading(QObject::tr("VR Headset")));
  context.Check(layout, QObject::tr("Enable VR"), "vr_enabled",
                QObject::tr("Off starts the game on the desktop only. Takes effect at the next start."));
  context.Combo(layout, QObject::tr("Control scheme"), "vr_controller_mode",
                Items{{QObject::tr("Skyharrow"), "skyharrow"}, {QObject::tr("Gamepad"), "gamepad"}, {QObject::tr("None"), "none"}});
  context.Combo(layout, QObject::tr("Mirror view"), "vr_mirror_view",
                Items{{QObject::tr("Normal"), "normal"}, {QObject::tr("Both eyes"), "both"}, {QObject::tr("Left eye"), "left"},
                      {QObject::tr("Right eye"), "right"}, {QObject::tr("None"), "none"}});
  context.Float(layout, QObject::tr("Headset render scale"), "vr_render_scale")
      ->setToolTip(QObject::tr("Of the eye size the VR runtime recommends."));
  context.Float(layout, QObject::tr("World scale"), "vr_world_scale")
      ->setToolTip(QObject::tr("Game units per metre; a larger value makes the world look smaller."));
  context.Check(layout, QObject::tr("Draw the world per eye"), "vr_immersive_replay",
                QObject::tr("Off shows the flat game image on the virtual screen."));
  context.Check(layout, QObject::tr("Room Scale"), "vr_room_scale",
                QObject::tr("Physical walking moves Varka with collision checks in first person. On by default; morph "
                            "ball and cinematics retain their camera movement."));
  context
      .Combo(layout, QObject::tr("Foveated rendering (Quest)"), "vr_foveation",
             Items{{QObject::tr("Off"), "off"}, {QObject::tr("Low"), "low"}, {QObject::tr("Medium"), "medium"},
                   {QObject::tr("High"), "high"}})
      ->setToolTip(QObject::tr("Shades the edges of each eye in 2x2 (Low) or 4x4 (Medium, High) pixel blocks. From Off "
                               "to a level takes a restart."));
  context.Check(layout, QObject::tr("Remove cinematic bars"), "vr_remove_cinematic_bars",
                QObject::tr("Keeps the morph ball and visor transitions full size in the headset and leaves out the "
                            "black bars of cutscenes."));
  context.Check(layout, QObject::tr("Sky at infinity"), "vr_sky_at_infinity",
                QObject::tr("Draws the sky with the head's rotation only, so planets and stars look far away."));
  context.Check(layout, QObject::tr("Space warp"), "vr_space_warp",
                QObject::tr("The distortion around charged shots and the like, drawn per eye."));
  context.Check(layout, QObject::tr("Scan window zoom"), "vr_scan_zoom",
                QObject::tr("Off, the scan visor's window shows the view behind it unmagnified, keeping its frame."));
  context.Float(layout, QObject::tr("Virtual screen distance"), "vr_screen_distance_meters")
      ->setToolTip(QObject::tr("Metres; menus, cutscenes and the morph ball's HUD hang on this screen."));
  context.Float(layout, QObject::tr("Virtual screen width"), "vr_screen_width_meters")->setToolTip(QObject::tr("Metres."));
  context.Float(layout, QObject::tr("Lean back"), "vr_lean_back_degrees")
      ->setToolTip(QObject::tr("Degrees, for playing seated or lying back."));
  AddSeparator(layout);

  layout->addWidget(SectionHeading(QObject::tr("Display")));
  context
      .Combo(layout, QObject::tr("Graphics API"), "graphics_backend",
             Items{{QObject::tr("Auto (Direct3D 12)"), "auto"}, {QObject::tr("Direct3D 12"), "d3d12"},
                   {QObject::tr("Vulkan"), "vulkan"}, {QObject::tr("Direct3D 11 (no VR)"), "d3d11"},
                   {QObject::tr("OpenGL (no VR)"), "opengl"}})
      ->setToolTip(QObject::tr("The renderer the game starts on; takes effect at the next start. VR runs on Direct3D 12 "
                               "(Auto picks it) or Vulkan; Direct3D 11 and OpenGL start the game on the desktop only. "
                               "The first start after a change compiles its shaders again."));
  context.Check(layout, QObject::tr("Fullscreen"), "fullscreen");
  context.Check(layout, QObject::tr("VSync"), "vsync",
                QObject::tr("Holds frames to the display's refresh rate. Off while the headset runs: the window only "
                            "mirrors it."));
  context.Combo(layout, QObject::tr("MSAA"), "msaa", Items{{QObject::tr("Off"), "1"}, {QObject::tr("4x"), "4"}});
  context.Combo(layout, QObject::tr("Anisotropic filtering"), "aniso",
                Items{{QObject::tr("1x"), "1"}, {QObject::tr("2x"), "2"}, {QObject::tr("4x"), "4"}, {QObject::tr("8x"), "8"},
                      {QObject::tr("16x"), "16"}});
  auto* autoScale = new QCheckBox(QObject::tr("Auto render scale (native)"));
  autoScale->setObjectName(QStringLiteral("autoRenderScale"));
  layout->addWidget(autoScale);
  FloatRow* efb = context.FloatWith(
      layout, QObject::tr("EFB scale"), 1, 4, 0.25, [ctx] { return std::max(1.0f, ctx->values->GetFloat("render_scale")); },
      [ctx](float v) { ctx->values->SetFloat("render_scale", v); }, "render_scale");
  efb->setToolTip(QObject::tr("Scales the internal EFB; higher values use more GPU memory."));
  QObject::connect(autoScale, &QCheckBox::toggled, autoScale, [ctx, efb](bool on) {
    ctx->values->SetFloat("render_scale", on ? 0.0f : 1.0f);
    efb->SetValue(1);
    efb->setEnabled(!on);
    ctx->NotifyChanged();
  });
  context.AddRefresher([ctx, autoScale, efb] {
    const float scale = ctx->values->GetFloat("render_scale");
    {
      const QSignalBlocker block(autoScale);
      autoScale->setChecked(scale <= 0);
    }
    efb->setEnabled(scale > 0);
  });
  AddSeparator(layout);

  layout->addWidget(SectionHeading(QObject::tr("Folders")));
  QPushButton* userFolder = Button(QObject::tr("Open User Folder"), "openUserFolderButton");
  QPushButton* settingsFile = Button(QObject::tr("Open Settings File"), "openSettingsFileButton");
  QPushButton* lastRunLog = Button(QObject::tr("Open Last Run Log"), "openLastRunLogButton");
  layout->addWidget(userFolder);
  layout->addWidget(settingsFile);
  layout->addWidget(lastRunLog);
  auto* textureRow = new QHBoxLayout;
  QPushButton* textures = Button(QObject::tr("Open Texture Pack Folder"), "openTexturePackButton");
  QPushButton* textureHelp = Button(QObject::tr("Texture Pack Help"), "texturePackHelpButton");
  textureRow->addWidget(textures, 1);
  textureRow->addWidget(textureHelp, 0);
  layout->addLayout(textureRow);
  QPushButton* dumps = Button(QObject::tr("Open Crash Dumps"), "openCrashDumpsButton");
  dumps->setToolTip(QObject::tr("The game writes crash_*.dmp next to itself when it crashes."));
  layout->addWidget(dumps);
  layout->addStretch();

  QObject::connect(options, &QPushButton::clicked, options, [ctx] {
    if (ctx->openGameOptions) ctx->openGameOptions();
  });
  QObject::connect(userFolder, &QPushButton::clicked, userFolder, [ctx] { OpenFolder(ctx->paths->userFolder); });
  QObject::connect(settingsFile, &QPushButton::clicked, settingsFile, [ctx] { OpenFileOrFolder(ctx->paths->settingsFile); });
  QObject::connect(lastRunLog, &QPushButton::clicked, lastRunLog, [ctx] { OpenFileOrFolder(NewerLog(*ctx->paths)); });
  QObject::connect(textures, &QPushButton::clicked, textures, [ctx] { OpenFolder(ctx->paths->userTextures); });
  QObject::connect(textureHelp, &QPushButton::clicked, textureHelp, [ctx] {
    QMessageBox box(QMessageBox::Information, QObject::tr("Installing HD Texture Packs"),
                    QObject::tr("1. Extract your Zorvani Kavel 2: Halden texture pack ZIP/7z first. Use its PNG/DDS files, "
                                "keeping their original texture filenames (usually tex1_...). No ISO patch is needed.\n\n"
                                "2. Click Open Texture Pack Folder and copy the extracted textures there. A subfolder such "
                                "as My HD Pack is fine; subfolders are scanned automatically.\n\nYour texture folder:\n%1\n\n"
                                "3. Restart the game, or use F1 > Mods > Texture pack > Reload texture pack while playing.\n\n"
                                "Use one pack/version at a time to avoid conflicting replacements. Larger packs use more "
                                "memory; choose a lower-resolution version if needed.")
                        .arg(QDir::toNativeSeparators(ctx->paths->userTextures)),
                    QMessageBox::Ok, ctx->window);
    box.exec();
  });
  QObject::connect(dumps, &QPushButton::clicked, dumps, [ctx] { OpenFolder(ctx->paths->appFolder); });
}

}  // namespace SkyharrowLauncher
