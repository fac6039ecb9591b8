#pragma once

// Qt side of the ports and channels: hands a task to the event loop of the thread that owns
// `context`, as a queued invocation. Only Qt code includes this header.

#include <functional>

#include <QMetaObject>
#include <QObject>

namespace quillon {

inline std::function<void(std::function<void()>)> qtSchedule(QObject* context) {
  return [context](std::function<void()> task) {
    QMetaObject::invokeMethod(context, std::move(task), Qt::QueuedConnection);
  };
}

}  // namespace quillon
