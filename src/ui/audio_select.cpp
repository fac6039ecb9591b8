#include "ui/audio_select.h"

#include <QHBoxLayout>

namespace quillon {

AudioSelect::AudioSelect(std::shared_ptr<AudioService> audio, AudioDeviceType type, QWidget* parent)
    : QWidget(parent), state_(std::move(audio), type) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  meter_ = new SoundMeter(this);
  layout->addWidget(meter_);
  stack_ = new QStackedWidget(this);
  auto* empty = new QWidget(stack_);
  auto* emptyLayout = new QHBoxLayout(empty);
  emptyLayout->setContentsMargins(0, 0, 0, 0);
  auto* none = new QLabel("没有找到音频设备", empty);
  none->setStyleSheet("color: grey;");
  auto* refreshButton = new QPushButton(QIcon::fromTheme("view-refresh"), "刷新", empty);
  emptyLayout->addWidget(none, 1);
  emptyLayout->addWidget(refreshButton);
  list_ = new RefreshingComboBox(stack_);
  list_->setMinimumWidth(180);
  list_->setMaximumWidth(220);
  list_->setFixedHeight(28);
  stack_->setFixedHeight(30);
  stack_->addWidget(empty);
  stack_->addWidget(list_);
  layout->addWidget(stack_, 1);

  connect(refreshButton, &QPushButton::clicked, this,
          [this] { auto task = state_.refreshDevices(true); });
  connect(list_, &RefreshingComboBox::aboutToOpen, this,
          [this] { auto task = state_.refreshDevices(); });
  connect(list_, qOverload<int>(&QComboBox::activated), this,
          [this](int index) { state_.onChange(list_->itemData(index).toString().toStdString()); });
  connect(&state_, &AudioSelectState::changed, this, &AudioSelect::refresh);
  auto task = state_.refreshDevices(true);
}

void AudioSelect::refresh() {
  meter_->setValue(state_.level());
  if (state_.devices().empty()) {
    stack_->setCurrentIndex(0);
    return;
  }
  stack_->setCurrentIndex(1);
  // Rebuild the entries only when the list changed; the level changes at every frame.
  bool same = list_->count() == static_cast<int>(state_.devices().size());
  for (int i = 0; same && i < list_->count(); ++i) {
    same =
        list_->itemData(i).toString().toStdString() == state_.devices()[static_cast<size_t>(i)]->id;
  }
  if (!same) {
    list_->clear();
    for (const auto& device : state_.devices()) {
      list_->addItem(QString::fromStdString(device->name), QString::fromStdString(device->id));
    }
  }
  const QString selected =
      state_.selected() ? QString::fromStdString(state_.selected()->id) : QString();
  list_->setCurrentIndex(list_->findData(selected));
}

}  // namespace quillon
