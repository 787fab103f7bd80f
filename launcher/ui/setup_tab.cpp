// The Setup tab (the chosen disc, its verdict, Play and Stop, the game's folders, the notes) and
// the Layout tab (the standard controller layout).
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QPixmap>
#include <QPushButton>
#include <QScrollArea>
#include <QSettings>
#include <QTabWidget>
#include <QVBoxLayout>

#include "launcher/app/style.hpp"
#include "launcher/files/disc_check.hpp"
#include "launcher/ui/launcher_window.hpp"
#include "launcher/widgets/desktop.hpp"
#include "launcher/widgets/row_widgets.hpp"

namespace SkyharrowLauncher {
namespace {

QString DiscStatusText(const QString& path, DiscStatus status) {
  if (path.isEmpty()) return {};
  switch (status) {
    case DiscStatus::WrongGame: return QObject::tr("Wrong game");
    case DiscStatus::WrongRevision: return QObject::tr("Wrong revision");
    case DiscStatus::FormatNotSupported: return QObject::tr("Format not supported");
    case DiscStatus::Unreadable:
      return QFileInfo::exists(path) ? QObject::tr("Cannot read file") : QObject::tr("File not found");
    case DiscStatus::Ok:
    case DiscStatus::Unchecked: break;
  }
  return {};
}

QString SelectedText(const QString& path, const DiscCheckResult& check) {
  const QString name = QFileInfo(path).fileName();
  if (check.status == DiscStatus::Ok && check.gameId.size() == 6) {
    if (check.gameId == "UJ7E77") return QObject::tr("Selected: %1 (Tessary, experimental)").arg(name);
    if (check.gameId == "UJ7P77") return QObject::tr("Selected: %1 (Tessary PAL, experimental)").arg(name);
    if (check.gameId == "HX4P77") return QObject::tr("Selected: %1 (PAL, experimental)").arg(name);
  }
  return QObject::tr("Selected: %1").arg(name);
}

QPushButton* SetupButton(QVBoxLayout* layout, const QString& text, const char* name, bool accent = false) {
  auto* button = new QPushButton(text);
  button->setObjectName(QString::fromLatin1(name));
  StyleSetupButton(button, accent);
  layout->addWidget(button);
  return button;
}

}  // namespace

QString MemoryCardFolder(const QString& userFolder, bool pal) {
  return QDir::cleanPath(userFolder + (pal ? "/EUR/Card A" : "/USA/Card A"));
}

bool IsPalDisc(const QString& discPath) {
  if (discPath.isEmpty()) return false;
  const std::string id = CheckDiscImage(ToNativePath(discPath)).gameId;
  return id == "HX4P77" || id == "UJ7P77";
}

void BuildPlaceholderTab(QTabWidget* tabs, const QString& title) {
  QVBoxLayout* layout = AddPage(tabs, title);
  layout->addWidget(SectionHeading(title));
  auto* note = new QLabel(QObject::tr("This page comes with a later version of the launcher."));
  note->setObjectName(QStringLiteral("SkyharrowMuted"));
  layout->addWidget(note);
  layout->addStretch();
}

void LauncherWindow::BuildSetupTab() {
  QVBoxLayout* layout = AddPage(tabs, QObject::tr("Setup"));
  layout->setContentsMargins(12, 10, 12, 0);
  layout->addWidget(SectionHeading(QObject::tr("Setup")));
  QPushButton* notes = SetupButton(layout, QObject::tr("Setup Notes"), "setupNotesButton");
  QPushButton* updates = SetupButton(layout, QObject::tr("Check for updates..."), "checkUpdatesButton");
  updates->setEnabled(false);  // the update check comes with a later version
  AddSeparator(layout);
  selectedLabel = new QLabel;
  selectedLabel->setObjectName(QStringLiteral("selectedLabel"));
  layout->addWidget(selectedLabel);
  auto* row = new QHBoxLayout;
  auto* hint = new QLabel(QObject::tr("Select Zorvani Kavel 2: Halden USA (PAL or Tessary: experimental)."));
  hint->setObjectName(QStringLiteral("SkyharrowMuted"));
  row->addWidget(hint);
  row->addStretch();
  discStatusLabel = new QLabel;
  discStatusLabel->setObjectName(QStringLiteral("SkyharrowBad"));
  discStatusLabel->setProperty("role", QStringLiteral("discStatus"));
  discStatusLabel->hide();
  row->addWidget(discStatusLabel);
  layout->addLayout(row);
  selectGameButton = SetupButton(layout, QObject::tr("Select Game..."), "selectGameButton");
  playButton = SetupButton(layout, QObject::tr("Play"), "playButton", true);
  stopButton = SetupButton(layout, QObject::tr("Stop"), "stopButton");
  runStatusLabel = new QLabel;
  runStatusLabel->setObjectName(QStringLiteral("SkyharrowMuted"));
  runStatusLabel->setProperty("role", QStringLiteral("runStatus"));
  runStatusLabel->setWordWrap(true);
  layout->addWidget(runStatusLabel);
  gameMenuButton = SetupButton(layout, QObject::tr("Game Options..."), "gameMenuButton");
  layout->addSpacing(10);
  layout->addWidget(SectionHeading(QObject::tr("Skyharrow Settings")));
  importButton = SetupButton(layout, QObject::tr("Import Skyharrow Settings..."), "importButton");
  importButton->setToolTip(
      QObject::tr("Bring over the VR settings (height, hand, offsets, comfort) of a Skyharrow v2 (Zorvani Kavel) install, or of "
         "the old Skyharrow on Corvana. Saves from Corvana or KavelForge: F1 > System > Memory card in game."));
  layout->addSpacing(12);
  layout->addStretch();
  auto* picture = new QLabel;
  picture->setObjectName(QStringLiteral("setupPicture"));
  picture->setAlignment(Qt::AlignLeft | Qt::AlignBottom);
  picture->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  QPixmap figure(QStringLiteral(":/light_suit.png"));
  if (!figure.isNull()) {
    const QPixmap scaled = figure.scaledToHeight(360, Qt::SmoothTransformation);
    const QPixmap top = scaled.copy(0, 0, scaled.width(), scaled.height() / 2);
    picture->setPixmap(top);
    picture->setFixedSize(top.size());
  }
  layout->addWidget(picture, 0, Qt::AlignLeft | Qt::AlignBottom);

  connect(notes, &QPushButton::clicked, this, [this] { ShowSetupNotes(); });
  connect(selectGameButton, &QPushButton::clicked, this, [this] { SelectGame(); });
  connect(playButton, &QPushButton::clicked, this, [this] { Play(false); });
  connect(stopButton, &QPushButton::clicked, this, [this] { Stop(); });
  connect(gameMenuButton, &QPushButton::clicked, this, [this] { ShowGameMenu(); });
  connect(importButton, &QPushButton::clicked, this, [this] { ImportSettings(); });
}

void LauncherWindow::UpdateDiscStatus() {
  const QString path = SelectedDisc();
  DiscCheckResult check;
  if (!path.isEmpty()) check = CheckDiscImage(ToNativePath(path));
  selectedLabel->setText(path.isEmpty() ? QString() : SelectedText(path, check));
  selectedLabel->setVisible(!path.isEmpty());
  selectedLabel->setToolTip(QDir::toNativeSeparators(path));
  const QString verdict = DiscStatusText(path, check.status);
  discStatusLabel->setText(verdict);
  discStatusLabel->setVisible(!verdict.isEmpty());
  UpdateRunState(game != nullptr);
}

void LauncherWindow::SelectGame() {
  QString start = settings->value(QStringLiteral("last_dir")).toString();
  if (start.isEmpty() && !SelectedDisc().isEmpty()) start = QFileInfo(SelectedDisc()).absolutePath();
  const QString chosen = QFileDialog::getOpenFileName(
      this, QObject::tr("Select a File"), start,
      QObject::tr("Zorvani Kavel 2: Halden disc images (*.iso *.gcm *.rvz *.wia *.gcz *.ciso *.wbfs);;All Files (*)"));
  if (chosen.isEmpty()) return;
  settings->setValue(QStringLiteral("last_dir"), QFileInfo(chosen).absolutePath());
  SetSelectedDisc(chosen);
}

void LauncherWindow::ShowGameMenu() {
  const QString disc = SelectedDisc();
  QMenu menu(this);
  menu.addAction(QObject::tr("Open Containing Folder"), this, [disc] { OpenFolder(QFileInfo(disc).absolutePath()); });
  menu.addAction(QObject::tr("Open User Folder"), this, [this] { OpenFolder(paths.userFolder); });
  menu.addAction(QObject::tr("Open Memory Card Folder"), this,
                 [this] { OpenFolder(MemoryCardFolder(paths.userFolder, IsPalDisc(SelectedDisc()))); });
  menu.addSeparator();
  menu.addAction(QObject::tr("Forget Selected Game"), this, [this] { SetSelectedDisc(QString()); });
  menu.exec(gameMenuButton->mapToGlobal(gameMenuButton->rect().bottomLeft()));
}

void LauncherWindow::ShowSetupNotes() {
  QDialog dialog(this);
  dialog.setWindowTitle(QObject::tr("Setup Notes"));
  dialog.setModal(true);
  dialog.resize(680, 500);
  dialog.setMinimumSize(520, 360);
  dialog.setStyleSheet(LauncherStyleSheet());
  auto* layout = new QVBoxLayout(&dialog);
  layout->setContentsMargins(16, 14, 16, 14);
  layout->setSpacing(12);
  auto* heading = new QLabel(QObject::tr("Setup Notes"));
  heading->setObjectName(QStringLiteral("SkyharrowSection"));
  layout->addWidget(heading);
  auto* scroll = new QScrollArea;
  scroll->setWidgetResizable(true);
  auto* inner = new QWidget;
  auto* innerLayout = new QVBoxLayout(inner);
  innerLayout->setContentsMargins(14, 12, 14, 12);
  const QStringList items = {
      QObject::tr("Select your Zorvani Kavel 2: Halden disc image (USA or PAL), or a Zorvani Kavel Tessary disc (ISO, NKit ISO, "
         "RVZ, WIA, GCZ, CISO or WBFS), then press Play."),
      QObject::tr("Check the Layout tab for controller bindings."),
      QObject::tr("To bring over your VR settings from Skyharrow v2 (Zorvani Kavel) or from Skyharrow on Corvana, use Import "
         "Skyharrow Settings on this tab."),
      QObject::tr("Saves from Corvana or KavelForge: in game, F1 &gt; System &gt; Memory card can share or mirror an emulator's "
         "memory card."),
      QObject::tr("Once in game, click the right stick to set your height."),
      QObject::tr("Settings changed here while the game runs apply in game at once (Enable VR waits for the next start). "
         "Changes made in game with F1 or the headset's menu show here too."),
      QObject::tr("Use Save Settings after changing Skyharrow options; Play saves them too."),
  };
  QString html = QStringLiteral("<ul style=\"margin: 0; padding-left: 22px;\">");
  for (const QString& item : items) html += QStringLiteral("<li>") + item + QStringLiteral("</li>");
  html += QStringLiteral("</ul>");
  auto* text = new QLabel(html);
  text->setObjectName(QStringLiteral("setupNotesText"));
  text->setTextFormat(Qt::RichText);
  text->setTextInteractionFlags(Qt::TextSelectableByMouse);
  text->setWordWrap(true);
  text->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  innerLayout->addWidget(text);
  innerLayout->addStretch();
  scroll->setWidget(inner);
  layout->addWidget(scroll, 1);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close);
  connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  dialog.exec();
}

