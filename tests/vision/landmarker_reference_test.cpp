// The three landmarkers against MediaPipe's own outputs for the same pixels.
#include <gtest/gtest.h>

#include <functional>
#include <iomanip>
#include <memory>
#include <sstream>
#include <vector>

#include "clip_fidelity.h"
#include "landmark_comparison.h"
#include "landmarker_support.h"
#include "reference_json.h"

namespace orvane::vision {
namespace {

using nlohmann::json;

// One landmarker with the options of MediaPipe's references, giving frame records in their schema.
class ReferenceRun {
 public:
  // Picks the landmarker by name and fixes the key its records are stored under. A name other than
  // the hand and face ones is taken as a pose bundle, so "pose_landmarker_lite" and
  // "pose_landmarker_heavy" share the last branch. Only that branch adds ".task", because the hand
  // and face helpers name their bundle themselves.
  ReferenceRun(const std::string& model, RunningMode mode) {
    if (model == "hand_landmarker")
      detect_ = detector(test::reference_hands(mode), mode, "hands", landmarks::hands_record);
    else if (model == "face_landmarker")
      detect_ = detector(test::reference_face(mode), mode, "face", landmarks::face_record);
    else
      detect_ = detector(test::reference_pose(model + ".task", mode), mode, "pose",
                         landmarks::pose_record);
  }

  json frame(const Image& image, int64_t timestamp_ms = 0) { return detect_(image, timestamp_ms); }

 private:
  using Detect = std::function<json(const Image&, int64_t)>;

  // Hides the landmarker's type behind one signature, so that frame() and its callers need no
  // template. The landmarker must have been created in the same mode that is passed here, since
  // the mode picks the call made for each frame.
  template <typename Landmarker, typename Record>
  static Detect detector(std::unique_ptr<Landmarker> landmarker, RunningMode mode, const char* key,
                         Record record) {
    // std::function accepts only copyable callables, and a lambda holding a unique_ptr is not one.
    // With the shared_ptr, copies of the lambda refer to the same landmarker, which lives as long
    // as the last of them.
    std::shared_ptr<Landmarker> lm = std::move(landmarker);
    return [lm, mode, key, record](const Image& image, int64_t timestamp_ms) {
      // The record has a single key, such as {"hands": ...}. The timestamp is used in VIDEO mode
      // only; an IMAGE run leaves it out of the call.
      return json{
          {key, record(mode == RunningMode::VIDEO ? lm->detect_for_video(image, timestamp_ms)
                                                  : lm->detect(image))}};
    };
  }

