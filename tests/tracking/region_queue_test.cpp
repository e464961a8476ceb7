/*
 * Exercises the queue that carries crop boxes under frame timestamps, and the lookup that takes a
 * box out by timestamp. Boxes are derived from their timestamps, so a test can tell from a box
 * which entry it came from. The last test runs a producer and a consumer thread against one queue.
 */
#include "orvane/tracking/region_queue.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace orvane::tracking {
namespace {

// Timestamp 100 gives {0.1, 0.1, 0.2, 0.2}. Expected and queued boxes come from the same
// arithmetic, so they can be compared exactly.
CropBox box_for(int64_t timestamp) {
  const double v = static_cast<double>(timestamp) / 1000.0;
  return {v, v, v + 0.1, v + 0.1};
}

void fill(RegionQueue& queue, const std::vector<int64_t>& timestamps) {
  for (int64_t t : timestamps) put_bbox(t, queue, box_for(t));
}

// Empties the queue, so it has to come after the lookup under test.
std::vector<int64_t> drain(RegionQueue& queue) {
  std::vector<int64_t> left;
  while (auto entry = queue.try_pop()) left.push_back(entry->timestamp_ms);
  return left;
}

struct LookupCase {
  const char* name;
  std::vector<int64_t> queued;
  int64_t requested;
  bool answered;
  std::vector<int64_t> waiting_after;
};

class LookupTest : public ::testing::TestWithParam<LookupCase> {};

TEST_P(LookupTest, TakesFromTheHeadUntilTheTimestampOrANewerOne) {
  const LookupCase& c = GetParam();
  RegionQueue queue;
  fill(queue, c.queued);
  // With 90 and 110 queued and 100 requested, both are taken: 110 is newer, so the search ends
  // without an answer, and 110 is not put back.
  const auto bbox = get_bbox_for_timestamp(c.requested, queue);
  EXPECT_EQ(bbox.has_value(), c.answered);
  if (bbox) {
    EXPECT_EQ(*bbox, box_for(c.requested));
  }
  EXPECT_EQ(drain(queue), c.waiting_after);
}

INSTANTIATE_TEST_SUITE_P(
    Lookups, LookupTest,
    ::testing::Values(LookupCase{"Match", {90, 100, 110}, 100, true, {110}},
                      LookupCase{"MissingEntryTakesTheNewerOneToo", {90, 110}, 100, false, {}},
                      LookupCase{"Empty", {}, 100, false, {}},
                      LookupCase{"OnlyOlder", {80, 90}, 100, false, {}},
                      LookupCase{"HeadMatches", {100, 110, 120}, 100, true, {110, 120}}),
    [](const auto& info) { return info.param.name; });

TEST(RegionQueue, EleventhEntryIsDropped) {
  RegionQueue queue;
  std::vector<int64_t> timestamps;
  for (int64_t t = 1; t <= 11; ++t) timestamps.push_back(t);
  fill(queue, timestamps);
  // The queue holds ten entries and refuses the newest, so 1 to 10 are expected to remain.
  timestamps.pop_back();
  EXPECT_EQ(drain(queue), timestamps);
}

TEST(RegionQueue, OneProducerAndOneConsumerNeverLoseOrder) {
  RegionQueue queue;
  constexpr int64_t kEntries = 100000;
  std::vector<int64_t> received;
  std::thread consumer([&] {
    while (received.empty() || received.back() < kEntries) {
      if (auto entry = queue.try_pop()) {
        EXPECT_EQ(entry->bbox, box_for(entry->timestamp_ms));
        received.push_back(entry->timestamp_ms);
      }
    }
  });
  // A refused push is retried with the same entry, so a full queue delays the producer but loses
  // nothing, unlike put_bbox.
  for (int64_t t = 1; t <= kEntries; ++t)
    while (!queue.try_push({t, box_for(t)})) std::this_thread::yield();
  // Only the consumer touches received until this join.
  consumer.join();
  ASSERT_EQ(received.size(), static_cast<std::size_t>(kEntries));
  for (std::size_t i = 0; i < received.size(); ++i)
    ASSERT_EQ(received[i], static_cast<int64_t>(i + 1));
}

}  // namespace
}  // namespace orvane::tracking
