#pragma once

#include <QLocalServer>
#include <QObject>
#include <QStringList>

namespace quillon {

// Only one instance of the program runs: the first serves a local socket named "quillon"
// (on Windows the pipe \\.\pipe\quillon); a later start hands its arguments over as a JSON
// array of strings and ends.
class SingleInstance : public QObject {
  Q_OBJECT

 public:
  static constexpr const char* name = "quillon";

  // True when this process is the only instance (and now serves the socket); false when the
  // arguments were handed to the running one.
  bool tryBecomePrimary(const QStringList& arguments);

 signals:
  // Another start handed over its arguments: the window should come to the front.
  void activated(QStringList arguments);

 private:
  QLocalServer server_;
};

}  // namespace quillon
