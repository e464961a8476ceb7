// orvane-bench-live VIDEO --capture-mode Max|High|Low --seconds N
//
// Feeds a video (looped, paced at its own frame rate, as a camera would deliver it) through a
// real live session with the real landmarkers, sends to a local UDP receiver, and reports how
// many results came per accepted frame, how long after the frame's timestamp they went out,
// CPU use, memory and the session's heap allocations per accepted frame once it runs. The last
// line is one JSON object.

#include <sys/resource.h>

#include <opencv2/videoio.hpp>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "heap_allocations.h"
#include "orvane/tracking/detector.h"
#include "orvane/tracking/video_file_camera.h"
#include "udp_receiver.h"

namespace {

using namespace orvane;
using Clock = std::chrono::steady_clock;

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The session's start-up lines would break up the report; its errors still show.
class ErrorsOnly final : public diagnostics::Diagnostics {
 public:
  void write(diagnostics::Level level, std::string_view line) override {
    if (level == diagnostics::Level::error) diagnostics::standard_streams().write(level, line);
  }
};

// Counts per sending function and address, and send latencies, from the session's threads.
class Recorder : public tracking::SessionObserver {
 public:
  void frame_accepted(int64_t) override { ++accepted_; }
  void message_sent(std::string_view function_name, std::string_view address,
                    int64_t frame_timestamp_ms) override {
    const bench::UncountedScope bookkeeping;
    const int64_t latency_ms = wall_clock_ms() - frame_timestamp_ms;
    std::lock_guard lock(mutex_);
    ++counts_[std::string(function_name) + " " + std::string(address)];
    latencies_ms_[std::string(address)].push_back(latency_ms);
  }

  int64_t accepted() const { return accepted_.load(); }
  std::map<std::string, int64_t> counts() const {
    std::lock_guard lock(mutex_);
    return counts_;
  }
  std::map<std::string, std::vector<int64_t>> latencies_ms() const {
    std::lock_guard lock(mutex_);
    return latencies_ms_;
  }

 private:
  std::atomic<int64_t> accepted_{0};
  mutable std::mutex mutex_;
  std::map<std::string, int64_t> counts_;
  std::map<std::string, std::vector<int64_t>> latencies_ms_;
};

double percentile(std::vector<int64_t> values, double fraction) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  const auto index = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1));
  return static_cast<double>(values[index]);
}

// VmRSS and VmHWM of this process in MiB.
std::pair<double, double> rss_mb() {
  std::ifstream status("/proc/self/status");
  std::string line;
  double rss = 0, peak = 0;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) rss = std::stod(line.substr(6)) / 1024.0;
    if (line.rfind("VmHWM:", 0) == 0) peak = std::stod(line.substr(6)) / 1024.0;
  }
  return {rss, peak};
}

// Threads and open file descriptors of this process: growth means a leak.
std::pair<int, int> threads_and_fds() {
  int threads = 0;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("Threads:", 0) == 0) threads = std::stoi(line.substr(8));
  int fds = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("/proc/self/fd"))
    ++fds;
  return {threads, fds};
}

double cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// CPU seconds (every thread of the process) per frame of decoding the clip and of converting a
// decoded frame to BGR, measured before the session starts: the session decodes every frame of
// the file at its rate and converts the frames it keeps, which a camera delivering raw or JPEG
// frames would cost differently.
struct ClipCost {
  double decode_s = 0, convert_s = 0;
};

ClipCost clip_cpu_s_per_frame(const std::filesystem::path& video) {
  cv::VideoCapture clip(video.string());
  cv::Mat frame;
  constexpr int kFrames = 120;
  ClipCost cost;
  int frames = 0;
  for (; frames < kFrames; ++frames) {
    const double start = cpu_seconds();
    if (!clip.grab()) break;
    const double grabbed = cpu_seconds();
    if (!clip.retrieve(frame)) break;
    cost.decode_s += grabbed - start;
    cost.convert_s += cpu_seconds() - grabbed;
  }
  if (frames > 0) {
    cost.decode_s /= frames;
    cost.convert_s /= frames;
  }
  return cost;
}

