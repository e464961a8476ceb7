#include <gtest/gtest.h>

#include "track_arguments.h"

namespace orvane::track {
namespace {

TrackArguments parse(std::vector<const char*> argv) {
  argv.insert(argv.begin(), "orvane-track");
  auto parsed = parse_track_arguments(static_cast<int>(argv.size()), argv.data());
  if (const auto* error = std::get_if<ArgumentError>(&parsed)) ADD_FAILURE() << error->message;
  return std::get<TrackArguments>(parsed);
}

TEST(TrackArguments, WithoutOptionsTheWindowsDefaultsHoldAndNoPreviewIsMade) {
  const TrackArguments arguments = parse({});
  const tracking::CaptureSettings defaults;
  EXPECT_EQ(describe(arguments.source), "camera 0");
  EXPECT_EQ(arguments.settings.webcam_id, defaults.webcam_id);
  EXPECT_EQ(arguments.settings.resolution, defaults.resolution);
  EXPECT_EQ(arguments.settings.capture_mode, defaults.capture_mode);
  EXPECT_EQ(arguments.settings.flip_code, std::nullopt);
  EXPECT_EQ(arguments.settings.ip_address, "127.0.0.1");
  EXPECT_EQ(arguments.settings.port, 39540);
  EXPECT_TRUE(arguments.settings.hide_webcam);
}

TEST(TrackArguments, EveryOptionReachesTheCaptureSettings) {
  const TrackArguments arguments =
      parse({"--camera", "2", "--resolution", "640x480", "--capture-mode", "Low", "--flip", "hv",
             "--target", "127.0.0.2:9000"});
  EXPECT_EQ(describe(arguments.source), "camera 2");
  EXPECT_EQ(arguments.settings.webcam_id, 2);
  EXPECT_EQ(arguments.settings.resolution, cv::Size(640, 480));
  EXPECT_EQ(arguments.settings.capture_mode, "Low");
  EXPECT_EQ(arguments.settings.flip_code, -1);
  EXPECT_EQ(arguments.settings.ip_address, "127.0.0.2");
  EXPECT_EQ(arguments.settings.port, 9000);
}

TEST(TrackArguments, FlipNamesGiveOpenCvFlipCodes) {
  const std::pair<const char*, int> cases[] = {{"h", 1}, {"v", 0}, {"hv", -1}};
  for (const auto& [name, code] : cases)
    EXPECT_EQ(parse({"--flip", name}).settings.flip_code, code) << name;
}

TEST(TrackArguments, AVideoReplacesTheCamera) {
  EXPECT_EQ(describe(parse({"--video", "clip.mp4"}).source), "video clip.mp4");
}

}  // namespace
}  // namespace orvane::track
