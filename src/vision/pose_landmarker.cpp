/*
 * Finds body poses in two stages: a detector proposes regions, and a landmark network turns each
 * region into 33 image and 33 world landmarks. The public methods hand images to a task runner,
 * which calls Impl::process() for each one. In the streaming modes, every pose found also yields
 * the region to search in the next frame, so the detector runs only while fewer than num_poses are
 * tracked. Regions, estimates and smoother state therefore carry over from frame to frame, and
 * frames must be processed one after another.
 */
#include "orvane/vision/pose_landmarker.h"

#include "orvane/vision/landmark_topology.h"

#include <numbers>
#include <optional>

#include "landmark_conversion.h"
#include "network.h"
#include "object_detector.h"
#include "projection.h"
#include "rects.h"
#include "smoothing.h"
#include "task_runner.h"

namespace orvane::vision {
namespace {

constexpr char kTask[] = "PoseLandmarker";
constexpr int kLandmarkInput = 256;
// Length of the network's raw list: the 33 published landmarks come first, then extra points, of
// which only 33 and 34 are used, to place the next region.
constexpr int kModelLandmarks = 39;
constexpr int kPoseLandmarks = 33;
// Each heatmap cell covers 256 / 64 = 4 input pixels per axis.
constexpr int kHeatmapSize = 64;
constexpr float kDegrees90 = std::numbers::pi_v<float> / 2;

DetectorConfig pose_detector_config(float min_score) {
  DetectorConfig c;
  c.member = "pose_detector.tflite";
  c.input = {224, 224, -1.0f, 1.0f, true, true};
  c.anchors.input_width = c.anchors.input_height = 224;
  c.anchors.min_scale = 0.1484375f;
  c.anchors.max_scale = 0.75f;
  c.anchors.strides = {8, 16, 32, 32, 32};
  c.decoding = {12, 4, 224.0f, 100.0f, min_score};
  c.nms_iou = 0.5f;
  return c;
}

// The region for the next frame (and from a detection): a square of 2.5 times the distance
// between the centre point and the scale point, rotated so that the body points up.
NormRect pose_rect(Point2 center, Point2 scale_point, ImageSize size) {
  // The 1.25 enlarges the square that alignment_rect returns: a side of 200 pixels becomes 250.
  return transform_rect(alignment_rect(center, scale_point, kDegrees90, size),
                        {1.25f, 1.25f, 0, 0, true}, size);
}

struct PoseEstimate {
  // Holds all 39 raw points while estimate() works, and 33 once it has returned true.
  std::vector<RawLandmark> landmarks;  // 33
  std::vector<RawLandmark> world;      // 33
  NormRect next_rect;
};

}  // namespace

class PoseLandmarker::Impl {
 public:
  explicit Impl(const PoseLandmarkerOptions& options)
      : options_(options),
        detector_(kTask, options.base_options,
                  pose_detector_config(options.min_pose_detection_confidence)),
        landmarks_network_(load_network(kTask, options.base_options,
                                        "pose_landmarks_detector.tflite",
                                        {"Identity", "Identity_1", "Identity_3", "Identity_4"},
                                        nn::ActivationMemory::kLifetimeArena)) {
    expect_input(kTask, landmarks_network_->shapes(), "pose_landmarks_detector.tflite",
                 kLandmarkInput, kLandmarkInput);
    reserve_region_lists(detector_.max_detections(), options.num_poses, detected_rects_,
                         previous_rects_, rois_);
    // Comes last because the runner may call process() from its own thread, which needs the
    // detector, the network and the lists to be ready.
    runner_.emplace(
        kTask, options.running_mode,
        [this](const Image& image, int64_t ts, PoseLandmarkerResult& result) {
          process(image, ts, result);
        },
        options.result_callback);
  }
  // The runner's work uses the other members through `this`, so it must end before they are
  // destroyed.
  ~Impl() { runner_.reset(); }

  TaskRunner<PoseLandmarkerResult>& runner() { return *runner_; }

 private:
  bool streaming() const { return options_.running_mode != RunningMode::IMAGE; }

