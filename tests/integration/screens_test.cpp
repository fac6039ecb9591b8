// The device selector and the permission screen on Qt's offscreen platform.

#include <gmock/gmock.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>

#include "platform/fake/scripted_audio_backend.h"
#include "support/qt_spin.h"
#include "ui/audio_select.h"
#include "ui/permission_page.h"

namespace quillon {
namespace {

using namespace std::chrono_literals;
using test::spinFor;
using test::spinUntil;

QPushButton* buttonNamed(QWidget& root, const QString& text) {
  for (auto* button : root.findChildren<QPushButton*>()) {
    if (button->text() == text) return button;
  }
  return nullptr;
}

TEST(AudioSelectTest, EmptyStateThenRefreshSelectsTheDefaultAndChangesOpenTheChosenDevice) {
  auto backend = std::make_shared<platform::ScriptedAudioBackend>();
  auto audio = std::make_shared<BackendAudioService>(backend, BackendAudioService::Options{});
  AudioSelect select(audio, AudioDeviceType::input);
  select.show();
  spinFor(100ms);
  EXPECT_TRUE(select.showsEmptyState());
  auto* refresh = buttonNamed(select, "刷新");
  ASSERT_NE(refresh, nullptr);
  bool emptyText = false;
  for (auto* label : select.findChildren<QLabel*>())
    emptyText |= label->text() == "没有找到音频设备";
  EXPECT_TRUE(emptyText);

  backend->devices = {{"First", AudioDeviceType::input, "a", false},
                      {"The default", AudioDeviceType::input, "b", true},
                      {"Speakers", AudioDeviceType::output, "o", true}};
  refresh->click();
  ASSERT_TRUE(spinUntil([&] { return !select.showsEmptyState(); }, 2s));
  EXPECT_EQ(select.list().count(), 2);
  EXPECT_EQ(select.list().currentText(), "The default");
  ASSERT_TRUE(spinUntil([&] { return backend->openedCount() == 1; }, 2s));

  // The meter follows the selected device's frames (silence: 100 + -100 = 0).
  ASSERT_TRUE(spinUntil(
      [&] { return select.state().level() == 0.0 && select.meter().value() == 0.0; }, 2s));

  // Choosing the other entry stops the open device and opens it.
  select.state().onChange("a");
  ASSERT_TRUE(spinUntil([&] { return backend->openedCount() == 2; }, 2s));
  EXPECT_EQ(select.list().currentText(), "First");

  // An empty listing never takes the selector back to the empty state.
  backend->devices.clear();
  test::spinFor(50ms);
  auto again = select.state().refreshDevices(true);
  spinFor(100ms);
  EXPECT_FALSE(select.showsEmptyState());
  EXPECT_EQ(select.list().count(), 2);
}

// Answers the permission check from a script.
class ScriptedPermissions : public BackendAudioService {
 public:
  using BackendAudioService::BackendAudioService;
  AudioPermission answer{true, false};
  int checks = 0;
  QCoro::Task<AudioPermission> checkPermission() override {
    ++checks;
    co_return answer;
  }
};

TEST(PermissionPageTest, AMissingPermissionShowsThePanelAndIsCheckedAgainEveryFiveSeconds) {
  auto audio = std::make_shared<ScriptedPermissions>(
      std::make_shared<platform::ScriptedAudioBackend>(), BackendAudioService::Options{});
  bool built = false;
  PermissionPage page(audio, QUrl("https://help.example/"), [&]() -> QWidget* {
    built = true;
    return new QLabel("main screen");
  });
  page.show();
  spinFor(100ms);
  EXPECT_EQ(audio->checks, 1);
  EXPECT_FALSE(page.showsMainScreen());
  std::vector<QString> states;
  for (auto* label : page.findChildren<QLabel*>()) states.push_back(label->text());
  EXPECT_THAT(states, testing::Contains(QString("✔")));
  EXPECT_THAT(states, testing::Contains(QString("<a href=\"#\">前往授予</a>")));
  EXPECT_NE(buttonNamed(page, "我需要帮助"), nullptr);

  audio->answer = {true, true};
  ASSERT_TRUE(spinUntil([&] { return page.showsMainScreen(); }, 6s));
  EXPECT_EQ(audio->checks, 2);
  EXPECT_TRUE(built);
  spinFor(5200ms);
  EXPECT_EQ(audio->checks, 2) << "no more checks once both are granted";
}

}  // namespace
}  // namespace quillon