  Detect detect_;
};

// The first `max_frames` frames of a video (0: all) in VIDEO mode, checking that each frame gets
// the reference's timestamp.
json run_video(const std::string& model, const std::string& media, const json& reference,
               int max_frames) {
  // Each call creates its own landmarker, so no tracking or smoothing state passes from one clip
  // to the next.
  ReferenceRun run(model, RunningMode::VIDEO);
  test::VideoReader video(media);
  json frames = json::array();
  Image image;
  int64_t timestamp_ms = 0;
  // The limit is tested before next(), so no frame beyond it is decoded: with max_frames 40 the
  // loop ends once 40 frames have been read.
  while ((max_frames == 0 || video.frames_read() < max_frames) && video.next(image, timestamp_ms)) {
    // next() has already counted this frame, so the first one has frames_read() 1 and index 0.
    const int index = video.frames_read() - 1;
    // This has to come before the lookup below: operator[] on a const json array does not check
    // its index.
    if (index >= static_cast<int>(reference["frames"].size()))
      throw std::runtime_error(media + " has more frames than its reference");
    // Times are compared exactly, in whole milliseconds. A mismatch stops the run, because a frame
    // with another time would be compared with a reference for a different moment.
    const int64_t expected_ms = reference["frames"][index]["timestamp_ms"].get<int64_t>();
    if (timestamp_ms != expected_ms)
      throw std::runtime_error(media + " frame " + std::to_string(index) + ": timestamp " +
                               std::to_string(timestamp_ms) + " ms, the reference's " +
                               std::to_string(expected_ms));
    frames.push_back(run.frame(image, timestamp_ms));
  }
  // A video that ends before max_frames gives a shorter array without an error here.
  return {{"frames", frames}};
}

// "hand_reaching.mp4" gives "hand_reaching", the first part of the reference's file name. A name
// without a dot comes back whole, as rfind then returns npos.
std::string stem(const std::string& media) { return media.substr(0, media.rfind('.')); }

// GoogleTest takes only letters, digits and underscores in parameter names:
// "hand_thumb_up.png_hand_landmarker" becomes "hand_thumb_up_png_hand_landmarker". The cast is
// needed because isalnum is undefined for negative char values.
std::string test_name(std::string name) {
  for (char& ch : name)
    if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
  return name;
}

// The kind of record is taken from the reference, not from our output. Failures are added without
// stopping, so one run reports the whole list.
void expect_agreement(const json& ours, const json& reference, int frames) {
  const std::string kind = landmarks::record_kind(reference);
  const auto a = landmarks::compare_frames(ours, reference, kind, {}, frames);
  // An empty failure list alone would also fit a comparison that covered too few frames, so the
  // count is checked as well.
  EXPECT_EQ(a.frames, frames);
  for (const std::string& f : a.failures) ADD_FAILURE() << f;
}

// The model is named without ".task", because the same string also picks the reference file.
struct StillCase {
  const char* media;
  const char* model;
};

// GoogleTest finds this by argument-dependent lookup; without it a failing case would be printed
// as the raw bytes of its pointers.
void PrintTo(const StillCase& c, std::ostream* os) { *os << c.media << " " << c.model; }

class StillImages : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillImages, MatchMediapipeInImageMode) {
  ORVANE_REQUIRE_TESTDATA();
  const StillCase& c = GetParam();
  ORVANE_REQUIRE_MODEL(std::string(c.model) + ".task");
  const json reference = test::read_reference(stem(c.media), c.model);
  ReferenceRun run(c.model, RunningMode::IMAGE);
  // A still is wrapped as a video of one frame, so stills and clips go through the same
  // comparison.
  const json ours = {{"frames", json::array({run.frame(test::read_still(c.media))})}};
  expect_agreement(ours, reference, 1);
}

INSTANTIATE_TEST_SUITE_P(
    References, StillImages,
    ::testing::Values(StillCase{"fullbody_warrior_pose.png", "pose_landmarker_lite"},
                      StillCase{"upperbody_hand_near_face.png", "pose_landmarker_lite"},
                      StillCase{"no_person_coffee.png", "pose_landmarker_lite"},
                      StillCase{"aspect_16x9_woman_sitting.png", "pose_landmarker_heavy"},
                      StillCase{"three_people_raised_hand.png", "pose_landmarker_heavy"},
                      StillCase{"hand_thumb_up.png", "hand_landmarker"},
                      StillCase{"aspect_16x9_woman_sitting.png", "hand_landmarker"},
                      StillCase{"face_closeup_smile.png", "hand_landmarker"},
                      StillCase{"face_crying_child.png", "face_landmarker"},
                      StillCase{"aspect_4x3_two_children.png", "face_landmarker"},
                      StillCase{"aspect_16x9_woman_sitting.png", "face_landmarker"}),
    [](const auto& info) {
      // Both parts are needed for unique names: aspect_16x9_woman_sitting.png runs with three
      // different models.
      return test_name(std::string(info.param.media) + "_" + info.param.model);
    });

struct VideoCase {
  const char* media;
  const char* model;
  // Serves both as the limit for reading and as the number of frames that must have been compared.
  int frames;
};

void PrintTo(const VideoCase& c, std::ostream* os) {
  *os << c.media << " " << c.model << " " << c.frames << " frames";
}

// The opening frames of a clip, before tracking has had time to drift: frame by frame within the
// bounds for stills, blendshapes, depth and handedness included.
class VideoStretches : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoStretches, MatchMediapipeFrameByFrameWithTrackingAndSmoothing) {
  ORVANE_REQUIRE_TESTDATA();
  const VideoCase& c = GetParam();
  ORVANE_REQUIRE_MODEL(std::string(c.model) + ".task");
  const json reference = test::read_reference(stem(c.media), c.model);
  expect_agreement(run_video(c.model, c.media, reference, c.frames), reference, c.frames);
}

