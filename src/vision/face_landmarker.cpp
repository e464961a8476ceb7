/*
 * Finds faces in an image and returns their landmarks, with optional blendshape scores. A task
 * runner calls process for an image, which picks regions from the detector or the previous frame,
 * runs the landmark network on each, and keeps the faces whose presence is high enough. Those
 * landmarks yield the regions for the next frame, so while enough faces are tracked in video or
 * live mode the detector is skipped. Working lists live in the implementation object and are
 * reused, so a frame must be finished before the next one starts.
 */
#include "orvane/vision/face_landmarker.h"

#include "orvane/vision/landmark_topology.h"

#include <optional>

#include "face_tables.h"
#include "landmark_conversion.h"
#include "network.h"
#include "object_detector.h"
#include "projection.h"
#include "rects.h"
#include "smoothing.h"
#include "task_runner.h"

namespace orvane::vision {
namespace {

constexpr char kTask[] = "FaceLandmarker";
constexpr int kLandmarkInput = 256;
constexpr int kFaceLandmarks = 478;
constexpr char kBlendshapesMember[] = "face_blendshapes.tflite";

DetectorConfig face_detector_config(float min_score) {
  DetectorConfig c;
  c.member = "face_detector.tflite";
  c.input = {128, 128, -1.0f, 1.0f, true, true};
  c.anchors.input_width = c.anchors.input_height = 128;
  c.anchors.min_scale = 0.1484375f;
  c.anchors.max_scale = 0.75f;
  c.anchors.strides = {8, 16, 16, 16};
  // A row has 16 values: 4 for the box plus 6 keypoints of 2. Boxes are in pixels of the 128-pixel
  // input, hence the scale.
  c.decoding = {16, 6, 128.0f, 100.0f, min_score};
  c.nms_iou = 0.5f;
  return c;
}

// From a detection: the box turned by the eyes, 1.5 times as large, not squared.
NormRect detection_rect(const Detection& face, ImageSize size) {
  return transform_rect(box_rect(face, face.keypoints[0], face.keypoints[1], 0.0f, size),
                        {1.5f, 1.5f, 0, 0, false}, size);
}

// For the next frame: the landmarks' bounds turned by the eye corners 33 -> 263, squared, x1.5.
NormRect next_face_rect(const std::vector<RawLandmark>& landmarks, ImageSize size) {
  // Expects the full landmark set, already projected into image coordinates.
  const Detection bounds = bounding_detection(landmarks);
  const RawLandmark& right_eye = landmarks[face_landmark::kRightEyeOuter];
  const RawLandmark& left_eye = landmarks[face_landmark::kLeftEyeOuter];
  return transform_rect(
      box_rect(bounds, {right_eye.x, right_eye.y}, {left_eye.x, left_eye.y}, 0.0f, size),
      {1.5f, 1.5f, 0, 0, true}, size);
}

// What one region yields. Slots are reused between frames, so their contents count only when
// estimate returned true for them.
struct FaceEstimate {
  std::vector<RawLandmark> landmarks;
  NormRect next_rect;
};

}  // namespace

// Holds the networks, the tracking state and the reusable buffers behind the public class. The
// runner drives it through a callback that captures `this`, so the object must stay at one
// address.
class FaceLandmarker::Impl {
 public:
  explicit Impl(const FaceLandmarkerOptions& options)
      : options_(options),
        detector_(kTask, options.base_options,
                  face_detector_config(options.min_face_detection_confidence)),
        landmarks_network_(
            load_network(kTask, options.base_options, "face_landmarks_detector.tflite",
                         {"Identity", "Identity_1"}, nn::ActivationMemory::kLifetimeArena)) {
    expect_input(kTask, landmarks_network_->shapes(), "face_landmarks_detector.tflite",
                 kLandmarkInput, kLandmarkInput);
    if (options.output_face_blendshapes) {
      blendshapes_network_ = load_network(kTask, options.base_options, kBlendshapesMember, {},
                                          nn::ActivationMemory::kLifetimeArena);
      const nn::Model& shapes = blendshapes_network_->shapes();
      // blendshapes writes two inputs per point and reads one score per name, trusting these
      // counts: 146 * 2 = 292 values in and 52 out.
      if (shapes.inputs().size() != 1 ||
          shapes.inputs()[0].element_count() != kBlendshapeInputLandmarks.size() * 2 ||
          shapes.outputs().empty() ||
          shapes.outputs()[0].element_count() != kBlendshapeNames.size())
        throw Error(ErrorCode::kModel, std::string(kTask) + ": " + kBlendshapesMember +
                                           " does not map 146 points to 52 scores");
    }
    reserve_region_lists(detector_.max_detections(), options.num_faces, detected_rects_,
                         previous_rects_, rois_);
    // Set up last, since its callback uses the networks and lists prepared above.
    runner_.emplace(
        kTask, options.running_mode,
        [this](const Image& image, int64_t ts, FaceLandmarkerResult& result) {
          process(image, ts, result);
        },
        options.result_callback);
  }
  // The runner goes first, while the members its callback uses still exist.
  ~Impl() { runner_.reset(); }