int usage() {
  std::cerr << "usage: orvane-bench-live VIDEO --capture-mode Max|High|Low --seconds N\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  const std::filesystem::path video = argv[1];
  std::string capture_mode = "High";
  int seconds = 60;
  for (int i = 2; i + 1 < argc; i += 2) {
    const std::string option = argv[i];
    if (option == "--capture-mode")
      capture_mode = argv[i + 1];
    else if (option == "--seconds")
      seconds = std::atoi(argv[i + 1]);
    else
      return usage();
  }
  if (seconds <= 0 || !std::filesystem::exists(video)) return usage();

  const ClipCost clip_cost = clip_cpu_s_per_frame(video);
  test::UdpReceiver receiver;
  std::atomic<bool> receiving{true};
  std::atomic<int64_t> datagrams{0};
  std::thread drain([&] {
    const bench::UncountedScope bookkeeping;
    while (receiving.load())
      if (receiver.receive(50)) ++datagrams;
  });

  Recorder recorder;
  ErrorsOnly diagnostics;
  tracking::DetectorOptions options;
  options.observer = &recorder;
  options.diagnostics = &diagnostics;
  double fps = 0;
  options.open_camera = [&](int, int) {
    auto camera = std::make_unique<tracking::VideoFileCamera>(video);
    fps = camera->fps();
    return camera;
  };
  const auto model_folder = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  tracking::Detector detector(model_folder, options);
  tracking::CaptureSettings settings;
  settings.port = receiver.port();
  settings.capture_mode = capture_mode;
  try {
    detector.process_webcam_stream(settings);
  } catch (const std::exception& error) {
    std::cerr << "the session did not start on " << video << ": " << error.what() << "\n";
    receiving = false;
    drain.join();
    return 1;
  }

  const double cpu_start = cpu_seconds();
  const auto start = Clock::now();
  std::vector<double> rss_samples;
  std::vector<std::pair<int, int>> thread_fd_samples;
  // Allocations are counted from the end of the first second, once the session has started, and
  // over the second half of the run, once its buffers have grown to what the video needs.
  long allocations_start = 0;
  int64_t accepted_start = 0;
  long allocations_half = 0;
  int64_t accepted_half = 0;
  {
    const bench::UncountedScope bookkeeping;
    for (int s = 0; s < seconds; ++s) {
      std::this_thread::sleep_until(start + std::chrono::seconds(s + 1));
      if (s == 0) {
        allocations_start = bench::heap_allocations();
        accepted_start = recorder.accepted();
      }
      if (s == (seconds - 1) / 2) {
        allocations_half = bench::heap_allocations();
        accepted_half = recorder.accepted();
      }
      rss_samples.push_back(rss_mb().first);
      thread_fd_samples.push_back(threads_and_fds());
    }
  }
  const long allocations_end = bench::heap_allocations();
  const double elapsed_s = std::chrono::duration<double>(Clock::now() - start).count();
  const double cpu_used_s = cpu_seconds() - cpu_start;
  const int64_t accepted = recorder.accepted();
  auto allocations_per_accepted = [&](long allocations_from, int64_t accepted_from) {
    const int64_t frames = accepted - accepted_from;
    return frames ? static_cast<double>(allocations_end - allocations_from) /
                        static_cast<double>(frames)
                  : 0.0;
  };
  detector.stop_webcam();
  receiving.store(false);
  drain.join();

  const auto counts = recorder.counts();
  const auto latencies = recorder.latencies_ms();
  auto count_of = [&](const std::string& key) {
    const auto it = counts.find(key);
    return it == counts.end() ? int64_t{0} : it->second;
  };
  auto per_accepted = [&](double n) { return accepted ? n / static_cast<double>(accepted) : 0.0; };
  const double pose = static_cast<double>(count_of("callback_pose /MP/POSEFULL"));
  const double face = static_cast<double>(count_of("callback_face /MP/FACELM"));
  // Each accepted frame after the first pose gets one left and one right message.
  double hand_messages = 0;
  for (const auto& [key, n] : counts)
    if (key.ends_with("/MP/LH") || key.ends_with("/MP/RH")) hand_messages += static_cast<double>(n);

  std::printf("video %s at %.2f fps, capture mode %s, %.1f s\n", video.c_str(), fps,
              capture_mode.c_str(), elapsed_s);
  for (const auto& [key, n] : counts)
    std::printf("  %-55s %8lld  %6.2f/s\n", key.c_str(), static_cast<long long>(n),
                static_cast<double>(n) / elapsed_s);
  for (const auto& [address, values] : latencies)
    std::printf("  latency %-12s p50 %5.0f ms  p95 %5.0f ms\n", address.c_str(),
                percentile(values, 0.5), percentile(values, 0.95));
  // Growth shows as a rise between the quarters, warm-up as a rise before the first one.
  std::printf("  rss MiB after 1 s, 1/4, 1/2, 3/4 and all of the run:");
  const std::size_t n = rss_samples.size();
  const std::size_t quarters[] = {0, n / 4, n / 2, 3 * n / 4, n - 1};
  for (std::size_t at : quarters) std::printf(" %.1f", rss_samples[at]);
  std::printf("; threads/fds:");
  for (std::size_t at : quarters)
    std::printf(" %d/%d", thread_fd_samples[at].first, thread_fd_samples[at].second);
  std::printf("; datagrams received %lld\n", static_cast<long long>(datagrams.load()));

  const auto pose_latency =
      latencies.count("/MP/POSEFULL") ? latencies.at("/MP/POSEFULL") : std::vector<int64_t>{};
  const auto [rss_end, rss_peak] = rss_mb();
  std::printf(
      "{\"accepted_fps\": %.2f, \"pose_per_accepted\": %.3f, \"hands_per_accepted\": %.3f, "
      "\"face_per_accepted\": %.3f, \"pose_latency_ms_p50\": %.0f, \"pose_latency_ms_p95\": %.0f, "
      "\"cpu_percent\": %.1f, \"decode_cpu_percent\": %.1f, \"rss_mb_peak\": %.1f, "
      "\"rss_mb_end\": %.1f, "
      "\"allocations_per_accepted\": %.2f, \"allocations_per_accepted_second_half\": %.2f}\n",
      static_cast<double>(accepted) / elapsed_s, per_accepted(pose),
      per_accepted(hand_messages / 2), per_accepted(face), percentile(pose_latency, 0.5),
      percentile(pose_latency, 0.95), 100.0 * cpu_used_s / elapsed_s,
      100.0 * (clip_cost.decode_s * fps +
               clip_cost.convert_s * static_cast<double>(accepted) / elapsed_s),
      rss_peak, rss_end, allocations_per_accepted(allocations_start, accepted_start),
      allocations_per_accepted(allocations_half, accepted_half));
  return 0;
}
