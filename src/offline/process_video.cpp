#include <algorithm>
#include <cmath>

#include "frame_detection.h"
#include "frame_picture.h"
#include "offline_landmarkers.h"
#include "orvane/offline/offline_detection.h"
#include "orvane/projects/parallel_processing.h"
#include "orvane/projects/project_folder.h"
#include "orvane/projects/video_frames.h"

namespace orvane::offline {
namespace {

struct OpenedVideo {
  explicit OpenedVideo(const std::filesystem::path& video_path) : frames(video_path) {}
  projects::VideoFrameReader frames;
  int width = 0;
  int height = 0;
  double fps = 0;
};

OpenedVideo open_video(const std::filesystem::path& video_path) {
  OpenedVideo video(video_path);
  if (!video.frames.is_open())
    throw projects::VideoError("cannot open video " + video_path.string());
  video.width = static_cast<int>(video.frames.property(cv::CAP_PROP_FRAME_WIDTH));
  video.height = static_cast<int>(video.frames.property(cv::CAP_PROP_FRAME_HEIGHT));
  video.fps = video.frames.property(cv::CAP_PROP_FPS);
  // The picture ratio and the timestamp step are computed from these.
  if (video.width <= 0 || video.height <= 0 || !(video.fps > 0) || !std::isfinite(video.fps))
    throw projects::VideoError("video " + video_path.string() + " reports width " +
                               std::to_string(video.width) + ", height " +
                               std::to_string(video.height) + " and frame rate " +
                               std::to_string(video.fps) + "; it cannot be detected");
  return video;
}

bool read_frame(projects::VideoFrameReader& frames, cv::Mat& frame, StageTimes* stage_times) {
  StageClock clock(stage_times ? &stage_times->decoding : nullptr);
  return frames.read(frame);
}

bool skip_frame(projects::VideoFrameReader& frames, StageTimes* stage_times) {
  StageClock clock(stage_times ? &stage_times->decoding : nullptr);
  return frames.grab();
}

std::string frame_context(const std::filesystem::path& video_path, std::int64_t frame) {
  return "video " + video_path.string() + ", frame " + std::to_string(frame);
}

}  // namespace

projects::FrameRecords process_video(const tracking::ModelFiles& model_files,
                                     const std::filesystem::path& video_path,
                                     const std::filesystem::path& output_dir,
                                     std::int64_t start_frame, std::int64_t last_frame,
                                     const projects::ProgressCallback& progress,
                                     const OfflineDetectionOptions& options) {
  projects::FrameRecords records;
  if (start_frame >= last_frame) return records;
  StageTimes* const stage_times = options.stage_times;

  OpenedVideo video = open_video(video_path);
  const std::int64_t n = last_frame - start_frame;
  const double y_scale = static_cast<double>(video.height) / video.width;
  const double timestamp_step = 1000.0 / video.fps;
  const std::int64_t first_decoded = std::max<std::int64_t>(start_frame - NUM_PRE_BUFFER_FRAMES, 0);
  const std::int64_t pre_buffer_frames = start_frame - first_decoded;

  // Frames are counted from the start of the file, never sought: positions by frame number are
  // unreliable in compressed streams. Frames that cannot be decoded take no number.
  std::int64_t frame_number = 0;
  for (; frame_number < first_decoded; ++frame_number)
    if (!skip_frame(video.frames, stage_times)) return records;

  OfflineLandmarkers landmarkers = create_offline_landmarkers(model_files, options.num_threads);
  records.reserve(static_cast<std::size_t>(n));
  double timestamp = 0;
  std::int64_t pre_buffered = 0;
  cv::Mat frame;
  for (; static_cast<std::int64_t>(records.size()) < n; ++frame_number) {
    if (!read_frame(video.frames, frame, stage_times)) break;
    const bool recorded = pre_buffered >= pre_buffer_frames;
    try {
      FrameDetection detection = detect_frame(
          landmarkers, frame, static_cast<std::int64_t>(timestamp), y_scale, stage_times);
      if (recorded) {
        records.push_back(std::move(detection.record));
        {
          StageClock clock(stage_times ? &stage_times->drawing : nullptr);
          draw_frame_detection(frame, detection);
        }
        write_frame_picture(
            frame, projects::picture_path(output_dir, static_cast<std::size_t>(frame_number)),
            stage_times);
      }
    } catch (const std::exception& error) {
      throw OfflineDetectionError(frame_context(video_path, frame_number) + ": " + error.what());
    }
    if (recorded) {
      if (progress) progress(static_cast<double>(records.size() - 1) / n * 100.0);
    } else {
      ++pre_buffered;
    }
    timestamp += timestamp_step;
  }
  return records;
}

int landmarker_threads(unsigned logical_processors, unsigned hardware_processors) {
  const unsigned processes = std::max(logical_processors / 2, 1u);
  return static_cast<int>(std::max(hardware_processors / processes, 1u));
}

}  // namespace orvane::offline
