#include "window_driver_support.hpp"

#include <QAbstractButton>
#include <QApplication>
#include <QDesktopServices>
#include <QFileDialog>
#include <QMessageBox>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "launcher/app/style.hpp"

namespace launchertest {

void EnsureApplication() {
  static QApplication* app = [] {
    ::setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static int argc = 1;
    static char name[] = "launcher_test";
    static char* argv[] = {name, nullptr};
    auto* a = new QApplication(argc, argv);
    SkyharrowLauncher::SetUpApplication(*a);
    return a;
  }();
  (void)app;
}

bool WaitFor(const std::function<bool()>& condition, int timeoutMs) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!condition()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

ModalDriver::ModalDriver() : timer(new QTimer(this)) {
  connect(timer, &QTimer::timeout, this, [this] { Poll(); });
  timer->start(5);
}

ModalDriver::~ModalDriver() = default;

void ModalDriver::Poll() {
  QWidget* modal = QApplication::activeModalWidget();
  if (auto* dialog = qobject_cast<QFileDialog*>(modal)) {
    if (files.empty()) {
      dialog->reject();
    } else {
      dialog->selectFile(files.front());
      files.pop_front();
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog keeps its override protected
    }
    return;
  }
  auto* box = qobject_cast<QMessageBox*>(modal);
  if (!box || !box->isVisible()) return;
  texts << box->text();
  if (!answers.empty()) {
    const QString wanted = answers.front();
    answers.pop_front();
    for (QAbstractButton* button : box->buttons()) {
      if (button->text().remove('&') == wanted) {
        button->click();
        return;
      }
    }
  }
  if (box->escapeButton()) box->escapeButton()->click();
  else box->reject();
}

UrlRecorder::UrlRecorder() { QDesktopServices::setUrlHandler(QStringLiteral("file"), this, "Open"); }
UrlRecorder::~UrlRecorder() { QDesktopServices::unsetUrlHandler(QStringLiteral("file")); }

}  // namespace launchertest
