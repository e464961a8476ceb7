/*
 * Tests the Linux camera finder at three levels: functions that interpret single V4L2 answers,
 * describe_node() fed with recorded answers, and the built program run through the shell. The
 * first two need no camera, since RecordedAnswers takes the place of a device behind the
 * DeviceQueries interface. The program tests run against whatever cameras the machine has, so they
 * check the form of the record, the salvage file and the exit status, but no particular device.
 */
#include "orvane/camera_finder/discovery_record.h"
#include "orvane/camera_finder/v4l2_capabilities.h"
#include "orvane/camera_finder/v4l2_scan.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <stdio.h>
#include <stdlib.h>
#include <sys/wait.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

namespace orvane::camera_finder {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

v4l2_capability capability(const char* card, std::uint32_t capabilities,
                           std::uint32_t device_caps) {
  v4l2_capability answer{};
  // strncpy fills the rest of the field with zeros but writes no terminator when the name takes up
  // the whole field, as the kernel structure permits.
  std::strncpy(reinterpret_cast<char*>(answer.card), card, sizeof answer.card);
  std::strncpy(reinterpret_cast<char*>(answer.driver), "uvcvideo", sizeof answer.driver);
  answer.capabilities = capabilities;
  answer.device_caps = device_caps;
  return answer;
}

v4l2_frmsizeenum discrete(std::uint32_t width, std::uint32_t height) {
  v4l2_frmsizeenum answer{};
  // The type tells which member of the union is valid, so the two must be set together.
  answer.type = V4L2_FRMSIZE_TYPE_DISCRETE;
  answer.discrete = {width, height};
  return answer;
}

v4l2_frmsizeenum stepwise(std::uint32_t type, std::uint32_t min_w, std::uint32_t max_w,
                          std::uint32_t step_w, std::uint32_t min_h, std::uint32_t max_h,
                          std::uint32_t step_h) {
  v4l2_frmsizeenum answer{};
  answer.type = type;
  // The structure wants minimum, maximum and step of the width, then the same for the height.
  answer.stepwise = {min_w, max_w, step_w, min_h, max_h, step_h};
  return answer;
}

// Answers recorded from devices, replayed without a device.
class RecordedAnswers : public DeviceQueries {
 public:
  // Left empty, it plays a device whose capability query failed.
  std::optional<v4l2_capability> capability_answer;
  std::map<std::uint32_t, std::vector<v4l2_frmsizeenum>> sizes_by_format;

