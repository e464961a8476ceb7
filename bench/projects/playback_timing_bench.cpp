// Timed playback: how late each frame leaves against its due time (start + k / fps), measured
// where a receiver on 127.0.0.1 gets the frame's first datagram. 2,000 full frames per rate.
#include "orvane/projects/project_data.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/sender.h"

#include <benchmark/benchmark.h>

#include <QCoreApplication>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <random>
#include <thread>

namespace orvane::projects {
namespace {

using Clock = std::chrono::steady_clock;
// Both the number of records in the project and the number of arrivals the benchmark expects.
constexpr std::size_t kFrames = 2000;

std::vector<double> model_values(std::mt19937& random, std::size_t size) {
  std::uniform_real_distribution<float> value(-1.0f, 1.0f);
  std::vector<double> values(size);
  for (double& v : values) v = value(random);
  return values;
}

// The static local is built on the first call only, so both frame rates play the same project. The
// fixed seed gives the same values in each process.
std::filesystem::path playback_project() {
  static const std::filesystem::path folder = [] {
    auto path = std::filesystem::temp_directory_path() / "orvane-bench-playback";
    create_dir_if_not_exist(picture_folder_path(path));
    std::mt19937 random(5);
    FrameRecords records(kFrames);
    for (FrameRecord& record : records) {
      record.y_scale = 0.5625;
      record.face_lm = model_values(random, kFaceValues);
      record.blendshapes = model_values(random, 52);
      record.pose_full = model_values(random, kPoseValues);
      record.lh = model_values(random, kHandValues);
      record.rh = model_values(random, kHandValues);
    }
    write_project_data_file(data_file_path(path), records);
    return path;
  }();
  return folder;
}

// Arrival times of every "/MP/AUX" datagram, the first message of each frame.
class AuxReceiver {
 public:
  AuxReceiver() {
    fd_ = ::socket(AF_INET, SOCK_DGRAM, 0);
    // Asks for 4 MiB, so that datagrams can queue while the receiving thread is not scheduled.
    int buffer = 4 << 20;
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    // 100000 µs, so recv gives up after 100 ms without data and run() can look at done_ again.
    // Without the limit, finish() could wait forever in join().
    timeval limit{0, 100000};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The address was bound with port 0, which lets the kernel pick a free port; getsockname reads
    // back which one.
    socklen_t length = sizeof address;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
    // Started last, because run() needs the socket bound and ready.
    thread_ = std::thread([this] { run(); });
  }
  // Joins the receiving thread; the arrivals may be read afterwards.
  std::vector<Clock::time_point> finish() {
    // Flag, join, then close: the descriptor must stay open while the thread may still be in recv.
    // Call this once, before destruction, since destroying a joinable thread ends the program.
    done_ = true;
    thread_.join();
    ::close(fd_);
    return std::move(arrivals_);
  }
  int port() const { return port_; }

 private:
  void run() {
    // Larger than any UDP payload, so no datagram is cut short.
    std::vector<char> datagram(65536);
    while (!done_) {
      ssize_t got = ::recv(fd_, datagram.data(), datagram.size(), 0);
      // A timeout returns -1 and is skipped. The clock is read after recv returns, so waking this
      // thread counts as lateness.
      if (got > 0 && std::strncmp(datagram.data(), "/MP/AUX", 8) == 0)
        arrivals_.push_back(Clock::now());
    }
  }
  int fd_;
  int port_;
  std::atomic<bool> done_{false};
  std::vector<Clock::time_point> arrivals_;
  std::thread thread_;
};

// Sorts its own copy, leaving the caller's arrival order intact. For 2000 values, 0.99 picks index
// 1980; the clamp keeps a fraction of 1 at index 1999.
double percentile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, std::size_t(fraction * double(values.size())))];
}

void BM_PlaybackTiming(benchmark::State& state) {
  const double fps = double(state.range(0)) / 100.0;
  for (auto _ : state) {
    int argc = 1;
    char name[] = "projects_playback_bench";
    char* argv[] = {name, nullptr};
    // QCoreApplication keeps references to argc and argv, so both are declared before it and
    // outlive it.
    QCoreApplication app(argc, argv);
    AuxReceiver receiver;
    Sender sender(LabelTable{}, {});
    sender.setup_client("127.0.0.1", receiver.port());
    sender.set_project_dir(playback_project());
    sender.read_data({});
    sender.set_fps(fps);
    sender.set_playing(true);
    // Read just before sending starts, as the due time of frame 0. The callback passed below ends
    // app.exec().
    const Clock::time_point start = Clock::now();
    sender.send_all_data(0, {}, false, [&] { app.quit(); });
    app.exec();
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    // Lets the last datagrams arrive before the receiver is told to stop; this wait is outside the
    // reported time.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::vector<Clock::time_point> arrivals = receiver.finish();

    std::vector<double> late_ms;
    for (std::size_t k = 0; k < arrivals.size(); ++k) {
      // Arrivals are matched to frames by position: at 60 fps, arrival 120 is due 2 s after start,
      // and one at 2.0015 s is 1.5 ms late. Early arrivals come out negative.
      const auto due = start + std::chrono::duration_cast<Clock::duration>(
                                   std::chrono::duration<double>(double(k) / fps));
      late_ms.push_back(std::chrono::duration<double, std::milli>(arrivals[k] - due).count());
    }
    state.SetIterationTime(seconds);
    // One lost datagram would shift each later arrival to the wrong frame, so the lateness figures
    // hold only when the count is exact.
    if (late_ms.size() != kFrames) state.SkipWithError("frames lost");
    state.counters["frames"] = double(late_ms.size());
    state.counters["late_median_ms"] = percentile(late_ms, 0.5);
    state.counters["late_p99_ms"] = percentile(late_ms, 0.99);
    state.counters["late_max_ms"] = *std::max_element(late_ms.begin(), late_ms.end());
    state.counters["early_min_ms"] = *std::min_element(late_ms.begin(), late_ms.end());
  }
}

// Frame rates in hundredths: 29.97 and 60 frames per second.
BENCHMARK(BM_PlaybackTiming)
    ->Arg(2997)
    ->Arg(6000)
    ->Iterations(1)
    ->UseManualTime()
    ->Unit(benchmark::kSecond);

}  // namespace
}  // namespace orvane::projects

// Stands outside the namespaces because it defines the global main().
BENCHMARK_MAIN();
