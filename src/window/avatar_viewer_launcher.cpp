#include "orvane/window/avatar_viewer_launcher.h"

#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QProcess>

#ifdef __linux__
#include <sys/prctl.h>

#include <csignal>
#endif

namespace orvane::window {

namespace {

constexpr std::string_view kPageLinePrefix = "viewer on ";
constexpr int kStopTimeLimitMs = 3000;

// orvane-avatar listens where the window sends, so the target must be this machine's loopback.
void require_loopback(const std::string& address, int port) {
  // The window's targets are dotted IPv4 addresses; 127.0.0.0/8 is the loopback network.
  if (address.substr(0, address.find('.')) != "127")
    throw AvatarViewerError("the motion target " + address + ":" + std::to_string(port) +
                            " is not on this machine (127.x.x.x); the viewer can only receive "
                            "a stream sent to this machine");
}

// The page's address from the line orvane-avatar prints once it serves the page.
std::optional<QUrl> page_address(const QByteArray& output) {
  for (const QByteArray& line : output.split('\n')) {
    const QByteArray trimmed = line.trimmed();
    if (trimmed.startsWith(QByteArray::fromStdString(std::string(kPageLinePrefix))))
      return QUrl(QString::fromUtf8(trimmed.mid(static_cast<qsizetype>(kPageLinePrefix.size()))));
  }
  return std::nullopt;
}

}  // namespace

AvatarViewerSettings installed_avatar_viewer(const std::filesystem::path& application_folder) {
  AvatarViewerSettings settings;
  settings.program = application_folder / "orvane-avatar";
  settings.open_page = [](const QUrl& page) { QDesktopServices::openUrl(page); };
  return settings;
}

AvatarViewerLauncher::AvatarViewerLauncher(AvatarViewerSettings settings)
    : settings_(std::move(settings)) {}

AvatarViewerLauncher::~AvatarViewerLauncher() { stop(); }

void AvatarViewerLauncher::open(const std::string& address, int port) {
  const std::string target = address + ":" + std::to_string(port);
  if (!process_ || process_->state() != QProcess::Running || target_ != target) {
    require_loopback(address, port);
    stop();
    start(target);
  }
  settings_.open_page(page_);
}

void AvatarViewerLauncher::follow_target(const std::string& address, int port) {
  const std::string target = address + ":" + std::to_string(port);
  if (!process_ || target_ == target) return;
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
  while (!(page = page_address(output))) {
    if (process_->state() == QProcess::NotRunning || deadline.hasExpired()) break;
    process_->waitForReadyRead(static_cast<int>(deadline.remainingTime()));
    output += process_->readAllStandardOutput();
  }
  if (!page) {
    std::string reason;
    if (process_->error() == QProcess::FailedToStart)
      reason =
          "cannot run " + settings_.program.string() + ": " + process_->errorString().toStdString();
    else if (process_->state() != QProcess::NotRunning)
      reason = settings_.program.filename().string() + " did not serve the page within " +
               std::to_string(settings_.start_time_limit.count()) + " ms";
    else
      reason = process_->readAllStandardError().trimmed().toStdString();
    if (reason.empty())
      reason = settings_.program.filename().string() + " ended with exit code " +
               std::to_string(process_->exitCode());
    stop();
    throw AvatarViewerError(reason);
  }
  // Its status lines are not read; they must not fill the pipes and stall it.
  QObject::connect(process_.get(), &QProcess::readyReadStandardOutput, process_.get(),
                   [process = process_.get()] { process->readAllStandardOutput(); });
  QObject::connect(process_.get(), &QProcess::readyReadStandardError, process_.get(),
                   [process = process_.get()] { process->readAllStandardError(); });
  target_ = target;
  page_ = *page;
}

void AvatarViewerLauncher::stop() {
  if (!process_) return;
  if (process_->state() != QProcess::NotRunning) {
    process_->terminate();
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
  if (!process_ || process_->state() != QProcess::Running) return std::nullopt;
  return process_->processId();
}

}  // namespace orvane::window
