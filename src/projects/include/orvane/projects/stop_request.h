#pragma once

#include <atomic>

namespace orvane::projects {

// Asks a running processing to stop, from another thread or from a signal handler: raise() only
// stores a flag and writes to an eventfd, both safe there.
class StopRequest {
 public:
  StopRequest();
  ~StopRequest();
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

  void raise() noexcept;
  bool raised() const noexcept { return raised_.load(); }
  // Readable once raised, for poll().
  int fd() const { return fd_; }

 private:
  int fd_;
  std::atomic<bool> raised_{false};
};

}  // namespace orvane::projects