  std::optional<v4l2_capability> query_capability() override { return capability_answer; }
  std::vector<std::uint32_t> pixel_formats() override {
    std::vector<std::uint32_t> formats;
    // The map hands out formats sorted by their code and not in the order a test added them, so
    // results must not depend on that order.
    for (const auto& entry : sizes_by_format) formats.push_back(entry.first);
    return formats;
  }
  std::vector<v4l2_frmsizeenum> frame_sizes(std::uint32_t format) override {
    return sizes_by_format[format];
  }
};

// A UVC webcam: its capture node and its metadata node share the card name.
constexpr std::uint32_t uvc_capabilities = 0x84a00001;
constexpr std::uint32_t uvc_capture_node = 0x04200001;
constexpr std::uint32_t uvc_metadata_node = 0x04a00000;

TEST(CaptureNode, UsesTheNodeCapabilitiesWhenReported) {
  // Both nodes report the same device capabilities; only the node's own value tells the capture
  // node from the metadata node.
  EXPECT_TRUE(is_video_capture_node(capability("Cam", uvc_capabilities, uvc_capture_node)));
  EXPECT_FALSE(is_video_capture_node(capability("Cam", uvc_capabilities, uvc_metadata_node)));
  // An old driver reports only the device's capabilities.
  EXPECT_TRUE(
      is_video_capture_node(capability("Old", V4L2_CAP_VIDEO_CAPTURE | V4L2_CAP_STREAMING, 0)));
  EXPECT_FALSE(is_video_capture_node(capability("Out", V4L2_CAP_VIDEO_OUTPUT, 0)));
  // Multi-planar capture is not what OpenCV's V4L2 capture reads.
  EXPECT_FALSE(is_video_capture_node(capability(
      "Isp", V4L2_CAP_DEVICE_CAPS | V4L2_CAP_VIDEO_CAPTURE_MPLANE, V4L2_CAP_VIDEO_CAPTURE_MPLANE)));
}

TEST(CardName, StopsAtTheEndOfTheFieldWithoutATerminator) {
  v4l2_capability answer{};
  // Fills all 32 bytes, so reading the field as a C string would run past its end.
  std::memset(answer.card, 'x', sizeof answer.card);
  EXPECT_EQ(card_name(answer), std::string(32, 'x'));
  EXPECT_EQ(card_name(capability("HD Webcam", 0, 0)), "HD Webcam");
}

TEST(OpenCvIndex, IsTheNodeNumber) {
  EXPECT_EQ(opencv_index_of_node("video0"), 0);
  EXPECT_EQ(opencv_index_of_node("video12"), 12);
  // Only "video" followed by nothing but digits names a node; "video-1" shows that a sign is
  // refused too.
  for (const char* other : {"video", "videox", "video1a", "vbi0", "media0", "video-1"}) {
    EXPECT_EQ(opencv_index_of_node(other), std::nullopt) << other;
  }
}

TEST(FrameSizes, MergeFormatsOnceEachInOrder) {
  // The sizes arrive unsorted and 1280 x 720 twice, as when two pixel formats offer it; the result
  // is sorted and holds it once.
  const auto sizes =
      collect_frame_sizes({discrete(640, 480), discrete(160, 120), discrete(1280, 720),
                           discrete(1280, 720), discrete(1920, 1080)});
  EXPECT_THAT(sizes, ElementsAre(FrameSize{160, 120}, FrameSize{640, 480}, FrameSize{1280, 720},
                                 FrameSize{1920, 1080}));
}

TEST(FrameSizes, RangesOfferTheCommonSizesOnThem) {
  // The limits belong to the range: 800 x 600 lies on the upper end of both width and height and
  // is still offered.
  const auto continuous =
      collect_frame_sizes({stepwise(V4L2_FRMSIZE_TYPE_CONTINUOUS, 320, 800, 1, 200, 600, 1)});
  EXPECT_THAT(continuous,
              ElementsAre(FrameSize{320, 240}, FrameSize{424, 240}, FrameSize{640, 360},
                          FrameSize{640, 480}, FrameSize{800, 448}, FrameSize{800, 600}));
  // Steps of 64 from 64 leave only widths and heights that are multiples of 64.
  const auto stepped =
      collect_frame_sizes({stepwise(V4L2_FRMSIZE_TYPE_STEPWISE, 64, 1280, 64, 64, 768, 64)});
  // 1024 is 16 times 64, 576 is 9 times and 768 is 12 times. 640 x 480 drops out because 480 is
  // 7.5 times 64.
  EXPECT_THAT(stepped, ElementsAre(FrameSize{1024, 576}, FrameSize{1024, 768}));
}

TEST(DescribeNode, RecordedWebcamAnswers) {
  RecordedAnswers webcam;
  webcam.capability_answer = capability("USB2.0 HD UVC WebCam", uvc_capabilities, uvc_capture_node);
  webcam.sizes_by_format[V4L2_PIX_FMT_YUYV] = {discrete(640, 480), discrete(640, 360),
                                               discrete(1280, 720)};
  // Both formats offer 1280 x 720, which must appear only once among the four merged sizes.
  webcam.sizes_by_format[V4L2_PIX_FMT_MJPEG] = {discrete(1280, 720), discrete(1920, 1080)};
  const auto device = describe_node(0, webcam);
  ASSERT_TRUE(device.has_value());
  EXPECT_EQ(device->name, "USB2.0 HD UVC WebCam");
  EXPECT_EQ(device->index, 0);
  EXPECT_THAT(device->frame_sizes, ElementsAre(FrameSize{640, 360}, FrameSize{640, 480},
                                               FrameSize{1280, 720}, FrameSize{1920, 1080}));

  // The same webcam's second node has the same name but cannot capture; skipping it keeps the
  // camera from being listed twice.
  RecordedAnswers metadata;
  metadata.capability_answer =
      capability("USB2.0 HD UVC WebCam", uvc_capabilities, uvc_metadata_node);
  EXPECT_EQ(describe_node(1, metadata), std::nullopt);

  RecordedAnswers silent;  // QUERYCAP failed
  EXPECT_EQ(describe_node(2, silent), std::nullopt);
}

TEST(DiscoveryRecord, NamesIndicesAndResolutionTexts) {
  // An ordered parse keeps the keys as written, so the comparison also checks their order. JSON
  // keys must be unique, so the second "Cam" becomes "Cam (2)". Resolutions are keyed by index and
  // follow the device order, which puts "0" last.
  const auto record =
      nlohmann::ordered_json::parse(discovery_record_json({{"Cam", 2, {{640, 480}, {1280, 720}}},
                                                           {"Cam", 4, {{320, 240}}},
                                                           {"Desk", 0, {{640, 360}}}}));
  EXPECT_EQ(record.dump(),
            R"j({"connected_cameras":{"Cam":2,"Cam (2)":4,"Desk":0},)j"
            R"j("camera_supported_resolutions":{"2":["640 480","1280 720"],"4":["320 240"],)j"
            R"j("0":["640 360"]}})j");
  // Both members are present even without a camera, so a reader finds empty objects instead of
  // missing keys.
  EXPECT_EQ(discovery_record_json({}),
            R"({"connected_cameras":{},"camera_supported_resolutions":{}})");
}

TEST(Scan, SkipsNodesThatAreNotDevices) {
  // The process id keeps test processes running at the same time out of each other's folders.
  const fs::path folder = fs::temp_directory_path() / ("orvane-scan-" + std::to_string(getpid()));
  fs::create_directories(folder);
  // The first file has a node's name but cannot answer V4L2 queries, and the second does not even
  // have such a name. Neither may yield a device.
  std::ofstream(folder / "video0") << "not a device";
  std::ofstream(folder / "videoX") << "not a node name";
  std::ostringstream diagnostics;
  EXPECT_TRUE(scan_v4l2_devices(folder, diagnostics).empty());
  fs::remove_all(folder);
}

struct Run {
  int status = -1;
  std::string output;
};

Run run_camera_finder(const std::string& arguments) {
  // Standard error is dropped, so the output holds only what the program prints as its record.
  const std::string command = std::string(CAMERA_FINDER) + " " + arguments + " 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  Run run;
  char buffer[4096];
  // Reads until the program closes its output; closing the pipe earlier could end it by SIGPIPE
  // while it is still writing.
  for (size_t n; (n = fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, n);
  const int status = pclose(pipe);
  // pclose() returns a wait status, which holds an exit code only after a normal exit; otherwise
  // the result is -1.
  run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  return run;
}

TEST(CameraFinderProgram, PrintsOneValidRecordForThisMachine) {
  const auto run = run_camera_finder("CAP_ANY");
  EXPECT_EQ(run.status, 0);
  const auto record = nlohmann::ordered_json::parse(run.output);
  ASSERT_TRUE(record.is_object());
  EXPECT_TRUE(record["connected_cameras"].is_object());
  EXPECT_TRUE(record["camera_supported_resolutions"].is_object());
  // The number of cameras is unknown here, but each one adds an entry to both members, so the
  // counts agree even at zero.
  EXPECT_EQ(record["connected_cameras"].size(), record["camera_supported_resolutions"].size());
}

TEST(CameraFinderProgram, LeavesTheSameRecordInTheGivenFolder) {
  const fs::path folder = fs::temp_directory_path() / ("orvane-finder-" + std::to_string(getpid()));
  fs::create_directories(folder);
  const auto run = run_camera_finder("CAP_ANY " + folder.string());
  std::ifstream salvage(folder / "CAP_ANY.json");
  std::stringstream content;
  content << salvage.rdbuf();
  // The program ends its printed record with a newline that the file does not have.
  EXPECT_EQ(content.str() + "\n", run.output);
  fs::remove_all(folder);
}

TEST(CameraFinderProgram, RefusesUnknownBackendsAndBadCommandLines) {
  // Status 1 means a well-formed call with a backend this program does not know; 2 means a wrong
  // number of arguments, here none and three.
  EXPECT_EQ(run_camera_finder("CAP_DSHOW").status, 1);
  EXPECT_EQ(run_camera_finder("").status, 2);
  EXPECT_EQ(run_camera_finder("CAP_ANY a b").status, 2);
}

}  // namespace
}  // namespace orvane::camera_finder
