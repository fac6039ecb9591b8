// The update badge against a local HTTP server serving the manifest.

#include <gmock/gmock.h>

#include <QTcpServer>
#include <QTcpSocket>

#include "desktop/update_check.h"
#include "support/await_task.h"
#include "support/qt_spin.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;

// Answers every request with one fixed status and body.
class ManifestServer {
 public:
  // Port 0 lets the system pick a free localhost port; url() reads the chosen one back.
  ManifestServer() {
    server_.listen(QHostAddress::LocalHost, 0);
    QObject::connect(&server_, &QTcpServer::newConnection, [this] {
      // Drains every pending connection on each signal, since several may queue behind one
      // newConnection.
      while (QTcpSocket* socket = server_.nextPendingConnection()) {
        // The socket is the context object, so this handler goes away with the socket.
        QObject::connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
          socket->readAll();
          // status and body are read when each request arrives, so a test may change them between
          // runs of the check.
          const QByteArray response = "HTTP/1.1 " + QByteArray::number(status) +
                                      " X\r\nContent-Type: application/json\r\n" +
                                      "Content-Length: " + QByteArray::number(body.size()) +
                                      "\r\nConnection: close\r\n\r\n" + body.toUtf8();
          socket->write(response);
          // Closes after the reply, matching the Connection: close header, so the client sees the
          // end of the response.
          socket->disconnectFromHost();
        });
        // Each socket deletes itself once the peer or this side disconnects.
        QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
      }
    });
  }
  QUrl url() const {
    return QUrl(QString("http://127.0.0.1:%1/version.json").arg(server_.serverPort()));
  }
  int status = 200;
  QString body;

 private:
  QTcpServer server_;
};

struct UpdateCheckTest : testing::Test {
  // Declared before badge on purpose: members are built in declaration order and badge's first
  // argument calls manifest.url().
  ManifestServer manifest;
  std::vector<std::string> toasts;
  std::vector<QUrl> opened;
  // The third value is the site name placed in the toast text; the two callbacks record toasts and
  // opened URLs for the checks.
  CheckVersionState badge{{manifest.url(), QUrl("https://help.example/app"), "quillon.app"},
                          [this](const std::string& t) { toasts.push_back(t); },
                          [this](const QUrl& u) { opened.push_back(u); }};
  // Captures stdout around one check, since the tests assert on log lines the check prints there.
  std::string run() {
    testing::internal::CaptureStdout();
    test::awaitTask(badge.checkUpdate());
    return testing::internal::GetCapturedStdout();
  }
};

// Inserts build unquoted into a manifest for 1.4.2, so latest("\"38\"") makes build a JSON string,
// which the bad-manifest case uses.
QString latest(const char* build) {
  return QString(R"({"latest":{"major":1,"minor":4,"patch":2,"build":%1}})").arg(build);
}

// Without setLocalVersion the badge stays "-" and the check returns without logging a fetch.
TEST_F(UpdateCheckTest, WithoutALocalVersionTheBadgeShowsADashAndDoesNotCheck) {
  EXPECT_EQ(badge.text(), "-");
  const std::string log = run();
  EXPECT_EQ(log.find("start fetch remote version"), std::string::npos);
}

TEST_F(UpdateCheckTest, ANewerBuildTurnsTheBadgeIntoTheUpdateLink) {
  badge.setLocalVersion(Version{1, 4, 2, 37});
  EXPECT_EQ(badge.text(), "检查更新");
  manifest.body = latest("38");
  std::vector<QString> seen;
  // Records the text at each change so the transient checking state is seen, not only the final
  // one.
  QObject::connect(&badge, &CheckVersionState::changed, [&] { seen.push_back(badge.text()); });
  const std::string log = run();
  EXPECT_THAT(seen, testing::Contains(QString("检查中")));
  EXPECT_EQ(badge.text(), "有新版本");
  EXPECT_THAT(log, testing::HasSubstr("\nremote version response: 200\n"));
  EXPECT_THAT(log,
              testing::HasSubstr(
                  "\nlocal version: 0001.0004.0002.0037, remote version: 0001.0004.0002.0038\n"));
  // Clicking once a newer version is known both shows one toast and opens the help address once.
  badge.click();
  EXPECT_EQ(toasts,
            std::vector<std::string>{"若没有自动打开浏览器，请访问 quillon.app 下载新版客户端"});
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QUrl("https://help.example/app"));
}

// Three runs on the same badge: an equal build, a 404, and a manifest whose build is a string;
// each leaves the plain check text.
TEST_F(UpdateCheckTest, EqualVersions404AndBadManifestsLeaveTheCheckLink) {
  badge.setLocalVersion(Version{1, 4, 2, 37});
  manifest.body = latest("37");
  run();
  EXPECT_EQ(badge.text(), "检查更新");

  manifest.status = 404;
  manifest.body = "{}";
  std::string log = run();
  EXPECT_THAT(log, testing::HasSubstr("remote version response: 404"));
  // On a non-200 status the body is not logged.
  EXPECT_EQ(log.find("remote version body"), std::string::npos);
  EXPECT_EQ(badge.text(), "检查更新");

  manifest.status = 200;
  manifest.body = latest("\"38\"");
  log = run();
  EXPECT_THAT(log, testing::HasSubstr("[E]"));
  EXPECT_THAT(log, testing::HasSubstr("\nfailed to check update: "));
  EXPECT_EQ(badge.text(), "检查更新");
  EXPECT_FALSE(badge.hasNew());
}

TEST_F(UpdateCheckTest, NoServerIsLoggedAsAFailedCheck) {
  // Port 1 on localhost is expected to refuse, so the request fails and is logged as a failed
  // check.
  CheckVersionState offline{{QUrl("http://127.0.0.1:1/version.json"), QUrl(), "x"},
                            [](const std::string&) {},
                            [](const QUrl&) {}};
  offline.setLocalVersion(Version{1, 0, 0, 1});
  testing::internal::CaptureStdout();
  test::awaitTask(offline.checkUpdate());
  EXPECT_THAT(testing::internal::GetCapturedStdout(),
              testing::HasSubstr("failed to check update: "));
  EXPECT_EQ(offline.text(), "检查更新");
}

TEST_F(UpdateCheckTest, TheFirstCheckRunsOnceAfterTheDelay) {
  badge.setLocalVersion(Version{1, 4, 2, 37});
  manifest.body = latest("40");
  // After 100 ms of the 300 ms delay the badge still shows the check text; the one check then
  // finds build 40 newer than 37.
  badge.scheduleFirstCheck(300ms);
  test::spinFor(100ms);
  EXPECT_EQ(badge.text(), "检查更新");
  EXPECT_TRUE(test::spinUntil([&] { return badge.hasNew(); }, 3s));
}

}  // namespace
}  // namespace quillon
