/*
 * Passes crop boxes, keyed by timestamp, through a lock-free ring of fixed size. Each end reads
 * its own index relaxed and the other's with acquire, so at most one thread may push and one may
 * pop at a time. Lookups consume entries, so they must come in rising timestamp order.
 */
#include "orvane/tracking/region_queue.h"

namespace orvane::tracking {

bool RegionQueue::try_push(const Entry& entry) {
  const std::size_t tail = tail_.load(std::memory_order_relaxed);
  // The counters keep counting past the capacity, so their difference is the fill level.
  if (tail - head_.load(std::memory_order_acquire) >= kCapacity) return false;
  entries_[tail % kCapacity] = entry;
  tail_.store(tail + 1, std::memory_order_release);
  return true;
}

std::optional<RegionQueue::Entry> RegionQueue::try_pop() {
  const std::size_t head = head_.load(std::memory_order_relaxed);
  if (head == tail_.load(std::memory_order_acquire)) return std::nullopt;
  const Entry entry = entries_[head % kCapacity];
  head_.store(head + 1, std::memory_order_release);
  return entry;
}

void put_bbox(int64_t timestamp, RegionQueue& timestamp_and_bbox, const CropBox& bbox) {
  // A full queue means the handler lags ten frames behind; its result then finds no box.
  (void)timestamp_and_bbox.try_push({timestamp, bbox});
}

std::optional<CropBox> get_bbox_for_timestamp(int64_t timestamp_ms,
                                              RegionQueue& timestamp_and_bbox) {
  while (const auto entry = timestamp_and_bbox.try_pop()) {
    // Older boxes, whose lookup did not come, are dropped on the way.
    if (entry->timestamp_ms == timestamp_ms) return entry->bbox;
    if (entry->timestamp_ms > timestamp_ms) return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace orvane::tracking
