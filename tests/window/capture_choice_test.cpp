#include "orvane/window/capture_choice.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace orvane::window {
namespace {

TEST(CaptureChoice, FlipCodeFromBothSwitches) {
  EXPECT_EQ(get_flip_code(true, true), -1);
  EXPECT_EQ(get_flip_code(true, false), 1);
  EXPECT_EQ(get_flip_code(false, true), 0);
  EXPECT_EQ(get_flip_code(false, false), std::nullopt);
}

TEST(CaptureChoice, ResolutionTextSplitAtTheLetterX) {
  EXPECT_EQ(get_current_resolution("640 x 360"), (std::array<int, 2>{640, 360}));
  EXPECT_EQ(get_current_resolution("1280x720"), (std::array<int, 2>{1280, 720}));
  EXPECT_EQ(resolution_width(" 1920 x 1080"), 1920);
  EXPECT_THROW(get_current_resolution("640 by 360"), std::invalid_argument);
  EXPECT_EQ(resolution_width("wide x 360"), std::nullopt);
}

TEST(CaptureChoice, ResolutionOptionsKeepTheCurrentOneWhenListed) {
  std::string current = "640 x 480";
  EXPECT_EQ(update_resolution_options({"640 360", "640 480"}, current),
            (std::vector<std::string>{"640 x 360", "640 x 480"}));
  EXPECT_EQ(current, "640 x 480");
}

TEST(CaptureChoice, ResolutionOptionsFallBackToTheFirst) {
  std::string current = "1920 x 1080";
  update_resolution_options({"320 240", "640 480"}, current);
  EXPECT_EQ(current, "320 x 240");
}

TEST(CaptureChoice, SettingsRecordCarriesEveryMember) {
  CaptureChoice choice;
  choice.capture_mode = "Low";
  choice.ip_address = "127.0.0.2";
  choice.port = 9000;
  choice.webcam_id = 2;
  choice.current_resolution = "1280 x 720";
  choice.hide_webcam = true;
  choice.api_backends = 700;
  choice.flip_h = false;
  choice.flip_v = false;
  const auto settings = get_capture_settings(choice);
  EXPECT_EQ(settings.capture_mode, "Low");
  EXPECT_EQ(settings.ip_address, "127.0.0.2");
  EXPECT_EQ(settings.port, 9000);
  EXPECT_EQ(settings.webcam_id, 2);
  EXPECT_EQ(settings.resolution, cv::Size(1280, 720));
  EXPECT_TRUE(settings.hide_webcam);
  EXPECT_EQ(settings.api_backends, 700);
  EXPECT_EQ(settings.flip_code, std::nullopt);
}

}  // namespace
}  // namespace orvane::window
