/*
 * Finds hands in two stages: a palm detector proposes rotated regions, then a landmark network run
 * on each region gives 21 points, their world positions and a handedness. Outside IMAGE mode the
 * landmarks of one frame also give the regions for the next, so the detector is skipped while
 * num_hands regions are already tracked. The public methods pass each image to a task runner,
 * whose callback Impl::process does the work. Frames share the same lists and scratch buffers, so
 * process must run for one frame at a time, and in stream order.
 */
#include "orvane/vision/hand_landmarker.h"

#include "orvane/vision/landmark_topology.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <optional>
#include <string_view>

#include "landmark_conversion.h"
#include "network.h"
#include "object_detector.h"
#include "projection.h"
#include "rects.h"
#include "task_runner.h"

namespace orvane::vision {
namespace {

constexpr char kTask[] = "HandLandmarker";
constexpr int kLandmarkInput = 224;
constexpr int kHandLandmarks = 21;

// The side 192 stands in the input format, the anchors and the decoding; change it in all of them
// together.
DetectorConfig palm_detector_config(float min_score) {
  DetectorConfig c;
  c.member = "hand_detector.tflite";
  c.input = {192, 192, 0.0f, 1.0f, true, true};
  c.anchors.input_width = c.anchors.input_height = 192;
  c.anchors.min_scale = 0.1484375f;
  c.anchors.max_scale = 0.75f;
  c.anchors.strides = {8, 16, 16, 16};
  c.decoding = {18, 7, 192.0f, 100.0f, min_score};
  c.nms_iou = 0.3f;
  // Its feature pyramid keeps early layers for the late ones.
  c.activations = nn::ActivationMemory::kLifetimeArena;
  return c;
}

// MediaPipe's Tasks graph sets the palm's target angle to 90 in its radians field; kept for
// parity with its results.
constexpr float kPalmTargetAngle = 90.0f;

// Needs a detection with at least three keypoints: 0 and 2 set the direction, and an unset one
// would read as (0, 0).
NormRect palm_rect(const Detection& palm, ImageSize size) {
  return transform_rect(
      box_rect(palm, palm.keypoints[0], palm.keypoints[2], kPalmTargetAngle, size),
      {2.6f, 2.6f, 0.0f, -0.5f, true}, size);
}

// Next-frame region from the wrist, the finger bases and the first finger joints.
NormRect hand_rect(const std::vector<RawLandmark>& lm, ImageSize size) {
  using namespace hand_landmark;
  // Fingertips and the joints next to them are left out, so bending or stretching the fingers
  // moves the region less.
  static constexpr std::size_t kSubset[] = {kWrist,    kThumbCmc, kThumbMcp,  kThumbIp,
                                            kIndexMcp, kIndexPip, kMiddleMcp, kMiddlePip,
                                            kRingMcp,  kRingPip,  kPinkyMcp,  kPinkyPip};
  std::array<Point2, std::size(kSubset)> points;
  for (std::size_t k = 0; k < points.size(); ++k) points[k] = {lm[kSubset[k]].x, lm[kSubset[k]].y};
  Point2 knuckles{(lm[kIndexMcp].x + lm[kRingMcp].x) / 2.f,
                  (lm[kIndexMcp].y + lm[kRingMcp].y) / 2.f};
  // The middle finger weighs half, index and ring a quarter each: x of 0.4, 0.6 and 0.52 (middle)
  // gives (0.5 + 0.52) / 2 = 0.51.
  knuckles = {(knuckles.x + lm[kMiddleMcp].x) / 2.f, (knuckles.y + lm[kMiddleMcp].y) / 2.f};
  // The target here is a quarter turn in radians; kPalmTargetAngle is a separate value and must
  // not replace it.
  const float rotation = rotation_from_points({lm[kWrist].x, lm[kWrist].y}, knuckles,
                                              std::numbers::pi_v<float> / 2, size);
  return transform_rect(rotated_bounding_rect(points, rotation, size),
                        {2.0f, 2.0f, 0.0f, -0.1f, true}, size);
}

// What one run of the landmark network yields for one region. The landmarks and next_rect are in
// image fractions, not crop fractions.
struct HandEstimate {
  std::vector<RawLandmark> landmarks;
  std::vector<RawLandmark> world;
  Category handedness;
  NormRect next_rect;
};

// Compares upright boxes around the points; a box without area counts as no overlap.
float landmark_box_iou(const std::vector<RawLandmark>& a, const std::vector<RawLandmark>& b) {
  const Detection da = bounding_detection(a);
  const Detection db = bounding_detection(b);
  if (da.width * da.height <= 0 || db.width * db.height <= 0) return 0;
  return box_iou(da, db);
}

// Two estimates of the same hand: most landmarks close together and overlapping boxes.
bool same_hand(const HandEstimate& a, const HandEstimate& b, ImageSize size) {
  // Distances are taken in pixels because x and y fractions have different units: in a 640 x 480
  // image, 0.1 is 64 pixels across but 48 down.
  auto px = [&](const RawLandmark& l) { return Point2{l.x * size.width, l.y * size.height}; };
  auto dist = [](Point2 p, Point2 q) { return std::hypot(p.x - q.x, p.y - q.y); };
  auto baseline = [&](const std::vector<RawLandmark>& l) {
    using namespace hand_landmark;
    // The longest side of the palm triangle serves as hand size; it does not depend on how the
    // fingers are bent.
    const Point2 wrist = px(l[kWrist]), index = px(l[kIndexMcp]), pinky = px(l[kPinkyMcp]);
    return std::max({dist(wrist, index), dist(index, pinky), dist(pinky, wrist)});
  };
  // The larger hand sets the tolerance: baselines of 100 and 80 pixels allow 20 pixels per
  // landmark.
  const float threshold = 0.2f * std::max(baseline(a.landmarks), baseline(b.landmarks));
  int matched = 0;
  for (int i = 0; i < kHandLandmarks; ++i)
    if (dist(px(a.landmarks[i]), px(b.landmarks[i])) < threshold) ++matched;
  // Both tests must hold; 10 of the 21 landmarks are enough for the first.
  return matched >= 10 && landmark_box_iou(a.landmarks, b.landmarks) > 0.2f;
}

}  // namespace

class HandLandmarker::Impl {
 public:
  explicit Impl(const HandLandmarkerOptions& options)
      : options_(options),
        detector_(kTask, options.base_options,
                  palm_detector_config(options.min_hand_detection_confidence)),
        landmarks_network_(load_network(kTask, options.base_options,
                                        "hand_landmarks_detector.tflite", {},
                                        nn::ActivationMemory::kLifetimeArena)) {
    expect_input(kTask, landmarks_network_->shapes(), "hand_landmarks_detector.tflite",
                 kLandmarkInput, kLandmarkInput);
    // estimate() reads outputs 0 to 3, so a model with another count is refused here rather than
    // during a frame.
    if (landmarks_network_->shapes().outputs().size() != 4)
      throw Error(ErrorCode::kModel,
                  std::string(kTask) + ": hand_landmarks_detector.tflite must have 4 outputs");
    reserve_region_lists(detector_.max_detections(), options.num_hands, detected_rects_,
                         previous_rects_, rois_);
    HandEstimate estimate;
    estimate.landmarks.resize(kHandLandmarks);
    estimate.world.resize(kHandLandmarks);
    // One slot per reportable hand, each with its landmark storage already made. The clamp keeps a
    // negative count from becoming a huge size.
    estimates_.resize(static_cast<std::size_t>(std::max(options.num_hands, 0)), estimate);
    // Started last, because the callback uses the members set up above.
    runner_.emplace(
        kTask, options.running_mode,
        [this](const Image& image, int64_t, HandLandmarkerResult& result) {
          process(image, result);
        },
        options.result_callback);
  }
  // Destroys the runner while the members its callback uses still exist.
  ~Impl() { runner_.reset(); }

