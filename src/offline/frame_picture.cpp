/*
 * Turns a frame into a small JPEG file in three separately timed steps, encoding in memory first
 * so that a failed encoding leaves the file at the path untouched.
 */
#include "frame_picture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <string_view>
#include <vector>

#include "orvane/projects/atomic_file.h"

namespace orvane::offline {

bool write_frame_picture(const cv::Mat& frame, const std::filesystem::path& path,
                         StageTimes* stage_times) {
  cv::Mat scaled;
  {
    // The enclosing block ends this clock before encoding starts, so each stage's total covers its
    // own work only.
    StageClock clock(stage_times ? &stage_times->scaling : nullptr);
    cv::resize(frame, scaled, cv::Size(kPictureWidth, kPictureHeight));
  }
  std::vector<unsigned char> bytes;
  {
    StageClock clock(stage_times ? &stage_times->jpeg_encoding : nullptr);
    try {
      if (!cv::imencode(".jpg", scaled, bytes)) return false;
    } catch (const cv::Exception&) {
      return false;
    }
  }
  StageClock clock(stage_times ? &stage_times->writing : nullptr);
  projects::write_file_atomically(path, [&](projects::FileSink& sink) {
    sink.write(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
  });
  return true;
}

}  // namespace orvane::offline
