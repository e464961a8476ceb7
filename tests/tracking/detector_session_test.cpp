/*
 * Drives whole Detector sessions on a recorded video and checks what they send and what they leave
 * behind. Each test supplies a camera opener through DetectorOptions and calls
 * process_webcam_stream. Where a stream is expected, it then polls the UDP receiver or the
 * detector's getters until the wanted state appears or kPatience runs out. The session receives a
 * counting camera as a unique_ptr, so the counts live in shared atomics that the test can still
 * read once that camera is gone.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "orvane/tracking/detector.h"
#include "orvane/tracking/video_file_camera.h"
#include "orvane/tracking/webcam.h"
#include "osc_reader.h"
#include "recording_diagnostics.h"
#include "test_paths.h"
#include "udp_receiver.h"

namespace orvane::tracking {
namespace {

using namespace std::chrono_literals;
using test::OscDatagram;

// How long a test waits for what it expects; a normal run needs a few seconds.
constexpr auto kPatience = 60s;

// A video file behind the camera interface that counts how often the session released it.
class CountingCamera : public VideoFileCamera {
 public:
  CountingCamera(std::filesystem::path path, std::shared_ptr<std::atomic<int>> stops)
      : VideoFileCamera(std::move(path)), stops_(std::move(stops)) {}
  // Counts every call, repeated ones included, so an expected count of exactly 1 catches a double
  // release as well as a missing one.
  void stop() override {
    ++*stops_;
    VideoFileCamera::stop();
  }

 private:
  std::shared_ptr<std::atomic<int>> stops_;
};

// A camera whose reads fail with an error for a while.
class FaultyCamera : public VideoFileCamera {
 public:
  using VideoFileCamera::VideoFileCamera;
  // The counter goes up before the check, so reads are numbered from 1. Reads 3, 4 and 5 throw
  // without touching the video, and read 6 carries on with the next frame. The number in the
  // message lets the test look for each failure separately.
  bool grab() override {
    ++reads_;
    if (reads_ >= 3 && reads_ <= 5)
      throw std::runtime_error("camera read " + std::to_string(reads_) + " failed");
    return VideoFileCamera::grab();
  }

 private:
  int reads_ = 0;
};

class DetectorSessionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ORVANE_REQUIRE_TESTDATA();
    for (const char* bundle :
         {"pose_landmarker_lite.task", "hand_landmarker.task", "face_landmarker.task"})
      ORVANE_REQUIRE_MODEL(bundle);
  }

  // The opener ignores the requested camera index and backend and plays the given video instead.
  // It captures the path and the counter by value, so it does not depend on this call's locals.
  // Each opening makes a new camera on the same counter, which is why the count adds up over a
  // restart.
  DetectorOptions video_camera(const char* video = "webcam_sign_language_c.mp4") {
    DetectorOptions options;
    options.open_camera = [path = test::testdata_dir() / "media" / video, stops = camera_stops](
                              int, int) { return std::make_unique<CountingCamera>(path, stops); };
    return options;
  }

  CaptureSettings settings_for(const test::UdpReceiver& target) const {
    CaptureSettings settings;
    settings.port = target.port();
    settings.capture_mode = "High";
    return settings;
  }

  // Returns after the first gap of quiet_ms without a datagram, so a sender that is still active
  // at shorter intervals keeps it collecting.
  static std::vector<OscDatagram> drain(const test::UdpReceiver& receiver, int quiet_ms = 200) {
    std::vector<OscDatagram> datagrams;
    while (auto bytes = receiver.receive(quiet_ms)) datagrams.push_back(test::read_osc(*bytes));
    return datagrams;
  }

  // Waits until `receiver` has a datagram for `address`, or the time is up.
  static bool wait_until_received(test::UdpReceiver& receiver, const std::string& address) {
    // Datagrams for other addresses are read and thrown away while waiting, so a test cannot
    // examine them afterwards.
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (std::chrono::steady_clock::now() < end)
      if (auto bytes = receiver.receive(5); bytes && test::read_osc(*bytes).address == address)
        return true;
    return false;
  }

  // The condition is checked before the clock, so one that already holds returns true without a
  // sleep. A timeout returns false and leaves the failure to the caller's assertion.
  template <typename Condition>
  static bool wait_until(Condition condition) {
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > end) return false;
      std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  // Shared with the cameras, and atomic so that a release on a session thread can be counted while
  // the test thread reads.
  std::shared_ptr<std::atomic<int>> camera_stops = std::make_shared<std::atomic<int>>(0);
  test::UdpReceiver receiver;
};

TEST_F(DetectorSessionTest, SessionStreamsPoseHandsAndFaceWithTheirSizes) {
  Detector detector(test::executable_dir(), video_camera());
  detector.process_webcam_stream(settings_for(receiver));
  ASSERT_TRUE(detector.is_processing());
  // The scale is the frame's height over its width, here 240 / 320 = 0.75, and the same value must
  // arrive in /MP/AUX.
  EXPECT_DOUBLE_EQ(detector.current_y_scale(), 0.75);
  EXPECT_EQ(cv::Size(detector.preview_width(), detector.preview_height()), cv::Size(320, 240));

  // Runs until every kind of message has come, so a slow machine only takes longer.
  std::map<std::string, std::set<std::size_t>> sizes;
  // Looking up an address that never arrived creates an empty entry. The checks below then see a
  // count of 0 or an empty set and fail, without needing a separate test for presence.
  std::map<std::string, int> counts;
  auto record = [&](const OscDatagram& d) {
    sizes[d.address].insert(d.size);
    ++counts[d.address];
    if (d.address == "/MP/AUX") {
      EXPECT_EQ(d.values, std::vector<float>{0.75f});
    }
  };
  auto complete = [&] {
    return counts["/MP/POSEFULL"] >= 10 && sizes["/MP/LH"].count(520) &&
           sizes["/MP/RH"].count(520) && sizes["/MP/FACELM"].count(5756);
  };
  // Running out of time only ends the loop. The expectations after the stop say which message was
  // missing.
  const auto deadline = std::chrono::steady_clock::now() + kPatience;
  while (!complete() && std::chrono::steady_clock::now() < deadline)
    if (auto bytes = receiver.receive(5)) record(test::read_osc(*bytes));
  detector.stop_webcam();
  // Taken after the stop: before it, the frame loop may still replace the preview.
  const auto preview = detector.preview_image();
  EXPECT_FALSE(detector.is_processing());
  EXPECT_EQ(*camera_stops, 1);
  // Messages sent before the stop may still be waiting in the socket. They are recorded too, so
  // they must keep to the same sizes.
  for (const OscDatagram& d : drain(receiver)) record(d);

  EXPECT_GE(counts["/MP/POSEFULL"], 10);
  // 816 bytes fit the 198 pose floats as one OSC blob: 16 for the padded address, 4 for the type
  // tag, 4 for the blob length and 792 of data.
  EXPECT_EQ(sizes["/MP/POSEFULL"], std::set<std::size_t>{816});
  // Without arguments when the box was lost: a face model more than ten frames behind (a busy
  // machine) finds its region queue full.
  EXPECT_TRUE(sizes["/MP/FACELM"].count(5756)) << "no face was sent";
  for (std::size_t size : sizes["/MP/FACELM"]) EXPECT_TRUE(size == 5756 || size == 16) << size;
  EXPECT_EQ(sizes["/MP/AUX"], std::set<std::size_t>{16});
  EXPECT_EQ(sizes["/MP/BS"], std::set<std::size_t>{224});
  // A hand's 126 floats make 8 + 4 + 4 + 504 = 520 bytes. A message without arguments has just the
  // padded address and an empty type tag, 8 + 4 = 12, and is accepted for frames without that
  // hand.
  for (const char* hand : {"/MP/LH", "/MP/RH"}) {
    EXPECT_TRUE(sizes[hand].count(520)) << hand << " never carried a hand";
    for (std::size_t size : sizes[hand]) EXPECT_TRUE(size == 520 || size == 12) << size;
  }

  // The frame loop left a scaled RGB preview, kept after the stop.
  ASSERT_NE(preview, nullptr);
  EXPECT_EQ(preview->size(), cv::Size(320, 240));
  EXPECT_EQ(preview->type(), CV_8UC3);
  EXPECT_EQ(detector.preview_image(), preview);
}

TEST_F(DetectorSessionTest, RestartReleasesTheCameraAndStartsWithoutTheOldPreview) {
  Detector detector(test::executable_dir(), video_camera());
  detector.process_webcam_stream(settings_for(receiver));
  ASSERT_TRUE(wait_until([&] { return detector.preview_image() != nullptr; }));
  const auto first_preview = detector.preview_image();

  // Starting again without a stop must end the running session first, which shows as exactly one
  // release of its camera.
  detector.process_webcam_stream(settings_for(receiver));
  EXPECT_EQ(*camera_stops, 1);
  EXPECT_TRUE(detector.is_processing());
  // Had the restart kept the old preview, this wait would end at once with that image and the
  // inequality below would fail.
  ASSERT_TRUE(wait_until([&] { return detector.preview_image() != nullptr; }));
  EXPECT_NE(detector.preview_image(), first_preview);

  detector.stop_webcam();
  EXPECT_EQ(*camera_stops, 2);
  // A second stop has no session to end, so the count must stay at 2.
  detector.stop_webcam();
  EXPECT_EQ(*camera_stops, 2);
}

TEST_F(DetectorSessionTest, SetupClientMovesTheNextMessagesWithoutRestart) {
  Detector detector(test::executable_dir(), video_camera());
  detector.process_webcam_stream(settings_for(receiver));
  ASSERT_TRUE(wait_until_received(receiver, "/MP/POSEFULL"));

  test::UdpReceiver second;
  detector.setup_client("127.0.0.1", second.port());
  EXPECT_TRUE(wait_until_received(second, "/MP/POSEFULL"));
  // A send that had taken the old sender may still land there; nothing comes after it.
  std::this_thread::sleep_for(100ms);
  (void)drain(receiver, 50);
  // Anything still sent to the old port during this pause would queue in the socket and turn up in
  // the drain below. The release count of 0 then shows that the session moved its output without
  // reopening the camera.
  std::this_thread::sleep_for(500ms);
  EXPECT_TRUE(drain(receiver, 50).empty());
  EXPECT_EQ(*camera_stops, 0);
  detector.stop_webcam();
}

TEST_F(DetectorSessionTest, HiddenPreviewProducesNoImage) {
  Detector detector(test::executable_dir(), video_camera());
  CaptureSettings settings = settings_for(receiver);
  settings.hide_webcam = true;
  detector.process_webcam_stream(settings);
  // A pose message proves that frames are being processed. Without this wait, a null preview could
  // simply mean that the session had not got that far.
  ASSERT_TRUE(wait_until_received(receiver, "/MP/POSEFULL"));
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(detector.preview_image(), nullptr);
  detector.stop_webcam();
}

TEST_F(DetectorSessionTest, FlipMirrorsWhatTheModelsSee) {
  // The same frame source with and without a mirror: the nose moves to 1 - x.
  auto first_nose_x = [&](std::optional<int> flip_code) {
    // A new detector for each run, so the pose read below cannot be left over from the other flip
    // setting.
    Detector detector(test::executable_dir(), video_camera());
    CaptureSettings settings = settings_for(receiver);
    settings.flip_code = flip_code;
    detector.process_webcam_stream(settings);
    const auto end = std::chrono::steady_clock::now() + kPatience;
    while (!detector.latest_pose() && std::chrono::steady_clock::now() < end)
      std::this_thread::sleep_for(5ms);
    // The fallback of -1 makes a run without a pose fail the comparison: with no pose in either
    // run, the expected value would be 2 and the actual one -1.
    const float x = detector.latest_pose() ? detector.latest_pose()->at(0).x : -1.0f;
    detector.stop_webcam();
    (void)drain(receiver, 50);
    return x;
  };
  const float plain = first_nose_x(std::nullopt);
  const float mirrored = first_nose_x(1);
  // With a plain x of 0.45, the mirrored one must lie within 0.05 of 0.55. The slack is needed
  // because the two runs may pick up their first pose from different frames.
  EXPECT_NEAR(mirrored, 1.0f - plain, 0.05f);
}

TEST_F(DetectorSessionTest, ErrorInTheFrameLoopIsOneLineAndTheLoopGoesOn) {
  DetectorOptions options;
  options.open_camera = [](int, int) {
    return std::make_unique<FaultyCamera>(test::testdata_dir() / "media" /
                                          "webcam_sign_language_c.mp4");
  };
  Detector detector(test::executable_dir(), options);
  ::testing::internal::CaptureStderr();
  detector.process_webcam_stream(settings_for(receiver));
  ASSERT_TRUE(wait_until([&] { return detector.latest_pose() != nullptr; }));
  (void)drain(receiver, 50);
  EXPECT_TRUE(wait_until_received(receiver, "/MP/POSEFULL"));
  detector.stop_webcam();
  // Reading the captured text also ends the capture, so the session is stopped first and its lines
  // are all in.
  const std::string errors = ::testing::internal::GetCapturedStderr();
  for (int read = 3; read <= 5; ++read)
    EXPECT_NE(errors.find("ERROR:root:Error in process_webcam_frames_crop_approach function: "
                          "camera read " +
                          std::to_string(read) + " failed\n"),
              std::string::npos)
        << errors;
}

// Counts the frames the session takes from the camera and those it has converted.
struct FrameCounts {
  std::atomic<int> grabbed{0}, retrieved{0};
};

// Separates taking a frame from converting it: a frame that the session drops raises only the
// grabbed count.
class FrameCountingCamera : public VideoFileCamera {
 public:
  FrameCountingCamera(std::filesystem::path path, std::shared_ptr<FrameCounts> counts)
      : VideoFileCamera(std::move(path)), counts_(std::move(counts)) {}
  bool grab() override {
    ++counts_->grabbed;
    return VideoFileCamera::grab();
  }
  bool retrieve(cv::Mat& frame) override {
    ++counts_->retrieved;
    return VideoFileCamera::retrieve(frame);
  }

 private:
  std::shared_ptr<FrameCounts> counts_;
};

// "Low" keeps a 30 fps camera's frames 51 ms apart at the least, every second frame: a dropped
// frame is never decoded or converted.
TEST_F(DetectorSessionTest, DroppedFramesAreNeverConverted) {
  auto counts = std::make_shared<FrameCounts>();
  DetectorOptions options;
  options.open_camera = [counts](int, int) {
    return std::make_unique<FrameCountingCamera>(
        test::testdata_dir() / "media" / "webcam_sign_language_c.mp4", counts);
  };
  Detector detector(test::executable_dir(), options);
  CaptureSettings settings = settings_for(receiver);
  settings.capture_mode = "Low";
  detector.process_webcam_stream(settings);
  ASSERT_TRUE(wait_until([&] { return counts->retrieved >= 20; }));
  detector.stop_webcam();
  // Fewer than three quarters of the grabbed frames may be converted, written in whole numbers.
  // Keeping every second frame gives 20 of 40, and 80 < 120 holds. Converting all of them gives 20
  // of 20, and 80 < 60 does not.
  EXPECT_LT(4 * counts->retrieved, 3 * counts->grabbed)
      << counts->retrieved << " of " << counts->grabbed << " frames converted";
}

TEST_F(DetectorSessionTest, CameraThatDoesNotOpenIsGivenUpAtOnce) {
  // A slow opener whose camera is not open when it returns: nothing is left to wait for.
  std::chrono::steady_clock::time_point opener_returned;
  DetectorOptions options;
  options.open_camera = [&](int webcam_id, int api_backends) {
    std::this_thread::sleep_for(300ms);
    auto camera = open_webcam(webcam_id, api_backends);
    // Taken after the slow opening, so the 100 ms limit below covers only what the detector does
    // once it has the camera back.
    opener_returned = std::chrono::steady_clock::now();
    return camera;
  };
  test::RecordingDiagnostics diagnostics;
  // The detector gets a plain pointer, so the diagnostics object is declared before it and
  // outlives it.
  options.diagnostics = &diagnostics;
  Detector detector(test::executable_dir(), options);
  CaptureSettings settings = settings_for(receiver);
  settings.webcam_id = 97;
  settings.api_backends = cv::CAP_V4L2;
  try {
    detector.process_webcam_stream(settings);
    // Records the failure without leaving the test, so the state checks below still run.
    ADD_FAILURE() << "a camera that did not open started a session";
  } catch (const SessionStartError& error) {
    EXPECT_NE(std::string(error.what()).find("camera 97"), std::string::npos) << error.what();
  }
  const auto returned = std::chrono::steady_clock::now();
  EXPECT_LT(returned - opener_returned, 100ms);
  EXPECT_FALSE(detector.is_processing());
  EXPECT_FALSE(diagnostics.at(diagnostics::Level::error).empty());
  detector.stop_webcam();
  EXPECT_FALSE(detector.is_processing());
}

TEST_F(DetectorSessionTest, MissingModelIsReportedByNameWithNothingLeftRunning) {
  // The models are looked up in the folder given to the detector, so an empty one makes the start
  // fail even where the bundles are installed.
  const auto empty_folder = std::filesystem::temp_directory_path() / "orvane-tracking-no-models";
  std::filesystem::create_directories(empty_folder);
  Detector detector(empty_folder, video_camera());
  try {
    detector.process_webcam_stream(settings_for(receiver));
    FAIL() << "expected the start to fail";
  } catch (const SessionStartError& error) {
    EXPECT_NE(std::string(error.what()).find("hand_landmarker.task"), std::string::npos)
        << error.what();
  }
  EXPECT_FALSE(detector.is_processing());
  // The camera had already been opened when the start failed, so the failed start itself must
  // release it. The later stop must not release it again.
  EXPECT_EQ(*camera_stops, 1);
  detector.stop_webcam();
  EXPECT_EQ(*camera_stops, 1);
}

TEST_F(DetectorSessionTest, UnknownCaptureModeIsRefusedWithNothingLeftRunning) {
  Detector detector(test::executable_dir(), video_camera());
  CaptureSettings settings = settings_for(receiver);
  settings.capture_mode = "Turbo";
  EXPECT_THROW(detector.process_webcam_stream(settings), SessionStartError);
  EXPECT_FALSE(detector.is_processing());
  // One release shows that the mode is refused after the camera was opened, and that the refusal
  // still closes it.
  EXPECT_EQ(*camera_stops, 1);
}

}  // namespace
}  // namespace orvane::tracking
