#pragma once

#include <opencv2/videoio.hpp>

#include "orvane/tracking/frame_reader.h"

namespace orvane::tracking {

// Synchronous camera reader around an OpenCV video capture opened on a camera index.
class Webcam : public FrameReader {
 public:
  explicit Webcam(int src = 0, int capture_api_backends = cv::CAP_ANY);

  bool is_opened() const override;
  // Sets the width property, then the height property; the capture may refuse either.
  void set_resolution(cv::Size resolution) override;
  cv::Size get_resolution() const override;
  // Nothing to prepare: every read goes straight to the capture.
  void start() override {}
  bool grab() override;
  bool retrieve(cv::Mat& frame) override;
  void stop() override;

 private:
  cv::VideoCapture stream;
};

// The product's camera opener.
std::unique_ptr<FrameReader> open_webcam(int webcam_id, int api_backends);

}  // namespace orvane::tracking