INSTANTIATE_TEST_SUITE_P(References, VideoStretches,
                         ::testing::Values(VideoCase{"hand_reaching.mp4", "hand_landmarker", 40},
                                           VideoCase{"face_expressions_webcam.mp4",
                                                     "face_landmarker", 30}),
                         [](const auto& info) {
                           return test_name(std::string(info.param.media) + "_" + info.param.model);
                         });

constexpr const char* kClips[] = {"face_expressions_webcam.mp4", "fullbody_squats.mp4",
                                  "hand_reaching.mp4", "webcam_hand_gestures.mp4",
                                  "webcam_sign_language_c.mp4"};
constexpr const char* kModels[] = {"pose_landmarker_lite", "pose_landmarker_heavy",
                                   "hand_landmarker", "face_landmarker"};

struct ClipCase {
  const char* media;
  const char* model;
};

void PrintTo(const ClipCase& c, std::ostream* os) { *os << c.media << " " << c.model; }

// Pairs each clip with each model, 5 x 4 = 20 cases, including pairs such as a hand clip with the
// face model.
std::vector<ClipCase> every_clip_and_model() {
  std::vector<ClipCase> cases;
  for (const char* media : kClips)
    for (const char* model : kModels) cases.push_back({media, model});
  return cases;
}

// Every frame of a clip: the median and 90th percentile of the per-frame error and the share of
// frames with as many detections as MediaPipe, each against MediaPipe's own spread on that clip.
class WholeClips : public ::testing::TestWithParam<ClipCase> {};

TEST_P(WholeClips, StayWithinMediapipesOwnSpread) {
  ORVANE_REQUIRE_TESTDATA();
  const auto [media, model] = GetParam();
  ORVANE_REQUIRE_MODEL(std::string(model) + ".task");
  const json reference = test::read_reference(stem(media), model);
  // The same clip brightened by one step shows how far MediaPipe's output moves under a tiny
  // change of input; judge_clip gets it as the measure of that spread.
  const json plus1 = test::read_plus1(stem(media), model);
  // The 0 lifts the frame limit, so the whole clip is run.
  const json ours = run_video(model, media, reference, 0);
  const landmarks::ClipJudgement j = landmarks::judge_clip(ours, reference, plus1);
  std::ostringstream figures;
  // setprecision stays in force until it is changed, hence the switching between 4 digits for
  // errors and 3 for agreement.
  figures << std::fixed << std::setprecision(4) << media << " " << model << ": ours median "
          << j.ours.median() << " p90 " << j.ours.p90() << " agreement " << std::setprecision(3)
          << j.ours.agreement() << std::setprecision(4) << " | MediaPipe's own median "
          << j.mediapipe.median() << " p90 " << j.mediapipe.p90() << " agreement "
          << std::setprecision(3) << j.mediapipe.agreement() << std::setprecision(4)
          << " | bounds median " << j.median_bound << " p90 " << j.p90_bound << " agreement "
          << std::setprecision(3) << j.agreement_bound;
  // Printed for passing clips too, so that a slow drift towards the bounds can be seen in the log.
  std::cout << figures.str() << "\n";
  if (j.failures.empty()) return;
  std::ostringstream where;
  for (const std::string& line : landmarks::diverging_frames(j)) where << "\n  " << line;
  for (const std::string& f : j.failures) ADD_FAILURE() << f << " (" << figures.str() << ")";
  ADD_FAILURE() << "where ours diverges:" << where.str();
}

INSTANTIATE_TEST_SUITE_P(References, WholeClips, ::testing::ValuesIn(every_clip_and_model()),
                         [](const auto& info) {
                           return test_name(std::string(info.param.media) + "_" + info.param.model);
                         });

}  // namespace
}  // namespace orvane::vision
