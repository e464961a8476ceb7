// orvane-play PROJECT_FOLDER [--target ADDRESS:PORT] [--fps F] [--from N] [--to M] [--loop]:
// plays a processed project over OSC as the window's Play button does.

#include "orvane/diagnostics/version.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/sender.h"
#include "orvane/projects/video_info.h"
#include "play_options.h"
#include "playback_loop.h"
#include "stop_signals.h"
#include "tool_arguments.h"

#include <QCoreApplication>
#include <QSocketNotifier>
#include <QTimer>

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <iostream>
#include <string>
#include <variant>

namespace {

using namespace orvane;

constexpr const char* kUsage =
    "usage: orvane-play PROJECT_FOLDER [--target ADDRESS:PORT] [--fps F] [--from N] [--to M] "
    "[--loop]\n"
    "  Plays a processed project as OSC motion messages, as the window's Play button does: the\n"
    "  project's hand corrections (fix_string_entries) applied, frame k due k frame periods after\n"
    "  the start. Prints a status line each second on standard error; Ctrl-C stops.\n"
    "  --target ADDRESS:PORT  where the messages go (default 127.0.0.1:39540)\n"
    "  --fps F                frames per second (default: the project's video's rate, else 29.97)\n"
    "  --from N, --to M       first and last frame played, counted from 0 (default: all)\n"
    "  --loop                 starts again at --from after --to until stopped\n";

constexpr int kExitBadArguments = 2;
constexpr int kExitBadProject = 1;
constexpr auto kStatusInterval = std::chrono::seconds(1);

// SIGINT and SIGTERM arrive as readable data on a descriptor the event loop watches, so the
// stop runs on the loop's thread and not inside a signal handler. Throws when it cannot.
int stop_signal_descriptor() {
  const sigset_t stop_set = tools::block_stop_signals();
  const int descriptor = signalfd(-1, &stop_set, SFD_CLOEXEC | SFD_NONBLOCK);
  if (descriptor < 0)
    throw std::runtime_error(std::string("cannot watch SIGINT and SIGTERM: ") +
                             std::strerror(errno));
  return descriptor;
}

std::string target_text(const protocol::MotionTarget& target) {
  return target.address + ":" + std::to_string(target.port);
}

}  // namespace

int main(int argc, char** argv) {
  if (orvane::diagnostics::print_version_if_asked("orvane-play", argc, argv)) return 0;
  if (tools::asks_for_help(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  auto parsed = play_tool::parse_play_options(argc, argv);
  if (auto* refusal = std::get_if<play_tool::Refusal>(&parsed)) {
    std::cerr << "orvane-play: " << refusal->message << "\n" << kUsage;
    return kExitBadArguments;
  }
  const auto& options = std::get<play_tool::PlayOptions>(parsed);

  // Blocked before Qt starts any thread, so that every thread inherits the mask.
  const int signal_descriptor = stop_signal_descriptor();
  QCoreApplication app(argc, argv);

  projects::Sender sender(projects::LabelTable{},
                          [](const std::string& title, const std::string& text) {
                            std::cerr << "orvane-play: " << title << ": " << text << std::endl;
                          });
  try {
    sender.setup_client(options.target.address, options.target.port);
  } catch (const protocol::InvalidTarget& error) {
    std::cerr << "orvane-play: --target " << target_text(options.target) << ": " << error.what()
              << std::endl;
    return kExitBadArguments;
  }

  sender.set_project_dir(options.project_dir);
  try {
    // As opening a project in the window: the corrections saved with it are applied.
    if (!sender.read_data(projects::read_fix_string_entries(options.project_dir)))
      return kExitBadProject;
  } catch (const std::exception& error) {
    std::cerr << "orvane-play: " << error.what() << std::endl;
    return kExitBadProject;
  }
  if (sender.frame_count() == 0) {
    std::cerr << "orvane-play: " << projects::data_file_path(options.project_dir).string()
              << " holds no frames" << std::endl;
    return kExitBadProject;
  }
  auto range = play_tool::resolve_frame_range(options, sender.frame_count());
  if (auto* refusal = std::get_if<play_tool::Refusal>(&range)) {
    std::cerr << "orvane-play: " << refusal->message << std::endl;
    return kExitBadArguments;
  }
  sender.set_fps(options.fps.value_or(projects::project_playback_fps(options.project_dir)));

  play_tool::PlaybackLoop playback(sender, std::get<play_tool::FrameRange>(range), options.looping,
                                   [&app] { app.quit(); });

  QSocketNotifier stop_signals(signal_descriptor, QSocketNotifier::Read);
  QObject::connect(&stop_signals, &QSocketNotifier::activated, &app, [&] {
    signalfd_siginfo info{};
    if (read(signal_descriptor, &info, sizeof(info)) == sizeof(info))
      std::cerr << "\norvane-play: " << strsignal(static_cast<int>(info.ssi_signo)) << ", stopping"
                << std::endl;
    playback.stop();
  });

  const auto print_status = [&] {
    std::cerr << "orvane-play: frame " << playback.shown_frame() << " of " << sender.frame_count()
              << ", " << sender.fps() << " fps, to " << target_text(options.target) << std::endl;
  };
  QTimer status_timer;
  QObject::connect(&status_timer, &QTimer::timeout, &app, print_status);
  status_timer.start(kStatusInterval);

  print_status();
  QTimer::singleShot(0, &app, [&] { playback.start(); });
  app.exec();
  close(signal_descriptor);
  return 0;
}
