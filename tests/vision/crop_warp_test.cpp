/*
 * Checks that warp_rotated_rect gives the same bytes as OpenCV's perspective warp on both of its
 * paths, and that repeated crops allocate no heap memory once their buffers have been sized. The
 * second check replaces the C allocation functions for the whole program, each counting on one
 * shared counter before passing the request on. Under the address or thread sanitizer both the
 * replacements and the allocation test are left out.
 */
#include <gtest/gtest.h>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include <atomic>
#include <cerrno>
#include <string>
#include <vector>

#include "crop_warp.h"
#include "image_to_tensor.h"
#include "test_paths.h"

// Every heap allocation of this program, C++ or C (OpenCV allocates with posix_memalign), is
// counted here and handed on to glibc's allocator. Sanitizers bring their own allocator.
#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#define ORVANE_COUNTS_ALLOCATIONS 1
namespace {
// The constant initialiser matters: malloc can be called before dynamic initialisers run, and the
// counter must be usable by then.
std::atomic<long> heap_allocations{0};
}  // namespace

extern "C" {
// glibc's own entry points. Calling malloc from the replacement below would recurse without end.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void* __libc_memalign(size_t, size_t);

// free needs no replacement, because the blocks still come from glibc's allocator.
void* malloc(size_t size) {
  // Only the total is of interest and no other data is ordered by it, so relaxed order is enough.
  heap_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_malloc(size);
}
void* calloc(size_t count, size_t size) {
  heap_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_calloc(count, size);
}
void* realloc(void* p, size_t size) {
  heap_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_realloc(p, size);
}
void* memalign(size_t alignment, size_t size) {
  heap_allocations.fetch_add(1, std::memory_order_relaxed);
  return __libc_memalign(alignment, size);
}
// Goes through memalign, which does the counting, so a request is counted once.
void* aligned_alloc(size_t alignment, size_t size) { return memalign(alignment, size); }
// Reports failure through its return value, as POSIX requires, and leaves *out untouched in that
// case.
int posix_memalign(void** out, size_t alignment, size_t size) {
  void* p = memalign(alignment, size);
  if (!p) return ENOMEM;
  *out = p;
  return 0;
}
}
#endif

