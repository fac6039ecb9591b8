#include "ui/audio_page.h"

#include <QApplication>
#include <QClipboard>
#include <QDesktopServices>
#include <QDialog>
#include <QDir>
#include <QFrame>
#include <QHBoxLayout>
#include <QUrl>
#include <QVBoxLayout>

#include "core/file_logger_output.h"
#include "core/logger.h"
#include "ui/qr_code.h"

namespace quillon {

namespace {

QWidget* row(QWidget* parent, const QString& title, const QString& subtitle,
             QLabel** titleOut = nullptr, QLabel** subtitleOut = nullptr) {
  auto* widget = new QWidget(parent);
  auto* layout = new QHBoxLayout(widget);
  layout->setContentsMargins(10, 6, 10, 6);
  auto* texts = new QVBoxLayout();
  texts->setSpacing(0);
  auto* titleLabel = new QLabel(title, widget);
  titleLabel->setStyleSheet("font-weight: bold;");
  auto* subtitleLabel = new QLabel(subtitle, widget);
  subtitleLabel->setStyleSheet("color: #757575; font-size: 11px;");
  texts->addWidget(titleLabel);
  texts->addWidget(subtitleLabel);
  layout->addLayout(texts, 1);
  if (titleOut) *titleOut = titleLabel;
  if (subtitleOut) *subtitleOut = subtitleLabel;
  return widget;
}

QUrl tutorialUrl(const Settings& settings) {
  QUrl help(QString::fromStdString(settings.helpSite()));
  return help.resolved(QUrl("/app"));
}

}  // namespace

AudioPage::AudioPage(std::shared_ptr<AudioService> audio, AudioPageState& state,
                     const Settings& settings, QWidget* parent)
    : QWidget(parent),
      state_(state),
      settings_(settings),
      badge_(
          {QUrl(QString::fromStdString(settings.updateManifest())), tutorialUrl(settings),
           QUrl(QString::fromStdString(settings.site())).host().toStdString()},
          [this](const std::string& text) { state_.showToast(text); },
          [](const QUrl& url) { QDesktopServices::openUrl(url); }) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(12, 12, 12, 8);

  auto* panel = new QFrame(this);
  panel->setObjectName("panel");
  panel->setStyleSheet("#panel { background: white; border-radius: 8px; }");
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(0, 4, 0, 4);
  panelLayout->setSpacing(0);

  auto* inputRow = row(panel, "音频输入设备", "用于收录本人的声音");
  inputRow->layout()->addWidget(new AudioSelect(audio, AudioDeviceType::input, inputRow));
  auto* outputRow = row(panel, "音频输出设备", "用于收录对方的声音");
  outputRow->layout()->addWidget(new AudioSelect(audio, AudioDeviceType::output, outputRow));

  auto* serviceRow = row(panel, {}, {}, &serviceTitle_, &serviceSubtitle_);
  auto* repair = new QPushButton("修复", serviceRow);
  auto* restart = new QPushButton("强制重启", serviceRow);
  startStop_ = new QPushButton(serviceRow);
  serviceRow->layout()->addWidget(repair);
  serviceRow->layout()->addWidget(restart);
  serviceRow->layout()->addWidget(startStop_);
  connect(repair, &QPushButton::clicked, this, [this] { auto task = state_.repairFirewall(); });
  connect(restart, &QPushButton::clicked, this, [this] { auto task = state_.startServer(); });
  connect(startStop_, &QPushButton::clicked, this, [this] {
    if (state_.isRunning()) {
      auto task = state_.stopServer();
    } else {
      auto task = state_.startServer();
    }
  });

  auto* addressRow = new QWidget(panel);
  auto* addressLayout = new QVBoxLayout(addressRow);
  addressLayout->setContentsMargins(8, 4, 8, 4);
  auto* addressTitle = new QHBoxLayout();
  auto* addressLabel = new QLabel("转发服务地址", addressRow);
  addressLabel->setStyleSheet("font-weight: bold;");
  auto* qr = new QPushButton("扫码连接", addressRow);
  auto* copyAll = new QPushButton("复制全部地址", addressRow);
  addressTitle->addWidget(addressLabel, 1);
  addressTitle->addWidget(qr);
  addressTitle->addWidget(copyAll);
  addressLayout->addLayout(addressTitle);
  addressScroll_ = new QScrollArea(addressRow);
  addressScroll_->setFrameShape(QFrame::NoFrame);
  addressScroll_->setWidgetResizable(true);
  addressScroll_->setFixedHeight(34);
  addressLayout->addWidget(addressScroll_);
  connect(qr, &QPushButton::clicked, this, &AudioPage::showQrDialog);
  connect(copyAll, &QPushButton::clicked, this, [this] {
    copyText(QString::fromStdString(state_.getIpText()), "复制成功，请回到网页端进行连通性检测");
  });

