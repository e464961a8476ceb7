/*
 * Runs a detection network over a whole image and returns merged detections in image coordinates.
 * The constructor loads the network, checks its outputs against the generated anchors and reserves
 * the working lists; each detect() then passes data from crop to network, decoder, suppression and
 * letterbox removal. The returned list is a member that the next call overwrites, so one instance
 * serves one caller at a time.
 */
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
  // A box takes four values and each keypoint two: the pose detector's 4 keypoints need 4 + 2 * 4
  // = 12, exactly its num_coords.
  if (config_.decoding.num_keypoints > kMaxKeypoints ||
      config_.decoding.num_coords < 4 + 2 * config_.decoding.num_keypoints)
    throw Error(ErrorCode::kModel, task + ": " + config_.member + " decoding of " +
                                       std::to_string(config_.decoding.num_keypoints) +
                                       " keypoints is not supported");
  // Room for a detection per anchor, so that no frame grows the lists; pages that no frame
  // writes stay untouched.
  decoded_.reserve(n);
  detections_.reserve(n);
  nms_scratch_.remaining.reserve(n);
  nms_scratch_.candidates.reserve(n);
  nms_scratch_.rest.reserve(n);
}

const std::vector<Detection>& ObjectDetector::detect(const cv::Mat& rgb) {
  const NormRect whole{0.5f, 0.5f, 1.0f, 1.0f, 0.0f};
  CropResult crop;
  {
    // The network is held until decoding has copied what it needs out of the output tensors, which
    // another user's run would overwrite. Suppression works on this detector's own lists, so it
    // can run after the release.
    const auto model = network_->use();
    crop = crop_to_tensor(rgb, whole, config_.input, model->input(0), warped_);
    model->run();
    decode_detections(model->output(0), model->output(1), anchors_, config_.decoding, decoded_);
  }
  weighted_nms(decoded_, config_.nms_iou, detections_, nms_scratch_);
  // The boxes still refer to the padded crop here; the padding recorded when cropping maps them
  // back to the image.
  remove_letterbox(detections_, crop.padding.data());
  return detections_;
}

}  // namespace orvane::vision
