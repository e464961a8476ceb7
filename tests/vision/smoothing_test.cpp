#include "smoothing.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace orvane::vision {
namespace {

TEST(LowPassFilter, FirstValuePassesThenBlends) {
  LowPassFilter f(0.1f);
  EXPECT_FLOAT_EQ(f.apply(10.0f), 10.0f);
  EXPECT_FLOAT_EQ(f.apply(0.0f), 9.0f);
  EXPECT_FLOAT_EQ(f.last_raw_value(), 0.0f);
}

TEST(OneEuroFilter, PassesTheFirstSampleAndIgnoresOldTimestamps) {
  OneEuroFilter f({0.05, 80.0, 1.0, 30.0});
  EXPECT_DOUBLE_EQ(f.apply(0, 1.0, 5.0), 5.0);
  const double second = f.apply(33'000'000, 1.0, 6.0);
  EXPECT_GT(second, 5.0);
  EXPECT_LT(second, 6.0);
  // A timestamp that does not advance returns the value unchanged.
  EXPECT_DOUBLE_EQ(f.apply(33'000'000, 1.0, 100.0), 100.0);
}

TEST(OneEuroFilter, SecondSampleAfterTimestampZeroUsesTheInitialFrequency) {
  // With the first timestamp at 0 the rate stays 30 Hz for the second sample, whatever the gap.
  OneEuroFilter a({0.05, 0.0, 1.0, 30.0});
  OneEuroFilter b({0.05, 0.0, 1.0, 30.0});
  a.apply(0, 1.0, 0.0);
  b.apply(0, 1.0, 0.0);
  EXPECT_DOUBLE_EQ(a.apply(10'000'000, 1.0, 1.0), b.apply(500'000'000, 1.0, 1.0));
  // beta 0: cutoff = min_cutoff, alpha = 1 / (1 + 30 / (2π·0.05)).
  OneEuroFilter c({0.05, 0.0, 1.0, 30.0});
  c.apply(0, 1.0, 0.0);
  const double alpha = 1.0 / (1.0 + 30.0 / (2 * std::numbers::pi * 0.05));
  EXPECT_NEAR(c.apply(40'000'000, 1.0, 1.0), alpha, 1e-6);
}

TEST(LandmarksSmoother, WorksInPixelsAndResetsToPassThrough) {
  LandmarksSmoother s({0.05, 80.0, 1.0, 30.0}, ValueScaling::kByObjectScale);
  const ImageSize size{200, 100};
  std::vector<RawLandmark> a = {{0.5f, 0.5f, 0.1f, 0, 0}, {0.6f, 0.7f, 0.0f, 0, 0}};
  auto first = a;
  s.smooth_normalized(first, 0, size, 50.0f);
  EXPECT_FLOAT_EQ(first[0].x, 0.5f);
  auto moved = a;
  moved[0].x = 0.52f;
  s.smooth_normalized(moved, 40, size, 50.0f);
  EXPECT_GT(moved[0].x, 0.5f);
  EXPECT_LT(moved[0].x, 0.52f);
  s.reset();
  auto after_reset = a;
  after_reset[0].x = 0.9f;
  s.smooth_normalized(after_reset, 80, size, 50.0f);
  EXPECT_NEAR(after_reset[0].x, 0.9f, 1e-6);
  // A vanishing object scale leaves the landmarks as they are.
  auto tiny = a;
  tiny[0].x = 0.1f;
  s.smooth_normalized(tiny, 120, size, 0.0f);
  EXPECT_NEAR(tiny[0].x, 0.1f, 1e-6);
}

}  // namespace
}  // namespace orvane::vision
