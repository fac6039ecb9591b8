#include "desktop/firewall_repair.h"

#include <cstdlib>
#include <memory>
#include <stdexcept>

#include <QProcess>
#include <QStringDecoder>

#include "core/deferred.h"

namespace quillon {
namespace {

// Logs the pieces of one output stream as they arrive until the first invalid UTF-8 byte.
class StreamLogger {
 public:
  StreamLogger(Logger& log, LogLevel level) : log_(log), level_(level) {}

  void take(const QByteArray& bytes) {
    if (stopped_ || bytes.isEmpty()) return;
    const QString text = decoder_.decode(bytes);
    if (decoder_.hasError()) {
      // The text before the invalid byte is logged; nothing of this stream after it.
      const int valid = static_cast<int>(text.indexOf(QChar::ReplacementCharacter));
      if (valid > 0) log_.log(level_, text.left(valid).toStdString());
      stopped_ = true;
      return;
    }
    if (!text.isEmpty()) log_.log(level_, text.toStdString());
  }

 private:
  Logger& log_;
  LogLevel level_;
  QStringDecoder decoder_{QStringDecoder::Utf8, QStringDecoder::Flag::Stateless};
  bool stopped_ = false;
};

}  // namespace

QCoro::Task<ProcessOutcome> runLoggedProcess(Logger& log, QString program, QStringList arguments) {
  // Deleted later: the coroutine ends inside the process's own finished signal.
  std::shared_ptr<QProcess> process(new QProcess, [](QProcess* p) { p->deleteLater(); });
  auto out = std::make_shared<StreamLogger>(log, LogLevel::info);
  auto err = std::make_shared<StreamLogger>(log, LogLevel::error);
  Deferred<bool> started;
  Deferred<ProcessOutcome> finished;

  QObject::connect(process.get(), &QProcess::readyReadStandardOutput, process.get(),
                   [p = process.get(), out] { out->take(p->readAllStandardOutput()); });
  QObject::connect(process.get(), &QProcess::readyReadStandardError, process.get(),
                   [p = process.get(), err] { err->take(p->readAllStandardError()); });
  QObject::connect(process.get(), &QProcess::started, process.get(),
                   [started]() mutable { started.resolve(true); });
  QObject::connect(process.get(), &QProcess::errorOccurred, process.get(),
                   [p = process.get(), started](QProcess::ProcessError error) mutable {
                     if (error == QProcess::FailedToStart) {
                       started.reject("cannot start " + p->program().toStdString() + ": " +
                                      p->errorString().toStdString());
                     }
                   });
  QObject::connect(
      process.get(), &QProcess::finished, process.get(),
      [p = process.get(), out, err, finished](int code, QProcess::ExitStatus status) mutable {
        // What is still buffered is logged before the outcome is known.
        out->take(p->readAllStandardOutput());
        err->take(p->readAllStandardError());
        finished.resolve(ProcessOutcome{code, status == QProcess::CrashExit});
      });

  process->setProgram(program);
  process->setArguments(arguments);
  process->start(QIODevice::ReadWrite);  // an input pipe that nothing is written to
  co_await started.wait();
  co_return co_await finished.wait();
}

std::pair<QString, QStringList> repairCommand(const std::string& appDir) {
  const QString dir = QString::fromStdString(appDir);
#ifdef _WIN32
  return {"cmd.exe", {"/c", dir + "/assets/bin/fix-win.bat"}};
#else
  return {"/bin/sh", {dir + "/assets/bin/fix-linux.sh"}};
#endif
}

QCoro::Task<bool> fixFireware(Logger& log, AssetService& assets) {
  log.info("Fixing fireware...");
  assets.ensureCopiedAssets();
  auto [program, arguments] = repairCommand(assets.getAppDir());
  const ProcessOutcome outcome = co_await runLoggedProcess(log, program, arguments);
  // A script killed by a signal has no status of its own; it is reported by the signal's
  // number, negated, and counts as a failure whatever Qt gives as its code.
  const int shown =
      outcome.crashed ? -std::abs(outcome.exitCode == 0 ? 1 : outcome.exitCode) : outcome.exitCode;
  log.info("Fixing fireware done with exit code: " + std::to_string(shown));
  co_return outcome.succeeded();
}

}  // namespace quillon
