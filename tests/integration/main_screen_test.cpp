// The main screen's widgets on Qt's offscreen platform, over the relay controller with a real
// server and the scripted audio backend.

#include <gmock/gmock.h>

#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "platform/fake/scripted_audio_backend.h"
#include "support/await_task.h"
#include "support/qt_spin.h"
#include "support/server_harness.h"
#include "support/temp_dir.h"
#include "ui/audio_page.h"
#include "ui/main_window.h"
#include "ui/permission_page.h"
#include "ui/qr_code.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;

class PagesBundle : public AssetBundle {
 public:
  std::vector<std::string> listAssets() const override { return {"assets/static/index.html"}; }
  std::string load(const std::string&) const override { return "<html></html>"; }
};

std::vector<QString> texts(QWidget& root) {
  std::vector<QString> found;
  for (auto* label : root.findChildren<QLabel*>()) found.push_back(label->text());
  for (auto* button : root.findChildren<QPushButton*>()) found.push_back(button->text());
  return found;
}

TEST(MainScreenTest, PermissionThenMainScreenWithTheServiceStates) {
  test::TempDir dir;
  KeyValueStore store{dir / "store.json"};
  store.load();
  auto backend = std::make_shared<platform::ScriptedAudioBackend>();
  backend->devices = {{"Built-in Microphone", AudioDeviceType::input, "mic-1", true},
                      {"USB Headset", AudioDeviceType::input, "mic-2", false},
                      {"Speakers", AudioDeviceType::output, "out-1", true}};
  auto audio = std::make_shared<BackendAudioService>(backend, BackendAudioService::Options{});
  Settings settings;
  settings.tlsCertificateChain = test::testCertificate().certificateChain;
  settings.tlsPrivateKey = test::testCertificate().privateKey;
  AudioPageState state({audio,
                        &store,
                        settings,
                        dir / "cache",
                        dir / "config",
                        std::make_shared<PagesBundle>(),
                        {},
                        nullptr,
                        nullptr,
                        nullptr});

  MainWindow window;
  AudioPage* page = nullptr;
  auto* home = new PermissionPage(audio, QUrl("https://help.example/"), [&]() -> QWidget* {
    page = new AudioPage(audio, state, settings);
    return page;
  });
  window.setCentralWidget(home);
  window.show();
  EXPECT_EQ(window.windowTitle(), "Quillon");
  EXPECT_EQ(window.minimumSize(), QSize(500, 390));
  EXPECT_EQ(window.maximumSize(), QSize(600, 390));

  // Both permissions are granted at once here: the main screen follows the first check.
  ASSERT_TRUE(spinUntil([&] { return home->showsMainScreen(); }, 2s));
  ASSERT_NE(page, nullptr);
  EXPECT_EQ(page->serviceTitle().text(), "音频转发服务已停止");
  EXPECT_EQ(page->serviceSubtitle().text(), "用于转发音频数据");
  EXPECT_THAT(texts(page->addressArea()), testing::Contains(QString("服务未启动")));
  EXPECT_EQ(page->startStopButton().text(), "启动");

  state.initState();
  ASSERT_TRUE(spinUntil([&] { return state.isRunning(); }, 10s));
  spinFor(100ms);
  EXPECT_EQ(page->serviceTitle().text(), "音频转发服务已启用");
  EXPECT_EQ(page->serviceSubtitle().text(), "端口号：1357");
  EXPECT_EQ(page->startStopButton().text(), "停止");
  EXPECT_EQ(page->versionLabel().text(), "v1.0.0+1");
  EXPECT_EQ(page->toastLabel().text(), "服务启动成功");

  // The selectors picked the default devices and list every device by name.
  const auto lists = page->findChildren<QComboBox*>();
  ASSERT_EQ(lists.size(), 2u);
  EXPECT_EQ(lists[0]->count(), 2);
  EXPECT_EQ(lists[0]->currentText(), "Built-in Microphone");
  EXPECT_EQ(lists[1]->currentText(), "Speakers");

  // Copy all addresses: the clipboard gets the joined text and the tip shows.
  page->copyText(QString::fromStdString(state.getIpText()), "复制成功，请回到网页端进行连通性检测");
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(state.getIpText()));
  EXPECT_EQ(page->toastLabel().text(), "复制成功，请回到网页端进行连通性检测");

  // A chip copies its own address; "复制全部地址" copies every one, joined by ";".
  const auto chips = page->addressArea().findChildren<QPushButton*>();
  ASSERT_EQ(chips.size(), state.displayIps().size());
  if (!chips.empty()) {
    chips[0]->click();
    EXPECT_EQ(QGuiApplication::clipboard()->text(),
              QString::fromStdString(state.displayIps()[0].ip + ":1357"));
    EXPECT_EQ(page->toastLabel().text(), "文本已经复制到剪贴板");
  }
  QPushButton* copyAll = nullptr;
  QPushButton* qr = nullptr;
  for (auto* button : page->findChildren<QPushButton*>()) {
    if (button->text() == "复制全部地址") copyAll = button;
    if (button->text() == "扫码连接") qr = button;
  }
  ASSERT_TRUE(copyAll && qr);
  QGuiApplication::clipboard()->clear();
  copyAll->click();
  EXPECT_EQ(QGuiApplication::clipboard()->text(), QString::fromStdString(state.getIpText()));

  // The QR dialog: its caption, the code of the joined addresses, and "关闭".
  QString caption;
  QImage shownCode;
  QTimer::singleShot(200, [&] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    for (auto* label : dialog->findChildren<QLabel*>()) {
      if (!label->text().isEmpty()) caption = label->text();
      if (!label->pixmap().isNull()) shownCode = label->pixmap().toImage();
    }
    for (auto* button : dialog->findChildren<QPushButton*>())
      if (button->text() == "关闭") button->click();
  });
  qr->click();  // modal: returns once "关闭" was clicked
  EXPECT_EQ(caption, "双端互联专用二维码");
  const QImage expected = makeQrImage(QString::fromStdString(state.getIpText()));
  if (expected.isNull()) {
    EXPECT_TRUE(shownCode.isNull());
  } else {
    EXPECT_EQ(shownCode.convertToFormat(QImage::Format_ARGB32),
              expected.convertToFormat(QImage::Format_ARGB32));
  }

  // A picture of the window for people to look at (kept in the test's home, not the repo).
  window.grab().save(QString::fromStdString(dir.path() + "/../main-screen.png"));

  test::awaitTask(state.stopServer());
  spinFor(50ms);
  EXPECT_EQ(page->serviceTitle().text(), "音频转发服务已停止");
  EXPECT_THAT(texts(page->addressArea()), testing::Contains(QString("服务未启动")));
}

}  // namespace
}  // namespace quillon