  TaskRunner<FaceLandmarkerResult>& runner() { return *runner_; }

 private:
  bool streaming() const { return options_.running_mode != RunningMode::IMAGE; }

  // Handles one image from region choice to filled result. `result` may hold data from an earlier
  // frame, so each part of it is overwritten or reset.
  void process(const Image& image, int64_t timestamp_ms, FaceLandmarkerResult& result) {
    const cv::Mat& rgb = image.rgb();
    const ImageSize size{rgb.cols, rgb.rows};
    detected_rects_.clear();
    // With num_faces 2 and one face tracked, the detector runs to look for the other; with two
    // tracked it does not. Single images do not skip it.
    if (!streaming() || static_cast<int>(previous_rects_.size()) < options_.num_faces) {
      for (const Detection& face : detector_.detect(rgb)) {
        if (static_cast<int>(detected_rects_.size()) == options_.num_faces) break;
        detected_rects_.push_back(detection_rect(face, size));
      }
    }
    select_regions(streaming() ? Association::kDetectorWins : Association::kNone, previous_rects_,
                   detected_rects_, options_.min_tracking_confidence, options_.num_faces, rois_);

    // Grows but does not shrink, so the landmark vectors inside keep their storage.
    if (estimates_.size() < rois_.size()) estimates_.resize(rois_.size());
    std::size_t found = 0;
    for (const NormRect& roi : rois_) {
      // `found` advances only on success, so a rejected region's slot is used by the next one: if
      // the second of three fails, the third lands in slot 1 and the valid faces stay contiguous.
      if (estimate(rgb, roi, size, estimates_[found])) ++found;
    }
    // A face that was not confirmed is left out here, which brings the detector back on the next
    // streaming frame.
    previous_rects_.clear();
    for (std::size_t i = 0; i < found; ++i) previous_rects_.push_back(estimates_[i].next_rect);

    // There is one smoother, so it can follow one face only. It is reset when that face is lost,
    // so that a new face is not blended with the old one's history. The next regions were computed
    // before this point and therefore come from unsmoothed landmarks, while the result and the
    // blendshapes use the smoothed ones.
    if (streaming() && options_.num_faces == 1) {
      if (found == 0)
        smoother_.reset();
      else
        smoother_.smooth_normalized(estimates_.front().landmarks, timestamp_ms, size, std::nullopt);
    }

    resize_keeping_storage(result.face_landmarks, found, spare_.landmarks);
    for (std::size_t i = 0; i < found; ++i)
      fill_landmarks(estimates_[i].landmarks, Scores::kDrop, result.face_landmarks[i].landmarks);
    if (!blendshapes_network_) {
      // Removes scores that a reused result may still carry.
      result.face_blendshapes.reset();
      return;
    }
    if (!result.face_blendshapes) result.face_blendshapes.emplace();
    resize_keeping_storage(*result.face_blendshapes, found, spare_.blendshapes);
    for (std::size_t i = 0; i < found; ++i)
      blendshapes(estimates_[i].landmarks, size, (*result.face_blendshapes)[i]);
  }

  // Fills `face` and says whether the network found one in the region.
  bool estimate(const cv::Mat& rgb, const NormRect& roi, ImageSize size, FaceEstimate& face) {
    const auto model = landmarks_network_->use();
    crop_to_tensor(rgb, roi, {kLandmarkInput, kLandmarkInput, 0.0f, 1.0f, false, false},
                   model->input(0), warped_);
    model->run();
    const float presence = sigmoid(model->output("Identity_1")[0]);
    // The comparison is strict and negated: a presence equal to the threshold is rejected, and so
    // is NaN. Returning here leaves `face` untouched.
    if (!(static_cast<double>(presence) > options_.min_face_presence_confidence)) return false;
    const auto raw = model->output("Identity");
    face.landmarks.resize(kFaceLandmarks);
    // The network answers in pixels of its 256-pixel crop, so a raw x of 128 becomes 0.5. The last
    // two values are not read from the network.
    for (int i = 0; i < kFaceLandmarks; ++i) {
      face.landmarks[i] = {raw[3 * i] / kLandmarkInput, raw[3 * i + 1] / kLandmarkInput,
                           raw[3 * i + 2] / kLandmarkInput, 0, 0};
    }
    // Must precede the next line: until here the landmarks are relative to the crop, and the next
    // region needs them relative to the image.
    project_through_matrix(face.landmarks, roi, size);
    face.next_rect = next_face_rect(face.landmarks, size);
    return true;
  }

