// Landmarkers of one process that run the same network share one loaded copy of it and take
// turns: fed on two threads at once, each gives frame for frame exactly what it gives alone.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "landmarker_support.h"

namespace orvane::vision {
namespace {

constexpr int kFrames = 40;

// Every landmark coordinate and handedness score of a video's first frames, in order.
std::vector<float> run_hands(HandLandmarker& landmarker, const std::string& video) {
  test::VideoReader reader(video);
  std::vector<float> values;
  Image image;
  int64_t timestamp_ms = 0;
  while (reader.frames_read() < kFrames && reader.next(image, timestamp_ms)) {
    const HandLandmarkerResult result = landmarker.detect_for_video(image, timestamp_ms);
    for (const NormalizedLandmarks& hand : result.hand_landmarks)
      for (const NormalizedLandmark& l : hand.landmarks)
        values.insert(values.end(), {l.x, l.y, l.z});
    for (const Classifications& handedness : result.handedness)
      values.push_back(handedness.categories.at(0).score);
  }
  return values;
}

TEST(SharedNetworks, HandLandmarkersOnTwoThreadsGiveWhatEachGivesAlone) {
  ORVANE_REQUIRE_TESTDATA();
  const std::string reaching = "hand_reaching.mp4";
  const std::string gestures = "webcam_hand_gestures.mp4";
  const std::vector<float> reaching_alone =
      run_hands(*test::reference_hands(RunningMode::VIDEO), reaching);
  const std::vector<float> gestures_alone =
      run_hands(*test::reference_hands(RunningMode::VIDEO), gestures);
  ASSERT_FALSE(reaching_alone.empty());
  ASSERT_FALSE(gestures_alone.empty());

  auto first = test::reference_hands(RunningMode::VIDEO);
  auto second = test::reference_hands(RunningMode::VIDEO);
  std::vector<float> gestures_together;
  std::thread other([&] { gestures_together = run_hands(*second, gestures); });
  const std::vector<float> reaching_together = run_hands(*first, reaching);
  other.join();
  EXPECT_EQ(reaching_together, reaching_alone);
  EXPECT_EQ(gestures_together, gestures_alone);
}

}  // namespace
}  // namespace orvane::vision
