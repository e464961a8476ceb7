// The three landmarkers against MediaPipe's own outputs for the same pixels.
#include <gtest/gtest.h>

#include "landmark_comparison.h"
#include "landmarker_support.h"
#include "reference_json.h"

namespace orvane::vision {
namespace {

using nlohmann::json;

// Runs one model over frames and collects records in the reference schema.
json run_frames(const std::string& model, const std::vector<Image>& images,
                const std::vector<int64_t>* timestamps) {
  const RunningMode mode = timestamps ? RunningMode::VIDEO : RunningMode::IMAGE;
  json frames = json::array();
  auto add = [&](const char* key, json record) { frames.push_back({{key, std::move(record)}}); };
  if (model == "hand_landmarker") {
    auto lm = test::reference_hands(mode);
    for (size_t i = 0; i < images.size(); ++i)
      add("hands",
          landmarks::hands_record(timestamps ? lm->detect_for_video(images[i], (*timestamps)[i])
                                             : lm->detect(images[i])));
  } else if (model == "face_landmarker") {
    auto lm = test::reference_face(mode);
    for (size_t i = 0; i < images.size(); ++i)
      add("face",
          landmarks::face_record(timestamps ? lm->detect_for_video(images[i], (*timestamps)[i])
                                            : lm->detect(images[i])));
  } else {
    auto lm = test::reference_pose(model + ".task", mode);
    for (size_t i = 0; i < images.size(); ++i)
      add("pose",
          landmarks::pose_record(timestamps ? lm->detect_for_video(images[i], (*timestamps)[i])
                                            : lm->detect(images[i])));
  }
  return {{"frames", frames}};
}

void expect_agreement(const json& ours, const json& reference, int frames) {
  const std::string kind = landmarks::record_kind(reference);
  const auto a = landmarks::compare_frames(ours, reference, kind, {}, frames);
  EXPECT_EQ(a.frames, frames);
  for (const std::string& f : a.failures) ADD_FAILURE() << f;
}

struct StillCase {
  const char* media;
  const char* model;
};

void PrintTo(const StillCase& c, std::ostream* os) { *os << c.media << " " << c.model; }

class StillImages : public ::testing::TestWithParam<StillCase> {};

TEST_P(StillImages, MatchMediapipeInImageMode) {
  ORVANE_REQUIRE_TESTDATA();
  const StillCase& c = GetParam();
  ORVANE_REQUIRE_MODEL(std::string(c.model) + ".task");
  const std::string stem = std::string(c.media).substr(0, std::string(c.media).rfind('.'));
  const json reference = test::read_reference(stem, c.model);
  expect_agreement(run_frames(c.model, {test::read_still(c.media)}, nullptr), reference, 1);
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
      std::string name = std::string(info.param.media) + "_" + info.param.model;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

struct VideoCase {
  const char* media;
  const char* model;
  int frames;
};

void PrintTo(const VideoCase& c, std::ostream* os) {
  *os << c.media << " " << c.model << " " << c.frames << " frames";
}

class VideoStretches : public ::testing::TestWithParam<VideoCase> {};

TEST_P(VideoStretches, MatchMediapipeFrameByFrameWithTrackingAndSmoothing) {
  ORVANE_REQUIRE_TESTDATA();
  const VideoCase& c = GetParam();
  ORVANE_REQUIRE_MODEL(std::string(c.model) + ".task");
  const std::string stem = std::string(c.media).substr(0, std::string(c.media).rfind('.'));
  const json reference = test::read_reference(stem, c.model);
  const test::VideoFrames video = test::read_video(c.media, c.frames);
  for (size_t i = 0; i < video.timestamps_ms.size(); ++i)
    ASSERT_EQ(video.timestamps_ms[i], reference["frames"][i]["timestamp_ms"].get<int64_t>());
  expect_agreement(run_frames(c.model, video.images, &video.timestamps_ms), reference, c.frames);
}

INSTANTIATE_TEST_SUITE_P(
    References, VideoStretches,
    ::testing::Values(VideoCase{"hand_reaching.mp4", "hand_landmarker", 40},
                      VideoCase{"face_expressions_webcam.mp4", "face_landmarker", 30},
                      VideoCase{"fullbody_squats.mp4", "pose_landmarker_lite", 3}),
    [](const auto& info) {
      std::string name = std::string(info.param.media) + "_" + info.param.model;
      for (char& ch : name)
        if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

}  // namespace
}  // namespace orvane::vision
