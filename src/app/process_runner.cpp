/*
 * Runs a child program through QProcess, blocking the caller, and reports start failure, timeout,
 * crash or normal end as an outcome in ProgramRun. A single deadline covers both starting and
 * finishing.
 */
#include "orvane/app/process_runner.h"

#include <QProcess>
#include <QStringList>

#include <algorithm>

namespace orvane::app {

ProgramRun run_program(const std::filesystem::path& program, const std::vector<std::string>& args,
                       std::chrono::milliseconds limit, const std::optional<OutputFiles>& files) {
  QProcess process;
  QStringList arguments;
  for (const auto& arg : args) arguments << QString::fromStdString(arg);
  // Redirection has to be set before start to take effect for this run.
  if (files) {
    process.setStandardOutputFile(QString::fromStdString(files->standard_output.string()),
                                  QIODevice::Truncate);
    process.setStandardErrorFile(QString::fromStdString(files->standard_error.string()),
                                 QIODevice::Truncate);
  }
  ProgramRun run;
  // With a limit of 30000 ms and a start that takes 2000 ms, about 28000 ms remain for the program
  // to finish.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  const auto remaining_ms = [&deadline] {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    // QProcess takes a negative timeout as no limit, so a passed deadline must become 0 and not,
    // say, -5.
    return static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0));
  };
  process.start(QString::fromStdString(program.string()), arguments);
  if (!process.waitForStarted(remaining_ms())) {
    run.outcome = ProgramRun::Outcome::not_started;
    run.failure = "cannot start " + program.string() + ": " + process.errorString().toStdString();
    return run;
  }
  if (!process.waitForFinished(remaining_ms())) {
    process.kill();
    // Waits without limit for the killed child to be gone, so it is not still running when the
    // QProcess is destroyed.
    process.waitForFinished(-1);
    run.outcome = ProgramRun::Outcome::timed_out;
    run.failure = program.string() + " did not finish within " + std::to_string(limit.count()) +
                  " ms and was ended";
    return run;
  }
  // Read before the crash check, so a crashed run still carries what it printed.
  if (!files) {
    run.standard_output = process.readAllStandardOutput().toStdString();
    run.standard_error = process.readAllStandardError().toStdString();
  }
  // The exit code has meaning only after a normal end; here exit_status keeps its -1.
  if (process.exitStatus() == QProcess::CrashExit) {
    run.outcome = ProgramRun::Outcome::crashed;
    run.failure = program.string() + " crashed";
    return run;
  }
  run.outcome = ProgramRun::Outcome::finished;
  run.exit_status = process.exitCode();
  return run;
}

}  // namespace orvane::app