namespace orvane::vision {
namespace {

cv::Mat read_rgb(const std::string& file) {
  const cv::Mat bgr = cv::imread((::orvane::test::testdata_dir() / "media" / file).string());
  // imread returns an empty matrix for a file it cannot read instead of throwing.
  if (bgr.empty()) throw std::runtime_error("cannot read " + file);
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// The crop as OpenCV's own calls make it.
cv::Mat opencv_crop(const cv::Mat& rgb, const cv::RotatedRect& rect, cv::Size size,
                    WarpBorder border) {
  cv::Mat corners, warped;
  cv::boxPoints(rect, corners);
  const float w = static_cast<float>(size.width), h = static_cast<float>(size.height);
  // The corners follow the order of cv::boxPoints: bottom left, top left, top right, bottom right
  // for an unturned box. They use the full w and h, not w - 1 and h - 1, so the box maps to the
  // outer edges of the output.
  float output_corners[8] = {0.f, h, 0.f, 0.f, w, 0.f, w, h};
  const cv::Mat projection =
      cv::getPerspectiveTransform(corners, cv::Mat(4, 2, CV_32F, output_corners));
  // The projection leads from frame to crop. Without WARP_INVERSE_MAP, warpPerspective inverts it
  // itself to find the source of each output pixel.
  cv::warpPerspective(rgb, warped, projection, size, cv::INTER_LINEAR,
                      border == WarpBorder::kZero ? cv::BORDER_CONSTANT : cv::BORDER_REPLICATE);
  return warped;
}

struct CropCase {
  std::string name;
  cv::RotatedRect rect;  // pixels of the 1049 x 861 frame, degrees
  cv::Size size;
  WarpBorder border;
};

TEST(CropWarp, MatchesOpenCvWarpPerspectiveByteForByte) {
  ORVANE_REQUIRE_TESTDATA();
  const cv::Mat frame = read_rgb("three_people_raised_hand.png");
  const WarpBorder zero = WarpBorder::kZero, edge = WarpBorder::kReplicate;
  const std::vector<CropCase> cases = {
      {"upright face", {{520.f, 300.f}, {180.f, 180.f}, 0.f}, {192, 192}, edge},
      {"small turn", {{410.5f, 390.25f}, {260.f, 260.f}, 3.7f}, {256, 256}, edge},
      {"45 degrees", {{600.f, 430.f}, {300.f, 300.f}, 45.f}, {224, 224}, edge},
      {"90 degrees", {{300.f, 500.f}, {150.f, 240.f}, 90.f}, {224, 224}, edge},
      {"180 degrees", {{700.f, 420.f}, {333.f, 333.f}, 180.f}, {256, 256}, edge},
      {"negative turn", {{480.f, 600.f}, {210.f, 210.f}, -31.5f}, {224, 224}, edge},
      {"over top left", {{30.f, 40.f}, {300.f, 300.f}, 20.f}, {256, 256}, edge},
      {"over top left zero", {{30.f, 40.f}, {300.f, 300.f}, 20.f}, {256, 256}, zero},
      {"over bottom right", {{1040.f, 850.f}, {240.f, 240.f}, -12.f}, {192, 192}, edge},
      {"over bottom right zero", {{1040.f, 850.f}, {240.f, 240.f}, -12.f}, {192, 192}, zero},
      {"wholly outside", {{-400.f, -300.f}, {200.f, 200.f}, 10.f}, {224, 224}, edge},
      {"wholly outside zero", {{1500.f, 300.f}, {200.f, 200.f}, 10.f}, {224, 224}, zero},
      {"bigger than frame", {{524.f, 430.f}, {2000.f, 1800.f}, 7.f}, {256, 256}, edge},
      {"scaled up", {{612.3f, 287.9f}, {37.f, 41.f}, 12.f}, {256, 256}, edge},
      {"scaled down", {{524.5f, 430.5f}, {1000.f, 800.f}, -3.f}, {128, 128}, edge},
      {"letterbox 224", {{524.5f, 430.5f}, {1049.f, 1049.f}, 0.f}, {224, 224}, zero},
      {"letterbox 192", {{524.5f, 430.5f}, {1049.f, 1049.f}, 0.f}, {192, 192}, zero},
      {"letterbox 128", {{524.5f, 430.5f}, {1049.f, 1049.f}, 0.f}, {128, 128}, zero},
      {"odd size", {{333.3f, 211.7f}, {97.7f, 61.3f}, 17.3f}, {97, 61}, edge},
      {"flat strip", {{500.f, 400.f}, {300.f, 10.f}, 5.f}, {300, 10}, zero},
      {"single row", {{500.f, 400.f}, {90.f, 1.f}, -2.f}, {90, 1}, edge},
      {"tall strip", {{200.f, 400.f}, {12.f, 500.f}, 75.f}, {7, 333}, edge},
  };
  // Reused across all cases, so a call also meets a buffer left by another size or path, and stale
  // pixels would show up as differences.
  cv::Mat warped;
  for (const CropCase& c : cases) {
    const cv::Mat expected = opencv_crop(frame, c.rect, c.size, c.border);
    for (const WarpPath path : {WarpPath::kFastest, WarpPath::kPortable}) {
      SCOPED_TRACE(c.name + (path == WarpPath::kPortable ? " (portable)" : ""));
      warp_rotated_rect(frame, c.rect, c.size, c.border, warped, path);
      ASSERT_EQ(warped.size(), expected.size());
      ASSERT_EQ(warped.type(), expected.type());
      cv::Mat differs;
      // cv::compare needs equal shapes, hence the asserts above, and countNonZero takes one
      // channel, hence reshape(1). A 192 x 192 crop is compared as 192 * 576 = 110592 single
      // bytes.
      cv::compare(warped.reshape(1), expected.reshape(1), differs, cv::CMP_NE);
      EXPECT_EQ(cv::countNonZero(differs), 0) << "bytes differ of " << differs.total();
    }
  }
}

#ifdef ORVANE_COUNTS_ALLOCATIONS
TEST(CropWarp, SteadyStreamOfCropsAllocatesNothing) {
  ORVANE_REQUIRE_TESTDATA();
  const cv::Mat frame = read_rgb("three_people_raised_hand.png");
  const TensorFormat landmark{256, 256, 0.f, 1.f, false, false};
  const TensorFormat detector{224, 224, -1.f, 1.f, true, true};
  std::vector<float> landmark_tensor(256 * 256 * 3), detector_tensor(224 * 224 * 3);
  // The formats differ in size, so each has its own matrix. A shared one would be reallocated at
  // every switch between 256 x 256 and 224 x 224.
  cv::Mat landmark_warped, detector_warped;
  const auto crop_both = [&](int i) {
    // The region moves and turns with i, from x 0.3 and angle -1 at 0 to 0.5 and 1 at 20, so the
    // repeated calls are not identical.
    const NormRect roi{0.3f + 0.01f * i, 0.5f, 0.25f, 0.3f, 0.1f * i - 1.f};
    crop_to_tensor(frame, roi, landmark, landmark_tensor, landmark_warped);
    crop_to_tensor(frame, {0.5f, 0.5f, 1.f, 1.f, 0.f}, detector, detector_tensor, detector_warped);
  };
  crop_both(0);  // sizes the 8-bit buffers

  // Read after the first pair of crops, so the initial sizing is left out. The counter covers
  // every thread, so allocations on OpenCV's worker threads would count too.
  const long before = heap_allocations.load();
  for (int i = 1; i <= 20; ++i) crop_both(i);
  EXPECT_EQ(heap_allocations.load() - before, 0);
}
#endif

}  // namespace
}  // namespace orvane::vision
