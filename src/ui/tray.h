#pragma once

#include <QDateTime>
#include <QMenu>
#include <QObject>
#include <QSystemTrayIcon>
#include <optional>

namespace quillon {

// The one-minute rule of the hide notification: the first hide of a process notifies, later
// ones only when the last notification is a whole minute or more away.
class HideNotificationRule {
 public:
  // True (and the time recorded) when a notification is to be shown now.
  bool shouldNotify(const QDateTime& now);

 private:
  std::optional<QDateTime> last_;
};

// The tray icon with its tool tip and menu ("打开窗口", "隐藏窗口", "退出"), and the hide
// notification. A left click shows the window; the menu pops up on a right click.
class Tray : public QObject {
  Q_OBJECT

 public:
  explicit Tray(QObject* parent = nullptr);
  // The desktop notifier's settings, given once at start-up: notifications go out under the
  // application name. The shortcut policy only matters to Windows' toast notifications
  // ("requireCreate": a Start menu shortcut is created for them). False when the desktop
  // cannot show notifications; the hide notification is then left out.
  struct NotifierSettings {
    QString appName = "Quillon";
    QString shortcutPolicy = "requireCreate";
  };
  bool setupNotifier(const NotifierSettings& settings);
  // Sets the icon, menu and tool tip and shows the icon; false when the desktop has no tray
  // (the program goes on without one, and says so in the log).
  bool setUp();
  // Shows the hide notification unless one was shown less than a minute ago.
  void notifyHidden();

  QMenu& menu() { return menu_; }
  QString toolTip() const { return icon_.toolTip(); }

 signals:
  void showWindowRequested();
  void hideWindowRequested();
  void exitRequested();

 private:
  QSystemTrayIcon icon_;
  QMenu menu_;
  HideNotificationRule rule_;
  std::optional<NotifierSettings> notifier_;
};

}  // namespace quillon
