#include "frame_picture.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <stdexcept>
#include <vector>

namespace orvane::offline {

bool write_frame_picture(const cv::Mat& frame, const std::filesystem::path& path,
                         StageTimes* stage_times) {
  cv::Mat scaled;
  {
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
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  file.close();
  if (!file)
    throw std::runtime_error("cannot write picture " + path.string() + ": " + std::strerror(errno));
  return true;
}

}  // namespace orvane::offline