  void process(const Image& image, int64_t timestamp_ms, PoseLandmarkerResult& result) {
    const cv::Mat& rgb = image.rgb();
    const ImageSize size{rgb.cols, rgb.rows};
    detected_rects_.clear();
    // With num_poses 1, the detector runs on the first frame and then only after a frame in which
    // the pose was lost. A still image always goes through it.
    if (!streaming() || static_cast<int>(previous_rects_.size()) < options_.num_poses) {
      // The detector's first two keypoints play the same part as the landmark network's two
      // alignment points, so both sources build regions in the same way.
      for (const Detection& d : detector_.detect(rgb))
        detected_rects_.push_back(pose_rect(d.keypoints[0], d.keypoints[1], size));
    }
    select_regions(streaming() ? Association::kDetectorWins : Association::kNone, previous_rects_,
                   detected_rects_, options_.min_tracking_confidence, options_.num_poses, rois_);

    // Grows but never shrinks, so the landmark vectors inside keep their storage; only the first
    // `found` entries belong to the current frame.
    if (estimates_.size() < rois_.size()) estimates_.resize(rois_.size());
    std::size_t found = 0;
    for (const NormRect& roi : rois_) {
      // The index advances only on success, so the next region reuses a rejected region's slot. If
      // the second of three regions fails, entries 0 and 1 hold the first and the third.
      if (estimate(rgb, roi, size, estimates_[found])) ++found;
    }
    // Only poses found in this frame are tracked on; a lost one leaves a place free, which brings
    // the detector back on the next streaming frame.
    previous_rects_.clear();
    for (std::size_t i = 0; i < found; ++i) previous_rects_.push_back(estimates_[i].next_rect);

    // The smoothers keep the history of a single pose, so they cannot serve several. The next
    // regions were taken above, so tracking follows the unsmoothed landmarks.
    if (streaming() && options_.num_poses == 1) smooth(found, timestamp_ms, size);

    resize_keeping_storage(result.pose_landmarks, found, spare_.landmarks);
    resize_keeping_storage(result.pose_world_landmarks, found, spare_.world);
    for (std::size_t i = 0; i < found; ++i) {
      fill_landmarks(estimates_[i].landmarks, Scores::kKeep, result.pose_landmarks[i].landmarks);
      fill_landmarks(estimates_[i].world, Scores::kKeep, result.pose_world_landmarks[i].landmarks);
    }
  }

  // Fills `pose` and says whether the network found one in the region.
  bool estimate(const cv::Mat& rgb, const NormRect& roi, ImageSize size, PoseEstimate& pose) {
    // Held until the function returns, because the output tensors read below belong to the shared
    // network and another user's run would replace them.
    const auto model = landmarks_network_->use();
    crop_to_tensor(rgb, roi, {kLandmarkInput, kLandmarkInput, 0.0f, 1.0f, false, false},
                   model->input(0), warped_);
    model->run();
    const float presence = model->output("Identity_1")[0];
    // A score equal to the minimum is rejected, and the negated comparison rejects NaN too. `pose`
    // is still untouched at this point.
    if (!(static_cast<double>(presence) > options_.min_pose_presence_confidence)) return false;

    const auto raw = model->output("Identity");
    std::vector<RawLandmark>& landmarks = pose.landmarks;
    landmarks.resize(kModelLandmarks);
    for (int i = 0; i < kModelLandmarks; ++i) {
      // Five values per landmark: x, y and z in input pixels, then visibility and presence before
      // the sigmoid. An x of 128 becomes 128 / 256 = 0.5 of the crop.
      const float* v = raw.data() + 5 * i;
      landmarks[i] = {v[0] / kLandmarkInput, v[1] / kLandmarkInput, v[2] / kLandmarkInput,
                      sigmoid(v[3]), sigmoid(v[4])};
    }
    // Must precede the projection, since the heatmap covers the crop and not the image.
    refine_from_heatmap(landmarks, model->output("Identity_3"), kHeatmapSize, kModelLandmarks, 7,
                        0.5f);
    project_through_rect(landmarks, roi);

    const auto raw_world = model->output("Identity_4");
    std::vector<RawLandmark>& world = pose.world;
    world.resize(kPoseLandmarks);
    // The world output has only three values per landmark, so the scores come from the image
    // landmark with the same index.
    for (int i = 0; i < kPoseLandmarks; ++i) {
      world[i] = {raw_world[3 * i], raw_world[3 * i + 1], raw_world[3 * i + 2],
                  landmarks[i].visibility, landmarks[i].presence};
    }
    // Undoes the crop's rotation; otherwise the world axes would turn with the region.
    rotate_world(world, roi.rotation);

    // Needs the projected points, as the region is in image coordinates, and must come before the
    // resize below, which cuts off indices 33 and 34.
    pose.next_rect = pose_rect(
        {landmarks[pose_landmark::kAlignmentCenter].x,
         landmarks[pose_landmark::kAlignmentCenter].y},
        {landmarks[pose_landmark::kAlignmentScale].x, landmarks[pose_landmark::kAlignmentScale].y},
        size);
    landmarks.resize(kPoseLandmarks);
    return true;
  }

