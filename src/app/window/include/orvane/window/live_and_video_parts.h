#pragma once

#include "orvane/tracking/detector.h"
#include "orvane/window/collaborators.h"

#include <filesystem>

namespace orvane::window {

// The window's live tracking is the Detector's live session.
class DetectorLiveTracking : public LiveTracking {
 public:
  explicit DetectorLiveTracking(tracking::Detector& detector) : detector_(detector) {}

  void process_webcam_stream(const tracking::CaptureSettings& capture_settings) override {
    detector_.process_webcam_stream(capture_settings);
  }
  void stop_webcam() override { detector_.stop_webcam(); }
  void setup_client(const std::string& address, int port) override {
    detector_.setup_client(address, port);
  }

 private:
  tracking::Detector& detector_;
};

// Parallel offline detection into a project folder: chunk 0 in this process, the other chunks
// in worker processes of this executable (its main() must hand them over first).
class ParallelVideoProcessing : public VideoProcessing {
 public:
  explicit ParallelVideoProcessing(std::filesystem::path resource_path)
      : resource_path_(std::move(resource_path)) {}

  ProcessedProject process(const std::filesystem::path& video,
                           const std::filesystem::path& output_dir,
                           const ProcessingProgress& progress) override;

 private:
  std::filesystem::path resource_path_;
};

}  // namespace orvane::window
