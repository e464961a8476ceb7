#pragma once

#include <time.h>

#include <chrono>
#include <cstdint>

namespace orvane::offline {

// Time spent in one kind of work and how often it ran: `time` as on the wall, `cpu_time` as the
// processor time of the thread doing it (without the network threads of runs that use several),
// which stays apart from what other threads take meanwhile.
struct StageTotal {
  std::chrono::nanoseconds time{0};
  std::chrono::nanoseconds cpu_time{0};
  std::int64_t runs = 0;
};

// Where an offline detection call spends its time; filled only when a caller asks for it. The
// call's threads each add to totals of their own, which the caller reads once the call returned.
struct StageTimes {
  StageTotal decoding;       // every frame read, skipped ones included
  StageTotal conversion;     // each detected frame turned into the pose model's RGB image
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
  explicit StageClock(StageTotal* total) : total_(total) {
    if (!total_) return;
    began_ = std::chrono::steady_clock::now();
    began_cpu_ = thread_cpu_time();
  }
  ~StageClock() {
    if (!total_) return;
    total_->time += std::chrono::steady_clock::now() - began_;
    total_->cpu_time += thread_cpu_time() - began_cpu_;
    ++total_->runs;
  }
  StageClock(const StageClock&) = delete;
  StageClock& operator=(const StageClock&) = delete;

 private:
  static std::chrono::nanoseconds thread_cpu_time() {
    timespec now{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
  }

  StageTotal* total_;
  std::chrono::steady_clock::time_point began_{};
  std::chrono::nanoseconds began_cpu_{0};
};

}  // namespace orvane::offline
