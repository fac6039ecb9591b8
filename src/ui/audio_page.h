#pragma once

#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <QWidget>

#include "core/settings.h"
#include "desktop/update_check.h"
#include "ui/audio_page_state.h"
#include "ui/audio_select.h"

namespace quillon {

// The main screen: the two device selectors, the service row, the addresses (text and QR
// code), and the footer with the version, the update badge and the window actions. It shows
// what the relay controller holds and repaints when that changes.
class AudioPage : public QWidget {
  Q_OBJECT

 public:
  AudioPage(std::shared_ptr<AudioService> audio, AudioPageState& state, const Settings& settings,
            QWidget* parent = nullptr);

  // Puts the text on the clipboard and confirms with a toast.
  void copyText(const QString& text, const QString& tips = {});
  void showQrDialog();
  void openLogFolder();

  // For tests and the window.
  QLabel& serviceTitle() { return *serviceTitle_; }
  QLabel& serviceSubtitle() { return *serviceSubtitle_; }
  QPushButton& startStopButton() { return *startStop_; }
  QWidget& addressArea() { return *addresses_; }
  QLabel& toastLabel() { return *toast_; }
  QLabel& versionLabel() { return *version_; }
  CheckVersionState& badge() { return badge_; }

 signals:
  void hideRequested();
  void exitRequested();

 private:
  void refresh();
  void showToast(quint64 handle, const QString& text);

  AudioPageState& state_;
  Settings settings_;
  CheckVersionState badge_;
  QLabel* serviceTitle_;
  QLabel* serviceSubtitle_;
  QPushButton* startStop_;
  QScrollArea* addressScroll_;
  QWidget* addresses_ = nullptr;
  std::string shownAddresses_;
  QLabel* version_;
  QPushButton* badgeButton_;
  QLabel* toast_;
  QTimer toastTimer_;
  quint64 toastHandle_ = 0;
};

}  // namespace quillon
