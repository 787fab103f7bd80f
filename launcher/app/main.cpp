// The launcher program: the Qt application, its identity and look, and the one main window.
#include <QApplication>
#include <QIcon>
#include <QStyleFactory>

#include "launcher/app/style.hpp"
#include "launcher/ui/launcher_window.hpp"

int main(int argc, char** argv) {
  QApplication app(argc, argv);
  SkyharrowLauncher::SetUpApplication(app);
  int result = 0;
  {
    SkyharrowLauncher::LauncherWindow window;
    window.show();
    result = app.exec();
  }
  return result;
}
