#include "ui/permission_page.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QProgressBar>
#include <QUrl>
#include <QVBoxLayout>

namespace quillon {

PermissionPage::PermissionPage(std::shared_ptr<AudioService> audio, QUrl helpSite,
                               std::function<QWidget*()> makeMainScreen, QWidget* parent)
    : QStackedWidget(parent), audio_(std::move(audio)), makeMainScreen_(std::move(makeMainScreen)) {
  spinner_ = new QWidget(this);
  auto* spinnerLayout = new QVBoxLayout(spinner_);
  auto* busy = new QProgressBar(spinner_);
  busy->setRange(0, 0);
  busy->setTextVisible(false);
  busy->setFixedWidth(120);
  spinnerLayout->addWidget(busy, 0, Qt::AlignCenter);
  addWidget(spinner_);

  panel_ = new QWidget(this);
  auto* panelLayout = new QVBoxLayout(panel_);
  auto addRow = [this, panelLayout](const QString& title, const QString& subtitle) {
    auto* rowLayout = new QHBoxLayout();
    auto* texts = new QVBoxLayout();
    texts->addWidget(new QLabel(title, panel_));
    auto* sub = new QLabel(subtitle, panel_);
    sub->setStyleSheet("color: #757575;");
    texts->addWidget(sub);
    rowLayout->addLayout(texts, 1);
    auto* state = new QLabel(panel_);
    state->setTextInteractionFlags(Qt::LinksAccessibleByMouse);
    connect(state, &QLabel::linkActivated, this, [this] {
      // Nothing to request on this platform: the service logs and raises, the panel stays.
      auto request = [](std::shared_ptr<AudioService> audio) -> QCoro::Task<void> {
        try {
          co_await audio->requestPermission();
        } catch (const std::exception&) {
        }
      }(audio_);
    });
    rowLayout->addWidget(state);
    panelLayout->addLayout(rowLayout);
    return state;
  };
  microphoneState_ = addRow("授予麦克风权限", "需要此权限以捕获您的声音");
  systemAudioState_ = addRow("授予系统音频权限", "需要此权限以捕获来自对方的声音");
  auto* help = new QPushButton("我需要帮助", panel_);
  connect(help, &QPushButton::clicked, this, [helpSite] { QDesktopServices::openUrl(helpSite); });
  panelLayout->addWidget(help, 0, Qt::AlignCenter);
  addWidget(panel_);

  auto first = check();
  timer_.setInterval(5000);
  connect(&timer_, &QTimer::timeout, this, [this] {
    if (!permission_.microphone || !permission_.systemAudio) auto again = check();
  });
  timer_.start();
}

QCoro::Task<void> PermissionPage::check() {
  if (checking_) co_return;
  checking_ = true;
  refresh();
  permission_ = co_await audio_->checkPermission();
  checking_ = false;
  firstCheck_ = false;
  refresh();
}

void PermissionPage::refresh() {
  if (permission_.microphone && permission_.systemAudio) {
    if (main_ == nullptr) {
      main_ = makeMainScreen_();
      addWidget(main_);
    }
    setCurrentWidget(main_);
    return;
  }
  if (checking_ && firstCheck_) {
    setCurrentWidget(spinner_);
    return;
  }
  auto stateText = [this](bool granted) {
    if (checking_) return QString("正在检查");
    return granted ? QString("✔") : QString("<a href=\"#\">前往授予</a>");
  };
  microphoneState_->setText(stateText(permission_.microphone));
  systemAudioState_->setText(stateText(permission_.systemAudio));
  setCurrentWidget(panel_);
}

}  // namespace quillon