  TaskRunner<HandLandmarkerResult>& runner() { return *runner_; }

 private:
  bool streaming() const { return options_.running_mode != RunningMode::IMAGE; }

  void process(const Image& image, HandLandmarkerResult& result) {
    if (options_.running_mode == RunningMode::LIVE_STREAM) prepare_for_every_hand(result);
    const cv::Mat& rgb = image.rgb();
    const ImageSize size{rgb.cols, rgb.rows};
    detected_rects_.clear();
    // One missing hand is enough to run the detector again: with num_hands 2 and one region
    // tracked, it runs and may propose up to two palms.
    if (!streaming() || static_cast<int>(previous_rects_.size()) < options_.num_hands) {
      for (const Detection& palm : detector_.detect(rgb)) {
        if (static_cast<int>(detected_rects_.size()) == options_.num_hands) break;
        detected_rects_.push_back(palm_rect(palm, size));
      }
    }
    // previous_rects_ is filled in every mode, so for single images it can hold regions of an
    // unrelated picture; kNone is passed then.
    select_regions(streaming() ? Association::kTrackedWins : Association::kNone, previous_rects_,
                   detected_rects_, options_.min_tracking_confidence, options_.num_hands, rois_);

    std::size_t found = 0;
    for (const NormRect& roi : rois_) {
      // A rejected or duplicate region leaves `found` as it is, so the next one overwrites the
      // slot. If the second of three regions is a duplicate, the third reuses slot 1. This needs
      // rois_ to hold no more than num_hands regions.
      HandEstimate& hand = estimates_[found];
      if (!estimate(rgb, roi, size, hand)) continue;
      const bool duplicate =
          std::any_of(estimates_.begin(), estimates_.begin() + static_cast<std::ptrdiff_t>(found),
                      [&](const HandEstimate& h) { return same_hand(h, hand, size); });
      if (!duplicate) ++found;
    }
    // Cleared only after select_regions has used the old regions. If no hand is found it stays
    // empty, and the next frame starts from the detector.
    previous_rects_.clear();
    resize_keeping_storage(result.handedness, found, spare_.handedness);
    resize_keeping_storage(result.hand_landmarks, found, spare_.landmarks);
    resize_keeping_storage(result.hand_world_landmarks, found, spare_.world);
    for (std::size_t i = 0; i < found; ++i) {
      const HandEstimate& h = estimates_[i];
      previous_rects_.push_back(h.next_rect);
      Classifications& handedness = result.handedness[i];
      handedness.categories.resize(1);
      handedness.categories[0] = h.handedness;
      // The entry may be reused from an earlier frame, so every field is set again.
      handedness.head_index = 0;
      handedness.head_name.reset();
      // Visibility and presence are filler zeros here, not network output. If they were kept,
      // draw_landmarks would skip every point as below 0.5.
      fill_landmarks(h.landmarks, Scores::kDrop, result.hand_landmarks[i].landmarks);
      fill_landmarks(h.world, Scores::kDrop, result.hand_world_landmarks[i].landmarks);
    }
  }