  // Smooths the first estimate, the only one, when `found`.
  void smooth(std::size_t found, int64_t timestamp_ms, ImageSize size) {
    if (found == 0) {
      landmark_smoother_.reset();
      return;
    }
    PoseEstimate& pose = estimates_.front();
    visibility_smoother_.smooth(pose.landmarks);
    // Mean side of the region in pixels: 0.25 of a 1000 pixel width and 0.5 of a 500 pixel height
    // give (250 + 250) / 2 = 250.
    const float object_scale =
        (pose.next_rect.width * size.width + pose.next_rect.height * size.height) / 2.0f;
    landmark_smoother_.smooth_normalized(pose.landmarks, timestamp_ms, size, object_scale);
    world_visibility_smoother_.smooth(pose.world);
    world_smoother_.smooth_world(pose.world, timestamp_ms);
  }

  const PoseLandmarkerOptions options_;
  ObjectDetector detector_;
  std::shared_ptr<SharedNetwork> landmarks_network_;
  cv::Mat warped_;
  // Kept between frames for their storage.
  std::vector<NormRect> detected_rects_;
  std::vector<NormRect> rois_;
  std::vector<PoseEstimate> estimates_;
  // Unlike the lists above, its content matters from one frame to the next: these are the tracked
  // regions.
  std::vector<NormRect> previous_rects_;
  struct {
    std::vector<NormalizedLandmarks> landmarks;
    std::vector<Landmarks> world;
  } spare_;
  VisibilitySmoother visibility_smoother_{0.1f};
  LandmarksSmoother landmark_smoother_{{0.05, 80.0, 1.0, 30.0}, ValueScaling::kByObjectScale};
  VisibilitySmoother world_visibility_smoother_{0.1f};
  LandmarksSmoother world_smoother_{{0.1, 40.0, 1.0, 30.0}, ValueScaling::kOff};
  // Optional so that it can be built at the end of the constructor and destroyed first.
  std::optional<TaskRunner<PoseLandmarkerResult>> runner_;
};

std::unique_ptr<PoseLandmarker> PoseLandmarker::create(const PoseLandmarkerOptions& options) {
  check_callback(kTask, options.running_mode, options.result_callback);
  // Checked before Impl is built, so a bad count fails without loading any network.
  if (options.num_poses < 1)
    throw Error(ErrorCode::kInvalidArgument, std::string(kTask) +
                                                 ": num_poses must be at least 1, got " +
                                                 std::to_string(options.num_poses));
  // The constructor is private, which rules out std::make_unique here.
  return std::unique_ptr<PoseLandmarker>(new PoseLandmarker(std::make_unique<Impl>(options)));
}

PoseLandmarker::PoseLandmarker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here because unique_ptr needs the complete Impl type to destroy it.
PoseLandmarker::~PoseLandmarker() = default;

PoseLandmarkerResult PoseLandmarker::detect(const Image& image) {
  return impl_->runner().run_image(image);
}

PoseLandmarkerResult PoseLandmarker::detect_for_video(const Image& image, int64_t timestamp_ms) {
  return impl_->runner().run_video(image, timestamp_ms);
}

void PoseLandmarker::detect_async(const Image& image, int64_t timestamp_ms) {
  impl_->runner().submit(image, timestamp_ms);
}

void PoseLandmarker::close() { impl_->runner().close(); }

}  // namespace orvane::vision
