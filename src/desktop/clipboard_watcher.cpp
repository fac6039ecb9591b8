/*
 * Relays QClipboard change signals for the main clipboard as changed() and reads its plain text on
 * demand.
 */
#include "desktop/clipboard_watcher.h"

#include <QGuiApplication>
#include <QMimeData>

namespace quillon {

ClipboardWatcher::ClipboardWatcher() : ClipboardWatcher(QGuiApplication::clipboard()) {}

ClipboardWatcher::ClipboardWatcher(QClipboard* clipboard) : clipboard_(clipboard) {}

void ClipboardWatcher::start() {
  // Does nothing when already started or when there is no clipboard; other modes, such as the X11
  // selection, are filtered out below.
  if (connection_ || !clipboard_) return;
  connection_ = connect(clipboard_, &QClipboard::changed, this, [this](QClipboard::Mode mode) {
    if (mode == QClipboard::Clipboard) emit changed();
  });
}

void ClipboardWatcher::stop() {
  disconnect(connection_);
  connection_ = {};
}

std::optional<QString> ClipboardWatcher::readText() const {
  const QMimeData* data = clipboard_ ? clipboard_->mimeData(QClipboard::Clipboard) : nullptr;
  if (!data || !data->hasText()) return std::nullopt;
  return data->text();
}

}  // namespace quillon
