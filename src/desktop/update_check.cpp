/*
 * Fetches the update manifest and drives the update badge's state. fromRemote makes one GET
 * request and parses its "latest" object into a Version. CheckVersionState uses checking_ to stop
 * checks from overlapping, and it emits changed before and after each check. It sets hasNew_ when
 * the remote version compares greater than the local one. A click opens the tutorial once a newer
 * version is known, and otherwise starts another check.
 */
#include "desktop/update_check.h"

#include <QNetworkReply>
#include <QTimer>
#include <qcoro/qcoronetworkreply.h>

#include <boost/json.hpp>

#include "core/logger.h"
#include "core/parse_json.h"

namespace quillon {

QCoro::Task<std::optional<Version>> fromRemote(QNetworkAccessManager& network, QUrl manifest) {
  auto& log = logger();
  log.info("start fetch remote version");
  // Owning the reply deletes it when the coroutine returns or throws.
  std::unique_ptr<QNetworkReply> reply(network.get(QNetworkRequest(manifest)));
  co_await reply.get();
  const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
  // A zero status together with an error means no HTTP answer arrived at all; HTTP error statuses
  // fall through instead.
  if (status == 0 && reply->error() != QNetworkReply::NoError) {
    throw std::runtime_error(reply->errorString().toStdString());
  }
  log.info("remote version response: " + std::to_string(status));
  // For example, a 404 yields nothing rather than throwing.
  if (status != 200) co_return std::nullopt;
  const std::string body = reply->readAll().toStdString();
  log.info("remote version body: " + body);
  const auto json = parseJson(body);
  const auto* latest = json.is_object() ? json.get_object().if_contains("latest") : nullptr;
  if (latest == nullptr || !latest->is_object())
    throw std::runtime_error("\"latest\" is not an object");
  co_return Version::fromJson(latest->get_object());
}

CheckVersionState::CheckVersionState(Links links, std::function<void(const std::string&)> toast,
                                     std::function<void(const QUrl&)> openUrl)
    : links_(std::move(links)), toast_(std::move(toast)), openUrl_(std::move(openUrl)) {}

void CheckVersionState::setLocalVersion(std::optional<Version> version) {
  local_ = std::move(version);
  emit changed();
}

void CheckVersionState::scheduleFirstCheck(std::chrono::milliseconds delay) {
  // Passing this as context makes the timer fire on this object's thread and cancels it if the
  // object is destroyed first.
  QTimer::singleShot(delay, Qt::PreciseTimer, this, [this] { auto check = checkUpdate(); });
}

QCoro::Task<void> CheckVersionState::checkUpdate() {
  // Without a local version there is nothing to compare, and a check already running makes
  // repeated calls return at once.
  if (!local_ || checking_) co_return;
  checking_ = true;
  emit changed();
  try {
    const auto remote = co_await fromRemote(network_, links_.manifest);
    if (remote) {
      logger().info("local version: " + local_->toString() +
                    ", remote version: " + remote->toString());
      // A non-200 answer leaves hasNew_ unchanged.
      hasNew_ = remote->compareTo(*local_) > 0;
    }
  } catch (const std::exception& e) {
    logger().error(std::string("failed to check update: ") + e.what());
  }
  checking_ = false;
  emit changed();
}

void CheckVersionState::updateVersion() {
  toast_("若没有自动打开浏览器，请访问 " + links_.siteHost + " 下载新版客户端");
  openUrl_(links_.tutorial);
}

void CheckVersionState::click() {
  if (!local_ || checking_) return;
  // Once a newer version is known, clicking opens the download instead of checking again.
  if (hasNew_) {
    updateVersion();
  } else {
    auto check = checkUpdate();
  }
}

QString CheckVersionState::text() const {
  if (!local_) return "-";
  if (checking_) return "检查中";
  if (hasNew_) return "有新版本";
  return "检查更新";
}

}  // namespace quillon
