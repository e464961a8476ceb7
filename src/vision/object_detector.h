#pragma once

#include <opencv2/core/mat.hpp>

#include <memory>
#include <string>
#include <vector>

#include "anchors.h"
#include "detections.h"
#include "image_to_tensor.h"
#include "network.h"

namespace orvane::vision {

struct DetectorConfig {
  std::string member;
  TensorFormat input;
  SsdAnchorOptions anchors;
  DetectionDecoding decoding;
  float nms_iou = 0.5f;
  nn::ActivationMemory activations = nn::ActivationMemory::kSubgraphWorkspaces;
};

// One SSD detector of a bundle run on the whole image: letterboxed crop, decoding, weighted
// NMS, detections in image-normalized coordinates in descending score order.
class ObjectDetector {
 public:
  ObjectDetector(const std::string& task, const BaseOptions& base, DetectorConfig config);
  // Valid until the next call.
  const std::vector<Detection>& detect(const cv::Mat& rgb);
  // At most one detection per anchor.
  std::size_t max_detections() const { return anchors_.size(); }

 private:
  DetectorConfig config_;
  std::vector<Anchor> anchors_;
  std::shared_ptr<SharedNetwork> network_;
  cv::Mat warped_;
  std::vector<Detection> decoded_;
  NmsScratch nms_scratch_;
  std::vector<Detection> detections_;
};

}  // namespace orvane::vision
