#include "live_session.h"

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include <chrono>

#include "handler_log.h"
#include "orvane/protocol/motion_messages.h"
#include "orvane/tracking/capture_settings.h"
#include "orvane/tracking/drawing.h"
#include "orvane/tracking/preview_scaling.h"

namespace orvane::tracking {
namespace {

constexpr std::string_view kFrameLoop = "process_webcam_frames_crop_approach";

int64_t wall_clock_ms() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// The box goes into the queue before the crop is submitted, so a result always finds it.
template <typename Landmarker>
void submit(const Crop& crop, RegionQueue& queue, Landmarker& landmarker,
            vision::ImageBuffers& buffers, int64_t timestamp_ms) {
  put_bbox(timestamp_ms, queue, crop.bbox);
  landmarker.detect_async(buffers.from_bgr(crop.pixels), timestamp_ms);
}

// OpenCV's flip codes: 1 left/right, 0 up/down, -1 both (a half turn, no mirror).
protocol::PictureFlip picture_flip(std::optional<int> flip_code) {
  return flip_code && *flip_code >= 0 ? protocol::PictureFlip::mirrored
                                      : protocol::PictureFlip::none;
}

}  // namespace

LiveSession::LiveSession(LiveSessionConfig config, const protocol::MotionSenderSlot& client,
                         PreviewSlot& preview)
    : config_(std::move(config)),
      sender_(client, config_.observer),
      preview_(preview),
      handlers_(sender_, config_.y_scale, picture_flip(config_.flip_code), *config_.diagnostics),
      landmarkers_(std::make_unique<LiveLandmarkers>(config_.model_files, handlers_)) {}

LiveSession::~LiveSession() { stop(); }

void LiveSession::start(std::unique_ptr<FrameReader> camera) {
  camera_ = std::move(camera);
  camera_->start();
  running_.store(true);
  frame_loop_ = std::thread([this] { run_frame_loop(); });
}

void LiveSession::stop() {
  running_.store(false);
  if (frame_loop_.joinable()) frame_loop_.join();
  if (camera_) camera_->stop();
  camera_.reset();
  landmarkers_.reset();
}

void LiveSession::run_frame_loop() {
  while (running_.load()) {
    try {
      if (!camera_->grab()) continue;
      const int64_t timestamp_ms = wall_clock_ms();
      if (!is_frame_accepted(timestamp_ms, last_timestamp_ms_, config_.interval_ms)) continue;
      // Only a kept frame is decoded or converted: a third of a 60 fps camera's frames in "Max"
      // and of a 30 fps camera's in "High" are dropped.
      if (!camera_->retrieve(frame_) || frame_.empty()) continue;
      last_timestamp_ms_ = timestamp_ms;
      if (config_.observer) config_.observer->frame_accepted(timestamp_ms);
      process_frame(frame_, timestamp_ms);
    } catch (...) {
      // The session goes on with the next frame; a dead worker would freeze it silently.
      log_function_error(*config_.diagnostics, kFrameLoop, current_exception_description());
    }
  }
}

void LiveSession::process_frame(cv::Mat& frame, int64_t timestamp_ms) {
  if (config_.flip_code) cv::flip(frame, frame, *config_.flip_code);
  landmarkers_->pose->detect_async(frame_images_.from_bgr(frame), timestamp_ms);
  // The latest pose that has arrived, normally an earlier frame's: the loop never waits.
  if (const auto pose = handlers_.latest_pose())
    submit_crops(cut_frame_crops(*pose, frame), timestamp_ms);
  if (running_.load() && config_.preview == PreviewMode::shown) produce_preview(frame);
}

void LiveSession::submit_crops(const FrameCrops& crops, int64_t timestamp_ms) {
  RegionQueues& queues = handlers_.region_queues();
  if (crops.both_hands) {
    submit(*crops.both_hands, queues.both_hands, *landmarkers_->hands, crop_images_, timestamp_ms);
  } else {
    if (crops.left_hand)
      submit(*crops.left_hand, queues.left_hand, *landmarkers_->hands_left, crop_images_,
             timestamp_ms);
    else
      sender_.send(kFrameLoop, protocol::kLeftHandAddress, HandPayload{}, timestamp_ms);
    if (crops.right_hand)
      submit(*crops.right_hand, queues.right_hand, *landmarkers_->hands_right, crop_images_,
             timestamp_ms);
    else
      sender_.send(kFrameLoop, protocol::kRightHandAddress, HandPayload{}, timestamp_ms);
  }
  if (crops.face) submit(*crops.face, queues.face, *landmarkers_->face, crop_images_, timestamp_ms);
}

void LiveSession::produce_preview(cv::Mat& frame) {
  if (const auto pose = handlers_.latest_pose()) draw_pose_landmarks(frame, *pose);
  // Scaling before the channel swap gives the same pixels for a quarter of the work.
  scale_preview(frame, config_.preview_size, preview_scaled_);
  const std::shared_ptr<cv::Mat> rgb = previews_.acquire();
  cv::cvtColor(preview_scaled_, *rgb, cv::COLOR_BGR2RGB);
  preview_.store(rgb);
}

}  // namespace orvane::tracking
