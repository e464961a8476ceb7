/*
 * Tests what is drawn on pictures and the tables and image type behind it. Circles are compared
 * pixel by pixel with OpenCV, connection sets with CSV files, and landmark drawing with single
 * pixels picked where a point or line must or must not show. The style tests look up sizes and
 * entries, then pass the styles to draw_landmarks to show that they fit their connection sets. The
 * last test covers how an image copies and converts its source.
 */
#include <gtest/gtest.h>

#include <opencv2/imgproc.hpp>

#include <random>
#include <string>

#include "circle_outline.h"
#include "orvane/vision/connections.h"
#include "orvane/vision/drawing_styles.h"
#include "orvane/vision/drawing_utils.h"
#include "orvane/vision/error.h"
#include "orvane/vision/image.h"
#include "reference_data.h"

namespace orvane::vision {
namespace {

// Takes x before y, whereas cv::Mat::at wants the row first. The matrix must be CV_8UC3, and the
// channels come back in stored order, which is blue, green, red for the drawings here.
cv::Vec3b at(const cv::Mat& m, int x, int y) { return m.at<cv::Vec3b>(y, x); }

// Every landmark ring of the pictures and the preview goes through draw_circle: it must leave
// the same pixels as cv::circle, on a noisy image so that nothing drawn can hide.
TEST(DrawCircle, LeavesCvCirclesPixels) {
  cv::Mat noise(97, 131, CV_8UC3);
  cv::randu(noise, 0, 256);
  // The fixed seed makes a failing case come back on the next run of the same build.
  std::mt19937 rng(5);
  // Both ends are inclusive and reach 20 pixels past the image borders, so many circles are cut
  // off by an edge or miss the image.
  std::uniform_int_distribution<int> x(-20, 150), y(-20, 116);
  for (int thickness : {1, 2, 3, 5, -1})
    for (int radius = 0; radius <= 40; ++radius)
      for (int k = 0; k < 4; ++k) {
        // The first of four centres is the middle of the 131 x 97 image. Even radius 40 with
        // thickness 5 fits there, so one whole circle is compared for each setting. Thickness -1
        // means filled.
        const cv::Point center = k == 0 ? cv::Point(65, 48) : cv::Point(x(rng), y(rng));
        const cv::Scalar color(rng() % 256, rng() % 256, rng() % 256);
        // Clones are needed because copying a cv::Mat shares its pixels, and both circles would
        // then land on the same image.
        cv::Mat ours = noise.clone(), theirs = noise.clone();
        draw_circle(ours, center, radius, color, thickness);
        cv::circle(theirs, center, radius, color, thickness);
        // The infinity norm is the largest difference in any channel, so zero means identical
        // images.
        ASSERT_EQ(cv::norm(ours, theirs, cv::NORM_INF), 0)
            << "radius " << radius << ", thickness " << thickness << ", centre " << center;
      }
}

TEST(Connections, HaveMediapipesCountsAndMatchTheCsvFacts) {
  EXPECT_EQ(POSE_CONNECTIONS.size(), 35u);
  EXPECT_EQ(HAND_CONNECTIONS.size(), 21u);
  EXPECT_EQ(FACEMESH_TESSELATION.size(), 2556u);
  EXPECT_EQ(FACEMESH_CONTOURS.size(), 124u);
  EXPECT_EQ(FACEMESH_IRISES.size(), 8u);
  ORVANE_REQUIRE_TESTDATA();
  const struct {
    std::span<const Connection> set;
    const char* csv;
  } cases[] = {{POSE_CONNECTIONS, "pose_connections.csv"},
               {HAND_CONNECTIONS, "hand_connections.csv"},
               {FACEMESH_TESSELATION, "facemesh_tesselation.csv"},
               {FACEMESH_CONTOURS, "facemesh_contours.csv"},
               {FACEMESH_IRISES, "facemesh_irises.csv"}};
  for (const auto& c : cases) {
    const auto rows = test::read_csv(test::vision_data_dir() / c.csv);
    // Fatal, because the loop below indexes the set by CSV row. The comparison is in order, so a
    // swapped pair or a moved row fails too.
    ASSERT_EQ(rows.size(), c.set.size()) << c.csv;
    for (size_t i = 0; i < rows.size(); ++i) {
      EXPECT_EQ(c.set[i], Connection(std::stoi(rows[i][0]), std::stoi(rows[i][1])))
          << c.csv << " row " << i;
    }
  }
}

// On 100 x 100 pixels, landmarks 0 and 1 fall at x 10 and x 90 on row 50. Their visibility is
// unset, which does not count as low. Edges to a skipped landmark are accepted, unlike edges to an
// index that does not exist.
TEST(DrawLandmarks, DrawsLinesThenRingedPointsAndSkipsHiddenOrOutsideLandmarks) {
  cv::Mat image(100, 100, CV_8UC3, cv::Scalar(0, 0, 0));
  std::vector<NormalizedLandmark> lms(4);
  lms[0] = {0.1f, 0.5f, 0, {}, {}, {}};
  lms[1] = {0.9f, 0.5f, 0, {}, {}, {}};
  lms[2] = {0.5f, 0.1f, 0, 0.2f, {}, {}};  // low visibility: skipped
  lms[3] = {1.2f, 0.5f, 0, {}, {}, {}};    // outside: skipped
  const std::vector<Connection> edges = {{0, 1}, {0, 2}, {1, 3}};
  draw_landmarks(image, lms, edges);
  EXPECT_EQ(at(image, 50, 50), cv::Vec3b(224, 224, 224));  // the line
  // The line from landmark 0 starts at this pixel, so red here means that points are drawn over
  // lines.
  EXPECT_EQ(at(image, 10, 50), cv::Vec3b(0, 0, 255));      // point 0 centre, red
  EXPECT_EQ(at(image, 10, 46), cv::Vec3b(224, 224, 224));  // its white ring, radius 3
  EXPECT_EQ(at(image, 50, 30), cv::Vec3b(0, 0, 0));        // no line towards landmark 2
  // Landmark 2 would be centred here, and the edge from landmark 0 would end here.
  EXPECT_EQ(at(image, 50, 10), cv::Vec3b(0, 0, 0));
}

TEST(DrawLandmarks, PixelOfXEqualOneIsTheLastColumn) {
  cv::Mat image(10, 10, CV_8UC3, cv::Scalar(0, 0, 0));
  std::vector<NormalizedLandmark> lms = {{1.0f, 1.0f, 0, {}, {}, {}}};
  // 1.0 * 10 gives column 10, one past the end, so the coordinate has to be brought back to 9.
  draw_landmarks(image, lms, {}, DrawingSpec{cv::Scalar(255, 0, 0), -1, 0});
  EXPECT_EQ(at(image, 9, 9), cv::Vec3b(255, 0, 0));
}

TEST(DrawLandmarks, RefusesBadInput) {
  std::vector<NormalizedLandmark> lms(2);
  cv::Mat gray(10, 10, CV_8UC1);
  EXPECT_THROW(draw_landmarks(gray, lms), Error);
  cv::Mat image(10, 10, CV_8UC3);
  // With two landmarks the valid indices are 0 and 1, so 5 is out of range. The style map in the
  // last check has an entry for landmark 0 but none for landmark 1.
  const std::vector<Connection> bad = {{0, 5}};
  EXPECT_THROW(draw_landmarks(image, lms, bad), Error);
  EXPECT_THROW(draw_landmarks(image, lms, {}, LandmarkSpecs{{0, DrawingSpec{}}}), Error);
}

TEST(DrawingStyles, CoverEveryLandmarkAndConnectionOfTheirSets) {
  EXPECT_EQ(get_default_hand_landmarks_style().size(), 21u);
  EXPECT_EQ(get_default_pose_landmarks_style().size(), 33u);
  const auto hand = get_default_hand_connections_style();
  EXPECT_EQ(hand.size(), 21u);
  EXPECT_EQ(hand.at({0, 5}).thickness, 3);
  EXPECT_EQ(hand.at({0, 5}).color, cv::Scalar(128, 128, 128));
  EXPECT_EQ(get_default_face_mesh_contours_style(0).size(), 124u);
  EXPECT_EQ(get_default_face_mesh_contours_style(1).size(), 124u + 25u);
  EXPECT_EQ(get_default_face_mesh_iris_connections_style().size(), 8u);
  EXPECT_EQ(get_default_face_mesh_iris_connections_style().at({474, 475}).color,
            cv::Scalar(48, 255, 48));
  // MediaPipe's usage: each style covers its connection set.
  cv::Mat image(50, 50, CV_8UC3);
  // All 478 points are needed because the iris connections use indices such as 474 and 475.
  // Placing them in the middle keeps any from being skipped as outside, which would hide a missing
  // style.
  std::vector<NormalizedLandmark> face(478, NormalizedLandmark{0.5f, 0.5f, 0, {}, {}, {}});
  EXPECT_NO_THROW(draw_landmarks(image, face, FACEMESH_CONTOURS, std::monostate{},
                                 get_default_face_mesh_contours_style()));
  EXPECT_NO_THROW(draw_landmarks(image, face, FACEMESH_IRISES, std::monostate{},
                                 get_default_face_mesh_iris_connections_style()));
}

TEST(Image, CopiesIntoItsOwnBufferAndConvertsBgr) {
  cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(10, 20, 30));
  const Image image = Image::create_from_bgr(bgr);
  // Blanking the source afterwards shows that the image does not share its pixels.
  bgr.setTo(cv::Scalar(0, 0, 0));
  EXPECT_EQ(image.width(), 3);
  EXPECT_EQ(image.height(), 2);
  EXPECT_EQ(image.rgb().at<cv::Vec3b>(1, 2), cv::Vec3b(30, 20, 10));
  EXPECT_THROW(Image::create_from_rgb(cv::Mat()), Error);
  EXPECT_THROW(Image::create_from_rgb(cv::Mat(2, 2, CV_8UC4)), Error);
  EXPECT_TRUE(Image().empty());
}

}  // namespace
}  // namespace orvane::vision
