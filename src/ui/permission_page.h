#pragma once

#include <QLabel>
#include <QPushButton>
#include <QStackedWidget>
#include <QTimer>
#include <memory>

#include "audio/audio_service.h"

namespace quillon {

// The first screen: checks the audio permissions (a spinner during the first check), shows
// what is missing, re-checks every 5 seconds, and hands over to the main screen once both
// are granted (at once on Windows and Linux).
class PermissionPage : public QStackedWidget {
  Q_OBJECT

 public:
  PermissionPage(std::shared_ptr<AudioService> audio, QUrl helpSite,
                 std::function<QWidget*()> makeMainScreen, QWidget* parent = nullptr);

  QCoro::Task<void> check();
  bool showsMainScreen() const { return main_ != nullptr && currentWidget() == main_; }

 private:
  void refresh();

  std::shared_ptr<AudioService> audio_;
  std::function<QWidget*()> makeMainScreen_;
  QWidget* spinner_;
  QWidget* panel_;
  QLabel* microphoneState_;
  QLabel* systemAudioState_;
  QWidget* main_ = nullptr;
  QTimer timer_;
  bool firstCheck_ = true;
  bool checking_ = false;
  AudioPermission permission_{false, false};
};

}  // namespace quillon
