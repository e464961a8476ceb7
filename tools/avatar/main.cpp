// orvane-avatar: drives an avatar from the motion stream. Listens for the tracker's messages,
// assembles each frame, solves it into a humanoid pose and sends that over the VMC protocol.
#include "avatar_options.h"
#include "orvane/avatar/motion_stream_reader.h"
#include "orvane/avatar/skeleton.h"
#include "orvane/avatar/solver.h"
#include "orvane/avatar/vmc_bundle.h"

#include <csignal>
#include <cstdio>
#include <string>

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

constexpr std::chrono::milliseconds kWaitForFrame{100};
constexpr std::chrono::seconds kStatusPeriod{1};

volatile std::sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

// No SA_RESTART, so a signal also ends the wait for the next datagram at once.
void handle_stop_signals() {
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

struct OutputCounts {
  std::uint64_t frames = 0;
  std::uint64_t failed = 0;
  std::string last_failure;
};

class StatusLine {
 public:
  void print(const avatar::StreamCounts& in, const OutputCounts& out,
             const avatar::UdpEndpoint& target) {
    std::printf("frames in %llu, frames out %llu, malformed %llu, VMC to %s\n",
                static_cast<unsigned long long>(in.frames),
                static_cast<unsigned long long>(out.frames),
                static_cast<unsigned long long>(in.refused), avatar::to_string(target).c_str());
    std::fflush(stdout);
    // One explanation per period at most, so a flood of bad datagrams does not flood the log.
    if (in.refused != refused_)
      std::fprintf(stderr, "orvane-avatar: %llu malformed datagrams skipped; latest: %s\n",
                   static_cast<unsigned long long>(in.refused - refused_), in.last_refusal.c_str());
    if (out.failed != failed_)
      std::fprintf(stderr, "orvane-avatar: %llu VMC sends failed; latest: %s\n",
                   static_cast<unsigned long long>(out.failed - failed_), out.last_failure.c_str());
    refused_ = in.refused;
    failed_ = out.failed;
  }

 private:
  std::uint64_t refused_ = 0;
  std::uint64_t failed_ = 0;
};

int run(const tools::AvatarOptions& options) {
  avatar::MotionStreamReader reader(options.listen);
  const avatar::UdpSocket vmc = avatar::UdpSocket::send_to(options.vmc);
  handle_stop_signals();
  std::printf("listening on %s, sending VMC to %s\n", avatar::to_string(options.listen).c_str(),
              avatar::to_string(options.vmc).c_str());
  std::fflush(stdout);

  const avatar::Skeleton skeleton = avatar::reference_skeleton();
  avatar::HumanoidSolver solver;
  avatar::VmcBundleWriter writer(options.expression_names);
  OutputCounts out;
  StatusLine status;
  Clock::time_point next_status = Clock::now() + kStatusPeriod;
  while (!stop_requested) {
    if (const avatar::MotionFrame* frame = reader.next_frame(kWaitForFrame)) {
      const avatar::HumanoidPose& pose = solver.solve(*frame);
      const auto tracking =
          frame->pose.present ? avatar::TrackingStatus::ok : avatar::TrackingStatus::bad;
      try {
        vmc.send(writer.write(pose, skeleton, frame->time_seconds, tracking));
        ++out.frames;
      } catch (const avatar::UdpError& error) {
        ++out.failed;
        out.last_failure = error.what();
      }
    }
    if (Clock::now() >= next_status) {
      status.print(reader.counts(), out, options.vmc);
      next_status = Clock::now() + kStatusPeriod;
    }
  }
  status.print(reader.counts(), out, options.vmc);
  std::printf("stopped\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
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
    return run(options);
  } catch (const avatar::UdpError& error) {
    std::fprintf(stderr, "orvane-avatar: %s\n", error.what());
    return 1;
  }
}
