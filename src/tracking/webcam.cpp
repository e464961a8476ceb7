/*
 * Wraps an OpenCV capture device as a frame reader. A device that fails to open is reported by
 * is_opened(), so check it before grabbing.
 */
#include "orvane/tracking/webcam.h"

namespace orvane::tracking {

Webcam::Webcam(int src, int capture_api_backends) : stream(src, capture_api_backends) {}

bool Webcam::is_opened() const { return stream.isOpened(); }

void Webcam::set_resolution(cv::Size resolution) {
  // The driver may settle on another size, so read the result back with get_resolution().
  stream.set(cv::CAP_PROP_FRAME_WIDTH, resolution.width);
  stream.set(cv::CAP_PROP_FRAME_HEIGHT, resolution.height);
}

cv::Size Webcam::get_resolution() const {
  return {static_cast<int>(stream.get(cv::CAP_PROP_FRAME_WIDTH)),
          static_cast<int>(stream.get(cv::CAP_PROP_FRAME_HEIGHT))};
}

bool Webcam::grab() { return stream.grab(); }

// Decodes the frame that the last grab() took.
bool Webcam::retrieve(cv::Mat& frame) { return stream.retrieve(frame); }

void Webcam::stop() { stream.release(); }

std::unique_ptr<FrameReader> open_webcam(int webcam_id, int api_backends) {
  return std::make_unique<Webcam>(webcam_id, api_backends);
}

}  // namespace orvane::tracking
