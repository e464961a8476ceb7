#include "object_detector.h"

#include "orvane/vision/error.h"

namespace orvane::vision {

ObjectDetector::ObjectDetector(const std::string& task, const BaseOptions& base,
                               DetectorConfig config)
    : config_(std::move(config)), anchors_(generate_ssd_anchors(config_.anchors)) {
  network_ = load_network(task, base, config_.member, {}, config_.activations);
  expect_input(task, network_->shapes(), config_.member, config_.input.width, config_.input.height);
  const auto& outputs = network_->shapes().outputs();
  const size_t n = anchors_.size();
  if (outputs.size() < 2 || outputs[0].element_count() != n * config_.decoding.num_coords ||
      outputs[1].element_count() != n)
    throw Error(ErrorCode::kModel, task + ": " + config_.member + " does not give " +
                                       std::to_string(n) + " boxes of " +
                                       std::to_string(config_.decoding.num_coords) + " values");
}

std::vector<Detection> ObjectDetector::detect(const cv::Mat& rgb) {
  const NormRect whole{0.5f, 0.5f, 1.0f, 1.0f, 0.0f};
  CropResult crop;
  std::vector<Detection> detections;
  {
    const auto model = network_->use();
    crop = crop_to_tensor(rgb, whole, config_.input, model->input(0), warped_);
    model->run();
    detections = decode_detections(model->output(0), model->output(1), anchors_, config_.decoding);
  }
  detections = weighted_nms(std::move(detections), config_.nms_iou);
  remove_letterbox(detections, crop.padding.data());
  return detections;
}

}  // namespace orvane::vision
