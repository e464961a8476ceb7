// Options, running modes, LIVE_STREAM delivery and errors of the landmarkers with real models.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <thread>

#include "landmarker_support.h"

namespace orvane::vision {
namespace {

using namespace std::chrono_literals;

void expect_error(const std::function<void()>& call, ErrorCode code, const std::string& text) {
  try {
    call();
    ADD_FAILURE() << "no error, expected one mentioning '" << text << "'";
  } catch (const Error& e) {
    EXPECT_EQ(e.code(), code) << e.what();
    EXPECT_NE(std::string(e.what()).find(text), std::string::npos) << e.what();
  }
}

TEST(LandmarkerOptions, RefuseMissingBundlesWrongBundlesAndUnsupportedOptions) {
  ORVANE_REQUIRE_MODEL("hand_landmarker.task");
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  PoseLandmarkerOptions pose;
  pose.base_options.model_asset_path = "no_such_bundle.task";
  expect_error([&] { PoseLandmarker::create(pose); }, ErrorCode::kModel, "no_such_bundle.task");
  // The hand bundle has no pose networks.
  pose.base_options.model_asset_path = ::orvane::test::model_path("hand_landmarker.task").string();
  expect_error([&] { PoseLandmarker::create(pose); }, ErrorCode::kModel, "pose_detector.tflite");

  FaceLandmarkerOptions face;
  face.base_options.model_asset_path = ::orvane::test::model_path("face_landmarker.task").string();
  face.output_facial_transformation_matrixes = true;
  expect_error([&] { FaceLandmarker::create(face); }, ErrorCode::kUnimplemented, "not supported");

  HandLandmarkerOptions hands;
  hands.base_options.model_asset_path = ::orvane::test::model_path("hand_landmarker.task").string();
  hands.running_mode = RunningMode::LIVE_STREAM;
  expect_error([&] { HandLandmarker::create(hands); }, ErrorCode::kInvalidArgument,
               "result_callback");
  hands.running_mode = RunningMode::VIDEO;
  hands.num_hands = 0;
  expect_error([&] { HandLandmarker::create(hands); }, ErrorCode::kInvalidArgument, "num_hands");
}

TEST(LandmarkerOptions, DefaultsAreMediapipes) {
  const PoseLandmarkerOptions pose;
  const HandLandmarkerOptions hand;
  const FaceLandmarkerOptions face;
  EXPECT_EQ(pose.running_mode, RunningMode::IMAGE);
  EXPECT_EQ(pose.num_poses, 1);
  EXPECT_EQ(hand.num_hands, 1);
  EXPECT_EQ(face.num_faces, 1);
  for (float v : {pose.min_pose_detection_confidence, pose.min_pose_presence_confidence,
                  pose.min_tracking_confidence, hand.min_hand_detection_confidence,
                  hand.min_hand_presence_confidence, hand.min_tracking_confidence,
                  face.min_face_detection_confidence, face.min_face_presence_confidence,
                  face.min_tracking_confidence})
    EXPECT_EQ(v, 0.5f);
  EXPECT_FALSE(face.output_face_blendshapes);
  EXPECT_FALSE(face.output_facial_transformation_matrixes);
}

TEST(LandmarkerCalls, WrongModeEmptyImageAndCallsAfterCloseAreErrors) {
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  auto face = test::reference_face(RunningMode::VIDEO);
  const Image image = Image::create_from_rgb(cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
  expect_error([&] { face->detect(image); }, ErrorCode::kFailedPrecondition, "VIDEO");
  expect_error([&] { face->detect_async(image, 1); }, ErrorCode::kFailedPrecondition, "VIDEO");
  expect_error([&] { face->detect_for_video(Image(), 1); }, ErrorCode::kInvalidArgument, "empty");
  EXPECT_TRUE(face->detect_for_video(image, 1).face_landmarks.empty());
  expect_error([&] { face->detect_for_video(image, 1); }, ErrorCode::kInvalidArgument,
               "not greater");
  face->close();
  face->close();
  expect_error([&] { face->detect_for_video(image, 2); }, ErrorCode::kFailedPrecondition, "close");
}

TEST(LandmarkerLiveStream, AnswersOnItsOwnThreadWithEmptyResultsAndTheFramesTimestamps) {
  ORVANE_REQUIRE_TESTDATA();
  ORVANE_REQUIRE_MODEL("pose_landmarker_lite.task");
  std::mutex m;
  std::vector<std::pair<int64_t, size_t>> answers;  // timestamp, poses found
  std::vector<std::thread::id> threads;
  PoseLandmarkerOptions o;
  o.base_options.model_asset_path =
      ::orvane::test::model_path("pose_landmarker_lite.task").string();
  o.running_mode = RunningMode::LIVE_STREAM;
  o.result_callback = [&](const StatusOr<PoseLandmarkerResult>& r, const Image& image, int64_t ts) {
    ASSERT_TRUE(r.ok()) << r.error().what();
    EXPECT_FALSE(image.empty());
    std::lock_guard lock(m);
    answers.emplace_back(ts, r->pose_landmarks.size());
    threads.push_back(std::this_thread::get_id());
  };
  auto pose = PoseLandmarker::create(o);
  const Image person = test::read_still("fullbody_warrior_pose.png");
  const Image nobody = test::read_still("no_person_coffee.png");
  pose->detect_async(person, 0);
  std::this_thread::sleep_for(20ms);  // frame 0 is now in processing
  const auto start = std::chrono::steady_clock::now();
  for (int64_t ts = 1; ts <= 20; ++ts) pose->detect_async(nobody, ts);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);  // never waits for the model
  pose->close();  // finishes the running and the waiting frame

  std::lock_guard lock(m);
  ASSERT_GE(answers.size(), 2u);
  EXPECT_LT(answers.size(), 21u);  // frames arriving while busy were dropped
  EXPECT_EQ(answers.front(), std::make_pair(int64_t{0}, size_t{1}));
  EXPECT_EQ(answers.back(), std::make_pair(int64_t{20}, size_t{0}));  // an empty result
  for (size_t i = 1; i < answers.size(); ++i) EXPECT_GT(answers[i].first, answers[i - 1].first);
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

}  // namespace
}  // namespace orvane::vision
