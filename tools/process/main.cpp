// orvane-process [--processors N] VIDEO OUTPUT_FOLDER: the Process action without a window.

#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <string_view>

#include "orvane/offline/offline_detection.h"
#include "orvane/projects/chunk_worker.h"
#include "orvane/projects/parallel_processing.h"
#include "progress_bar.h"

namespace {

constexpr const char* kUsage =
    "usage: orvane-process [--processors N] VIDEO OUTPUT_FOLDER\n"
    "  Detects every frame of VIDEO and writes OUTPUT_FOLDER/img and OUTPUT_FOLDER/data.json.\n"
    "  --processors N  logical processors the chunk split assumes (default: this machine's);\n"
    "                  one process runs per two of them.\n"
    "  The model files are read from this program's folder.\n"
    "  Frames that cannot be decoded are skipped, reported, and give exit status 3; a stream\n"
    "  shorter than the frame count of its container gives a warning. Exit status 1: failed,\n"
    "  data.json left as it was; 2: wrong arguments.\n";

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
                                            const orvane::projects::ProgressCallback& progress) {
  return orvane::offline::run_detect_assuming(job, progress, assumed_processors());
}

bool parse_arguments(int argc, char** argv, Arguments& arguments) {
  int i = 1;
  if (argc > i && std::strcmp(argv[i], "--processors") == 0) {
    if (argc <= i + 1 || !parse_count(argv[i + 1], arguments.processors)) return false;
    i += 2;
  }
  if (argc - i != 2) return false;
  arguments.video = argv[i];
  arguments.output_dir = argv[i + 1];
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  // A worker process started by the processing below does its chunk and ends here.
  orvane::projects::run_worker_if_requested(detect_chunk);

  Arguments arguments;
  if (!parse_arguments(argc, argv, arguments)) {
    std::cerr << kUsage;
    return 2;
  }
  ::setenv(kProcessorsVariable, std::to_string(arguments.processors).c_str(), 1);
  const auto resource_path = std::filesystem::read_symlink("/proc/self/exe").parent_path();
  orvane::process::ProgressBar bar(std::cerr);
  const auto began = std::chrono::steady_clock::now();
  try {
    const auto processed = orvane::projects::process_video_into_project(
        resource_path, arguments.video, arguments.output_dir,
        [&bar](double percent) { bar.show(percent); }, detect_chunk, arguments.processors);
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
    std::cerr << "orvane-process: " << error.what() << std::endl;
    return 1;
  }
  return 0;
}
