/*
 * Pins down the arithmetic rules of a session: whether a frame comes late enough after the
 * previous timestamp for its capture mode, and which preview height and y scale follow from a
 * camera's frame size. The inputs are table values, so neither a camera nor a clock is involved.
 */
#include <gtest/gtest.h>

#include <stdexcept>

#include "orvane/tracking/capture_settings.h"
#include "orvane/tracking/preview_size.h"

namespace orvane::tracking {
namespace {

struct PacingCase {
  const char* name;
  const char* capture_mode;
  long long last_timestamp_ms;
  long long timestamp_ms;
  bool accepted;
};

class PacingTest : public ::testing::TestWithParam<PacingCase> {};

// Each mode has two cases one millisecond apart around its limit: for Low, 50 ms is refused and 51
// ms accepted.
TEST_P(PacingTest, AcceptsOnlyFramesStrictlyAfterTheInterval) {
  const PacingCase& c = GetParam();
  EXPECT_EQ(is_frame_accepted(c.timestamp_ms, c.last_timestamp_ms,
                              capture_mode_interval_ms(c.capture_mode)),
            c.accepted);
}

// Too large for 32 bits, so a timestamp narrowed to int on the way would upset the cases. With a
// last timestamp of 0 the difference exceeds every interval, which lets the first frame through.
constexpr long long kNow = 1'765'000'000'000;

INSTANTIATE_TEST_SUITE_P(CaptureModes, PacingTest,
                         ::testing::Values(PacingCase{"FirstFrameMax", "Max", 0, kNow, true},
                                           PacingCase{"FirstFrameHigh", "High", 0, kNow, true},
                                           PacingCase{"FirstFrameLow", "Low", 0, kNow, true},
                                           PacingCase{"Low50", "Low", kNow, kNow + 50, false},
                                           PacingCase{"Low51", "Low", kNow, kNow + 51, true},
                                           PacingCase{"High33", "High", kNow, kNow + 33, false},
                                           PacingCase{"High34", "High", kNow, kNow + 34, true},
                                           PacingCase{"Max16", "Max", kNow, kNow + 16, false},
                                           PacingCase{"Max17", "Max", kNow, kNow + 17, true},
                                           PacingCase{"ClockSteppedBack", "Max", kNow, kNow - 1000,
                                                      false}),
                         [](const auto& info) { return info.param.name; });

TEST(CaptureMode, UnknownNameIsRefusedByName) {
  try {
    (void)capture_mode_interval_ms("Turbo");
    // Reached only when nothing was thrown.
    FAIL() << "expected an error";
  } catch (const std::invalid_argument& error) {
    EXPECT_NE(std::string(error.what()).find("Turbo"), std::string::npos);
  }
}

struct PreviewCase {
  int width;
  int height;
  int preview_height;
  double y_scale;
};

class PreviewSizeTest : public ::testing::TestWithParam<PreviewCase> {};

// At a preview width of 320, 1366 x 768 gives 320 * 768 / 1366 = 179.9, expected as 179, where
// rounding would give 180. The y scale comes from the uncut frame size, not from the shortened
// preview.
TEST_P(PreviewSizeTest, HeightIsCutNotRounded) {
  const PreviewCase& c = GetParam();
  EXPECT_EQ(preview_height(c.width, c.height), c.preview_height);
  EXPECT_DOUBLE_EQ(frame_y_scale(c.width, c.height), c.y_scale);
}

INSTANTIATE_TEST_SUITE_P(Cameras, PreviewSizeTest,
                         ::testing::Values(PreviewCase{1280, 720, 180, 0.5625},
                                           PreviewCase{640, 480, 240, 0.75},
                                           PreviewCase{1366, 768, 179, 768.0 / 1366.0},
                                           PreviewCase{848, 480, 181, 480.0 / 848.0},
                                           PreviewCase{1920, 1080, 180, 0.5625}));

}  // namespace
}  // namespace orvane::tracking
