#include "fake_detect.h"

#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_frames.h"

#include <opencv2/core.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <cmath>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace orvane::projects::test {
namespace {

bool chunk_marked(const char* variable, const Chunk& chunk) {
  const char* value = std::getenv(variable);
  return value != nullptr && std::stoll(value) == chunk.start_frame;
}

std::vector<double> values(std::size_t size, std::int64_t frame, double salt) {
  std::vector<double> list(size);
  for (std::size_t i = 0; i < size; ++i)
    list[i] = std::sin(double(frame) * 0.37 + double(i)) + salt;
  return list;
}

FrameRecord record_for(std::int64_t frame, const cv::Mat& image) {
  const double brightness = cv::mean(image)[0];
  FrameRecord record;
  record.y_scale = double(image.rows) / double(image.cols);
  record.pose_full = values(kPoseValues, frame, brightness * 1e-6);
  record.pose_full[0] = double(frame);
  if (frame % 5 != 0) {
    record.face_lm = values(kFaceValues, frame, 0.5);
    record.blendshapes = values(52, frame, 0.25);
  }
  if (frame % 2 == 0) record.lh = values(kHandValues, frame, brightness);
  if (frame % 3 != 0) record.rh = values(kHandValues, frame, -brightness);
  return record;
}

void write_picture(const ChunkJob& job, std::int64_t frame, const cv::Mat& image) {
  cv::Mat small;
  cv::resize(image, small, cv::Size(640, 360));
  std::vector<unsigned char> jpeg;
  if (!cv::imencode(".jpg", small, jpeg)) return;
  std::ofstream(picture_path(job.output_dir, std::size_t(frame)), std::ios::binary)
      .write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
}

}  // namespace

FrameRecords fake_detect(const ChunkJob& job, const ProgressCallback& progress,
                         VideoFrameCount* stream) {
  const Chunk& chunk = job.chunk;
  if (chunk.empty()) {
    if (stream) *stream = count_video_frames(job.video_path);
    return {};
  }
  if (chunk_marked("ORVANE_TEST_FAIL_AT", chunk))
    throw std::runtime_error("fake failure at frame " + std::to_string(chunk.start_frame));
  const char* slow = std::getenv("ORVANE_TEST_SLOW_MS");

  VideoFrameReader video(job.video_path);
  if (!video.is_open()) throw std::runtime_error("cannot open " + job.video_path.string());
  FrameRecords records;
  cv::Mat image;
  for (std::int64_t frame = 0; frame < chunk.last_frame && video.read(image); ++frame) {
    if (frame < chunk.start_frame) continue;
    records.push_back(record_for(frame, image));
    write_picture(job, frame, image);
    if (chunk_marked("ORVANE_TEST_SHORT_AT", chunk)) break;
    if (records.size() == 3 && chunk_marked("ORVANE_TEST_DIE_AT", chunk)) std::raise(SIGKILL);
    if (chunk_marked("ORVANE_TEST_HANG_AT", chunk))
      std::this_thread::sleep_for(std::chrono::minutes(1));
    if (progress) {
      progress(double(records.size() - 1) / double(chunk.last_frame - chunk.start_frame) * 100);
      if (slow != nullptr) std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(slow)));
    }
  }
  if (stream) *stream = video.count_to_end();
  return records;
}

}  // namespace orvane::projects::test
