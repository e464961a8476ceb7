// orvane-bench-offline [FRAMES [VIDEO]]: frames per second of orvane-process with one and two
// processes on the first FRAMES frames (default all) of a 1280 x 720 test video, then the share
// of one process's time in decoding, each model, drawing and picture writing.
#include <opencv2/videoio.hpp>

#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <string>

#include "orvane/offline/offline_detection.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/tracking/model_files.h"

namespace {

namespace fs = std::filesystem;
using orvane::offline::StageTimes;
using orvane::offline::StageTotal;

fs::path executable_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The first `frames` frames re-encoded as H.264, so that decoding costs what the source's does.
fs::path first_frames(const fs::path& video, int frames, const fs::path& folder) {
  cv::VideoCapture source(video.string(), cv::CAP_FFMPEG);
  const cv::Size size(static_cast<int>(source.get(cv::CAP_PROP_FRAME_WIDTH)),
                      static_cast<int>(source.get(cv::CAP_PROP_FRAME_HEIGHT)));
  const fs::path clip = folder / "clip.mp4";
  cv::VideoWriter writer(clip.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('a', 'v', 'c', '1'),
                         source.get(cv::CAP_PROP_FPS), size);
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + clip.string());
  cv::Mat frame;
  for (int i = 0; i < frames && source.read(frame); ++i) writer.write(frame);
  return clip;
}

double run_tool(const fs::path& video, const fs::path& output, unsigned processors) {
  const std::string command = "'" + (executable_dir() / "orvane-process").string() +
                              "' --processors " + std::to_string(processors) + " '" +
                              video.string() + "' '" + output.string() + "' > /dev/null 2>&1";
  const auto began = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
}

void print_stage(const char* name, const StageTotal& total, double all_ms) {
  const double ms = std::chrono::duration<double, std::milli>(total.time).count();
  std::printf("  %-14s %9.1f ms %6lld runs %8.2f ms/run %5.1f %%\n", name, ms,
              static_cast<long long>(total.runs), total.runs ? ms / total.runs : 0.0,
              100.0 * ms / all_ms);
}

}  // namespace

int main(int argc, char** argv) {
  const int frames = argc > 1 ? std::atoi(argv[1]) : 1 << 30;
  const fs::path video = argc > 2
                             ? fs::path(argv[2])
                             : fs::path(ORVANE_TESTDATA_DIR) / "media" / "webcam_hand_gestures.mp4";
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-offline-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  try {
    const fs::path clip = first_frames(video, frames, folder);
    const auto properties = orvane::projects::probe_video(clip);
    std::printf("%s: first %lld frames, %dx%d, %u logical processors\n", video.string().c_str(),
                static_cast<long long>(properties.frame_count), properties.width, properties.height,
                orvane::projects::logical_processor_count());

    for (const unsigned processors : {2u, 4u}) {
      const double seconds =
          run_tool(clip, folder / ("p" + std::to_string(processors)), processors);
      std::printf("orvane-process, %u process(es): %.1f s, %.2f frames per second\n",
                  processors / 2, seconds, properties.frame_count / seconds);
    }

    StageTimes times;
    orvane::offline::OfflineDetectionOptions options;
    const unsigned processors = orvane::projects::logical_processor_count();
    options.num_threads = orvane::offline::landmarker_threads(processors, processors);
    options.stage_times = &times;
    fs::create_directories(folder / "stages" / "img");
    const auto began = std::chrono::steady_clock::now();
    const auto records = orvane::offline::process_video(
        orvane::tracking::ModelFiles::in_folder(executable_dir()), clip, folder / "stages", 0,
        properties.frame_count, {}, options);
    const double all_ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - began).count();
    std::printf("one process, %d network threads: %zu frames in %.1f s (%.2f frames per second)\n",
                options.num_threads, records.size(), all_ms / 1000, records.size() * 1000 / all_ms);
    print_stage("decoding", times.decoding, all_ms);
    print_stage("pose model", times.pose, all_ms);
    print_stage("hand models", times.hands, all_ms);
    print_stage("face model", times.face, all_ms);
    print_stage("drawing", times.drawing, all_ms);
    print_stage("scaling", times.scaling, all_ms);
    print_stage("jpeg encoding", times.jpeg_encoding, all_ms);
    print_stage("writing", times.writing, all_ms);
    StageTotal rest;
    rest.time = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::milli>(all_ms));
    for (const StageTotal* stage :
         {&times.decoding, &times.pose, &times.hands, &times.face, &times.drawing, &times.scaling,
          &times.jpeg_encoding, &times.writing})
      rest.time -= stage->time;
    // Landmarker creation, crops and their conversion to model images.
    print_stage("rest", rest, all_ms);
  } catch (const std::exception& error) {
    std::cerr << "orvane-bench-offline: " << error.what() << std::endl;
    fs::remove_all(folder);
    return 1;
  }
  fs::remove_all(folder);
  return 0;
}
