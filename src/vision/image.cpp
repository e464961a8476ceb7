#include "orvane/vision/image.h"

#include <opencv2/imgproc.hpp>

#include <string>

#include "orvane/vision/error.h"

namespace orvane::vision {
namespace {

void require_8uc3(const cv::Mat& m, const char* what) {
  if (m.empty())
    throw Error(ErrorCode::kInvalidArgument, std::string("Image: ") + what + " picture is empty");
  if (m.type() != CV_8UC3)
    throw Error(ErrorCode::kInvalidArgument,
                std::string("Image: ") + what + " picture must be 8-bit with 3 channels, got " +
                    std::to_string(m.channels()) + " channel(s) of depth " +
                    std::to_string(m.depth()));
}

}  // namespace

Image Image::create_from_rgb(const cv::Mat& rgb) {
  require_8uc3(rgb, "RGB");
  return Image(std::make_shared<const cv::Mat>(rgb.clone()));
}

Image Image::create_from_bgr(const cv::Mat& bgr) {
  require_8uc3(bgr, "BGR");
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return Image(std::make_shared<const cv::Mat>(std::move(rgb)));
}

Image ImageBuffers::from_bgr(const cv::Mat& bgr) {
  require_8uc3(bgr, "BGR");
  const std::shared_ptr<Buffer> buffer = buffers_.acquire();
  const std::size_t size = bgr.total() * 3;
  // A crop of a frame gets room for the whole frame the first time, so that a larger crop later
  // in the session finds it; room is reserved, not written, and costs no memory until used.
  cv::Size whole;
  cv::Point offset;
  bgr.locateROI(whole, offset);
  buffer->bytes.reserve(static_cast<std::size_t>(whole.area()) * 3);
  if (buffer->bytes.size() < size) buffer->bytes.resize(size);
  // A header over memory of our own: OpenCV allocates nothing for it.
  buffer->pixels = cv::Mat(bgr.rows, bgr.cols, CV_8UC3, buffer->bytes.data());
  cv::cvtColor(bgr, buffer->pixels, cv::COLOR_BGR2RGB);
  return Image(std::shared_ptr<const cv::Mat>(buffer, &buffer->pixels));
}

const cv::Mat& Image::rgb() const {
  static const cv::Mat kEmpty;
  return pixels_ ? *pixels_ : kEmpty;
}

}  // namespace orvane::vision