  // A live result is filled in place frame after frame: its storage for as many hands as can
  // be found is made on the first frame, not when a second hand first shows.
  void prepare_for_every_hand(HandLandmarkerResult& result) {
    const auto hands = static_cast<std::size_t>(std::max(options_.num_hands, 0));
    prepare_storage(result.handedness, hands, spare_.handedness,
                    [] { return Classifications{.categories = std::vector<Category>(1)}; });
    prepare_storage(result.hand_landmarks, hands, spare_.landmarks, [] {
      return NormalizedLandmarks{std::vector<NormalizedLandmark>(kHandLandmarks)};
    });
    prepare_storage(result.hand_world_landmarks, hands, spare_.world,
                    [] { return Landmarks{std::vector<Landmark>(kHandLandmarks)}; });
  }

  // Fills `hand` and says whether the network found one in the region.
  bool estimate(const cv::Mat& rgb, const NormRect& roi, ImageSize size, HandEstimate& hand) {
    // Held until the function returns, since the outputs are read through it after run().
    const auto model = landmarks_network_->use();
    // Without letterbox the region is stretched to the square, so there is no padding to undo and
    // the returned CropResult is not needed.
    crop_to_tensor(rgb, roi, {kLandmarkInput, kLandmarkInput, 0.0f, 1.0f, false, false},
                   model->input(0), warped_);
    model->run();
    const float presence = model->output(1)[0];
    // Written as a negated comparison so that NaN is rejected too; a score equal to the limit also
    // fails. `hand` is still untouched at this point.
    if (!(static_cast<double>(presence) > options_.min_hand_presence_confidence)) return false;

    const auto raw = model->output(0);
    const auto raw_world = model->output(3);
    hand.landmarks.resize(kHandLandmarks);
    hand.world.resize(kHandLandmarks);
    for (int i = 0; i < kHandLandmarks; ++i) {
      // Crop pixels become crop fractions: x = 112 gives 0.5. Depth is also divided by 0.4, so z =
      // 22.4 gives 0.1 / 0.4 = 0.25.
      hand.landmarks[i] = {raw[3 * i] / kLandmarkInput, raw[3 * i + 1] / kLandmarkInput,
                           raw[3 * i + 2] / kLandmarkInput / 0.4f, 0, 0};
      hand.world[i] = {raw_world[3 * i], raw_world[3 * i + 1], raw_world[3 * i + 2], 0, 0};
    }
    // Must come before hand_rect below, which expects image fractions. World points have no place
    // in the image, so they are only rotated.
    project_through_rect(hand.landmarks, roi);
    rotate_world(hand.world, roi.rotation);

    // One score s: "Right" with s, "Left" with 1 - s; the larger one is reported.
    const float s = model->output(2)[0];
    // A tie at 0.5 goes to "Right"; s = 0.3 gives "Left" with 0.7.
    const bool right = s >= 1.0f - s;
    const std::string_view label = right ? "Right" : "Left";
    hand.handedness.index = right ? 0 : 1;
    hand.handedness.score = right ? s : 1.0f - s;
    hand.handedness.category_name = label;
    hand.handedness.display_name = label;
    hand.next_rect = hand_rect(hand.landmarks, size);
    return true;
  }

