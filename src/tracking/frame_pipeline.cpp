/*
 * Turns one frame and its pose into the crops for the hand and face landmarkers, sending
 * overlapping hands as one crop.
 */
#include "orvane/tracking/frame_pipeline.h"

namespace orvane::tracking {
namespace {

std::optional<Crop> crop_of(const Region& region) {
  if (!region.found) return std::nullopt;
  // bbox can be read because crop_roi sets it whenever found is true.
  return Crop{*region.bbox, region.crop};
}

}  // namespace

FrameCrops cut_frame_crops(std::span<const vision::NormalizedLandmark> pose, const cv::Mat& frame) {
  const Region left = crop_roi(pose, kLeftHandPoseIndices, frame, kHandBufferFactor);
  const Region right = crop_roi(pose, kRightHandPoseIndices, frame, kHandBufferFactor);
  const Region face = crop_roi(pose, kFacePoseIndices, frame, kFaceBufferFactor);
  FrameCrops crops;
  // The found checks come first, as a region that was not found may have no bbox to compare.
  if (left.found && right.found && boxes_overlap(*left.bbox, *right.bbox)) {
    const CropBox merged = merge_boxes(*left.bbox, *right.bbox);
    crops.both_hands = Crop{merged, crop_image(frame, merged)};
  } else {
    crops.left_hand = crop_of(left);
    crops.right_hand = crop_of(right);
  }
  crops.face = crop_of(face);
  return crops;
}

}  // namespace orvane::tracking