  for (auto* r : {inputRow, outputRow, serviceRow, addressRow}) {
    r->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Fixed);
    panelLayout->addWidget(r);
  }
  layout->addWidget(panel);
  layout->addStretch(1);

  // Footer.
  auto* footer = new QHBoxLayout();
  auto* left = new QVBoxLayout();
  auto* firstLine = new QHBoxLayout();
  version_ = new QLabel(this);
  badgeButton_ = new QPushButton(this);
  badgeButton_->setFlat(true);
  badgeButton_->setCursor(Qt::PointingHandCursor);
  auto* logs = new QLabel("<a href=\"#\">查看日志</a>", this);
  firstLine->addWidget(version_);
  firstLine->addWidget(badgeButton_);
  firstLine->addWidget(logs);
  firstLine->addStretch(1);
  left->addLayout(firstLine);
  auto* notice = new QLabel("数据只在本机和局域网内转发", this);
  notice->setStyleSheet("color: #9E9E9E; font-size: 11px;");
  left->addWidget(notice);
  footer->addLayout(left, 1);
  const std::pair<const char*, std::function<void()>> actions[] = {
      {"教程", [this] { QDesktopServices::openUrl(tutorialUrl(settings_)); }},
      {"退出", [this] { emit exitRequested(); }},
      {"隐藏窗口", [this] { emit hideRequested(); }},
      {"打开网页",
       [this] { QDesktopServices::openUrl(QUrl(QString::fromStdString(settings_.site()))); }},
  };
  for (const auto& [label, action] : actions) {
    auto* button = new QPushButton(label, this);
    button->setFlat(true);
    button->setStyleSheet("padding: 2px 4px; color: #1976D2;");
    connect(button, &QPushButton::clicked, this, action);
    footer->addWidget(button);
  }
  layout->addLayout(footer);
  connect(logs, &QLabel::linkActivated, this, [this] { openLogFolder(); });
  connect(badgeButton_, &QPushButton::clicked, this, [this] { badge_.click(); });

  toast_ = new QLabel(this);
  toast_->setStyleSheet(
      "background: #323232; color: white; padding: 6px 12px; border-radius: 4px;");
  toast_->hide();
  toastTimer_.setSingleShot(true);
  connect(&toastTimer_, &QTimer::timeout, this, [this] {
    toast_->hide();
    state_.toastGone(toastHandle_);
  });
  connect(&state_, &AudioPageState::toastShown, this, &AudioPage::showToast);
  connect(&state_, &AudioPageState::toastClosed, this, [this](quint64 handle) {
    if (handle == toastHandle_) toast_->hide();
  });
  connect(&state_, &AudioPageState::changed, this, [this] {
    if (state_.version() && !badge_.localVersion()) badge_.setLocalVersion(state_.version());
    refresh();
  });
  connect(&badge_, &CheckVersionState::changed, this, &AudioPage::refresh);
  badge_.setLocalVersion(state_.version());
  badge_.scheduleFirstCheck();
  refresh();
}

void AudioPage::refresh() {
  const auto service = state_.serviceRow();
  serviceTitle_->setText(QString::fromStdString(service.title));
  serviceSubtitle_->setText(QString::fromStdString(service.subtitle));
  startStop_->setText(service.running ? "停止" : "启动");
  startStop_->setIcon(
      QIcon::fromTheme(service.running ? "media-playback-pause" : "media-playback-start"));

  // The address area is rebuilt only when what it shows changed.
  const auto area = state_.addressArea();
  std::string key = area.message;
  for (const auto& chip : area.chips) key += "|" + chip;
  if (addresses_ == nullptr || key != shownAddresses_) {
    shownAddresses_ = key;
    addresses_ = new QWidget();
    auto* chips = new QHBoxLayout(addresses_);
    chips->setContentsMargins(0, 0, 0, 0);
    if (!area.message.empty()) {
      chips->addWidget(new QLabel(QString::fromStdString(area.message), addresses_));
    }
    for (const auto& chip : area.chips) {
      auto* button = new QPushButton(QString::fromStdString(chip), addresses_);
      const QString text = QString::fromStdString(chip);
      connect(button, &QPushButton::clicked, this, [this, text] { copyText(text); });
      chips->addWidget(button);
    }
    chips->addStretch(1);
    addressScroll_->setWidget(addresses_);
  }

  version_->setText(state_.version() ? QString::fromStdString(state_.version()->toText())
                                     : "unknown");
  badgeButton_->setText(badge_.text());
  const bool link = badge_.text() == "有新版本" || badge_.text() == "检查更新";
  badgeButton_->setStyleSheet(
      QString("border: none; font-size: 9pt; color: %1; text-decoration: %2;")
          .arg(badge_.hasNew() ? "red" : "#BDBDBD", link ? "underline" : "none"));
}

void AudioPage::showToast(quint64 handle, const QString& text) {
  toastHandle_ = handle;
  toast_->setText(text);
  toast_->adjustSize();
  toast_->move((width() - toast_->width()) / 2, height() - toast_->height() - 64);
  toast_->show();
  toast_->raise();
  toastTimer_.start(4000);
}

void AudioPage::copyText(const QString& text, const QString& tips) {
  QGuiApplication::clipboard()->setText(text);
  state_.showToast(tips.isEmpty() ? "文本已经复制到剪贴板" : tips.toStdString());
}

void AudioPage::showQrDialog() {
  QDialog dialog(this);
  dialog.setModal(true);
  auto* layout = new QVBoxLayout(&dialog);
  auto* caption = new QLabel("双端互联专用二维码", &dialog);
  caption->setAlignment(Qt::AlignCenter);
  auto* code = new QLabel(&dialog);
  code->setFixedSize(210, 210);
  code->setAlignment(Qt::AlignCenter);
  const QImage image = makeQrImage(QString::fromStdString(state_.getIpText()));
  if (!image.isNull()) code->setPixmap(QPixmap::fromImage(image));
  auto* close = new QPushButton("关闭", &dialog);
  connect(close, &QPushButton::clicked, &dialog, &QDialog::accept);
  layout->addWidget(caption);
  layout->addWidget(code, 0, Qt::AlignCenter);
  layout->addWidget(close, 0, Qt::AlignCenter);
  dialog.exec();
}

void AudioPage::openLogFolder() {
  const std::string folder = defaultLogFolder();
  logger().info("open log folder: Directory: '" + folder + "'");
  QDesktopServices::openUrl(QUrl(QString::fromStdString("file:" + folder)));
}

}  // namespace quillon