  // Overwrites `out`; the names are assigned into the strings it holds, which keep their storage.
  void blendshapes(const std::vector<RawLandmark>& landmarks, ImageSize size,
                   Classifications& out) {
    const auto model = blendshapes_network_->use();
    const auto input = model->input(0);
    for (size_t r = 0; r < kBlendshapeInputLandmarks.size(); ++r) {
      const RawLandmark& lm = landmarks[kBlendshapeInputLandmarks[r]];
      // The model takes pixel coordinates of the whole image: in a 640x480 image, (0.5, 0.5) is
      // written as 320, 240. The order of the index table fixes the order of the inputs.
      input[2 * r] = lm.x * size.width;
      input[2 * r + 1] = lm.y * size.height;
    }
    model->run();
    const auto scores = model->output(0);
    out.categories.resize(kBlendshapeNames.size());
    for (size_t i = 0; i < kBlendshapeNames.size(); ++i) {
      Category& category = out.categories[i];
      category.index = static_cast<int>(i);
      category.score = scores[i];
      category.category_name = kBlendshapeNames[i];
      // Cleared because `out` may be an entry from an earlier frame.
      category.display_name.reset();
    }
    out.head_index = 0;
    out.head_name.reset();
  }

  const FaceLandmarkerOptions options_;
  ObjectDetector detector_;
  std::shared_ptr<SharedNetwork> landmarks_network_;
  std::shared_ptr<SharedNetwork> blendshapes_network_;
  // Shared by the regions of a frame, which are processed one after another.
  cv::Mat warped_;
  // Kept between frames for their storage.
  std::vector<NormRect> detected_rects_;
  std::vector<NormRect> rois_;
  std::vector<FaceEstimate> estimates_;
  // Unlike the scratch lists around it, this one carries meaning between frames: it holds the
  // regions where the last faces are expected next.
  std::vector<NormRect> previous_rects_;
  struct {
    std::vector<NormalizedLandmarks> landmarks;
    std::vector<Classifications> blendshapes;
  } spare_;
  LandmarksSmoother smoother_{{0.05, 80.0, 1.0, 30.0}, ValueScaling::kByObjectScale};
  // Optional so that it can be built at the end of the constructor and destroyed before the other
  // members.
  std::optional<TaskRunner<FaceLandmarkerResult>> runner_;
};

// Checks the options before building the implementation, so a bad value fails without loading a
// model.
std::unique_ptr<FaceLandmarker> FaceLandmarker::create(const FaceLandmarkerOptions& options) {
  check_callback(kTask, options.running_mode, options.result_callback);
  if (options.num_faces < 1)
    throw Error(ErrorCode::kInvalidArgument, std::string(kTask) +
                                                 ": num_faces must be at least 1, got " +
                                                 std::to_string(options.num_faces));
  if (options.output_facial_transformation_matrixes)
    throw Error(ErrorCode::kUnimplemented,
                std::string(kTask) + ": output_facial_transformation_matrixes is not supported");
  return std::unique_ptr<FaceLandmarker>(new FaceLandmarker(std::make_unique<Impl>(options)));
}

FaceLandmarker::FaceLandmarker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here because destroying the unique_ptr needs the complete Impl type.
FaceLandmarker::~FaceLandmarker() = default;

FaceLandmarkerResult FaceLandmarker::detect(const Image& image) {
  return impl_->runner().run_image(image);
}

FaceLandmarkerResult FaceLandmarker::detect_for_video(const Image& image, int64_t timestamp_ms) {
  return impl_->runner().run_video(image, timestamp_ms);
}

// Returns no result; it is delivered through the callback given in the options.
void FaceLandmarker::detect_async(const Image& image, int64_t timestamp_ms) {
  impl_->runner().submit(image, timestamp_ms);
}

void FaceLandmarker::close() { impl_->runner().close(); }

}  // namespace orvane::vision
