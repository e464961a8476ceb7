#include "orvane/projects/stop_request.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>

namespace orvane::projects {

static_assert(std::atomic<bool>::is_always_lock_free, "raise() must be safe in a signal handler");

StopRequest::StopRequest() : fd_(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)) {
  if (fd_ < 0) throw std::runtime_error(std::string("eventfd: ") + std::strerror(errno));
}

StopRequest::~StopRequest() { ::close(fd_); }

void StopRequest::raise() noexcept {
  const int saved_errno = errno;
  raised_.store(true);
  std::uint64_t one = 1;
  [[maybe_unused]] ssize_t written = ::write(fd_, &one, sizeof one);
  errno = saved_errno;
}

}  // namespace orvane::projects
