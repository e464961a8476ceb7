#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace orvane::projects {

// Blocking whole-message transfer on a stream socket; throws std::runtime_error on failure.
// A peer that has gone away is an error, never a SIGPIPE.
void send_all(int fd, std::span<const std::byte> bytes);
// Reads until the peer shuts its side.
std::vector<std::byte> receive_all(int fd);

}  // namespace orvane::projects
