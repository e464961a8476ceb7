#pragma once

#include <opencv2/core/mat.hpp>

#include <memory>
#include <vector>

#include "orvane/vision/recycling_pool.h"

namespace orvane::vision {

enum class ImageFormat { SRGB };

// An 8-bit RGB picture (format SRGB) over a pixel buffer that nobody can change after creation.
// Copies share the buffer, so an Image can be handed to another thread cheaply.
class Image {
 public:
  // An empty image (0 x 0); landmarkers refuse it.
  Image() = default;

  // Copies 8-bit 3-channel RGB pixels into a new buffer.
  static Image create_from_rgb(const cv::Mat& rgb);
  // Converts 8-bit 3-channel BGR pixels (OpenCV's order) to RGB in a new buffer.
  static Image create_from_bgr(const cv::Mat& bgr);

  ImageFormat format() const { return ImageFormat::SRGB; }
  int width() const { return pixels_ ? pixels_->cols : 0; }
  int height() const { return pixels_ ? pixels_->rows : 0; }
  bool empty() const { return width() == 0 || height() == 0; }

  // The RGB pixels, CV_8UC3, continuous. Read only: the buffer is shared by every copy.
  const cv::Mat& rgb() const;

 private:
  friend class ImageBuffers;
  explicit Image(std::shared_ptr<const cv::Mat> pixels) : pixels_(std::move(pixels)) {}
  std::shared_ptr<const cv::Mat> pixels_;
};

// Pixel buffers for a stream of images, each taken again once no Image uses it: converting
// frame after frame allocates nothing once the buffers are as many and as large as the stream
// needs. For one thread.
class ImageBuffers {
 public:
  // As Image::create_from_bgr, into a free buffer.
  Image from_bgr(const cv::Mat& bgr);

 private:
  struct Buffer {
    std::vector<unsigned char> bytes;  // grows, never shrinks
    cv::Mat pixels;                    // a header over `bytes`
  };
  RecyclingPool<Buffer> buffers_;
};

}  // namespace orvane::vision
