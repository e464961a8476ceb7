// Time of one crop of a 1280 x 720 frame as the landmarkers take them (bilinear, OpenCV's
// bytes), one thread.
#include <benchmark/benchmark.h>

#include <opencv2/imgproc.hpp>
#include <opencv2/videoio.hpp>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include "crop_warp.h"

namespace {

using namespace orvane::vision;

const cv::Mat& frame() {
  static const cv::Mat rgb = [] {
    cv::VideoCapture capture(
        (std::filesystem::path(ORVANE_TESTDATA_DIR) / "media" / "webcam_hand_gestures.mp4")
            .string());
    cv::Mat bgr, out;
    if (!capture.read(bgr)) throw std::runtime_error("cannot read webcam_hand_gestures.mp4");
    cv::resize(bgr, bgr, cv::Size(1280, 720));
    cv::cvtColor(bgr, out, cv::COLOR_BGR2RGB);
    return out;
  }();
  return rgb;
}

struct Crop {
  const char* name;
  cv::RotatedRect rect;  // pixels of the frame, degrees
  cv::Size size;
  WarpBorder border;
};

// The shapes of a tracked frame: square landmark crops of part of the frame, turned (the pose
// crop reaching past the frame's top and bottom, and of a person at the side past its left
// edge too), and a detector's letterboxed whole frame.
const std::vector<Crop>& crops() {
  static const std::vector<Crop> all = {
      {"pose_landmarks_256",
       {{640.f, 396.f}, {768.f, 768.f}, 4.6f},
       {256, 256},
       WarpBorder::kReplicate},
      {"pose_landmarks_256_at_side",
       {{160.f, 396.f}, {768.f, 768.f}, 4.6f},
       {256, 256},
       WarpBorder::kReplicate},
      {"hand_landmarks_224",
       {{896.f, 360.f}, {256.f, 256.f}, 34.4f},
       {224, 224},
       WarpBorder::kReplicate},
      {"face_landmarks_256",
       {{576.f, 216.f}, {240.f, 240.f}, -5.7f},
       {256, 256},
       WarpBorder::kReplicate},
      {"palm_detector_192", {{640.f, 360.f}, {1280.f, 1280.f}, 0.f}, {192, 192}, WarpBorder::kZero},
  };
  return all;
}

void warp(benchmark::State& state, const Crop& crop) {
  const cv::Mat& rgb = frame();
  cv::Mat warped;
  for (auto _ : state) {
    warp_rotated_rect(rgb, crop.rect, crop.size, crop.border, warped);
    benchmark::DoNotOptimize(warped.data);
  }
  state.SetItemsProcessed(state.iterations() * crop.size.area());
}

[[maybe_unused]] const bool registered = [] {
  for (const Crop& crop : crops())
    benchmark::RegisterBenchmark((std::string("warp/") + crop.name).c_str(), warp, crop)
        ->Unit(benchmark::kMicrosecond);
  return true;
}();

}  // namespace

BENCHMARK_MAIN();
