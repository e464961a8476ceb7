#pragma once

#include <opencv2/imgcodecs.hpp>
#include <opencv2/videoio.hpp>

#include <cmath>
#include <string>
#include <vector>

#include "landmark_records.h"
#include "orvane/vision/face_landmarker.h"
#include "orvane/vision/hand_landmarker.h"
#include "orvane/vision/pose_landmarker.h"
#include "test_paths.h"

namespace orvane::vision::test {

inline std::string media_path(const std::string& file) {
  return (::orvane::test::testdata_dir() / "media" / file).string();
}

inline Image read_still(const std::string& file) {
  const cv::Mat bgr = cv::imread(media_path(file), cv::IMREAD_COLOR);
  if (bgr.empty()) throw std::runtime_error("cannot read " + file);
  return Image::create_from_bgr(bgr);
}

// The first `count` frames of a video with the reference files' timestamps.
struct VideoFrames {
  std::vector<Image> images;
  std::vector<int64_t> timestamps_ms;
};

inline VideoFrames read_video(const std::string& file, int count) {
  cv::VideoCapture capture(media_path(file));
  if (!capture.isOpened()) throw std::runtime_error("cannot open " + file);
  const double fps = capture.get(cv::CAP_PROP_FPS);
  VideoFrames frames;
  cv::Mat bgr;
  for (int i = 0; i < count && capture.read(bgr); ++i) {
    frames.images.push_back(Image::create_from_bgr(bgr));
    frames.timestamps_ms.push_back(static_cast<int64_t>(std::floor(i * 1000.0 / fps)));
  }
  return frames;
}

// Landmarkers with the options MediaPipe's references were made with.
inline std::unique_ptr<PoseLandmarker> reference_pose(const std::string& bundle, RunningMode mode) {
  PoseLandmarkerOptions o;
  o.base_options.model_asset_path = ::orvane::test::model_path(bundle).string();
  o.running_mode = mode;
  return PoseLandmarker::create(o);
}

inline std::unique_ptr<HandLandmarker> reference_hands(RunningMode mode) {
  HandLandmarkerOptions o;
  o.base_options.model_asset_path = ::orvane::test::model_path("hand_landmarker.task").string();
  o.running_mode = mode;
  o.num_hands = 2;
  return HandLandmarker::create(o);
}

inline std::unique_ptr<FaceLandmarker> reference_face(RunningMode mode) {
  FaceLandmarkerOptions o;
  o.base_options.model_asset_path = ::orvane::test::model_path("face_landmarker.task").string();
  o.running_mode = mode;
  o.output_face_blendshapes = true;
  return FaceLandmarker::create(o);
}

}  // namespace orvane::vision::test
