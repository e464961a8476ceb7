// Options, running modes, LIVE_STREAM delivery and errors of the landmarkers with real models.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <set>
#include <thread>

#include "landmarker_support.h"

namespace orvane::vision {
namespace {

using namespace std::chrono_literals;

// The text may appear anywhere in the message. A call that returns normally is reported as a
// failure, and an exception of another type is not caught here, so GoogleTest reports it as a
// failure of the test.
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
  // A readable bundle of the wrong kind must be refused too, with a message naming the network
  // that was looked for.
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
  // The mode changes first because LIVE_STREAM without a callback is refused as well; in VIDEO
  // mode the bad hand count is what remains to be reported.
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
  // Exact comparison is fine here, since 0.5 has an exact float representation. The test only
  // builds option structs, so it needs no model files.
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
  // One landmarker in VIDEO mode serves the whole test, so the order of the calls matters: each
  // relies on the timestamps and the open or closed state left by those before.
  auto face = test::reference_face(RunningMode::VIDEO);
  const Image image = Image::create_from_rgb(cv::Mat(64, 64, CV_8UC3, cv::Scalar(0, 0, 0)));
  expect_error([&] { face->detect(image); }, ErrorCode::kFailedPrecondition, "VIDEO");
  expect_error([&] { face->detect_async(image, 1); }, ErrorCode::kFailedPrecondition, "VIDEO");
  // Uses timestamp 1, which the next call uses again with success: a refused frame must not use up
  // its timestamp.
  expect_error([&] { face->detect_for_video(Image(), 1); }, ErrorCode::kInvalidArgument, "empty");
  EXPECT_TRUE(face->detect_for_video(image, 1).face_landmarks.empty());
  // Timestamps must strictly increase, so repeating 1 is an error.
  expect_error([&] { face->detect_for_video(image, 1); }, ErrorCode::kInvalidArgument,
               "not greater");
  face->close();
  // Closing twice must be harmless.
  face->close();
  // Timestamp 2 would be valid on an open landmarker, so the error can only come from the close.
  expect_error([&] { face->detect_for_video(image, 2); }, ErrorCode::kFailedPrecondition, "close");
}

// Sends a frame with a person, then twenty without one while the first is being processed. The
// caller must not be held up, frames in between may be dropped, and the newest one must still be
// answered. The result can hold between 2 and 20 answers, depending on the speed of the machine.
TEST(LandmarkerLiveStream, AnswersOnItsOwnThreadWithEmptyResultsAndTheFramesTimestamps) {
  ORVANE_REQUIRE_TESTDATA();
  ORVANE_REQUIRE_MODEL("pose_landmarker_lite.task");
  // The callback captures these by reference from another thread. They are declared before the
  // landmarker, so they are destroyed after it.
  std::mutex m;
  std::vector<std::pair<int64_t, size_t>> answers;  // timestamp, poses found
  std::vector<std::thread::id> threads;
  PoseLandmarkerOptions o;
  o.base_options.model_asset_path =
      ::orvane::test::model_path("pose_landmarker_lite.task").string();
  o.running_mode = RunningMode::LIVE_STREAM;
  o.result_callback = [&](const StatusOr<PoseLandmarkerResult>& r, const Image& image, int64_t ts) {
    // Inside the lambda a fatal assertion leaves only the callback, not the test; the answer is
    // then missing from the list checked below.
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
  // Gives the worker time to take frame 0. Without the pause a later frame could replace it while
  // it waits, and the first answer would not be the person.
  std::this_thread::sleep_for(20ms);  // frame 0 is now in processing
  const auto start = std::chrono::steady_clock::now();
  for (int64_t ts = 1; ts <= 20; ++ts) pose->detect_async(nobody, ts);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 50ms);  // never waits for the model
  // Must come before the checks: once it returns, the answer for timestamp 20 has been delivered.
  pose->close();  // finishes the running and the waiting frame

  std::lock_guard lock(m);
  ASSERT_GE(answers.size(), 2u);
  EXPECT_LT(answers.size(), 21u);  // frames arriving while busy were dropped
  EXPECT_EQ(answers.front(), std::make_pair(int64_t{0}, size_t{1}));
  EXPECT_EQ(answers.back(), std::make_pair(int64_t{20}, size_t{0}));  // an empty result
  // Dropped frames leave gaps in the timestamps, but the order must hold and no frame may be
  // answered twice.
  for (size_t i = 1; i < answers.size(); ++i) EXPECT_GT(answers[i].first, answers[i - 1].first);
  for (const auto& id : threads) EXPECT_NE(id, std::this_thread::get_id());
}

// Field by field, names included: a LIVE_STREAM result is filled in the storage of the frame
// before, so anything it fails to overwrite shows here.
template <typename Point>
void expect_same_points(const std::vector<Point>& live, const std::vector<Point>& video) {
  // Fatal, because the loop indexes both lists by the size of the first. It leaves only this
  // helper, so the caller goes on with its next comparison.
  ASSERT_EQ(live.size(), video.size());
  for (std::size_t i = 0; i < live.size(); ++i) {
    // Values are compared exactly, without a tolerance: both modes are expected to do the same
    // arithmetic on the same frames, so any difference counts.
    EXPECT_EQ(live[i].x, video[i].x) << "landmark " << i;
    EXPECT_EQ(live[i].y, video[i].y) << "landmark " << i;
    EXPECT_EQ(live[i].z, video[i].z) << "landmark " << i;
    EXPECT_EQ(live[i].visibility, video[i].visibility) << "landmark " << i;
    EXPECT_EQ(live[i].presence, video[i].presence) << "landmark " << i;
    EXPECT_EQ(live[i].name, video[i].name) << "landmark " << i;
  }
}

// Category names are compared along with scores, since a reused entry could carry a new score next
// to the name of an earlier frame.
void expect_same_classes(const Classifications& live, const Classifications& video) {
  ASSERT_EQ(live.categories.size(), video.categories.size());
  for (std::size_t i = 0; i < live.categories.size(); ++i) {
    const Category& a = live.categories[i];
    const Category& b = video.categories[i];
    EXPECT_EQ(a.index, b.index);
    EXPECT_EQ(a.score, b.score);
    EXPECT_EQ(a.category_name, b.category_name);
    EXPECT_EQ(a.display_name, b.display_name);
  }
  EXPECT_EQ(live.head_index, video.head_index);
  EXPECT_EQ(live.head_name, video.head_name);
}

// Walks two lists in step and hands each pair to compare, live element first. The size check
// catches an object left over from an earlier frame with more objects.
template <typename List, typename Compare>
void expect_same_lists(const List& live, const List& video, Compare compare) {
  ASSERT_EQ(live.size(), video.size());
  for (std::size_t i = 0; i < live.size(); ++i) compare(live[i], video[i]);
}

void expect_same(const PoseLandmarkerResult& live, const PoseLandmarkerResult& video) {
  expect_same_lists(live.pose_landmarks, video.pose_landmarks, [](const auto& a, const auto& b) {
    expect_same_points(a.landmarks, b.landmarks);
  });
  expect_same_lists(
      live.pose_world_landmarks, video.pose_world_landmarks,
      [](const auto& a, const auto& b) { expect_same_points(a.landmarks, b.landmarks); });
}

void expect_same(const HandLandmarkerResult& live, const HandLandmarkerResult& video) {
  expect_same_lists(live.handedness, video.handedness, expect_same_classes);
  expect_same_lists(live.hand_landmarks, video.hand_landmarks, [](const auto& a, const auto& b) {
    expect_same_points(a.landmarks, b.landmarks);
  });
  expect_same_lists(
      live.hand_world_landmarks, video.hand_world_landmarks,
      [](const auto& a, const auto& b) { expect_same_points(a.landmarks, b.landmarks); });
}

void expect_same(const FaceLandmarkerResult& live, const FaceLandmarkerResult& video) {
  expect_same_lists(live.face_landmarks, video.face_landmarks, [](const auto& a, const auto& b) {
    expect_same_points(a.landmarks, b.landmarks);
  });
  // Both sides must agree on having blendshapes before either optional is dereferenced; the fatal
  // check returns first when one is missing.
  ASSERT_EQ(live.face_blendshapes.has_value(), video.face_blendshapes.has_value());
  if (live.face_blendshapes)
    expect_same_lists(*live.face_blendshapes, *video.face_blendshapes, expect_same_classes);
}

// Overloads giving the number of objects found, so the template below can count them for any of
// the three result types.
std::size_t objects(const PoseLandmarkerResult& r) { return r.pose_landmarks.size(); }
std::size_t objects(const HandLandmarkerResult& r) { return r.hand_landmarks.size(); }
std::size_t objects(const FaceLandmarkerResult& r) { return r.face_landmarks.size(); }

// Runs the frames through a LIVE_STREAM landmarker, one at a time so that none is dropped, and
// through a VIDEO one, and expects the same results.
template <typename Landmarker, typename Options>
void expect_live_results_like_video(Options options, const std::vector<Image>& frames) {
  using Result = decltype(std::declval<Landmarker&>().detect(frames[0]));
  // The mutex, condition variable and list are declared before the landmarker whose callback uses
  // them, so they outlive it if a fatal check returns early.
  std::mutex m;
  std::condition_variable answered;
  std::vector<Result> live;
  options.running_mode = RunningMode::LIVE_STREAM;
  options.result_callback = [&](const StatusOr<Result>& r, const Image&, int64_t) {
    std::lock_guard lock(m);
    // Stores a copy, because the landmarker may refill its own result for the next frame. A failed
    // result is not stored, so the wait below runs out and reports that frame.
    if (r.ok()) live.push_back(*r);
    answered.notify_one();
  };
  auto live_landmarker = Landmarker::create(options);
  for (std::size_t i = 0; i < frames.size(); ++i) {
    live_landmarker->detect_async(frames[i], static_cast<int64_t>(i));
    std::unique_lock lock(m);
    // The predicate also covers an answer that arrives before the wait begins, when the
    // notification would otherwise be missed. Waiting releases the mutex so that the callback can
    // take it, and the next frame is sent only after this one was answered.
    ASSERT_TRUE(answered.wait_for(lock, 10s, [&] { return live.size() == i + 1; })) << i;
  }
  // After the close no callback is running, so the list can be read below without the lock.
  live_landmarker->close();

  options.running_mode = RunningMode::VIDEO;
  options.result_callback = nullptr;
  // A second landmarker starts without tracking state, as the live one did, and gets the same
  // frames with the same timestamps. Anything carried from frame to frame should therefore develop
  // alike in both.
  auto video_landmarker = Landmarker::create(options);
  std::set<std::size_t> counts;
  for (std::size_t i = 0; i < frames.size(); ++i) {
    // Adds the frame number to failures reported inside the nested helpers, which know only the
    // landmark index.
    SCOPED_TRACE("frame " + std::to_string(i));
    expect_same(live[i], video_landmarker->detect_for_video(frames[i], static_cast<int64_t>(i)));
    counts.insert(objects(live[i]));
  }
  // The frames must make the count rise and fall, or the reuse of dropped objects goes untried.
  EXPECT_GE(counts.size(), 2u);
}

// Runs the comparison for the three landmarkers. Each sequence puts the picture without a person
// between others, so results have to shrink to nothing and be filled again.
TEST(LandmarkerLiveStream, ResultsFilledInPlaceEqualFreshOnesAsObjectsComeAndGo) {
  ORVANE_REQUIRE_TESTDATA();
  ORVANE_REQUIRE_MODEL("pose_landmarker_lite.task");
  ORVANE_REQUIRE_MODEL("hand_landmarker.task");
  ORVANE_REQUIRE_MODEL("face_landmarker.task");
  const Image nobody = test::read_still("no_person_coffee.png");
  const Image thumb = test::read_still("hand_thumb_up.png");
  const Image children = test::read_still("aspect_4x3_two_children.png");
  const Image smile = test::read_still("face_closeup_smile.png");
  const Image warrior = test::read_still("fullbody_warrior_pose.png");

  PoseLandmarkerOptions pose;
  pose.base_options.model_asset_path =
      ::orvane::test::model_path("pose_landmarker_lite.task").string();
  // The last two frames are the same picture, so a frame that follows a successful one is compared
  // as well as a fresh start.
  expect_live_results_like_video<PoseLandmarker>(pose, {warrior, nobody, warrior, warrior});

  HandLandmarkerOptions hands;
  hands.base_options.model_asset_path = ::orvane::test::model_path("hand_landmarker.task").string();
  // Allows two hands, so that the number found can differ between pictures and not just switch
  // between none and one.
  hands.num_hands = 2;
  expect_live_results_like_video<HandLandmarker>(hands, {thumb, children, nobody, thumb, children});

  FaceLandmarkerOptions face;
  face.base_options.model_asset_path = ::orvane::test::model_path("face_landmarker.task").string();
  face.num_faces = 2;
  // Without this the optional blendshapes would not be requested, and the reuse of their category
  // lists would go unchecked.
  face.output_face_blendshapes = true;
  expect_live_results_like_video<FaceLandmarker>(face, {smile, children, nobody, smile, children});
}

}  // namespace
}  // namespace orvane::vision
