// orvane-process [--processors N] VIDEO OUTPUT_FOLDER: the Process action without a window.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

#include "orvane/diagnostics/version.h"
#include "orvane/offline/offline_detection.h"
#include "orvane/projects/chunk_worker.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/projects/stop_request.h"
#include "progress_bar.h"
#include "tool_arguments.h"

namespace {

constexpr const char* kUsage =
    "usage: orvane-process [--processors N] VIDEO OUTPUT_FOLDER\n"
    "  Detects every frame of VIDEO and writes OUTPUT_FOLDER/img and OUTPUT_FOLDER/data.json,\n"
    "  replacing the project the folder held only when the whole run succeeds, and empties\n"
    "  OUTPUT_FOLDER/fix_string_entries. SIGINT or SIGTERM stops the run and leaves the folder\n"
    "  as it was.\n"
    "  --processors N  logical processors the chunk split assumes (default: this machine's);\n"
    "                  one process runs per two of them, at most one per logical processor of\n"
    "                  this machine and one per frame.\n"
    "  The model files are read from this program's folder.\n"
    "  Frames that cannot be decoded are skipped, reported, and give exit status 3; a stream\n"
    "  shorter than the frame count of its container gives a warning. Exit status 1: failed,\n"
    "  the folder left as it was; 2: wrong arguments.\n";

// The project was written, but frames of the video could not be decoded and are not in it.
constexpr int kExitFramesMissing = 3;

struct Arguments {
  std::filesystem::path video;
  std::filesystem::path output_dir;
  unsigned processors = orvane::projects::logical_processor_count();
};

bool parse_count(std::string_view text, unsigned& value) {
  auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() && value > 0;
}

// Workers start without arguments; they learn the processor count of the split from the parent.
constexpr const char* kProcessorsVariable = "ORVANE_PROCESS_PROCESSORS";

unsigned assumed_processors() {
  unsigned value = 0;
  const char* text = std::getenv(kProcessorsVariable);
  if (text != nullptr && parse_count(text, value)) return value;
  return orvane::projects::logical_processor_count();
}

orvane::projects::FrameRecords detect_chunk(const orvane::projects::ChunkJob& job,
                                            const orvane::projects::ProgressCallback& progress,
                                            orvane::projects::VideoFrameCount* stream) {
  return orvane::offline::run_detect_assuming(job, progress, stream, assumed_processors());
}

// What is wrong with the command line: a message about the processor count, or the usage text.
std::optional<std::string> parse_arguments(int argc, char** argv, Arguments& arguments) {
  int i = 1;
  if (argc > i && std::strcmp(argv[i], "--processors") == 0) {
    if (argc <= i + 1) return "orvane-process: --processors needs a number\n";
    if (!parse_count(argv[i + 1], arguments.processors))
      return "orvane-process: --processors takes a whole number from 1 to " +
             std::to_string(std::numeric_limits<unsigned>::max()) + ", not \"" + argv[i + 1] +
             "\"\n";
    i += 2;
  }
  if (argc - i != 2) return kUsage;
  arguments.video = argv[i];
  arguments.output_dir = argv[i + 1];
  return std::nullopt;
}

// More processes than logical processors only share the same cores, each holding its own models
// (about half a gigabyte), and a process without a frame has nothing to do.
unsigned bounded_processors(unsigned requested, std::int64_t frame_count) {
  const std::uint64_t machine = orvane::projects::logical_processor_count();
  const std::uint64_t most_processes = std::min<std::uint64_t>(
      machine, static_cast<std::uint64_t>(std::max<std::int64_t>(frame_count, 1)));
  const unsigned bounded =
      static_cast<unsigned>(std::min<std::uint64_t>(requested, 2 * most_processes));
  if (bounded < requested)
    std::cerr << "orvane-process: --processors " << requested << " lowered to " << bounded
              << ": at most two processes per logical processor of this machine (" << machine
              << ") and per frame (" << frame_count << ")" << std::endl;
  return bounded;
}

// The stop signals only raise the request; the run then ends its workers and removes what it
// wrote. The handler runs once: a second signal ends the process at once.
constexpr int kStopSignals[] = {SIGINT, SIGTERM, SIGHUP};
orvane::projects::StopRequest* stop_request = nullptr;
std::atomic<int> stop_signal{0};

extern "C" void on_stop_signal(int signal) {
  stop_signal.store(signal);
  stop_request->raise();
}

void install_stop_handlers(orvane::projects::StopRequest& stop) {
  stop_request = &stop;
  struct sigaction action = {};
  action.sa_handler = on_stop_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART | SA_RESETHAND;
  for (int signal : kStopSignals) ::sigaction(signal, &action, nullptr);
}

// Ends the process by the signal that stopped it, as if the signal had ended it directly.
[[noreturn]] void end_by_stop_signal() {
  const int signal = stop_signal.load();
  std::cerr << "orvane-process: stopped by " << strsignal(signal)
            << "; the output folder keeps what it held before" << std::endl;
  ::signal(signal, SIG_DFL);
  ::raise(signal);
  std::_Exit(128 + signal);
}

}  // namespace

int main(int argc, char** argv) {
  if (orvane::diagnostics::print_version_if_asked("orvane-process", argc, argv)) return 0;
  orvane::offline::set_up_heap();
  // A worker process started by the processing below does its chunk and ends here.
  orvane::projects::run_worker_if_requested(detect_chunk);

  if (orvane::tools::asks_for_help(argc, argv)) {
    std::cout << kUsage;
    return 0;
  }
  Arguments arguments;
  if (const auto complaint = parse_arguments(argc, argv, arguments)) {
    std::cerr << *complaint;
    return 2;
  }
  orvane::projects::StopRequest stop;
  install_stop_handlers(stop);
  const auto resource_path = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  orvane::process::ProgressBar bar(std::cerr, orvane::process::progress_style_for(STDERR_FILENO));
  const auto began = std::chrono::steady_clock::now();
  try {
    const auto video = orvane::projects::probe_video(arguments.video);
    const unsigned processors = bounded_processors(arguments.processors, video.frame_count);
    ::setenv(kProcessorsVariable, std::to_string(processors).c_str(), 1);
    const auto processed = orvane::projects::process_video_into_project(
        resource_path, arguments.video, arguments.output_dir,
        [&bar](double percent) { bar.show(percent); }, detect_chunk,
        {.logical_processors = processors, .stop = &stop});
    bar.show(100);
    bar.finish();
    const std::size_t frames = processed.records.size();
    const std::chrono::duration<double> seconds = std::chrono::steady_clock::now() - began;
    std::cerr << "orvane-process: " << frames << " frames in " << seconds.count() << " s ("
              << frames / seconds.count() << " frames per second)" << std::endl;
    const std::string missing = orvane::projects::describe_missing_frames(processed.frames);
    if (!missing.empty())
      std::cerr << "orvane-process: warning: video " << arguments.video.string() << ": " << missing
                << "; the project holds the " << frames << " frames decoded" << std::endl;
    if (!processed.frames.undecodable.empty()) return kExitFramesMissing;
  } catch (const std::exception& error) {
    bar.finish();
    // A worker that heard the same signal may have failed first; the stop is the reason.
    if (stop.raised()) end_by_stop_signal();
    std::cerr << "orvane-process: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