  const HandLandmarkerOptions options_;
  ObjectDetector detector_;
  std::shared_ptr<SharedNetwork> landmarks_network_;
  cv::Mat warped_;
  // Kept between frames for their storage.
  std::vector<NormRect> detected_rects_;
  std::vector<NormRect> rois_;
  std::vector<HandEstimate> estimates_;
  // Unlike the other lists, its contents matter to the next frame: they are the tracked regions.
  std::vector<NormRect> previous_rects_;
  struct {
    std::vector<Classifications> handedness;
    std::vector<NormalizedLandmarks> landmarks;
    std::vector<Landmarks> world;
  } spare_;
  // Optional so that the constructor body can build it after everything else is ready.
  std::optional<TaskRunner<HandLandmarkerResult>> runner_;
};

// Options are checked before any model is loaded.
std::unique_ptr<HandLandmarker> HandLandmarker::create(const HandLandmarkerOptions& options) {
  check_callback(kTask, options.running_mode, options.result_callback);
  if (options.num_hands < 1)
    throw Error(ErrorCode::kInvalidArgument, std::string(kTask) +
                                                 ": num_hands must be at least 1, got " +
                                                 std::to_string(options.num_hands));
  // Plain new, because make_unique cannot reach the private constructor.
  return std::unique_ptr<HandLandmarker>(new HandLandmarker(std::make_unique<Impl>(options)));
}

HandLandmarker::HandLandmarker(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
HandLandmarker::~HandLandmarker() = default;

HandLandmarkerResult HandLandmarker::detect(const Image& image) {
  return impl_->runner().run_image(image);
}

HandLandmarkerResult HandLandmarker::detect_for_video(const Image& image, int64_t timestamp_ms) {
  return impl_->runner().run_video(image, timestamp_ms);
}

void HandLandmarker::detect_async(const Image& image, int64_t timestamp_ms) {
  impl_->runner().submit(image, timestamp_ms);
}

void HandLandmarker::close() { impl_->runner().close(); }

}  // namespace orvane::vision
