#pragma once

#include "orvane/projects/parallel_processing.h"
#include "orvane/tracking/detector.h"
#include "orvane/window/collaborators.h"
#include "orvane/window/live_source.h"

#include <filesystem>

namespace orvane::window {

// The window's live tracking is the Detector's live session; `source` is the one the Detector
// was made with.
class DetectorLiveTracking : public LiveTracking {
 public:
  DetectorLiveTracking(tracking::Detector& detector, LiveSource& source)
      : detector_(detector), source_(source) {}

  void process_webcam_stream(const tracking::CaptureSettings& capture_settings,
                             const std::filesystem::path& video_file) override {
    source_.choose(video_file);
    detector_.process_webcam_stream(capture_settings);
  }
  void stop_webcam() override { detector_.stop_webcam(); }
  void setup_client(const std::string& address, int port) override {
    detector_.setup_client(address, port);
  }
  std::uint64_t messages_sent() const override { return source_.messages_sent(); }
  bool is_processing() const override { return detector_.is_processing(); }
  cv::Size preview_size() const override {
    return {detector_.preview_width(), detector_.preview_height()};
  }
  std::shared_ptr<const cv::Mat> preview_image() const override {
    return detector_.preview_image();
  }

 private:
  tracking::Detector& detector_;
  LiveSource& source_;
};

// Parallel offline detection into a project folder: chunk 0 in this process, the other chunks
// in worker processes of this executable (its main() must hand them over first).
class ParallelVideoProcessing : public VideoProcessing {
 public:
  explicit ParallelVideoProcessing(std::filesystem::path resource_path,
                                   projects::ProcessingOptions options = {})
      : resource_path_(std::move(resource_path)), options_(options) {}

  ProcessedProject process(const std::filesystem::path& video,
                           const std::filesystem::path& output_dir,
                           const ProcessingProgress& progress,
                           const projects::StopRequest& stop) override;

 private:
  std::filesystem::path resource_path_;
  // Without a stop request: each run brings its own.
  projects::ProcessingOptions options_;
};

}  // namespace orvane::window
