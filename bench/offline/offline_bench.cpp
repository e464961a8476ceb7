// orvane-bench-offline [FRAMES [VIDEO]]: frames per second of orvane-process with one and two
// processes on the first FRAMES frames (default all) of a 1280 x 720 test video, on the wall and
// per second of processor time, then where one process's processor time goes: decoding, colour
// conversion, each model, drawing and picture writing, which its pipeline runs at once.
#include <opencv2/videoio.hpp>

#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>

#include "orvane/offline/offline_detection.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/tracking/model_files.h"

namespace {

namespace fs = std::filesystem;
using orvane::offline::StageTimes;
using orvane::offline::StageTotal;

// Resolves Linux's /proc link to the running binary, so orvane-process and the model files are
// looked up beside this tool whatever the working directory is.
fs::path executable_dir() { return fs::read_symlink("/proc/self/exe").parent_path(); }

// The first `frames` frames re-encoded as H.264, so that decoding costs what the source's does.
fs::path first_frames(const fs::path& video, int frames, const fs::path& folder) {
  cv::VideoCapture source(video.string(), cv::CAP_FFMPEG);
  const cv::Size size(static_cast<int>(source.get(cv::CAP_PROP_FRAME_WIDTH)),
                      static_cast<int>(source.get(cv::CAP_PROP_FRAME_HEIGHT)));
  const fs::path clip = folder / "clip.mp4";
  // The tag avc1 selects H.264 in the MP4 file. Rate and size are copied from the source, and each
  // written frame must have exactly this size.
  cv::VideoWriter writer(clip.string(), cv::CAP_FFMPEG, cv::VideoWriter::fourcc('a', 'v', 'c', '1'),
                         source.get(cv::CAP_PROP_FPS), size);
  // OpenCV reports a failed open only through isOpened(). Without this check the writes would do
  // nothing and the trouble would surface later, on a clip that is not there.
  if (!writer.isOpened()) throw std::runtime_error("cannot write " + clip.string());
  cv::Mat frame;
  // The count is tested before the read, so no frame beyond the limit is decoded. A source shorter
  // than the limit ends the loop when read() returns false.
  for (int i = 0; i < frames && source.read(frame); ++i) writer.write(frame);
  // The writer is a local, so its destructor finishes the MP4 file on return, before the caller
  // probes or decodes the clip.
  return clip;
}

// User plus system time since the process began, so callers take the difference of two readings.
// RUSAGE_SELF covers all threads of this process, RUSAGE_CHILDREN only children that have ended
// and been waited for.
double cpu_seconds(int who) {
  rusage usage{};
  ::getrusage(who, &usage);
  // With 2 s and 500000 µs of user time and 0 s and 250000 µs of system time this gives 2 + 0.75 =
  // 2.75.
  return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
         (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

struct Run {
  double seconds = 0;
  double cpu_seconds = 0;
};

// Runs the tool through the shell and waits for it, so its time has been added to RUSAGE_CHILDREN
// when the second reading is taken. Runs must follow one another, or their processor times would
// mix.
Run run_tool(const fs::path& video, const fs::path& output, unsigned processors) {
  const std::string command = "'" + (executable_dir() / "orvane-process").string() +
                              "' --processors " + std::to_string(processors) + " '" +
                              video.string() + "' '" + output.string() + "' > /dev/null 2>&1";
  const double cpu_before = cpu_seconds(RUSAGE_CHILDREN);
  const auto began = std::chrono::steady_clock::now();
  if (std::system(command.c_str()) != 0) throw std::runtime_error("failed: " + command);
  // Braced initialisers are evaluated left to right, so the wall clock stops before getrusage is
  // called.
  return {std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count(),
          cpu_seconds(RUSAGE_CHILDREN) - cpu_before};
}

double ms(std::chrono::nanoseconds time) {
  return std::chrono::duration<double, std::milli>(time).count();
}

// Prints one stage's averages and its share of cpu_ms, the processor time of the whole run. A
// stage with 100 runs and 300 ms of CPU out of 1200 ms shows 3.00 ms/run and 25.0 %.
void print_stage(const char* name, const StageTotal& total, double cpu_ms) {
  // Dividing by 1 when nothing was counted avoids 0/0, and the per-run columns then show the
  // stage's totals.
  const double runs = total.runs ? static_cast<double>(total.runs) : 1.0;
  std::printf("  %-14s %6lld runs %8.2f ms/run on the wall %8.2f ms/run of CPU %5.1f %% of CPU\n",
              name, static_cast<long long>(total.runs), ms(total.time) / runs,
              ms(total.cpu_time) / runs, 100.0 * ms(total.cpu_time) / cpu_ms);
}

}  // namespace

int main(int argc, char** argv) {
  orvane::offline::set_up_heap();  // as orvane-process does
  // The default is only an upper bound, which first_frames never reaches because the video ends
  // first.
  const int frames = argc > 1 ? std::atoi(argv[1]) : 1 << 30;
  const fs::path video = argc > 2
                             ? fs::path(argv[2])
                             : fs::path(ORVANE_TESTDATA_DIR) / "media" / "webcam_hand_gestures.mp4";
  // mkdtemp overwrites the six X characters in place, so it needs a writable string.
  std::string pattern = (fs::temp_directory_path() / "orvane-bench-offline-XXXXXX").string();
  const fs::path folder = ::mkdtemp(pattern.data());
  try {
    const fs::path clip = first_frames(video, frames, folder);
    // Probes the shortened clip, not the source, so the rates below divide by the frames actually
    // processed.
    const auto properties = orvane::projects::probe_video(clip);
    std::printf("%s: first %lld frames, %dx%d, %u logical processors\n", video.string().c_str(),
                static_cast<long long>(properties.frame_count), properties.width, properties.height,
                orvane::projects::logical_processor_count());

    // The tool gets two processors per process, hence processors / 2 in the printed line: 2 means
    // one process, 4 means two. Each run has its own output folder.
    for (const unsigned processors : {2u, 4u}) {
      const Run run = run_tool(clip, folder / ("p" + std::to_string(processors)), processors);
      std::printf(
          "orvane-process, %u process(es): %.1f s, %.2f frames per second, %.1f s of CPU, %.2f "
          "frames per CPU second\n",
          processors / 2, run.seconds, properties.frame_count / run.seconds, run.cpu_seconds,
          properties.frame_count / run.cpu_seconds);
    }

    StageTimes times;
    orvane::offline::OfflineDetectionOptions options;
    const unsigned processors = orvane::projects::logical_processor_count();
    options.num_threads = orvane::offline::landmarker_threads(processors, processors);
    // Only the address is stored, so times must outlive process_video, and is read after that
    // returns.
    options.stage_times = &times;
    fs::create_directories(folder / "stages" / "img");
    // From here the work happens inside this process, so its own usage is read instead of its
    // children's.
    const double cpu_before = cpu_seconds(RUSAGE_SELF);
    const auto began = std::chrono::steady_clock::now();
    // The frames after the first one out, as MediaPipe's per-frame figure leaves out loading.
    std::optional<std::chrono::steady_clock::time_point> first_out;
    const auto records = orvane::offline::process_video(
        orvane::tracking::ModelFiles::in_folder(executable_dir()), clip, folder / "stages", 0,
        properties.frame_count,
        [&first_out](double) {
          // Only the first call stores a time; later progress calls leave it alone.
          if (!first_out) first_out = std::chrono::steady_clock::now();
        },
        options);
    const auto ended = std::chrono::steady_clock::now();
    const double all_ms = ms(ended - began);
    const double cpu_ms = (cpu_seconds(RUSAGE_SELF) - cpu_before) * 1000;
    std::printf(
        "one process, %d thread(s) per network: %zu frames in %.1f s (%.2f frames per second), "
        "%.1f s of CPU (%.2f frames per CPU second)\n",
        options.num_threads, records.size(), all_ms / 1000, records.size() * 1000 / all_ms,
        cpu_ms / 1000, records.size() * 1000 / cpu_ms);
    // The first frame marks the start of this interval, so it is not counted: 101 records with 10
    // s after the first give 100 / 10 = 10 frames per second. A single record would leave nothing
    // to measure.
    if (first_out && records.size() > 1)
      std::printf(
          "  after the first frame out (%.1f s, loading included): %.2f frames per second\n",
          ms(*first_out - began) / 1000,
          static_cast<double>(records.size() - 1) * 1000 / ms(ended - *first_out));
    print_stage("decoding", times.decoding, cpu_ms);
    print_stage("conversion", times.conversion, cpu_ms);
    print_stage("pose model", times.pose, cpu_ms);
    print_stage("hand models", times.hands, cpu_ms);
    print_stage("face model", times.face, cpu_ms);
    print_stage("drawing", times.drawing, cpu_ms);
    print_stage("scaling", times.scaling, cpu_ms);
    print_stage("jpeg encoding", times.jpeg_encoding, cpu_ms);
    print_stage("writing", times.writing, cpu_ms);
    StageTotal rest;
    // Starts from the whole processor time and has each measured stage subtracted: 1000 ms with
    // 940 ms in stages leaves 60 ms, or 6.0 %. The cast is needed because fractional milliseconds
    // do not convert implicitly to whole nanoseconds.
    rest.cpu_time = std::chrono::duration_cast<std::chrono::nanoseconds>(
        std::chrono::duration<double, std::milli>(cpu_ms));
    // Keep this list in step with the stages printed above, since a stage left out would be
    // counted again under "rest".
    for (const StageTotal* stage :
         {&times.decoding, &times.conversion, &times.pose, &times.hands, &times.face,
          &times.drawing, &times.scaling, &times.jpeg_encoding, &times.writing})
      rest.cpu_time -= stage->cpu_time;
    // Landmarker creation, crops, records and handing frames between threads.
    print_stage("rest", rest, cpu_ms);
  } catch (const std::exception& error) {
    std::cerr << "orvane-bench-offline: " << error.what() << std::endl;
    fs::remove_all(folder);
    return 1;
  }
  fs::remove_all(folder);
  return 0;
}
