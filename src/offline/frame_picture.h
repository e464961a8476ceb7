#pragma once

#include <opencv2/core/mat.hpp>

#include <filesystem>

#include "orvane/offline/stage_times.h"

namespace orvane::offline {

inline constexpr int kPictureWidth = 640;
inline constexpr int kPictureHeight = 360;

// Scales the frame to exactly 640 x 360 (the aspect is not kept), encodes it as JPEG at
// OpenCV's default quality (95) and writes it to `path` through a synced temporary file renamed
// over an existing one. A frame that cannot be encoded gets no picture; returns whether one was
// written. Throws std::runtime_error naming the file when it cannot be written; the previous
// picture then stays as it was.
bool write_frame_picture(const cv::Mat& frame, const std::filesystem::path& path,
                         StageTimes* stage_times);

}  // namespace orvane::offline
