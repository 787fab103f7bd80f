#pragma once
// Helpers for driving the launcher's real window in tests: the Qt application on the offscreen
// platform, a driver for modal boxes and dialogs, a recorder of desktop URL opens, and waiting.
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <deque>
#include <functional>
#include <vector>

class QTimer;

namespace launchertest {

// Creates the one QApplication of the test program (offscreen) on first use.
void EnsureApplication();

// Processes events until the condition holds; false after the timeout.
bool WaitFor(const std::function<bool()>& condition, int timeoutMs = 10000);

// Answers modal message boxes and file dialogs as they appear: records each box's text and
// clicks the button with the queued text; a file dialog gets the queued file name and is accepted.
// A box without a queued answer is recorded and closed with its escape button.
class ModalDriver : public QObject {
 public:
  ModalDriver();
  ~ModalDriver() override;
  void Answer(const QString& buttonText) { answers.push_back(buttonText); }
  void ChooseFile(const QString& path) { files.push_back(path); }
  QStringList texts;

 private:
  void Poll();
  QTimer* timer;
  std::deque<QString> answers;
  std::deque<QString> files;
};

// Takes the "file" URLs that the desktop would open.
class UrlRecorder : public QObject {
  Q_OBJECT
 public:
  UrlRecorder();
  ~UrlRecorder() override;
  std::vector<QUrl> opened;
 public slots:
  void Open(const QUrl& url) { opened.push_back(url); }
};

}  // namespace launchertest
