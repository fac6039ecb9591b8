#include "ui/tray.h"

#include <QGuiApplication>
#include <QIcon>
#include <QUuid>

#include "core/logger.h"

namespace quillon {

bool HideNotificationRule::shouldNotify(const QDateTime& now) {
  if (last_ && std::llabs(last_->secsTo(now)) / 60 < 1) return false;
  last_ = now;
  return true;
}

Tray::Tray(QObject* parent) : QObject(parent) {
  connect(menu_.addAction("打开窗口"), &QAction::triggered, this, &Tray::showWindowRequested);
  connect(menu_.addAction("隐藏窗口"), &QAction::triggered, this, &Tray::hideWindowRequested);
  menu_.addSeparator()->setEnabled(false);
  connect(menu_.addAction("退出"), &QAction::triggered, this, &Tray::exitRequested);
  connect(&icon_, &QSystemTrayIcon::activated, this,
          [this](QSystemTrayIcon::ActivationReason reason) {
            if (reason == QSystemTrayIcon::Trigger) emit showWindowRequested();
          });
}

bool Tray::setUp() {
  icon_.setIcon(QIcon(":/assets/windows.ico"));
  icon_.setContextMenu(&menu_);
  icon_.setToolTip("Quillon\n单击打开");
  if (!QSystemTrayIcon::isSystemTrayAvailable()) {
    logger().info("No system tray on this desktop: the window stays the only way in");
    return false;
  }
  icon_.show();
  return true;
}

bool Tray::setupNotifier(const NotifierSettings& settings) {
  QGuiApplication::setApplicationDisplayName(settings.appName);
  if (!QSystemTrayIcon::supportsMessages()) {
    logger().info("No desktop notifications on this desktop");
    return false;
  }
  notifier_ = settings;
  return true;
}

void Tray::notifyHidden() {
  if (!rule_.shouldNotify(QDateTime::currentDateTime())) return;
  if (!notifier_) return;  // the notifier was not set up: the user is told nothing
  // Each notification has an id of its own; the platform's notifier shows it.
  logger().info("hide notification " +
                QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
  icon_.showMessage("Quillon 已隐藏到后台", "您可以通过托盘图标重新打开",
                    QSystemTrayIcon::Information);
}

}  // namespace quillon
