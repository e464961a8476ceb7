/*
 * Tests the reuse of memory between frames. A pool hands out shared pointers and takes an object
 * back once no holder outside it remains; the image buffers apply the same idea to converted
 * frames. The tests compare addresses to see whether storage was reused, and pixel values to see
 * that an image still held was left alone.
 */
#include <gtest/gtest.h>

#include <opencv2/core.hpp>

#include <memory>

#include "orvane/vision/error.h"
#include "orvane/vision/image.h"
#include "orvane/vision/recycling_pool.h"

namespace orvane::vision {
namespace {

TEST(RecyclingPool, GivesBackOnlyWhatNobodyElseHolds) {
  RecyclingPool<int> pool;
  std::shared_ptr<int> first = pool.acquire();
  *first = 1;
  const std::shared_ptr<int> second = pool.acquire();
  EXPECT_NE(second, first);
  // A raw address is kept because a second shared_ptr would count as a holder and keep the object
  // from being reused.
  int* const first_address = first.get();
  first.reset();
  const std::shared_ptr<int> again = pool.acquire();
  EXPECT_EQ(again.get(), first_address);
  EXPECT_EQ(*again, 1);  // what the frame before left, to be overwritten
}

// The pool starts with two objects holding 7. With both held, a third request creates a new one,
// which starts at 0 and not at the prepared value.
TEST(RecyclingPool, HandsOutItsPreparedObjectsBeforeMakingMore) {
  RecyclingPool<int> pool(2, 7);
  const std::shared_ptr<int> first = pool.acquire();
  const std::shared_ptr<int> second = pool.acquire();
  EXPECT_NE(first, second);
  EXPECT_EQ(*first, 7);
  EXPECT_EQ(*second, 7);
  EXPECT_EQ(*pool.acquire(), 0);  // both held: a new one
}

// Only blue varies, which tells the frames apart; after conversion to RGB it is the last channel.
cv::Mat bgr_frame(int width, int height, unsigned char blue) {
  return cv::Mat(height, width, CV_8UC3, cv::Scalar(blue, 20, 30));
}

TEST(ImageBuffers, AnImageKeepsItsPixelsWhileHeldAndItsBufferServesALaterOne) {
  ImageBuffers buffers;
  Image held = buffers.from_bgr(bgr_frame(64, 48, 10));
  const unsigned char* held_pixels = held.rgb().data;
  {
    // Larger, then smaller: a buffer grows for a larger frame and serves smaller ones as they are.
    const Image larger = buffers.from_bgr(bgr_frame(128, 96, 200));
    EXPECT_NE(larger.rgb().data, held_pixels);
    EXPECT_EQ(larger.rgb().at<cv::Vec3b>(95, 127), cv::Vec3b(30, 20, 200));
  }
  const Image smaller = buffers.from_bgr(bgr_frame(32, 16, 99));
  EXPECT_NE(smaller.rgb().data, held_pixels);
  EXPECT_EQ(smaller.rgb().size(), cv::Size(32, 16));
  // Rows must follow each other without gaps even if the storage once held a wider frame.
  EXPECT_TRUE(smaller.rgb().isContinuous());
  EXPECT_EQ(smaller.rgb().at<cv::Vec3b>(15, 31), cv::Vec3b(30, 20, 99));
  // The held image was never written over.
  EXPECT_EQ(held.rgb().size(), cv::Size(64, 48));
  EXPECT_EQ(held.rgb().at<cv::Vec3b>(47, 63), cv::Vec3b(30, 20, 10));

  // Dropping the last reference releases the buffer. The smaller image is still held, so its
  // storage is not free for the next frame.
  held = Image();
  const Image reused = buffers.from_bgr(bgr_frame(64, 48, 77));
  EXPECT_EQ(reused.rgb().data, held_pixels);
  EXPECT_EQ(reused.rgb().at<cv::Vec3b>(0, 0), cv::Vec3b(30, 20, 77));
}

TEST(ImageBuffers, RefusesWhatImageRefuses) {
  ImageBuffers buffers;
  EXPECT_THROW(buffers.from_bgr(cv::Mat()), Error);
  EXPECT_THROW(buffers.from_bgr(cv::Mat(4, 4, CV_8UC1)), Error);
}

}  // namespace
}  // namespace orvane::vision
