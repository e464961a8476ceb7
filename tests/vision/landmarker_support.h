/*
 * Gives the landmarker tests their pixels and their landmarkers. Stills and video frames are found
 * under the test data's media folder, decoded by OpenCV as BGR and turned into Image. The
 * factories build each landmarker from its model bundle in the running mode the caller names.
 * Media that cannot be opened or read throws, so a test does not go on with empty input.
 */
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
  // imread reports a missing or undecodable file by an empty matrix, not by an exception.
  if (bgr.empty()) throw std::runtime_error("cannot read " + file);
  return Image::create_from_bgr(bgr);
}

// A video's frames one at a time, with the timestamps the reference files give them, so that a
// whole clip never sits in memory.
class VideoReader {
 public:
  explicit VideoReader(const std::string& file) : capture_(media_path(file)) {
    if (!capture_.isOpened()) throw std::runtime_error("cannot open " + file);
    fps_ = capture_.get(cv::CAP_PROP_FPS);
  }

  // False at the end of the video.
  bool next(Image& image, int64_t& timestamp_ms) {
    if (!capture_.read(bgr_)) return false;
    image = Image::create_from_bgr(bgr_);
    // Computed from the frame's index, so rounding does not add up: at 30 frames per second the
    // indices 0, 1, 2 and 3 give 0, 33, 66 and 100 ms.
    timestamp_ms = static_cast<int64_t>(std::floor(index_ * 1000.0 / fps_));
    ++index_;
    return true;
  }

  // Also the index of the frame that next() will read.
  int frames_read() const { return index_; }

 private:
  cv::VideoCapture capture_;
  double fps_ = 0;
  int index_ = 0;
  cv::Mat bgr_;
};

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
