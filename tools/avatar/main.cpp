// orvane-avatar: drives an avatar from the motion stream. Listens for the tracker's messages,
// assembles each frame, solves it into a humanoid pose and sends that over the VMC protocol,
// records it to a BVH file and shows it in the viewer page when asked.
#include "avatar_options.h"
#include "calibration_session.h"
#include "console_lines.h"
#include "orvane/avatar/motion_stream_reader.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "orvane/avatar/vmc_bundle.h"
#include "orvane/diagnostics/printable_text.h"
#include "orvane/diagnostics/version.h"
#include "pose_message.h"
#include "pose_recorder.h"
#include "smoothing_inbox.h"
#include "view_server.h"
#include "vmc_sender.h"

#include <QCoreApplication>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cstdio>
#include <exception>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kWaitForFrame{100};
constexpr std::chrono::seconds kStatusPeriod{1};

// Set by the signal handler, read by the stream's thread: it must be lock-free to be both.
static_assert(std::atomic<bool>::is_always_lock_free);
std::atomic<bool> stop_requested{false};

void request_stop(int) { stop_requested.store(true); }

// A closed terminal (HUP) and QUIT finish the recording like INT and TERM. No SA_RESTART, so a
// signal also ends the wait for the next datagram at once. A closed standard output is no
// reason to stop: SIGPIPE is ignored and the lines written there are dropped.
void handle_stop_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT}) sigaction(signal, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

tools::ConsoleLines standard_output{stdout};
tools::ConsoleLines standard_error{stderr};

std::string fps_text(double fps) {
  char text[32];
  std::snprintf(text, sizeof(text), "%g", fps);
  return text;
}

class StatusLine {
 public:
  void print(const avatar::StreamCounts& in, const tools::VmcCounts& out,
             const avatar::UdpEndpoint& target) {
    standard_output.write("frames in " + std::to_string(in.frames) + ", frames out " +
                          std::to_string(out.frames) + ", malformed " + std::to_string(in.refused) +
                          ", VMC to " + avatar::to_string(target));
    // One explanation per period at most, so a flood of bad datagrams does not flood the log.
    // The refusal quotes the datagram, which must not reach the terminal as it came.
    if (in.refused != refused_)
      standard_error.write(
          "orvane-avatar: " + std::to_string(in.refused - refused_) +
          " malformed datagrams skipped; latest: " + diagnostics::printable_text(in.last_refusal));
    if (out.failed != failed_)
      standard_error.write(
          "orvane-avatar: " + std::to_string(out.failed - failed_) +
          " VMC sends failed; latest: " + diagnostics::printable_text(out.last_failure));
    refused_ = in.refused;
    failed_ = out.failed;
  }

 private:
  std::uint64_t refused_ = 0;
  std::uint64_t failed_ = 0;
};

// A failed recording, which ends the tool: a file that silently misses frames is worse.
class RecordingError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The wait for the next datagram, cut short when the recording's next frame or a held VMC
// frame is due sooner.
std::chrono::milliseconds wait_for_frame(const std::optional<tools::PoseRecorder>& recorder,
                                         const tools::VmcSender& sender) {
  std::optional<Clock::time_point> due = sender.next_due();
  if (recorder && recorder->next_tick() && (!due || *recorder->next_tick() < *due))
    due = recorder->next_tick();
  if (!due) return kWaitForFrame;
  const auto until_due = std::chrono::ceil<std::chrono::milliseconds>(*due - Clock::now());
  return std::clamp(until_due, std::chrono::milliseconds{0}, kWaitForFrame);
}

// Where each solved pose goes besides VMC and the recording, and the smoothing the viewer asks
// for; empty without --view.
struct ViewHooks {
  std::function<void(const avatar::HumanoidPose&)> on_pose;
  tools::SmoothingInbox* smoothing = nullptr;
};

// Receives, solves and sends until a stop signal, or until a calibration asked for is saved.
void run_stream(const tools::AvatarOptions& options, avatar::MotionStreamReader& reader,
                const avatar::UdpSocket& vmc, std::optional<tools::PoseRecorder>& recorder,
                tools::CalibrationSession& calibration, const ViewHooks& view) {
  const avatar::Skeleton& skeleton = calibration.skeleton();
  avatar::HumanoidSolver solver;
  solver.set_skeleton(skeleton);
  tools::VmcSender sender(vmc, skeleton, options.vmc_output);
  StatusLine status;
  Clock::time_point next_status = Clock::now() + kStatusPeriod;
  try {
    while (!stop_requested.load()) {
      if (view.smoothing) {
        if (const auto smoothing = view.smoothing->take()) {
          avatar::SolverOptions solver_options = solver.options();
          solver_options.smoothing = *smoothing;
          solver.set_options(solver_options);
        }
      }
      if (const avatar::MotionFrame* frame = reader.next_frame(wait_for_frame(recorder, sender))) {
        avatar::HumanoidPose pose = solver.solve(*frame);
        if (calibration.take(*frame, pose)) stop_requested.store(true);
        const auto tracking =
            frame->pose.present ? avatar::TrackingStatus::ok : avatar::TrackingStatus::bad;
        sender.offer(pose, frame->time_seconds, tracking, Clock::now());
        if (view.on_pose) view.on_pose(pose);
        if (recorder) recorder->set_pose(pose, Clock::now());
      }
      sender.send_due(Clock::now());
      if (recorder) recorder->catch_up(Clock::now());
      if (Clock::now() >= next_status) {
        status.print(reader.counts(), sender.counts(), options.vmc);
        next_status = Clock::now() + kStatusPeriod;
      }
    }
    status.print(reader.counts(), sender.counts(), options.vmc);
    if (recorder) {
      recorder->catch_up(Clock::now());
      recorder->close();
      standard_output.write("recorded " + std::to_string(recorder->frame_count()) + " frames at " +
                            fps_text(options.record_fps) + " frames per second to " +
                            recorder->path().string());
    }
  } catch (const avatar::BvhWriteError& error) {
    throw RecordingError(std::string("recording failed: ") + error.what());
  }
}

// The viewer's server runs in this thread's Qt event loop; the stream in a thread of its own,
// handing each solved frame over as a ready message.
void run_with_viewer(int& argc, char** argv, const tools::AvatarOptions& options,
                     avatar::MotionStreamReader& reader, const avatar::UdpSocket& vmc,
                     std::optional<tools::PoseRecorder>& recorder,
                     tools::CalibrationSession& calibration) {
  QCoreApplication app(argc, argv);
  tools::SmoothingInbox smoothing;
  const std::filesystem::path web_root =
      std::filesystem::path(QCoreApplication::applicationDirPath().toStdString()) / "web";
  tools::ViewServer server(web_root, *options.view_port, avatar::SolverOptions{}.smoothing,
                           [&](const avatar::SmoothingOptions& asked) { smoothing.put(asked); });
  standard_output.write("viewer on http://127.0.0.1:" + std::to_string(server.port()) + "/");

  std::uint32_t frame_number = 0;
  ViewHooks hooks{
      [&](const avatar::HumanoidPose& pose) {
        const tools::PoseMessage message = tools::encode_pose_message(pose, frame_number++);
        QByteArray bytes(reinterpret_cast<const char*>(message.data()),
                         static_cast<qsizetype>(message.size()));
        QMetaObject::invokeMethod(
            server.context(), [&server, bytes] { server.publish(bytes); }, Qt::QueuedConnection);
      },
      &smoothing};
  std::exception_ptr failure;
  std::thread stream([&] {
    try {
      run_stream(options, reader, vmc, recorder, calibration, hooks);
    } catch (...) {
      failure = std::current_exception();
    }
    QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
  });
  app.exec();
  stream.join();
  if (failure) std::rethrow_exception(failure);
}

int run(int& argc, char** argv, const tools::AvatarOptions& options) {
  // Before the recording's temporary file exists, so no signal can leave it behind.
  handle_stop_signals();
  tools::CalibrationSession calibration(tools::calibration_file_path(argv[0]),
                                        options.reset_calibration, options.calibrate_seconds,
                                        standard_output, standard_error);
  const avatar::Skeleton& skeleton = calibration.skeleton();
  // Before listening, so a file that cannot be written is refused before any frame is taken.
  std::optional<tools::PoseRecorder> recorder;
  if (options.record) {
    try {
      recorder.emplace(*options.record, skeleton, options.record_fps);
    } catch (const avatar::BvhWriteError& error) {
      throw RecordingError(std::string("--record: ") + error.what());
    }
  }
  avatar::MotionStreamReader reader(options.listen);
  const avatar::UdpSocket vmc = avatar::UdpSocket::send_to(options.vmc);
  standard_output.write("listening on " + avatar::to_string(options.listen) + ", sending VMC to " +
                        avatar::to_string(options.vmc));
  if (recorder)
    standard_output.write("recording to " + recorder->path().string() + " at " +
                          fps_text(options.record_fps) + " frames per second");

  if (options.view_port)
    run_with_viewer(argc, argv, options, reader, vmc, recorder, calibration);
  else
    run_stream(options, reader, vmc, recorder, calibration, {});
  standard_output.write("stopped");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (orvane::diagnostics::print_version_if_asked("orvane-avatar", argc, argv)) return 0;
  tools::AvatarOptions options;
  try {
    options = tools::parse_avatar_options(argc, argv);
  } catch (const tools::UsageError& error) {
    std::fprintf(stderr, "orvane-avatar: %s\n%s", error.what(), tools::kAvatarUsage);
    return 2;
  }
  if (options.help) {
    std::printf("%s", tools::kAvatarUsage);
    return 0;
  }
  try {
    return run(argc, argv, options);
  } catch (const avatar::UdpError& error) {
    std::fprintf(stderr, "orvane-avatar: %s\n", error.what());
    return 1;
  } catch (const tools::ViewError& error) {
    std::fprintf(stderr, "orvane-avatar: %s\n", error.what());
    return 1;
  } catch (const tools::CalibrationFileError& error) {
    std::fprintf(stderr, "orvane-avatar: %s\n", error.what());
    return 1;
  } catch (const RecordingError& error) {
    std::fprintf(stderr, "orvane-avatar: %s\n", error.what());
    return 1;
  }
}