void LauncherWindow::ImportSettings() {
  QMessageBox::information(this, QObject::tr("Import Skyharrow Settings"),
                           QObject::tr("Importing settings comes with a later version of the launcher."));
}

void BuildLayoutTab(TabContext& context, QTabWidget* tabs) {
  auto* page = new QWidget;
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(14, 10, 14, 10);
  layout->addWidget(SectionHeading(QObject::tr("Controller Layout")));
  auto* notice = new QLabel(QObject::tr("Custom layout is active. View or edit your bindings in Controller > Customize "
                                        "controller layout. The picture below shows the standard layout."));
  notice->setWordWrap(true);
  notice->setObjectName(QStringLiteral("SkyharrowNotice"));
  layout->addWidget(notice);
  TabContext* ctx = &context;
  context.AddRefresher([ctx, notice] { notice->setVisible(ctx->values->GetBool("vr_custom_layout_enabled")); });
  auto* picture = new ScaledImageLabel;
  picture->setObjectName(QStringLiteral("controllerLayoutPicture"));
  picture->SetSourcePixmap(QPixmap(QStringLiteral(":/controller_layout.png")));
  layout->addWidget(picture, 1);
  tabs->addTab(page, QObject::tr("Layout"));
}

}  // namespace SkyharrowLauncher
