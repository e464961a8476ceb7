/*
 * Compares generated SSD anchors row by row with tables read from CSV files, for three detectors
 * that differ in input size and strides but share the scale range.
 */
#include "anchors.h"

#include <gtest/gtest.h>

#include "reference_data.h"

namespace orvane::vision {
namespace {

struct AnchorCase {
  const char* csv;
  int input;
  std::vector<int> strides;
};

// GoogleTest finds this overload by its name and prints the table's file name for a case instead
// of its raw bytes.
void PrintTo(const AnchorCase& c, std::ostream* os) { *os << c.csv; }

class AnchorsTest : public ::testing::TestWithParam<AnchorCase> {};

TEST_P(AnchorsTest, MatchTheTablesOfTheFactSheet) {
  ORVANE_REQUIRE_TESTDATA();
  const AnchorCase& c = GetParam();
  SsdAnchorOptions o;
  o.input_width = o.input_height = c.input;
  o.min_scale = 0.1484375f;
  o.max_scale = 0.75f;
  o.strides = c.strides;
  const auto anchors = generate_ssd_anchors(o);
  const auto rows = test::read_csv(test::vision_data_dir() / c.csv);
  // The counts must agree first, as the loop indexes both lists by row.
  ASSERT_EQ(anchors.size(), rows.size());
  for (size_t i = 0; i < rows.size(); ++i) {
    // Column 0 is not compared. Centres may differ by a few units in the last place, while widths
    // and heights must match exactly.
    ASSERT_FLOAT_EQ(anchors[i].x_center, std::stof(rows[i][1])) << "anchor " << i;
    ASSERT_FLOAT_EQ(anchors[i].y_center, std::stof(rows[i][2])) << "anchor " << i;
    ASSERT_EQ(anchors[i].width, std::stof(rows[i][3]));
    ASSERT_EQ(anchors[i].height, std::stof(rows[i][4]));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Detectors, AnchorsTest,
    ::testing::Values(AnchorCase{"anchors_pose_detector.csv", 224, {8, 16, 32, 32, 32}},
                      AnchorCase{"anchors_hand_detector.csv", 192, {8, 16, 16, 16}},
                      AnchorCase{"anchors_face_detector_short_range.csv", 128, {8, 16, 16, 16}}));

}  // namespace
}  // namespace orvane::vision
