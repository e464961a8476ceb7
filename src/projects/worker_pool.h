#pragma once

#include "orvane/projects/chunks.h"
#include "orvane/projects/frame_record.h"

#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

namespace orvane::projects {

// How worker processes are started: this executable with the environment of the moment plus
// the worker marker. Taken on the calling thread, handed to the pool thread by value.
struct WorkerLaunch {
  std::filesystem::path executable;
  std::vector<std::string> environment;
};
WorkerLaunch worker_launch_for_this_executable();

// A one-way "stop now" from the calling thread to the pool thread, which polls on fd().
class CancelSignal {
 public:
  CancelSignal();
  ~CancelSignal();
  CancelSignal(const CancelSignal&) = delete;
  CancelSignal& operator=(const CancelSignal&) = delete;
  void raise() const;
  int fd() const { return fd_; }

 private:
  int fd_;
};

// The pool thread ended because it was cancelled; its workers are gone.
class WorkersCancelled : public std::runtime_error {
 public:
  WorkersCancelled() : std::runtime_error("processing cancelled") {}
};

struct IndexedJob {
  std::size_t index;  // chunk number, for messages
  ChunkJob job;
};

// For a descriptor that is not given; poll() skips it.
inline constexpr int kNoDescriptor = -1;

// Runs every non-empty job in its own worker process at once and returns each job's records,
// in job order (empty jobs give no records and start no process). The first worker that fails
// or dies raises a ProcessingError naming its chunk; a readable `cancel_fd` or `stop_fd` raises
// WorkersCancelled. Either way every worker still running is killed and reaped first. Workers
// also die with this thread (PR_SET_PDEATHSIG belongs to the thread that started them), which
// ends only after they are reaped, and with the whole process.
std::vector<FrameRecords> run_pool_thread(const std::vector<IndexedJob>& jobs,
                                          const WorkerLaunch& launch, int cancel_fd, int stop_fd);

}  // namespace orvane::projects
