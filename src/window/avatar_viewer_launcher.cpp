/*
 * Runs the avatar viewer as a child process and opens the page it serves. open starts the viewer
 * if none runs for the target, then hands the page to the configured opener; follow_target moves a
 * viewer opened earlier to a new target. Both go through start, which blocks until the viewer
 * prints its page address or fails. process_, target_ and page_ belong together: start fills them
 * and stop clears them. A refused target or failed start throws AvatarViewerError, while browser
 * trouble goes to the caller's callback.
 */
#include "orvane/window/avatar_viewer_launcher.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QProcess>

#include <memory>

#ifdef __linux__
#include <sys/prctl.h>

#include <csignal>
#endif

namespace orvane::window {

namespace {

// Must match the start of the line the viewer prints; otherwise start never finds the page and
// ends in an error.
constexpr std::string_view kPageLinePrefix = "viewer on ";
constexpr int kStopTimeLimitMs = 3000;

// orvane-avatar listens where the window sends, so the target must be this machine's loopback.
void require_loopback(const std::string& address, int port) {
  // The window's targets are dotted IPv4 addresses; 127.0.0.0/8 is the loopback network.
  if (address.substr(0, address.find('.')) != "127") {
    // A name such as localhost has no dot, so the whole text is compared with 127 and it is
    // refused too.
    const std::string target = address + ":" + std::to_string(port);
    throw AvatarViewerError("Viewer Target Not Here", target,
                            "the motion target " + target +
                                " is not on this machine (127.x.x.x); the viewer can only receive "
                                "a stream sent to this machine");
  }
}

// The page's address from the line orvane-avatar prints once it serves the page.
std::optional<QUrl> page_address(const QByteArray& output) {
  for (const QByteArray& line : output.split('\n')) {
    // Trimming also removes the carriage return that a Windows line ending leaves after the split.
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith(QByteArray::fromStdString(std::string(kPageLinePrefix))))
      return QUrl(QString::fromUtf8(trimmed.mid(static_cast<qsizetype>(kPageLinePrefix.size()))));
  }
  return std::nullopt;
}

// Keeps the end of what a program writes: the last lines say why it failed.
constexpr qsizetype kKeptErrorBytes = 1000;

}  // namespace

// The returned function does not wait for the program. Failures can arrive later through the event
// loop, so the handlers hold their own copy of the callback, and whatever it refers to must still
// exist then.
PageOpener browser_program(const QString& program) {
  return [program](const QUrl& page, const BrowserFailure& failed) {
    // Never deleted while it runs, which would end the browser; it goes once the program ends.
    auto* process = new QProcess();
    // Shared because two handlers hold it: one collects error output while the program runs, the
    // other adds the rest and reports it at the end.
    auto errors = std::make_shared<QByteArray>();
    process->setStandardOutputFile(QProcess::nullDevice());
    QObject::connect(process, &QProcess::readyReadStandardError, process, [process, errors] {
      *errors = (*errors + process->readAllStandardError()).right(kKeptErrorBytes);
    });
    QObject::connect(process, &QProcess::errorOccurred, process,
                     [process, program, failed](QProcess::ProcessError error) {
                       // Other errors, such as a crash, are followed by the finished signal and
                       // reported there. A program that never started sends no such signal, so
                       // this handler must both report and clean up.
                       if (error != QProcess::FailedToStart) return;
                       failed("cannot run " + program.toStdString() + ": " +
                              process->errorString().toStdString());
                       process->deleteLater();
                     });
    QObject::connect(
        process, &QProcess::finished, process,
        [process, program, errors, failed](int exit_code, QProcess::ExitStatus status) {
          *errors += process->readAllStandardError();
          if (status != QProcess::NormalExit || exit_code != 0) {
            const QByteArray said = errors->trimmed();
            failed(program.toStdString() + " ended with exit code " + std::to_string(exit_code) +
                   (said.isEmpty() ? "" : ": " + said.right(kKeptErrorBytes).toStdString()));
          }
          // Deletion is deferred because the process object is still sending the signal that runs
          // this handler.
          process->deleteLater();
        });
    // Started only after the handlers are connected, so that no early failure goes unheard.
    process->start(program, {page.toString()});
  };
}

AvatarViewerSettings installed_avatar_viewer(const std::filesystem::path& application_folder) {
  AvatarViewerSettings settings;
  settings.program = application_folder / "orvane-avatar";
#if defined(_WIN32) || defined(__APPLE__)
  // Here a failure is reported before the opener returns, unlike with browser_program.
  settings.open_page = [](const QUrl& page, const BrowserFailure& failed) {
    if (!QDesktopServices::openUrl(page))
      failed("no browser opened " + page.toString().toStdString());
  };
#else
  // xdg-open's exit code tells of a browser that does not start; QDesktopServices hides it.
  settings.open_page = browser_program("xdg-open");
#endif
  return settings;
}

