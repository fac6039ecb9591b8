#pragma once

#include <chrono>
#include <functional>
#include <optional>
#include <string>

#include <QNetworkAccessManager>
#include <QObject>
#include <QUrl>
#include <qcoro/qcorotask.h>

#include "core/version.h"

namespace quillon {

// The latest published version from the update manifest ({"latest":{"major":…}}): nothing
// when the answer is not 200; throws when there is no answer or the body does not fit.
QCoro::Task<std::optional<Version>> fromRemote(QNetworkAccessManager& network, QUrl manifest);

// The update badge's state: "-" without a local version, "检查中" while checking, "有新版本"
// once a newer version was found (for good), otherwise "检查更新".
class CheckVersionState : public QObject {
  Q_OBJECT

 public:
  struct Links {
    QUrl manifest;
    QUrl tutorial;         // opened by "有新版本"
    std::string siteHost;  // named in its toast
  };
  CheckVersionState(Links links, std::function<void(const std::string&)> toast,
                    std::function<void(const QUrl&)> openUrl);

  void setLocalVersion(std::optional<Version> version);
  // The one automatic check, this long after the main screen first appears.
  void scheduleFirstCheck(std::chrono::milliseconds delay = std::chrono::seconds(10));
  QCoro::Task<void> checkUpdate();
  void updateVersion();
  // What a click does now.
  void click();

  QString text() const;
  const std::optional<Version>& localVersion() const { return local_; }
  bool hasNew() const { return hasNew_; }
  bool checking() const { return checking_; }

 signals:
  void changed();

 private:
  Links links_;
  std::function<void(const std::string&)> toast_;
  std::function<void(const QUrl&)> openUrl_;
  QNetworkAccessManager network_;
  std::optional<Version> local_;
  bool checking_ = false;
  bool hasNew_ = false;
};

}  // namespace quillon
