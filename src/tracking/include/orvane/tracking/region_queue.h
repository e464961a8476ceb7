#pragma once

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <optional>

#include "orvane/tracking/crop.h"

namespace orvane::tracking {

// (timestamp, crop box) entries from the frame loop to one result handler: bounded, one
// producer and one consumer, and neither side ever waits.
class RegionQueue {
 public:
  static constexpr std::size_t kCapacity = 10;

  struct Entry {
    int64_t timestamp_ms = 0;
    CropBox bbox;
  };

  // Producer side. False when the queue is full; the entry is then dropped.
  bool try_push(const Entry& entry);
  // Consumer side. The head entry, taken out, or nothing when the queue is empty.
  std::optional<Entry> try_pop();

 private:
  std::array<Entry, kCapacity> entries_{};
  // Counters only grow; their difference is the number of waiting entries.
  std::atomic<std::size_t> head_{0};
  std::atomic<std::size_t> tail_{0};
};

// Appends without waiting; a full queue drops the new entry without notice.
void put_bbox(int64_t timestamp, RegionQueue& timestamp_and_bbox, const CropBox& bbox);

// Takes entries from the head until one has the timestamp (its box is the answer) or is newer
// (taken out too, no box). Older entries belong to frames whose results never came.
std::optional<CropBox> get_bbox_for_timestamp(int64_t timestamp_ms,
                                              RegionQueue& timestamp_and_bbox);

}  // namespace orvane::tracking
