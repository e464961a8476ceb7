#pragma once

#include <opencv2/core/mat.hpp>

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <thread>

#include "live_landmarkers.h"
#include "orvane/protocol/motion_sender.h"
#include "orvane/tracking/frame_pipeline.h"
#include "orvane/tracking/frame_reader.h"
#include "orvane/tracking/model_files.h"
#include "orvane/tracking/result_handlers.h"
#include "orvane/tracking/session_observer.h"
#include "orvane/tracking/session_sender.h"
#include "orvane/vision/image.h"
#include "orvane/vision/recycling_pool.h"

namespace orvane::tracking {

enum class PreviewMode { shown, hidden };

// The latest preview image (RGB), replaced whole by the frame loop, read by the window.
using PreviewSlot = std::atomic<std::shared_ptr<const cv::Mat>>;

// What one live session runs with; fixed for its length.
struct LiveSessionConfig {
  ModelFiles model_files;
  // Applied to every frame before anything else; none means no flip.
  std::optional<int> flip_code;
  // Smallest spacing of accepted frames, from the capture mode.
  double interval_ms = 0;
  // Frame height over width, for the face message.
  double y_scale = 0;
  cv::Size preview_size;
  PreviewMode preview = PreviewMode::shown;
  // Null in the product.
  SessionObserver* observer = nullptr;
  // Receives the ERROR lines of the frame loop and the handlers.
  diagnostics::Diagnostics* diagnostics = &diagnostics::standard_streams();
};

// One live session: its result handlers, its five LIVE_STREAM landmarkers, and the frame loop
// thread with the camera it reads. The frame loop submits every accepted frame to the pose
// landmarker and the crops cut around the latest pose to the others; the handlers send.
class LiveSession {
 public:
  // Creates the handlers and the landmarkers; throws SessionStartError when one cannot be
  // created. `client` and `preview` outlive the session.
  LiveSession(LiveSessionConfig config, const protocol::MotionSenderSlot& client,
              PreviewSlot& preview);
  // Stops the session.
  ~LiveSession();
  LiveSession(const LiveSession&) = delete;
  LiveSession& operator=(const LiveSession&) = delete;

  // Starts the camera and the frame loop thread.
  void start(std::unique_ptr<FrameReader> camera);
  // Ends the frame loop after its current frame, joins it, releases the camera and closes the
  // landmarkers. Does nothing the second time.
  void stop();

  std::shared_ptr<const PoseLandmarks> latest_pose() const { return handlers_.latest_pose(); }

 private:
  void run_frame_loop();
  void process_frame(cv::Mat& frame, int64_t timestamp_ms);
  void submit_crops(const FrameCrops& crops, int64_t timestamp_ms);
  void produce_preview(cv::Mat& frame);

  const LiveSessionConfig config_;
  const SessionSender sender_;
  PreviewSlot& preview_;
  ResultHandlers handlers_;
  std::unique_ptr<LiveLandmarkers> landmarkers_;
  std::unique_ptr<FrameReader> camera_;
  std::atomic<bool> running_{false};
  std::thread frame_loop_;
  // Frame loop only; the buffers are kept from frame to frame.
  int64_t last_timestamp_ms_ = 0;
  cv::Mat frame_;
  vision::ImageBuffers frame_images_;
  vision::ImageBuffers crop_images_;
  cv::Mat preview_scaled_;
  vision::RecyclingPool<cv::Mat> previews_;
};

}  // namespace orvane::tracking
