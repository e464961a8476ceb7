#pragma once

#include <opencv2/videoio.hpp>

#include <filesystem>
#include <string>
#include <vector>

#include "orvane/offline/offline_detection.h"
#include "orvane/projects/parallel_processing.h"
#include "temporary_folder.h"
#include "test_paths.h"

namespace orvane::offline::test {

// A fresh folder with an img folder, removed with everything in it when the test ends.
class ProjectFolder {
 public:
  ProjectFolder() { std::filesystem::create_directory(folder_.path() / "img"); }
  const std::filesystem::path& path() const { return folder_.path(); }

 private:
  orvane::test::TempFolder folder_;
};

inline std::filesystem::path media(const std::string& name) {
  return orvane::test::testdata_dir() / "media" / name;
}

// The heavy pose model is slow: the short cases run on the first frames of the squats video
// (360 x 640, a person in every frame), copied once into a small MJPG clip.
inline constexpr int kClipFrames = 12;

inline const std::filesystem::path& short_clip() {
  static const ProjectFolder folder;
  static const std::filesystem::path clip = [] {
    const auto path = folder.path() / "clip.avi";
    cv::VideoCapture source(media("fullbody_squats.mp4").string(), cv::CAP_FFMPEG);
    const cv::Size size(static_cast<int>(source.get(cv::CAP_PROP_FRAME_WIDTH)),
                        static_cast<int>(source.get(cv::CAP_PROP_FRAME_HEIGHT)));
    cv::VideoWriter writer(path.string(), cv::CAP_FFMPEG,
                           cv::VideoWriter::fourcc('M', 'J', 'P', 'G'),
                           source.get(cv::CAP_PROP_FPS), size);
    cv::Mat frame;
    for (int i = 0; i < kClipFrames && source.read(frame); ++i) writer.write(frame);
    return path;
  }();
  return clip;
}

inline tracking::ModelFiles test_models() {
  return tracking::ModelFiles::in_folder(
      orvane::test::model_path("face_landmarker.task").parent_path());
}

// The processor count the end-to-end cases give the tool, for two chunks.
inline constexpr unsigned kToolProcessors = 4;

// As many network threads as the tool's processes use then on this machine.
inline OfflineDetectionOptions tool_options(StageTimes* stage_times = nullptr) {
  OfflineDetectionOptions options;
  options.num_threads = landmarker_threads(kToolProcessors, projects::logical_processor_count());
  options.stage_times = stage_times;
  return options;
}

// The records of the whole short clip in one stretch from frame 0, computed once.
struct WholeClip {
  ProjectFolder folder;
  projects::FrameRecords records;
  std::vector<double> progress;
};

inline const WholeClip& whole_clip() {
  static WholeClip clip;
  static const bool detected = [] {
    clip.records = process_video(
        test_models(), short_clip(), clip.folder.path(), 0, kClipFrames,
        [](double percent) { clip.progress.push_back(percent); }, tool_options());
    return true;
  }();
  (void)detected;
  return clip;
}

}  // namespace orvane::offline::test

#define ORVANE_REQUIRE_OFFLINE_MODELS()                 \
  do {                                                  \
    ORVANE_REQUIRE_TESTDATA();                          \
    ORVANE_REQUIRE_MODEL("pose_landmarker_heavy.task"); \
    ORVANE_REQUIRE_MODEL("hand_landmarker.task");       \
    ORVANE_REQUIRE_MODEL("face_landmarker.task");       \
  } while (0)