AvatarViewerLauncher::AvatarViewerLauncher(AvatarViewerSettings settings)
    : settings_(std::move(settings)) {}

AvatarViewerLauncher::~AvatarViewerLauncher() { stop(); }

void AvatarViewerLauncher::open(const std::string& address, int port,
                                const BrowserFailure& browser_failed) {
  const std::string target = address + ":" + std::to_string(port);
  // The state is tested as well because process_ outlives a viewer that ended by itself; such a
  // viewer is started anew. The target is checked before stop, so a refused one leaves a running
  // viewer alone.
  if (!process_ || process_->state() != QProcess::Running || target_ != target) {
    require_loopback(address, port);
    stop();
    start(target);
  }
  // Runs on every call, so a page the user has closed opens again without a restart.
  settings_.open_page(page_, browser_failed);
}

void AvatarViewerLauncher::follow_target(const std::string& address, int port) {
  const std::string target = address + ":" + std::to_string(port);
  // Without an earlier successful open there is nothing to move, so a change of target alone never
  // starts the first viewer.
  if (!process_ || target_ == target) return;
  // Stopping comes before the check here: the old viewer listens where nothing is sent any more,
  // so a target on another machine leaves none running, and the next open has to start one.
  stop();
  require_loopback(address, port);
  start(target);
}

void AvatarViewerLauncher::start(const std::string& target) {
  process_ = std::make_unique<QProcess>();
#ifdef __linux__
  // The viewer ends with the window even when the window does not end cleanly.
  process_->setChildProcessModifier([] { ::prctl(PR_SET_PDEATHSIG, SIGTERM); });
#endif
  process_->start(
      QString::fromStdString(settings_.program.string()),
      {"--listen", QString::fromStdString(target), "--view", QString::number(settings_.view_port)});
  QByteArray output;
  std::optional<QUrl> page;
  const QDeadlineTimer deadline(settings_.start_time_limit);
  // The output is searched before the state is tested, so an address read in the last round still
  // counts even if the viewer has ended or the time is up. Text is gathered across reads because
  // the line may come after others.
  while (!(page = page_address(output))) {
    if (process_->state() == QProcess::NotRunning || deadline.hasExpired()) break;
    process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    output += process_->readAllStandardOutput();
  }
  if (!page) {
    const std::string name = settings_.program.filename().string();
    std::string kind, detail, message;
    // Tested first because a program that could not start is also not running and would otherwise
    // be reported as ended with an exit code.
    if (process_->error() == QProcess::FailedToStart) {
      kind = "Viewer Cannot Run";
      detail = settings_.program.string() + ": " + process_->errorString().toStdString();
      message = "cannot run " + detail;
    } else if (process_->state() != QProcess::NotRunning) {
      kind = "Viewer Too Slow";
      detail = name + ", " + std::to_string(settings_.start_time_limit.count()) + " ms";
      message = name + " did not serve the page within " +
                std::to_string(settings_.start_time_limit.count()) + " ms";
    } else {
      kind = "Viewer Ended";
      // orvane-avatar's own message, as it wrote it.
      detail = process_->readAllStandardError().trimmed().toStdString();
      if (detail.empty())
        detail = name + " ended with exit code " + std::to_string(process_->exitCode());
      message = detail;
    }
    // Comes after the messages are built, since it destroys the process they are read from. It
    // also ends a viewer that was merely too slow.
    stop();
    throw AvatarViewerError(kind, detail, message);
  }
  // Its status lines are not read; they must not fill the pipes and stall it.
  QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(),
                   [process = process_.get()] { process->readAllStandardOutput(); });
  QObject::connect(process_.get(), &QProcess::readyReadStandardError, process_.get(),
                   [process = process_.get()] { process->readAllStandardError(); });
  // Set only once the page is known, so a failed start leaves no target that open could take for a
  // served one.
  target_ = target;
  page_ = *page;
  // Replaces any query the printed address had; the language de gives lang=de.
  if (!settings_.page_language.isEmpty()) page_.setQuery("lang=" + settings_.page_language);
}

void AvatarViewerLauncher::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
    // The viewer first gets the chance to end by itself and is killed only after the limit. With
    // the second wait, this can block the caller for up to 6 seconds.
    if (!process_->waitForFinished(kStopTimeLimitMs)) {
      process_->kill();
      process_->waitForFinished(kStopTimeLimitMs);
    }
  }
  process_.reset();
  target_.clear();
  page_.clear();
}

std::optional<std::int64_t> AvatarViewerLauncher::process_id() const {
  // process_ stays set after the viewer ends by itself, when there is no longer an id to give.
  if (!process_ || process_->state() != QProcess::Running) return std::nullopt;
  return process_->processId();
}

}  // namespace orvane::window
