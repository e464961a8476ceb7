#pragma once

#include <signal.h>

#include <stdexcept>

namespace orvane::tools {

// Blocks SIGINT and SIGTERM in the calling thread, and so in every thread it starts afterwards,
// so that a tool takes them as ordinary code (sigtimedwait, signalfd) rather than in a handler.
// Returns the blocked set; throws when the mask cannot be set.
inline sigset_t block_stop_signals() {
  sigset_t stop_set;
  sigemptyset(&stop_set);
  sigaddset(&stop_set, SIGINT);
  sigaddset(&stop_set, SIGTERM);
  if (pthread_sigmask(SIG_BLOCK, &stop_set, nullptr) != 0)
    throw std::runtime_error("cannot block SIGINT and SIGTERM");
  return stop_set;
}

}  // namespace orvane::tools
