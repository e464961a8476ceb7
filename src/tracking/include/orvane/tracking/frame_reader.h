#pragma once

#include <opencv2/core/mat.hpp>

#include <functional>
#include <memory>

namespace orvane::tracking {

// What a live session reads frames from: a camera, or in tests a video file standing in for one.
class FrameReader {
 public:
  virtual ~FrameReader() = default;

  virtual bool is_opened() const = 0;
  // A request; the reader may deliver another size, which get_resolution then reports.
  virtual void set_resolution(cv::Size resolution) = 0;
  virtual cv::Size get_resolution() const = 0;
  // Called once, just before the frame loop starts.
  virtual void start() = 0;
  // Waits for the next frame and takes it from the camera; false when nothing could be read.
  virtual bool grab() = 0;
  // Writes the frame last grabbed into `frame` (8-bit BGR), into the buffer it holds when the
  // size matches; false when it cannot, the frame then left as it was. Decoding or converting a
  // camera's frame happens here (JPEG for most webcams at their higher rates), so the frame loop
  // retrieves only the frames it keeps.
  virtual bool retrieve(cv::Mat& frame) = 0;
  // Releases the device or file.
  virtual void stop() = 0;
};

// Makes the reader of a session from the capture settings' camera index and capture API.
using CameraOpener = std::function<std::unique_ptr<FrameReader>(int webcam_id, int api_backends)>;

}  // namespace orvane::tracking
