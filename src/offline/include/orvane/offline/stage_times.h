#pragma once

#include <chrono>
#include <cstdint>

namespace orvane::offline {

// Time spent in one kind of work and how often it ran.
struct StageTotal {
  std::chrono::nanoseconds time{0};
  std::int64_t runs = 0;
};

// Where an offline detection call spends its time; filled only when a caller asks for it.
struct StageTimes {
  StageTotal decoding;       // every frame read, skipped ones included
  StageTotal pose;           // pose landmarker, once per detected frame
  StageTotal hands;          // two-hand or single-hand landmarkers, once per call
  StageTotal face;           // face landmarker
  StageTotal drawing;        // landmarks drawn on the full-size frame
  StageTotal scaling;        // the frame scaled to the picture size
  StageTotal jpeg_encoding;  // JPEG encoding of the scaled picture
  StageTotal writing;        // the picture written to its file
};

// Adds the time from construction to destruction to a total, when there is one.
class StageClock {
 public:
  explicit StageClock(StageTotal* total)
      : total_(total),
        began_(total ? std::chrono::steady_clock::now() : std::chrono::steady_clock::time_point{}) {
  }
  ~StageClock() {
    if (!total_) return;
    total_->time += std::chrono::steady_clock::now() - began_;
    ++total_->runs;
  }
  StageClock(const StageClock&) = delete;
  StageClock& operator=(const StageClock&) = delete;

 private:
  StageTotal* total_;
  std::chrono::steady_clock::time_point began_;
};

}  // namespace orvane::offline
