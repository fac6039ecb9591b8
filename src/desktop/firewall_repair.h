#pragma once

#include <QString>
#include <QStringList>
#include <qcoro/qcorotask.h>

#include "core/logger.h"
#include "desktop/asset_service.h"

namespace quillon {

// How a child process ended: its status, or that it crashed (killed by a signal).
struct ProcessOutcome {
  int exitCode = 0;
  bool crashed = false;
  bool succeeded() const { return !crashed && exitCode == 0; }
};

// Runs a child process with the program's rights, folder and environment and an input pipe
// nothing is written to. What it writes to standard output is logged at info level and what
// it writes to standard error at error level, piece by piece as it arrives, as UTF-8 (a
// stream's logging stops at its first invalid byte). Throws when it cannot be started.
QCoro::Task<ProcessOutcome> runLoggedProcess(Logger& log, QString program, QStringList arguments);

// The command that runs the repair script deployed below `appDir`: "cmd.exe /c" with
// "assets/bin/fix-win.bat" on Windows, "/bin/sh" with "assets/bin/fix-linux.sh" elsewhere.
std::pair<QString, QStringList> repairCommand(const std::string& appDir);

// Deploys the assets and runs the repair script; true when it ended with status 0. Throws
// when the assets cannot be deployed or the script cannot be started.
QCoro::Task<bool> fixFireware(Logger& log, AssetService& assets);

}  // namespace quillon
