#pragma once

// Runs a QCoro task to its end on a nested event loop and hands back its result or rethrows
// its error. (QCoro 0.8's waitFor never returns when the task throws.)

#include <exception>
#include <optional>
#include <type_traits>

#include <QEventLoop>
#include <qcoro/qcorotask.h>

namespace quillon::test {

namespace detail {

template <class T>
struct Outcome {
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  std::exception_ptr error;
  bool done = false;
};

template <class T>
QCoro::Task<void> collect(QCoro::Task<T> task, Outcome<T>* outcome, QEventLoop* loop) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await task;
      outcome->value = true;
    } else {
      outcome->value = co_await task;
    }
  } catch (...) {
    outcome->error = std::current_exception();
  }
  outcome->done = true;
  loop->quit();
}

}  // namespace detail

template <class T>
T awaitTask(QCoro::Task<T> task) {
  QEventLoop loop;
  detail::Outcome<T> outcome;
  auto runner = detail::collect(std::move(task), &outcome, &loop);
  if (!outcome.done) loop.exec();
  if (outcome.error) std::rethrow_exception(outcome.error);
  if constexpr (!std::is_void_v<T>) return std::move(*outcome.value);
}

}  // namespace quillon::test
