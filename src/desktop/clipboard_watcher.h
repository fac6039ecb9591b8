#pragma once

#include <optional>

#include <QClipboard>
#include <QMetaObject>
#include <QObject>
#include <QString>

namespace quillon {

// Watches the system clipboard (on X11 the CLIPBOARD selection, through XFIXES) and reads
// its text. Qt reports the program's own writes as changes too.
class ClipboardWatcher : public QObject {
  Q_OBJECT

 public:
  // The application's clipboard.
  ClipboardWatcher();
  explicit ClipboardWatcher(QClipboard* clipboard);

  void start();
  void stop();
  bool isStarted() const { return static_cast<bool>(connection_); }

  // The clipboard's plain text; nothing when it holds no data or no text.
  std::optional<QString> readText() const;

 signals:
  // Once per change, on the UI thread, while started.
  void changed();

 private:
  QClipboard* clipboard_;
  QMetaObject::Connection connection_;
};

}  // namespace quillon
